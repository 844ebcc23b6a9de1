// 常用摘要对话框：列出帐套的常用摘要，选中后 done(摘要)。
function dlg_memo(done) {
  wx_proc("GetMemo", [], function (t) {
    var lines = t.split(/\r?\n/), h = "";  // 一行一条摘要
    for (var i = 0; i < lines.length; i++) if (lines[i].trim()) h += '<div class="item memo_item">' + wx_html(lines[i].trim()) + '</div>';
    var box = dlg_open("常用摘要", h || '<div class="font10">没有常用摘要</div>', '<input type="button" class="gray" value="取消" onclick="dlg_close()">');
    var items = box.getElementsByClassName("memo_item");
    for (var k = 0; k < items.length; k++) items[k].onclick = function () { var m = this.textContent; dlg_close(); done(m); };
  });
}
