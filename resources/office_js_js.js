// 云办公页面的脚本：登录页的 cookie 函数，主页面的大厅、文件夹、同事、考勤和业务。
// 主页面的变量（sys_operator 等）由服务器在页面前面写入；命令都发到 /ajax_<命令>。
function office_init() {
  if (typeof sys_operator == "undefined") return;
  $("#org").text(sys_org); $("#me").text(sys_operator);
  $("#me_ico").attr("src", sys_operator_ico);
  load_users();
  open_hall();
  hall_timer = setInterval(function () { if ($("#hall_view").is(":visible") && !$(".dlg").length) load_chat(); }, 20000);
}

function getCookie(name) {
  var parts = document.cookie.split("; ");
  for (var i = 0; i < parts.length; i++) {
    var eq = parts[i].indexOf("=");
    if (parts[i].substring(0, eq) == name) return decodeURIComponent(parts[i].substring(eq + 1));
  }
  return "";
}
function setCookie(name, value) {
  var d = new Date(); d.setTime(d.getTime() + 365 * 24 * 3600 * 1000);
  document.cookie = name + "=" + encodeURIComponent(value) + "; expires=" + d.toUTCString() + "; path=/";
}

// ---- 与服务器的往来 ----
function office_decode(t) { try { return decodeURIComponent(String(t)); } catch (e) { return t; } }
// 以 "=" 分段的命令：整段文本作为请求体。
function ajax(command, text, done) {
  $.ajax({ url: "/ajax_" + command, type: "POST", data: encodeURIComponent(text), dataType: "text",
           contentType: "application/x-www-form-urlencoded; charset=UTF-8",
           success: function (r) { if (done) done(office_decode(r)); },
           error: function () { if (done) done(""); } });
}
// 名称=值 各占一行的命令（paste_file、rename_file）。
function ajax_lines(command, pairs, done) {
  var body = [];
  for (var k in pairs) body.push(encodeURIComponent(k) + "=" + encodeURIComponent(pairs[k]));
  $.ajax({ url: "/ajax_" + command, type: "POST", data: body.join("&"), dataType: "text",
           success: function (r) { if (done) done(office_decode(r)); }, error: function () { if (done) done(""); } });
}
function office_width() { return Math.max(300, Math.min(file_width, $("#main").width() - 120)); }

// ---- 主页面 ----
var sel_index = -1, hall_timer = null;
function office_logout() { location.href = "/"; }
function load_users() { ajax("get_users", sys_operator, function (h) { $("#users").html(h); }); }
function tab_on(id) { $(".tab").removeClass("on"); $(id).addClass("on"); }

// 大厅：工具行、共享文件和最近的聊天。
function open_hall() {
  // 大厅的文件和文件夹的文件用同样的元素 id：同时只留一个。
  tab_on("#tab_hall"); $("#folder_view").hide(); $("#files").empty(); $("#hall_view").show();
  load_chat();
}
function load_chat() {
  var w = Math.max(200, $("#main").width() - 200);
  ajax("get_chat", sys_operator + "==" + w + "=" + office_width(), function (h) { $("#chat").html(h); });
}
function open_more(n) {
  var from = $("#chat_time_" + n).text().replace(" ", "$");
  var w = Math.max(200, $("#main").width() - 200);
  ajax("get_chat", sys_operator + "=" + from + "=" + w + "=" + office_width(), function (h) { $("#chat_more_" + n).replaceWith(h); });
}
function send_chat() {
  var t = $("#chat_text").val();
  if (!$.trim(t)) return;
  ajax("send_chat", sys_operator + "=" + t, function () { $("#chat_text").val(""); load_chat(); });
}
function hall_file_parts(i) { var t = $("#file_" + i).text(), p = t.indexOf("\\"); return { sharer: t.substring(0, p), file: t.substring(p + 1) }; }
function sel_hall_file(i) { $(".file").removeClass("sel"); $("#file_box_" + i).addClass("sel"); }
function hall_file_url(route, i) { var f = hall_file_parts(i); return route + "?" + $.param({ name: "大厅", path: "download\\" + f.sharer, file: f.file }); }
function open_hall_file(i) { window.open(hall_file_url("open_file", i)); }
function down_hall_file(i) { location.href = hall_file_url("down_file", i); }
function del_hall_file(i) { ajax("delete_file", "大厅=download=" + $("#file_" + i).text(), function () { load_chat(); }); }

