// 出纳帐户对话框：现金和银行存款的各个明细科目，done(帐户名, 科目编号)。帐户名是科目的全名，即出纳帐的类别。
// cn_accounts(done) 读帐户列表：done([{kmno, name}])，现金科目在前。
function cn_accounts(done) {
  wx_proc("GetSubject", [], function (t) {
    var g = wx_grid(t), xj = wx_val("SYS_KM_XJ") || "1001", yh = wx_val("SYS_KM_YHCK") || "1002", cash = [], bank = [];
    for (var i = 0; i < g.rows.length; i++) {
      var r = g.rows[i], name = r.i_km || r.i_kmname;
      if (r.i_mx != "1" || !name) continue;
      if (r.i_kmno.indexOf(xj) == 0) cash.push({ kmno: r.i_kmno, name: name });
      else if (r.i_kmno.indexOf(yh) == 0) bank.push({ kmno: r.i_kmno, name: name });
    }
    done(wx_by_code(cash).concat(wx_by_code(bank)), !!t);
  });
}
function dlg_cn(done) {
  cn_accounts(function (list) {
    var h = "";
    for (var i = 0; i < list.length; i++) h += '<div class="item cn_item" data-i="' + i + '">' + wx_html(list[i].kmno + " " + list[i].name) + '</div>';
    var box = dlg_open("出纳帐户", h || '<div class="font10">没有现金或银行存款科目</div>', '<input type="button" class="gray" value="取消" onclick="dlg_close()">');
    var items = box.getElementsByClassName("cn_item");
    for (var k = 0; k < items.length; k++) items[k].onclick = function () { var a = list[+this.getAttribute("data-i")]; dlg_close(); done(a.name, a.kmno); };
  });
}
