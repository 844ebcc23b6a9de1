// 日期对话框：value 为 年-月-日，done(年-月-日)。
function dlg_date(value, done) {
  var p = String(value || "").split("-"), iso = "";
  if (p.length == 3) iso = p[0] + "-" + ("0" + p[1]).slice(-2) + "-" + ("0" + p[2]).slice(-2);
  var box = dlg_open("选择日期", '<input type="date" id="dlg_date_v" style="width:100%" value="' + iso + '">',
    '<input type="button" id="dlg_date_ok" value="确定"> <input type="button" class="gray" value="取消" onclick="dlg_close()">');
  box.querySelector("#dlg_date_ok").onclick = function () {
    var v = box.querySelector("#dlg_date_v").value.split("-");
    dlg_close();
    if (v.length == 3) done(parseInt(v[0], 10) + "-" + parseInt(v[1], 10) + "-" + parseInt(v[2], 10));
  };
}
