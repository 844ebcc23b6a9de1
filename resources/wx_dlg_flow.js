// 现金流量项目对话框：列出帐套的流量项目，done(编号, 名称)。
function dlg_flow(done) {
  wx_proc("GetFlow", [], function (t) {
    var g = wx_grid(t), h = "";
    for (var i = 0; i < g.rows.length; i++) h += '<div class="item flow_item" data-no="' + wx_html(g.rows[i].i_no) + '">' + wx_html(g.rows[i].i_no + " " + g.rows[i].i_name) + '</div>';
    var box = dlg_open("现金流量项目", h || '<div class="font10">没有流量项目</div>', '<input type="button" class="gray" value="取消" onclick="dlg_close()">');
    var items = box.getElementsByClassName("flow_item");
    for (var k = 0; k < items.length; k++) items[k].onclick = function () { var no = this.getAttribute("data-no"), n = this.textContent.substring(no.length + 1); dlg_close(); done(no, n); };
  });
}
