// 整数对话框：title 为标题，done(整数)。
function dlg_int(title, value, done) {
  var box = dlg_open(title, '<input type="number" id="dlg_int_v" style="width:100%" value="' + (parseInt(value, 10) || "") + '">',
    '<input type="button" id="dlg_int_ok" value="确定"> <input type="button" class="gray" value="取消" onclick="dlg_close()">');
  box.querySelector("#dlg_int_ok").onclick = function () {
    var v = parseInt(box.querySelector("#dlg_int_v").value, 10);
    dlg_close(); if (!isNaN(v)) done(v);
  };
}
