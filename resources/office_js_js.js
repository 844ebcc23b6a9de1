// 云办公页面的脚本：登录页的 cookie 函数和登录，主页面的大厅、文件夹、同事、考勤和业务。
// 主页面的变量（sys_operator 等）由服务器在页面前面写入；命令都发到 /ajax_<命令>。
function office_init() {
  if (typeof sys_operator == "undefined") return;
  $("#org").text(sys_org); $("#me").text(sys_operator);
  $("#me_ico").attr("src", sys_operator_ico);
  // 上次没有发出去的话（服务器没有回答、登录已结束）还在输入框里。
  var draft = chat_draft();
  if (draft && !$("#chat_text").val()) $("#chat_text").val(draft);
  // 登录结束时没有记上的业务：重新登录后带着填过的内容再打开。
  var business = business_draft();
  if (business) my_business(business, true);
  load_users();
  // 退出登录或登录结束前打开着的那一页（大厅、文件夹、考勤），重新登录后回到那里。
  if (!office_restore_view()) open_hall();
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
// 浏览器从前进后退缓存里拿出来的主页面（退出后按返回键）：不显示它，向服务器重新要这一页（登录页）。
window.addEventListener("pageshow", function (e) {
  if (e.persisted && typeof sys_operator != "undefined") { document.body.innerHTML = ""; location.reload(); }
});
function setCookie(name, value) {
  var d = new Date(); d.setTime(d.getTime() + 365 * 24 * 3600 * 1000);
  document.cookie = name + "=" + encodeURIComponent(value) + "; expires=" + d.toUTCString() + "; path=/";
}

// ---- 登录页：在页面里登录，名称或密码不对时就在这一页上说；退出登录后来到这里时说一声 ----
document.addEventListener("DOMContentLoaded", function () {
  var form = document.getElementById("form1");
  if (!form || typeof sys_operator != "undefined") return;
  form.addEventListener("submit", function (e) { e.preventDefault(); login_post(form); });
  if (/[?&]out=1(&|$)/.test(location.search)) {
    var m = document.createElement("p");
    m.id = "login_out"; m.style.cssText = "color:#666;text-align:center;"; m.textContent = "你已退出登录。";
    form.parentNode.insertBefore(m, form);
    if (history.replaceState) history.replaceState(null, "", location.pathname);
  }
});
// 登录表单的字段按页面的编码（GBK）编成表单文本，和浏览器自己提交时一样。
function login_field(v) {
  var a = document.createElement("a"), out = "";
  for (var i = 0; i < v.length; i++) {
    var c = v.charAt(i);
    if (c.charCodeAt(0) < 128) out += encodeURIComponent(c);
    else { a.href = "/?" + c; out += a.search.substring(1); }
  }
  return out;
}
function login_post(form) {
  var body = [];
  for (var i = 0; i < form.elements.length; i++) { var el = form.elements[i]; if (el.name) body.push(el.name + "=" + login_field(el.value)); }
  var x = new XMLHttpRequest();
  x.open("POST", form.getAttribute("action") || "login", true);
  x.overrideMimeType("text/html; charset=gbk");
  x.setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
  x.onreadystatechange = function () {
    if (x.readyState != 4) return;
    var r = x.status == 200 ? x.responseText : "";
    // 登录成功时回答的是主页面，换上它；否则回答是一句原因。
    if (/<script|<html/i.test(r)) { window.onload = null; document.open(); document.write(r); document.close(); return; }
    login_say(r ? r + "，请重新输入。" : "没有连上服务器，请再试一次。");
  };
  x.send(body.join("&"));
}
function login_say(text) {
  var m = document.getElementById("login_msg"), form = document.getElementById("form1");
  if (!m) { m = document.createElement("p"); m.id = "login_msg"; m.style.cssText = "color:#c00;text-align:center;"; form.parentNode.insertBefore(m, form); }
  m.textContent = text;
  form.elements.password.value = ""; form.elements.password.focus();
}

// ---- 与服务器的往来 ----
function office_decode(t) { try { return decodeURIComponent(String(t)); } catch (e) { return t; } }
// 以 "=" 分段的命令：整段文本作为请求体。服务器没有回答、或者登录已经结束时，done 不被调用
// （页面上输入的内容都留着），页面顶上说明情况；failed 有时被调用。
function ajax(command, text, done, failed) {
  office_request({ url: "/ajax_" + command, data: encodeURIComponent(text), contentType: "application/x-www-form-urlencoded; charset=UTF-8" }, done, failed);
}
// 名称=值 各占一行的命令（paste_file、rename_file）。
function ajax_lines(command, pairs, done, failed) {
  var body = [];
  for (var k in pairs) body.push(encodeURIComponent(k) + "=" + encodeURIComponent(pairs[k]));
  office_request({ url: "/ajax_" + command, data: body.join("&") }, done, failed);
}
// 一个请求：回答（URL 编码的）解码后交给 done。
function office_request(opts, done, failed) {
  $.ajax($.extend({ type: "POST", dataType: "text" }, opts, {
    success: function (r, status, x) {
      if (office_login_ended(x)) { office_lost("login"); if (failed) failed("login"); return; }
      office_found();
      if (done) done(office_decode(r));
    },
    error: function (x) {
      if (office_login_ended(x)) { office_lost("login"); if (failed) failed("login"); return; }
      office_lost("server"); if (failed) failed("server");
    } }));
}
// 服务器说这个页面的登录已经结束（重新启动过，或者太久没有操作）。
function office_login_ended(x) { return !!x && x.getResponseHeader && x.getResponseHeader("X-Office-Session") == "ended"; }
// 页面顶上的说明：服务器没有回答，或者登录已经结束（带回到登录页的按钮）。
function office_lost(why) {
  var bar = $("#net_msg");
  if (!bar.length) bar = $('<div id="net_msg"></div>').appendTo("body");
  var now = new Date(), at = ("0" + now.getHours()).slice(-2) + ":" + ("0" + now.getMinutes()).slice(-2) + ":" + ("0" + now.getSeconds()).slice(-2);
  // 自己退出了登录的页面（返回键又回到它）不说登录已经结束。
  var out = office_signed_out || office_session_flag("out");
  bar.attr("data-why", why).html(why == "login"
    ? '<span id="net_text">' + (out ? "你已退出登录" : "登录已经结束（服务器重新启动过，或者太久没有操作）") + '，刚才的操作没有做。请重新登录，输入框里的内容会留着。</span> <input type="button" id="net_login" value="重新登录">'
    : '<span id="net_text">服务器没有回答（' + at + '），刚才的操作没有做。请检查网络，稍后再试；输入的内容都还在。</span> <input type="button" class="gray" id="net_close" value="知道了">');
  bar.find("#net_login").click(function () { chat_keep_draft(); office_keep_view(); location.href = "/"; });
  bar.find("#net_close").click(function () { bar.remove(); });
  chat_keep_draft();
}
// 服务器又回答了：去掉"没有回答"的说明（登录结束的说明一直留着）。
function office_found() { var bar = $("#net_msg"); if (bar.attr("data-why") == "server") bar.remove(); }
// 聊天输入框里还没有发出去的话，留在浏览器里，重新登录后放回输入框。
function chat_draft_key() { return "office_chat_draft_" + (typeof sys_operator == "undefined" ? "" : sys_operator); }
function chat_draft() { try { return localStorage.getItem(chat_draft_key()) || ""; } catch (e) { return ""; } }
function chat_keep_draft() {
  var t = $("#chat_text").val();
  try { if (t) localStorage.setItem(chat_draft_key(), t); else localStorage.removeItem(chat_draft_key()); } catch (e) {}
}
// 手机上（窄屏）页面上下排开，文件和聊天的宽度随屏宽。
function office_narrow() { return $(window).width() <= 700; }
function office_width() { return office_narrow() ? Math.max(200, $("#main").width() - 50) : Math.max(300, Math.min(file_width, $("#main").width() - 120)); }
function chat_width() { return Math.max(160, $("#main").width() - (office_narrow() ? 112 : 200)); }

// ---- 主页面 ----
var sel_index = -1, hall_timer = null, office_signed_out = false;
// 退出：服务器上的登录结束（浏览记录里的这一页不能再用），打开着的那一页记下，回到登录页。
// 离开之前页面上的内容先清掉：返回键回到这里时不再看到谁的内容。
function office_logout() {
  office_signed_out = true;
  office_session_flag("out", true);
  office_keep_view();
  if (hall_timer) { clearInterval(hall_timer); hall_timer = null; }
  var go = function () { document.body.innerHTML = ""; location.href = "/?out=1"; };
  $.ajax({ type: "POST", url: "/logout", dataType: "text", timeout: 5000, complete: go });
}
// 这个浏览器标签页里记着的一件事（按操作员）：on 为 true 记下，false 去掉，不给时读。
function office_session_flag(name, on) {
  var key = "office_" + name + "_" + (typeof sys_operator == "undefined" ? "" : sys_operator);
  try {
    if (on === true) sessionStorage.setItem(key, "1"); else if (on === false) sessionStorage.removeItem(key);
    return sessionStorage.getItem(key) == "1";
  } catch (e) { return false; }
}
// 打开着的那一页：大厅、某人的文件夹（和子文件夹）或考勤记录，记在这个标签页里（按操作员）。
function office_view_key() { return "office_view_" + (typeof sys_operator == "undefined" ? "" : sys_operator); }
function office_keep_view() {
  var v = $("#card_view").is(":visible") ? { v: "cards" } : $("#folder_view").is(":visible") ? { v: "folder", emp: sys_emp, sub: sys_emp_subpath } : { v: "hall" };
  try { sessionStorage.setItem(office_view_key(), JSON.stringify(v)); } catch (e) {}
}
// 重新登录后回到记着的那一页；没有记着的时返回 false。
function office_restore_view() {
  var v = null;
  try { v = JSON.parse(sessionStorage.getItem(office_view_key()) || "null"); sessionStorage.removeItem(office_view_key()); } catch (e) {}
  office_session_flag("out", false);
  if (!v || !v.v) return false;
  if (v.v == "cards") open_cards();
  else if (v.v == "folder" && v.emp) openemp(v.emp, v.sub);
  else open_hall();
  return true;
}
function load_users() { ajax("get_users", sys_operator, function (h) { $("#users").html(h); }); }
function tab_on(id) { $(".tab").removeClass("on"); $(id).addClass("on"); }

// 大厅：工具行、共享文件和最近的聊天。
function open_hall() {
  // 大厅的文件和文件夹的文件用同样的元素 id：同时只留一个。
  tab_on("#tab_hall"); $("#folder_view").hide(); $("#card_view").hide(); $("#files").empty(); $("#hall_view").show();
  load_chat();
}
function load_chat() {
  ajax("get_chat", sys_operator + "==" + chat_width() + "=" + office_width(), function (h) {
    // 还没有大厅时回答是空的：员工设置的图标仍然要有。
    if (!h) h = '<div><img src="set.png" height="20px" class="card_cell" title="员工设置" onclick="office_set()"></div><div class="caption">大厅里还没有消息</div>';
    $("#chat").html(h); chat_times(); tool_labels();
  });
}
// 大厅工具行的图标旁写上它们做什么（图标的 title），手机上没有鼠标悬停。
function tool_labels() {
  $("#chat img.card_cell[title]").each(function () {
    var img = $(this);
    if (img.next(".cell_label").length) return;
    $('<span class="cell_label"></span>').text(img.attr("title")).click(function () { img.click(); }).insertAfter(img);
  });
}
function open_more(n) {
  var from = chat_stamp(n).replace(" ", "$");
  ajax("get_chat", sys_operator + "=" + from + "=" + chat_width() + "=" + office_width(), function (h) { $("#chat_more_" + n).replaceWith(h); chat_times(); });
}
// 消息的名称是"发送人[年-月-日 时_分_秒]"：显示成"发送人 年-月-日 时:分:秒"，名称本身留给 open_more。
function chat_stamp(n) { var t = $("#chat_time_" + n); return t.attr("data-stamp") || t.text(); }
function chat_times() {
  $(".dlg_time").each(function () {
    var t = $(this);
    if (t.attr("data-stamp")) return;
    t.attr("data-stamp", t.text());
    t.text(t.text().replace(/\[(\S+) (\d\d)_(\d\d)_(\d\d)(_\d+)?\]$/, " $1 $2:$3:$4"));
  });
}
function send_chat() {
  var t = $("#chat_text").val();
  if (!$.trim(t)) return;
  // 服务器收下了才清空输入框；没有收下时话留在框里，也留在浏览器里。
  ajax("send_chat", sys_operator + "=" + t, function () {
    if ($("#chat_text").val() == t) $("#chat_text").val("");
    chat_keep_draft();
    load_chat();
  });
}
function hall_file_parts(i) { var t = $("#file_" + i).text(), p = t.indexOf("\\"); return { sharer: t.substring(0, p), file: t.substring(p + 1) }; }
// 手机上没有双击：点一下选中，再点一下打开（点的是删除或下载的图标时不算）。
function on_file_action() { var e = window.event; return e && $(e.target).closest(".file_del").length > 0; }
function sel_hall_file(i) {
  if (on_file_action()) return;
  if (office_narrow() && $("#file_box_" + i).hasClass("sel")) { open_hall_file(i); return; }
  $(".file").removeClass("sel"); $("#file_box_" + i).addClass("sel");
}
function hall_file_url(route, i) { var f = hall_file_parts(i); return route + "?" + $.param({ name: "大厅", path: "download\\" + f.sharer, file: f.file }); }
function open_hall_file(i) { window.open(hall_file_url("open_file", i)); }
function down_hall_file(i) { location.href = hall_file_url("down_file", i); }
function del_hall_file(i) { ajax("delete_file", "大厅=download=" + $("#file_" + i).text(), function () { load_chat(); }); }

// 文件夹：自己的或同事允许访问的。
function openemp(name, sub) {
  sys_emp = name; sys_emp_subpath = sub || "";
  tab_on(name == sys_operator ? "#tab_mine" : null);
  $("#hall_view").hide(); $("#card_view").hide(); $("#chat").empty(); $("#folder_view").show();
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
function sel_file(i) {
  if (on_file_action()) return;
  if (office_narrow() && sel_index == i) { if (/open_path/.test($("#file_box_" + i).attr("ondblclick"))) open_path(i); else open_file(i); return; }
  sel_index = i; $(".file").removeClass("sel"); $("#file_box_" + i).addClass("sel");
}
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
function new_folder(was) {
  input_box("新建文件夹", [{ id: "name", label: "名称", value: was }], function (v) {
    if (!/^[^\\\/:*?"<>|]+$/.test(v.name) || v.name == "." || v.name == "..") { msg_box("文件夹名称不对"); return; }
    ajax("create_new_folder", sys_operator + "=" + sys_emp_subpath + "=" + v.name, function () { load_path(); }, function () { new_folder(v.name); });
  });
}
function upload_file(input) {
  var f = input.files[0];
  if (!f) return;
  var data = new FormData(); data.append("file", f);
  var url = "/folder/_uploadfile_?" + $.param({ up_name: sys_operator, up_path: sys_emp_subpath, up_file: "" });
  office_request({ url: url, data: data, processData: false, contentType: false }, function (r) {
    input.value = "";
    if (r == "文件已存在") msg_box("文件已存在：这个文件夹里已经有“" + f.name + "”，没有上传。请先把原来的文件改名或删除。");
    else if (/^OK=/.test(r)) msg_box("已上传。文件名“" + f.name + "”里有文件名不能用的字符，存为“" + r.substring(3) + "”。");
    // 服务器存不下的名称（表情符号等编码里没有的字，或 ? : * ..）整个不收：说清楚，请用户改名。
    else if (r == "上传文件格式不对") msg_box("没有上传：文件名“" + f.name + "”里有服务器上的文件名存不下的字符（比如表情符号，或 ? : * ..），请把文件改个名称再上传。");
    else if (r != "OK") msg_box(r || "上传没有成功");
    load_path();
  }, function () { input.value = ""; });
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
function rename_file(was) {
  if (!need_selected()) return;
  var old = file_name(sel_index);
  input_box("重命名", [{ id: "name", label: "新名称", value: was || old }], function (v) {
    ajax_lines("rename_file", { emp: sys_operator, emp_subpath: sys_emp_subpath, oldname: old, newname: v.name }, function (r) {
      if (r != "OK") msg_box(r || "没有改名"); load_path();
    }, function () { rename_file(v.name); });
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
    '<div class="row"><label>头像</label><input type="button" id="set_my_ico" value="上传自己的照片"> <span class="caption">jpg 格式</span>' +
    '<input type="file" id="up_ico" accept=".jpg,.jpeg,image/jpeg" style="display:none"></div>' +
    '<div class="row">或者选一个头像：</div><div>' + icons + '</div>', '<input type="button" class="gray" id="set_close" value="关闭">');
  box.find("#set_pass_ok").click(function () {
    var pass = box.find("#set_pass").val();
    if (/[;,]/.test(pass)) { msg_box("密码里不能有“;”和“,”，没有修改"); return; }
    if (office_lost_chars(pass)) { msg_box("密码里有不能保存的字符：" + office_lost_chars(pass) + "。请换成别的字符，再修改。"); return; }
    ajax("update_pass", sys_operator + "=" + pass, function (r) { msg_box(r == "OK" ? "密码已修改" : (r || "没有修改")); });
  });
  box.find("#set_my_ico").click(function () { box.find("#up_ico").click(); });
  box.find("#up_ico").change(function () { upload_icon(this, box); });
  box.find(".ico_pick").click(function () { var ico = $(this).data("ico"); ajax("set_ico", sys_operator + "=" + ico, function () { show_my_icon(ico); box.close(); }); });
  box.find("#set_close").click(function () { box.close(); });
  // 单位和员工的设置只给管理员：别人取不到员工名单。
  ajax("init_get_emp", "", function (r) {
    if (!r) return;
    box.find(".buttons").prepend('<input type="button" id="set_staff" value="单位和员工"> ');
    box.find("#set_staff").click(function () { box.close(); staff_editor(r); });
  });
}
function show_my_icon(ico) { sys_operator_ico = ico; $("#me_ico").attr("src", ico); load_chat(); }
// 自己的照片作头像：服务器把它裁成方块。
function upload_icon(input, box) {
  var f = input.files[0];
  if (!f) return;
  var data = new FormData(); data.append("file", f);
  office_request({ url: "/folder/_uploadfile_?" + $.param({ up_name: sys_operator, ico: 1 }), data: data, processData: false, contentType: false }, function (r) {
    input.value = "";
    if (r != "OK") { msg_box(r || "照片没有上传"); return; }
    var ext = f.name.substring(f.name.lastIndexOf(".") + 1).toLowerCase();
    box.close(); show_my_icon("(ico)" + sys_operator + "$__myico__." + ext + "?t=" + new Date().getTime());
  }, function () { input.value = ""; });
}
// 管理员的单位和员工设置：单位名称、员工的名称和密码、谁是管理员。
var staff_bad_names = ["大厅", "财务", "进销存"];
// 员工名称（也是文件夹的名称）里不能用的字符；staff_name_chars 说出名称里有哪几个（空格隔开），没有时为 ""。
var STAFF_NAME_REFUSED = "\\/:*?\"<>|=;,";
function staff_name_chars(n) {
  var bad = [];
  for (var i = 0; i < n.length; i++) if (STAFF_NAME_REFUSED.indexOf(n.charAt(i)) >= 0 && bad.indexOf(n.charAt(i)) < 0) bad.push(n.charAt(i));
  return bad.join(" ");
}
function staff_editor(text) {
  var parts = text.split(";"), entries = (parts[1] || "").split(","), manager = parts[2] || "", rows = "";
  var esc = function (t) { return $("<i>").text(t).html(); };
  // 每行记着原来的名称：改了名称的员工，文件夹随他改名。
  var row = function (name, pass) {
    return '<div class="row staff_row" data-old="' + esc(name) + '"><input type="text" class="emp_name" placeholder="名称" value="' + esc(name) + '"> <input type="password" class="emp_pass" placeholder="密码" autocomplete="new-password" value="' + esc(pass) + '">' +
      ' <input type="button" class="red emp_del" value="删"></div>';
  };
  for (var i = 0; i < entries.length; i++) if (entries[i]) { var eq = entries[i].indexOf("="); rows += row(eq < 0 ? entries[i] : entries[i].substring(0, eq), eq < 0 ? "" : entries[i].substring(eq + 1)); }
  var box = dlg_box("单位和员工", '<div class="row"><label>单位名称</label><input type="text" id="emp_org" value="' + esc(parts[0]) + '"></div>' +
    '<div class="caption">员工（名称和密码） <label><input type="checkbox" id="emp_show"> 显示密码</label></div><div id="emp_rows">' + rows + '</div>' +
    '<div class="row"><input type="button" class="gray" id="emp_add" value="添加员工"></div>' +
    '<div class="row"><label>管理员</label><select id="emp_manager"></select></div><div class="msg" id="emp_msg"></div>',
    '<input type="button" id="emp_ok" value="保存"> <input type="button" class="gray" id="emp_cancel" value="取消">');
  var names = function () { return box.find(".emp_name").map(function () { return $.trim($(this).val()); }).get().filter(function (n) { return n; }); };
  var managers = function () {
    var s = box.find("#emp_manager"), was = s.val() || manager || names()[0];
    s.html($.map(names(), function (n) { return '<option value="' + esc(n) + '"' + (n == was ? " selected" : "") + '>' + esc(n) + '</option>'; }).join(""));
  };
  box.on("click", ".emp_del", function () { $(this).closest(".staff_row").remove(); managers(); });
  box.on("change", ".emp_name", managers);
  box.find("#emp_show").change(function () { box.find(".emp_pass").attr("type", this.checked ? "text" : "password"); });
  box.find("#emp_add").click(function () {
    box.find("#emp_rows").append(row("", ""));
    box.find(".emp_pass").attr("type", box.find("#emp_show").prop("checked") ? "text" : "password");
    box.find(".emp_name").last().focus();
  });
  box.find("#emp_cancel").click(function () { box.close(); });
  managers();
  box.find("#emp_ok").click(function () {
    var org = $.trim(box.find("#emp_org").val()), list = [], seen = {}, why = "", mine = null, renames = [], me_now = sys_operator;
    if (/[;,]/.test(org)) why = "单位名称里不能有“;”和“,”";
    else if (office_lost_chars(org)) why = "单位名称里有不能保存的字符：" + office_lost_chars(org) + "。请删去或换成别的字，再保存。";
    box.find(".staff_row").each(function () {
      var n = $.trim($(this).find(".emp_name").val()), p = $(this).find(".emp_pass").val();
      if (why || (!n && !p)) return;
      if (!n) why = "有一位员工没有名称";
      else if (staff_name_chars(n)) why = "员工名称“" + n + "”里有不能用的字符：" + staff_name_chars(n) + "（名称也是这位员工的文件夹的名称，不能有 " + STAFF_NAME_REFUSED.split("").join(" ") + "）";
      else if (office_lost_chars(n)) why = "员工名称“" + n + "”里有不能保存的字符：" + office_lost_chars(n) + "。请删去或换成别的字，再保存。";
      else if (n == "." || n.indexOf("..") >= 0) why = "员工名称“" + n + "”不能用：名称也是文件夹的名称，不能是“.”，也不能有“..”";
      else if (staff_bad_names.indexOf(n) >= 0) why = "“" + n + "”是系统用的名称，不能作员工名称";
      else if (seen[n.toLowerCase()]) why = "员工“" + n + "”重复了";
      else if (/[;,]/.test(p)) why = "员工“" + n + "”的密码里不能有“;”和“,”";
      else if (office_lost_chars(p)) why = "员工“" + n + "”的密码里有不能保存的字符：" + office_lost_chars(p) + "。请换成别的字符，再保存。";
      seen[n.toLowerCase()] = true;
      var was = $(this).attr("data-old") || "";
      if (was && n && was != n) renames.push(was + "=" + n);
      if (was.toLowerCase() == sys_operator.toLowerCase() && n) me_now = n;
      if (n.toLowerCase() == me_now.toLowerCase()) mine = p;
      list.push(n + "=" + p);
    });
    if (!why && !list.length) why = "至少要有一位员工";
    box.find("#emp_msg").text(why);
    if (why) return;
    ajax("init_set_emp", org + ";" + list.join(",") + ";" + box.find("#emp_manager").val() + ";" + renames.join(","), function (r) {
      if (r != "OK") { box.find("#emp_msg").text(r || "没有保存"); return; }
      box.close();
      var old = null;
      for (var i = 0; i < entries.length; i++) if (entries[i].split("=")[0].toLowerCase() == sys_operator.toLowerCase()) old = entries[i].substring(entries[i].indexOf("=") + 1);
      if (mine !== old || me_now != sys_operator) { msg_box("已保存。您自己的名称或密码改了，请重新登录。", office_logout); return; }
      sys_org = org; $("#org").text(org); load_users(); msg_box("已保存");
    });
  });
}
function my_card() {
  ajax("my_card", sys_operator, function (r) {
    if (r == "OK") { msg_box("打卡成功"); load_chat(); } else msg_box("5分钟内已经打过卡了");
  });
}
// 没有记上时输入框带着填过的内容再打开：服务器没有回答时马上，登录已结束时在重新登录之后
// （填过的内容先留在浏览器里）。again 为真时框上说明这是上次没有记上的。
// 服务器不记时（金额不是数字、是负数、没有金额）框带着填过的内容再打开，上面说为什么。
function my_business(was, again, refused) {
  was = was || {};
  input_box("记业务", [{ id: "in", label: "收入", list: business_in, value: was["in"] }, { id: "out", label: "支出", list: business_out, value: was.out }, { id: "memo", label: "摘要", list: business_item, value: was.memo }], function (v) {
    business_keep(null);
    var bad = office_lost_chars(v.memo);
    if (bad) { msg_box("摘要里有不能保存的字符：" + bad + "。请删去或换成别的字，再记。", function () { my_business(v); }); return; }
    ajax("my_business", sys_operator + "=in=" + v["in"] + "\tout=" + v.out + "\tmemo=" + v.memo, function (r) {
      if (r == "OK") { msg_box("已记上"); load_chat(); } else my_business(v, false, r || "没有记上");
    }, function (why) { if (why == "login") business_keep(v); else my_business(v); });
  }, function () { business_keep(null); });
  if (again) $(".dlg .body").last().prepend('<div class="caption" id="business_again">登录结束前没有记上的业务，内容还在，请确认后再记。</div>');
  if (refused) $(".dlg .body").last().prepend('<div class="caption" id="business_refused">没有记上：' + $("<i>").text(refused).html() + '。请改好再记。</div>');
}
// text 里没有 GBK 字形、记不下的字符（空格隔开），都能记时为 ""。哪些字符有 GBK 字形，由
// 浏览器的 GBK 解码器解出全部双字节码得到；没有这个解码器时只看基本平面之外的字符（表情符号）。
var office_gbk_chars = null;
function office_lost_chars(text) {
  if (office_gbk_chars == null) {
    try {
      var b = [];
      for (var h = 0x81; h <= 0xfe; h++) for (var l = 0x40; l <= 0xfe; l++) if (l != 0x7f) b.push(h, l);
      var all = new TextDecoder("gbk").decode(new Uint8Array(b));
      office_gbk_chars = {};
      for (var i = 0; i < all.length; i++) office_gbk_chars[all.charAt(i)] = 1;
    } catch (e) { office_gbk_chars = false; }
  }
  var chars = Array.from(String(text || "")), bad = [];
  for (var k = 0; k < chars.length; k++) {
    var ch = chars[k], c = ch.charCodeAt(0), ok = c < 0x80 || ch == "\u20ac" || (ch.length == 1 && !(c >= 0xe000 && c <= 0xf8ff) && (!office_gbk_chars || (ch != "\ufffd" && office_gbk_chars[ch])));
    if (!ok && bad.indexOf(ch) < 0) bad.push(ch);
  }
  return bad.join(" ");
}
// 没有记上的业务留在浏览器里（按操作员），v 为 null 时去掉。
function business_draft_key() { return "office_business_draft_" + (typeof sys_operator == "undefined" ? "" : sys_operator); }
function business_draft() { try { var t = localStorage.getItem(business_draft_key()); return t ? JSON.parse(t) : null; } catch (e) { return null; } }
function business_keep(v) {
  try { if (v) localStorage.setItem(business_draft_key(), JSON.stringify(v)); else localStorage.removeItem(business_draft_key()); } catch (e) {}
}
// ---- 考勤记录：一天的，或者一个月的（管理员看到每个人的，别人看到自己的） ----
function two(n) { return ("0" + n).slice(-2); }
function open_cards() {
  tab_on("#tab_card"); $("#hall_view").hide(); $("#chat").empty(); $("#folder_view").hide(); $("#files").empty(); $("#card_view").show();
  var d = new Date();
  if (!$("#card_day").val()) $("#card_day").val(d.getFullYear() + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate()));
  if (!$("#card_month").val()) $("#card_month").val(d.getFullYear() + "-" + two(d.getMonth() + 1));
  load_cards("day");
}
function load_cards(which) {
  var first, last, title;
  if (which == "month") {
    var m = String($("#card_month").val()).split("-"), y = parseInt(m[0], 10), mon = parseInt(m[1], 10);
    if (!(y > 0 && mon >= 1 && mon <= 12)) return;
    first = y + "-" + two(mon) + "-01"; last = y + "-" + two(mon) + "-" + two(new Date(y, mon, 0).getDate());
    title = y + "年" + mon + "月的考勤";
  } else {
    first = last = $("#card_day").val();
    if (!first) return;
    title = first + " 的考勤";
  }
  $("#card_out").html('<div class="caption">读取中...</div>');
  ajax("get_card", sys_operator + "=" + first + "=" + last, function (r) {
    var rows = r.split(/\r?\n/).filter(function (l) { return l; }).map(function (l) { return l.split("\t"); }), esc = function (t) { return $("<i>").text(t).html(); };
    if (!rows.length) { $("#card_out").html('<div class="caption" id="card_title">' + esc(title) + '：没有打卡记录</div>'); return; }
    var h = '<div class="caption" id="card_title">' + esc(title) + '</div><table class="grid" id="card_table"><tr>' + (which == "month" ? '<th>日期</th>' : '') + '<th>姓名</th><th>打卡时间</th><th class="num">次数</th></tr>', days = {};
    for (var i = 0; i < rows.length; i++) {
      var times = (rows[i][2] || "").split(",").filter(function (t) { return t; });
      days[rows[i][1]] = (days[rows[i][1]] || 0) + 1;
      h += '<tr class="card_row">' + (which == "month" ? '<td>' + esc(rows[i][0].substring(5)) + '</td>' : '') + '<td>' + esc(rows[i][1]) + '</td><td>' + esc(times.join("  ")) + '</td><td class="num">' + times.length + '</td></tr>';
    }
    h += '</table>';
    if (which == "month") {
      h += '<div class="caption">出勤天数：' + $.map(days, function (n, name) { return esc(name) + " " + n + " 天"; }).join("，") + '</div>';
    }
    $("#card_out").html(h);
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
