// 日期对话框：value 为 年-月-日，done(年-月-日)；range 是 {min, max} 时只提供这些日子（期间的日子）。
function dlg_date(value, done, range) {
  var iso = wx_iso_date(value), lim = range ? ' min="' + range.min + '" max="' + range.max + '"' : "";
  var box = dlg_open("选择日期", '<input type="date" id="dlg_date_v" style="width:100%" value="' + iso + '"' + lim + '>' +
    '<div id="dlg_date_why" style="color:#c00"></div>',
    '<input type="button" id="dlg_date_ok" value="确定"> <input type="button" class="gray" value="取消" onclick="dlg_close()">');
  // 没有的日子（2月30日）和离期间一年以上的日子不收，框留着，说为什么；期间前后一年内的日子
  // 照收，保存时再提醒不在本期。
  box.querySelector("#dlg_date_ok").onclick = function () {
    var field = box.querySelector("#dlg_date_v"), v = field.value.split("-"), why = "";
    var year = parseInt(v[0], 10), from = range ? parseInt(range.min, 10) - 1 : 0, to = range ? parseInt(range.max, 10) + 1 : 0;
    if (field.validity && field.validity.badInput) why = "没有这个日子，请重新选择。";
    else if (v.length != 3 || isNaN(year)) why = "请选择一个日期。";
    else if (range && (year < from || year > to)) why = "年份要在 " + from + " 至 " + to + " 之间，请重新选择。";
    if (why) { box.querySelector("#dlg_date_why").innerHTML = why; return; }
    dlg_close();
    done(parseInt(v[0], 10) + "-" + parseInt(v[1], 10) + "-" + parseInt(v[2], 10));
  };
}
