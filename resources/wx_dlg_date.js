// 日期对话框：value 为 年-月-日，done(年-月-日)；range 是 {min, max} 时只提供这些日子（期间的日子）。
function dlg_date(value, done, range) {
  var iso = wx_iso_date(value), lim = range ? ' min="' + range.min + '" max="' + range.max + '"' : "";
  var box = dlg_open("选择日期", '<input type="date" id="dlg_date_v" style="width:100%" value="' + iso + '"' + lim + '>',
    '<input type="button" id="dlg_date_ok" value="确定"> <input type="button" class="gray" value="取消" onclick="dlg_close()">');
  box.querySelector("#dlg_date_ok").onclick = function () {
    var v = box.querySelector("#dlg_date_v").value.split("-");
    dlg_close();
    if (v.length == 3) done(parseInt(v[0], 10) + "-" + parseInt(v[1], 10) + "-" + parseInt(v[2], 10));
  };
}
