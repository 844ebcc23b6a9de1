// 对话框的底子（遮罩、框、关闭）和提示框 dlg_info。其他对话框脚本都用这里的 dlg_open。
var dlg_stack = [];
function dlg_open(title, html, buttons) {
  var mask = document.createElement("div"); mask.className = "mask";
  var box = document.createElement("div"); box.className = "dlg";
  box.innerHTML = '<div class="title">' + title + '</div><div class="body">' + html + '</div>' + (buttons ? '<div class="buttons">' + buttons + '</div>' : '');
  document.body.appendChild(mask); document.body.appendChild(box);
  dlg_stack.push([mask, box]);
  return box;
}
function dlg_close() {
  var d = dlg_stack.pop();
  if (!d) return;
  d[0].parentNode.removeChild(d[0]); d[1].parentNode.removeChild(d[1]);
}
function dlg_info(msg, done) {
  var box = dlg_open("提示", '<div id="dlg_info_msg">' + String(msg).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/\n/g, "<br>") + '</div>',
    '<input type="button" id="dlg_info_ok" value="确定">');
  box.querySelector("#dlg_info_ok").onclick = function () { dlg_close(); if (done) done(); };
}
// 确认框（msg 是 HTML）：确定时调用 yes，取消时调用 no；yes_label、no_label 是按钮上的字（默认 确定、取消）。
function dlg_confirm(msg, yes, yes_label, no_label, no) {
  var box = dlg_open("请确认", '<div id="dlg_confirm_msg">' + msg + '</div>',
    '<input type="button" id="dlg_confirm_yes" value="' + (yes_label || "确定") + '"> <input type="button" class="gray" id="dlg_confirm_no" value="' + (no_label || "取消") + '">');
  box.querySelector("#dlg_confirm_yes").onclick = function () { dlg_close(); yes(); };
  box.querySelector("#dlg_confirm_no").onclick = function () { dlg_close(); if (no) no(); };
}
// 提醒：msgs 是一条条提醒的文字；用户可以继续（go_on）或者回去修改。
function dlg_warn(msgs, go_on) {
  var h = "";
  for (var i = 0; i < msgs.length; i++) h += '<div class="warn_item">' + String(msgs[i]).replace(/&/g, "&amp;").replace(/</g, "&lt;") + '</div>';
  dlg_confirm('<div class="msg">请注意：</div>' + h, go_on, "仍然保存", "返回修改");
}
