// 云办公的提示框：msg_box(文本, 关闭后调用)；msg_ask(文本, 确定时调用)。
function dlg_box(title, html, buttons) {
  var mask = $('<div class="mask"></div>'), box = $('<div class="dlg"><div class="title"></div><div class="body"></div><div class="buttons"></div></div>');
  box.find(".title").text(title); box.find(".body").html(html); box.find(".buttons").html(buttons || "");
  $("body").append(mask).append(box);
  box.close = function () { mask.remove(); box.remove(); };
  return box;
}
function msg_box(text, done) {
  var box = dlg_box("提示", $("<div id='msg_text'></div>").text(text), '<input type="button" id="msg_ok" value="确定">');
  box.find("#msg_ok").click(function () { box.close(); if (done) done(); });
}
function msg_ask(text, yes) {
  var box = dlg_box("请确认", $("<div id='ask_text'></div>").text(text), '<input type="button" id="ask_yes" value="确定"> <input type="button" class="gray" id="ask_no" value="取消">');
  box.find("#ask_yes").click(function () { box.close(); yes(); });
  box.find("#ask_no").click(function () { box.close(); });
}
