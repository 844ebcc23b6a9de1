// 云办公的输入框：input_box(标题, [{id, label, value, type, list}], done(值的对象), cancelled())。
// list 为逗号分隔的候选值（浏览器的 datalist）。
function input_box(title, fields, done, cancelled) {
  var html = "";
  for (var i = 0; i < fields.length; i++) {
    var f = fields[i], list = f.list ? ' list="dl_' + f.id + '"' : "";
    html += '<div class="row"><label>' + f.label + '</label><input type="' + (f.type || "text") + '" id="in_' + f.id + '"' + list + ' style="width:220px"></div>';
    if (f.list) {
      html += '<datalist id="dl_' + f.id + '">';
      var vs = String(f.list).split(",");
      for (var k = 0; k < vs.length; k++) html += '<option value="' + $("<i>").text(vs[k]).html() + '">';
      html += "</datalist>";
    }
  }
  var box = dlg_box(title, html, '<input type="button" id="in_ok" value="确定"> <input type="button" class="gray" id="in_cancel" value="取消">');
  for (var j = 0; j < fields.length; j++) box.find("#in_" + fields[j].id).val(fields[j].value || "");
  box.find("input[type=text],input[type=password],input[type=date]").first().focus();
  box.find("#in_ok").click(function () {
    var v = {};
    for (var j = 0; j < fields.length; j++) v[fields[j].id] = box.find("#in_" + fields[j].id).val();
    box.close(); done(v);
  });
  box.find("#in_cancel").click(function () { box.close(); if (cancelled) cancelled(); });
}
