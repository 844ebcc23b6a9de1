// 出纳帐户对话框：现金和各个银行存款明细科目，done(帐户名)。帐户名即出纳帐的类别。
function dlg_cn(done) {
  wx_proc("GetSubject", [], function (t) {
    var g = wx_grid(t), xj = wx_val("SYS_KM_XJ") || "1001", yh = wx_val("SYS_KM_YHCK") || "1002", h = '<div class="item cn_item">现金</div>';
    for (var i = 0; i < g.rows.length; i++) {
      var r = g.rows[i];
      if (r.i_mx == "1" && r.i_kmno.indexOf(yh) == 0) h += '<div class="item cn_item">' + wx_html(r.i_kmname) + '</div>';
    }
    var box = dlg_open("出纳帐户", h, '<input type="button" class="gray" value="取消" onclick="dlg_close()">');
    var items = box.getElementsByClassName("cn_item");
    for (var k = 0; k < items.length; k++) items[k].onclick = function () { var m = this.textContent; dlg_close(); done(m); };
  });
}