// 文件夹：自己的或同事允许访问的。
function openemp(name) {
  sys_emp = name; sys_emp_subpath = "";
  tab_on(name == sys_operator ? "#tab_mine" : null);
  $("#hall_view").hide(); $("#chat").empty(); $("#folder_view").show();
  $("#folder_tools").toggle(name == sys_operator);
  load_path();
}
function load_path() {
  $("#folder_title").text(sys_emp == sys_operator ? "我的文件夹" : sys_emp + "的文件夹");
  $("#folder_sub").text(sys_emp_subpath ? "\\" + sys_emp_subpath : "");
  sel_index = -1;
  ajax("get_path", sys_operator + "=" + sys_emp + "=" + sys_emp_subpath + "=" + office_width(), function (h) {
    if (h == "不允许访问！") { $("#files").html(""); msg_box(sys_emp + "没有允许您访问TA的文件夹。"); return; }
    $("#files").html(h || '<div class="caption">文件夹是空的</div>');
  });
}
function file_name(i) { return $("#file_" + i).text(); }
function sel_file(i) { sel_index = i; $(".file").removeClass("sel"); $("#file_box_" + i).addClass("sel"); }
function open_path(i) {
  var n = file_name(i);
  if (n == ".") { var p = sys_emp_subpath.lastIndexOf("\\"); sys_emp_subpath = p < 0 ? "" : sys_emp_subpath.substring(0, p); }
  else sys_emp_subpath = sys_emp_subpath ? sys_emp_subpath + "\\" + n : n;
  load_path();
}
function file_url(route, i) { return route + "?" + $.param({ name: sys_emp, path: sys_emp_subpath, file: file_name(i) }); }
function open_file(i) { window.open(file_url("open_file", i)); }
function down_file(i) { location.href = file_url("down_file", i); }
function del_file(i) {
  ajax("delete_file", sys_emp + "=" + sys_emp_subpath + "=" + file_name(i), function (r) {
    if (r && r != "OK") msg_box(r == "非空文件夹" ? "文件夹不是空的，不能删除。" : r);
    load_path();
  });
}
function new_folder() {
  input_box("新建文件夹", [{ id: "name", label: "名称" }], function (v) {
    if (!/^[^\\\/:*?"<>|]+$/.test(v.name) || v.name == "." || v.name == "..") { msg_box("文件夹名称不对"); return; }
    ajax("create_new_folder", sys_operator + "=" + sys_emp_subpath + "=" + v.name, function () { load_path(); });
  });
}
function upload_file(input) {
  var f = input.files[0];
  if (!f) return;
  var data = new FormData(); data.append("file", f);
  var url = "/folder/_uploadfile_?" + $.param({ up_name: sys_operator, up_path: sys_emp_subpath, up_file: "" });
  $.ajax({ url: url, type: "POST", data: data, processData: false, contentType: false,
           success: function () { input.value = ""; load_path(); }, error: function () { msg_box("上传没有成功"); } });
}
function need_selected() {
  if (sel_index < 0 || file_name(sel_index) == ".") { msg_box("请先点一下要处理的文件"); return false; }
  return true;
}
function share_file() {
  if (!need_selected()) return;
  ajax_lines("paste_file", { copy_file: file_name(sel_index), copy_path: sys_operator, copy_subpath: sys_emp_subpath, to_path: "大厅", to_subpath: "" }, function (r) {
    if (r == "OK") msg_box("已共享到大厅", open_hall); else msg_box(r || "没有共享");
  });
}
function rename_file() {
  if (!need_selected()) return;
  var old = file_name(sel_index);
  input_box("重命名", [{ id: "name", label: "新名称", value: old }], function (v) {
    ajax_lines("rename_file", { emp: sys_operator, emp_subpath: sys_emp_subpath, oldname: old, newname: v.name }, function (r) {
      if (r != "OK") msg_box(r || "没有改名"); load_path();
    });
  });
}
// 访问权限：勾选允许打开我的文件夹的同事。
function set_visitors() {
  // 同事名单取自左边的同事栏（get_users 给出的卡片）。
  var names = [], html = "";
  $("#users [onclick^=openemp]").each(function () { var m = /openemp\('(.*)'\)/.exec($(this).attr("onclick")); if (m) names.push(m[1]); });
  $.each(names, function (i, n) { html += '<div class="row"><label><input type="checkbox" class="vis" data-name="' + $("<i>").text(n).html() + '"> ' + $("<i>").text(n).html() + '</label></div>'; });
  var box = dlg_box("允许访问我的文件夹", html || "没有同事", '<input type="button" id="vis_ok" value="确定">');
  box.find(".vis").each(function () { var cb = $(this); ajax("get_visitor", sys_operator + "=" + cb.data("name"), function (r) { cb.prop("checked", r == "1"); }); });
  box.find("#vis_ok").click(function () {
    var left = box.find(".vis").length;
    box.find(".vis").each(function () {
      ajax("set_visitor", sys_operator + "=" + $(this).data("name") + "=" + ($(this).prop("checked") ? "1" : "0"), function () { if (--left == 0) load_users(); });
    });
    box.close();
  });
}

// ---- 员工设置、考勤、业务 ----
function office_set() {
  var icons = "";
  for (var n = 1; n <= 42; n++) icons += '<img class="ico_pick" src="emp_' + n + '.png" height="40px" data-ico="emp_' + n + '.png">';
  var box = dlg_box("员工设置", '<div class="row"><label>新密码</label><input type="password" id="set_pass"> <input type="button" id="set_pass_ok" value="改密码"></div>' +
    '<div class="row">选择头像：</div><div>' + icons + '</div>', '<input type="button" class="gray" id="set_close" value="关闭">');
  box.find("#set_pass_ok").click(function () { ajax("update_pass", sys_operator + "=" + box.find("#set_pass").val(), function (r) { msg_box(r == "OK" ? "密码已修改" : "没有修改"); }); });
  box.find(".ico_pick").click(function () { var ico = $(this).data("ico"); ajax("set_ico", sys_operator + "=" + ico, function () { sys_operator_ico = ico; $("#me_ico").attr("src", ico); box.close(); load_chat(); }); });
  box.find("#set_close").click(function () { box.close(); });
}
function my_card() {
  ajax("my_card", sys_operator, function (r) {
    if (r == "OK") { msg_box("打卡成功"); load_chat(); } else msg_box("5分钟内已经打过卡了");
  });
}
function my_business() {
  input_box("记业务", [{ id: "in", label: "收入", list: business_in }, { id: "out", label: "支出", list: business_out }, { id: "memo", label: "摘要", list: business_item }], function (v) {
    ajax("my_business", sys_operator + "=in=" + v["in"] + "\tout=" + v.out + "\tmemo=" + v.memo, function (r) {
      if (r == "OK") { msg_box("已记上"); load_chat(); } else msg_box(r || "没有记上");
    });
  });
}
function sheet_range(route) {
  var d = new Date(), today = d.getFullYear() + "-" + ("0" + (d.getMonth() + 1)).slice(-2) + "-" + ("0" + d.getDate()).slice(-2);
  d.setDate(1);
  var first = d.getFullYear() + "-" + ("0" + (d.getMonth() + 1)).slice(-2) + "-01";
  input_box("选择日期", [{ id: "bg", label: "从", type: "date", value: first }, { id: "ed", label: "到", type: "date", value: today }], function (v) {
    location.href = route + "?" + $.param({ bgdate: v.bg, eddate: v.ed });
  });
}
function down_card(days) { sheet_range("down_card"); }
function down_business(days) { sheet_range("down_business"); }
