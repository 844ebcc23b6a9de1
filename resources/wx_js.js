// 微信帐务页面共用的脚本：与服务器 /web_proc 的往来、表格文本的解析、页面之间的跳转，
// 以及帐套列表页和帐簿页（account_proc）的处理。不依赖 jQuery：有的页面不加载它。
if (!Array.prototype.add) Array.prototype.add = function (x) { this.push(x); };
var data_period_list = [];
var gplist = [];  // 单位选择页的单位列表（服务器的脚本逐项 add）
var server_ip = "";

// 名称=值 对的数组编成表单文本（UTF-8）。
function wx_form(pairs) {
  var out = [];
  for (var i = 0; i < pairs.length; i++) out.push(encodeURIComponent(pairs[i][0]) + "=" + encodeURIComponent(pairs[i][1] == null ? "" : pairs[i][1]));
  return out.join("&");
}
// 服务器的回答是 UTF-8 的 URL 编码；空格、"+"、"=" 这些分隔符原样留着，"+" 就是 "+"。
function wx_decode(text) {
  try { return decodeURIComponent(text); } catch (e) { return text; }
}
// 向路径 path 发一个 POST，done(回答文本)。
// 一个页面的请求一个接一个地发：帐套正忙于另一个命令时服务器立即回答空文本，页面同时
// 发出的两个请求（比如打开页面时读权限和读商品）会让后到的那个落空。
// 别人（电脑版、别的手机）的命令占着帐套时，服务器回答空文本并带上 X-Book-Busy 头：
// 像电脑版一样稍等再问，等满 WX_BUSY_WAIT 毫秒仍然忙才算没有回答。命令执行了而回答是空的，
// 不再问第二次。帐套已不在这个名称下（在别处改了名或删除了）时，回答是空文本带上 X-Book-Gone
// 头：不再问，页面顶上说明，给出到帐套列表的链接；页面上填的内容都留着。
var wx_queue = [], wx_sending = false, WX_BUSY_WAIT = 20000;
// 最近一次没有回答的原因："busy"（帐套一直忙）、"gone"（帐套已不在这个名称下）、"net"（服务器
// 没有回答）或空。
var wx_failure = "";
function wx_post(path, pairs, done) {
  wx_queue.push({ path: path, body: wx_form(pairs), done: done, waited: 0, tries: 0 });
  if (!wx_sending) wx_send_next();
}
function wx_send_next() {
  var q = wx_queue.shift();
  wx_sending = !!q;
  if (q) wx_send(q);
}
function wx_send(q) {
  var x = new XMLHttpRequest();
  x.open("POST", q.path, true);
  x.setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
  x.onreadystatechange = function () {
    if (x.readyState != 4) return;
    var busy = x.status == 200 && x.responseText == "" && !!x.getResponseHeader("X-Book-Busy");
    if (busy && q.waited < WX_BUSY_WAIT) {
      var pause = Math.min(40 << Math.min(q.tries, 4), 500);
      q.tries++; q.waited += pause;
      setTimeout(function () { wx_send(q); }, pause);
      return;
    }
    var gone = x.status == 200 && x.responseText == "" && !!x.getResponseHeader("X-Book-Gone");
    wx_failure = busy ? "busy" : gone ? "gone" : x.status == 200 ? "" : "net";
    if (gone) wx_book_gone_bar();
    try {
      if (q.done) q.done(x.status == 200 ? wx_decode(x.responseText) : "");
    } finally {
      wx_send_next();
    }
  };
  x.send(q.body);
}
// 服务器回答里用方括号括着的名称（“编号[K02]已存在”）照页面上的写法改用引号：编号“K02”已存在。
function wx_said(r) { return String(r == null ? "" : r).replace(/\[([^\[\]]*)\]/g, "“$1”"); }
// 没有得到回答时告诉用户的话。
function wx_no_answer() {
  return wx_failure == "busy" ? "帐套一直被别人的操作占着，请稍后再试" : wx_failure == "gone" ? wx_gone_text() : "服务器没有回答";
}
function wx_gone() { return wx_failure == "gone"; }
function wx_gone_text() { return "帐套“" + wx_val("dbname") + "”已不在这个名称下（在别处改了名或删除了）"; }
// 帐套不在了以后怎么接着做：回答只说帐套不在这个名称下，不说是改了名还是删除了，两样都说。
function wx_gone_next() {
  return "改了名的，请到帐套列表里打开它现在的名称；删除了的，可以在电脑版帐套列表里用“找回”找回来（找回的帐套名称后面带“_找回”）。";
}
// 进来时的帐套列表的用户号、办公标志等（在页面变量或地址里的）：页面之间跟着走，帐套不在了、
// 回帐套列表或退出时，回到的就是那一个列表。
function wx_list_fields() {
  var q = wx_query(), names = ["id", "office", "mm", "openid"], out = [];
  for (var i = 0; i < names.length; i++) { var v = wx_val(names[i]) || q[names[i]] || ""; if (v) out.push([names[i], v]); }
  return out;
}
// 帐套列表的地址：进来时的那个单位和列表。
function wx_book_list_address() {
  return (wx_is_jxc() ? "/jxc/wx/WX_Ledger_jxc?" : "/WX_Ledger?") + wx_form([["GPName", wx_val("gpname")]].concat(wx_list_fields()));
}
// 帐套已不在这个名称下：页面顶上（滚动时也在）说明，一点就到帐套列表；页面上填的都不动。
function wx_book_gone_bar() {
  if (wx_el("gone_bar") || !document.body) return;
  var bar = document.createElement("div");
  bar.id = "gone_bar";
  bar.style.cssText = "position:sticky;top:0;z-index:50;background:#fff4f4;border:1px solid #d33;border-radius:4px;padding:8px;margin:0 0 6px;font-size:14px;";
  bar.innerHTML = '<span id="gone_text">' + wx_html(wx_gone_text() + "，刚才的操作没有做。页面上填的内容都还在。" + wx_gone_next()) +
    '</span> <a id="gone_list" style="white-space:nowrap" href="' + wx_html(wx_book_list_address()) + '">到帐套列表</a>';
  document.body.insertBefore(bar, document.body.firstChild);
}
// 帐套命令：proc 为命令字，pairs 为其余字段；帐套由页面的 gpname、dbname 指明。
function wx_proc(proc, pairs, done) {
  var all = [["GPName", wx_val("gpname")], ["DBName", wx_val("dbname")], ["proc", proc]];
  wx_post("/web_proc", all.concat(pairs || []), done);
}
// 页面变量（参数脚本写入的全局量），不存在时为空文本。
function wx_val(name) {
  if (typeof window[name] != "undefined" && window[name] != null) return String(window[name]);
  var low = name.toLowerCase();
  for (var k in window) { if (k.toLowerCase() == low && typeof window[k] == "string") return window[k]; }
  return "";
}
// "F=" 与 "V=" 行（或 "DF=" 与 "DV=" 行）的表格文本：{f:[字段名], rows:[{字段:值}], head:{名:值}}。
function wx_grid(text) {
  var g = { f: [], rows: [], head: {} };
  var lines = (text || "").split(/\r?\n/);
  for (var i = 0; i < lines.length; i++) {
    var l = lines[i], eq = l.indexOf("=");
    if (eq < 0) continue;
    var key = l.substring(0, eq), rest = l.substring(eq + 1);
    if (key == "F" || key == "DF") { g.f = rest.split("\t"); }
    else if (key == "V" || key == "DV") {
      var v = rest.split("\t"), r = {};
      for (var j = 0; j < g.f.length; j++) r[g.f[j].toLowerCase()] = v[j] == null ? "" : v[j];
      r._cells = v;
      g.rows.push(r);
    } else g.head[key] = rest;
  }
  return g;
}
// 全角的数字和符号（手机键盘的全角状态打出来的 １２００．５０）换成半角的。
function wx_digits(v) {
  return String(v == null ? "" : v).replace(/[\uff10-\uff19\uff0b-\uff0e]/g, function (c) { return String.fromCharCode(c.charCodeAt(0) - 0xfee0); })
    .replace(/\u3000/g, " ");
}
// 全角的字母、数字、符号和空格（手机键盘全角状态打出来的）换成半角的：搜索和选择框用。
function wx_half_width(v) {
  return String(v == null ? "" : v).replace(/[\uff01-\uff5e]/g, function (c) { return String.fromCharCode(c.charCodeAt(0) - 0xfee0); }).replace(/\u3000/g, " ");
}
// 数字的文本（允许千分位逗号、空格和全角数字），不是数字时为 0。
function wx_num(v) { var n = parseFloat(wx_digits(v).replace(/[,\s]/g, "")); return isNaN(n) ? 0 : n; }
// 用户填的数字读成发给服务器的文本：全角数字和符号换成半角的，整数部分三位一组之间的逗号（或空格）
// 去掉，前面的 "+" 去掉："1,200" → "1200"，"１２" → "12"，"+5" → "5"，".5" → "0.5"；空的为 ""。
// 一个数字里只用一种分隔：都是逗号、都是空格或者都是制表符；混着用的（"1,200 300"）读不出，
// 不猜它是 1200300 还是两个数。
// 别的写法读不出，为 null："1,5"、"1 5"（不是三位一组）、"12OO"、"0x10"、"1e3"、"Infinity"、"5元"。
// 服务器读用户填的金额（ReadTypedAmount）也是这个规矩。
function wx_typed_num(v) {
  var t = wx_digits(v).trim();
  if (t === "") return "";
  var m = /^([+-]?)(\d{1,3}([, \t])\d{3}(?:\3\d{3})*|\d*)(?:\.(\d*))?$/.exec(t);
  if (!m || !/\d/.test(m[2] + (m[4] || ""))) return null;
  var whole = m[2].replace(/[, \t]/g, "").replace(/^0+(?=\d)/, "") || "0";
  return (m[1] == "-" ? "-" : "") + whole + (m[4] ? "." + m[4] : "");
}
// 用户填的数字的值，照 wx_typed_num 读：空的和读不出的（"1,5"、"12OO"、"5元"）为 0。页面上的合计和
// 算出的金额只用读得出的数，不拿读不出的开头几位去算。
function wx_typed_value(v) { var t = wx_typed_num(v); return t ? Number(t) : 0; }
// 是不是一个数字（空的不算），照 wx_typed_num 读。
function wx_is_num(v) { var t = wx_typed_num(v); return t !== null && t !== ""; }
// 空着或者是一个数字：可以不填的数字框用。
function wx_blank_or_num(v) { return wx_typed_num(v) !== null; }
// 填了却不是数字的框，一个不落：boxes 是 [名称, 框] 的数组（没有的框为 null），不是数字的框标出来
// （class "not_num"），是数字或空着的取消标记；给出每个不是数字的框的说法（名称、填的原文）。
function wx_unread_boxes(boxes) {
  var said = [];
  for (var k = 0; k < boxes.length; k++) {
    var e = boxes[k][1];
    if (!e) continue;
    var t = String(e.value == null ? "" : e.value).trim(), bad = !wx_blank_or_num(t);
    e.classList.toggle("not_num", bad);
    if (bad) said.push(boxes[k][0] + "不是数字：“" + t + "”");
  }
  return said;
}
// 合计下面说出没有算进合计的框（said 为各框的说法），都是数字时藏起来。
function wx_unread_note(note, said) {
  if (!note) return;
  note.innerHTML = wx_html(said.length ? said.join("；") + "。不是数字的格子没有算进合计。" : "");
  note.style.display = said.length ? "" : "none";
}
// 显示用的数字：dec 位小数（四舍五入），整数部分加千分位逗号；不是数字时为空文本。
// 帐务和进销存页面的金额、数量、单价都用它，小数位由帐套的设置给出。
function wx_fmt(v, dec) {
  var t = wx_digits(v).replace(/[,\s]/g, "");
  if (t === "" || isNaN(parseFloat(t)) || !isFinite(t)) return "";
  var n = parseFloat(t), d = Math.max(0, Math.min(10, parseInt(dec, 10) || 0)), f = Math.pow(10, d);
  var a = (Math.round(Math.abs(n) * f + 1e-7) / f).toFixed(d), p = a.split(".");
  p[0] = p[0].replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  return (n < 0 && /[1-9]/.test(a) ? "-" : "") + p.join(".");
}
// 金额：两位小数、千分位，0 为空（表格里用）。
function wx_money(v) { var n = wx_num(v); return Math.abs(n) < 0.005 ? "" : wx_fmt(n, 2); }
// 合计之类的金额：0 也写出来。
function wx_total(v) { return wx_fmt(wx_num(v), 2); }
// 输入框里的金额：两位小数，不加千分位（可以直接改），0 为空。
function wx_input_money(v) { var n = wx_num(v); return Math.abs(n) < 0.005 ? "" : n.toFixed(2); }
// 帐套的小数位：数量和单价（SYS_NumDot）、外币（SYS_WBDot），没有设置时两位。
function wx_dot(name) { var d = parseInt(wx_val(name), 10); return isNaN(d) ? 2 : d; }
function wx_qty(v) { var n = wx_num(v); return Math.abs(n) < 1e-9 ? "" : wx_fmt(n, wx_dot("SYS_NumDot")); }
function wx_wb(v) { var n = wx_num(v); return Math.abs(n) < 1e-9 ? "" : wx_fmt(n, wx_dot("SYS_WBDot")); }
function wx_html(t) { return String(t == null ? "" : t).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;"); }
// 样式前缀 "al=1;fsb=1==" 之后的文本。
function wx_plain(v) { var p = String(v || "").indexOf("=="); return p >= 0 ? v.substring(p + 2) : v; }
function wx_el(id) { return document.getElementById(id); }
// 带上帐套和操作员的页面地址。
function wx_page(path, more) {
  var pairs = [["gpname", wx_val("gpname")], ["dbname", wx_val("dbname")], ["op", wx_val("op") || wx_val("sys_op")],
               ["pass", wx_val("pass") || wx_val("sys_op_pass")], ["period", wx_val("period") || wx_val("SYS_period")],
               ["ym", wx_val("ym")], ["months", wx_val("months")], ["onepz", wx_val("onepz")], ["org", wx_val("org") || wx_val("sys_org")],
               ["SYS_KM_XJ", wx_val("SYS_KM_XJ")], ["SYS_KM_YHCK", wx_val("SYS_KM_YHCK")], ["SYS_NumDot", wx_val("SYS_NumDot")],
               ["SYS_WBDot", wx_val("SYS_WBDot")], ["KMGrade0", wx_val("KMGrade0")]].concat(wx_list_fields());
  return path + "?" + wx_form(pairs.concat(more || []));
}
function wx_go(path, more) { location.href = wx_page(path, more); }
// 期间行 "号=年,月=标志" 的年、月。
function wx_period_ym(line) { var p = line.split("="); var ym = (p[1] || "").split(","); return { no: p[0], y: ym[0], m: ym[1] }; }
// 期间的名字：第 n 期，和 年-月 给出的年月。
function wx_period_text(no, ym) { var p = String(ym || "").split("-"); return "第" + no + "期" + (p.length == 2 ? " " + p[0] + "年" + p[1] + "月" : ""); }
// 期间的第一天和最后一天（年-月-日，月、日补两位），ym 是期间开始的 年-月，months 是每期的月数。
function wx_period_days(ym, months) {
  var p = String(ym || "").split("-"), y = parseInt(p[0], 10), m = parseInt(p[1], 10), n = parseInt(months, 10) || 1;
  if (!(y > 0) || !(m >= 1 && m <= 12)) return null;
  var end = new Date(y, m - 1 + n, 0);  // 下一期第一天的前一天
  function two(v) { return ("0" + v).slice(-2); }
  return { min: y + "-" + two(m) + "-01", max: end.getFullYear() + "-" + two(end.getMonth() + 1) + "-" + two(end.getDate()) };
}
// 年-月-日 补成可以按文字比较的形式；不是日期时为空。
function wx_iso_date(d) {
  var p = String(d || "").split("-");
  if (p.length != 3 || !(parseInt(p[0], 10) > 0)) return "";
  return parseInt(p[0], 10) + "-" + ("0" + parseInt(p[1], 10)).slice(-2) + "-" + ("0" + parseInt(p[2], 10)).slice(-2);
}
function wx_onepz() { return wx_val("onepz") == "true" || wx_val("onepz") == "1"; }
// 凭证字号，如帐套所用：收-1、付-1，一个凭证字的帐套是 记-1，否则 转-1。
function wx_voucher_label(type, no) {
  var n = parseInt(no, 10), word = type == "1" ? "收" : type == "2" ? "付" : wx_onepz() ? "记" : "转";
  return word + "-" + (isNaN(n) ? no : n);
}
// 借贷方向和金额，如 "借 100.00"；debit、credit 是两边的金额，相抵后为 0 时为空。
function wx_side_money(debit, credit) {
  var n = Math.round((wx_num(debit) - wx_num(credit)) * 100) / 100;
  return n > 0 ? "借 " + wx_money(n) : n < 0 ? "贷 " + wx_money(-n) : "";
}
// 科目行按编号排（服务器按科目表的存放次序给，后来加的科目在最后）：编号按文字比，不分大小写。
function wx_by_code(rows) {
  return rows.slice().sort(function (a, b) { var x = String(a.i_kmno).toUpperCase(), y = String(b.i_kmno).toUpperCase(); return x < y ? -1 : x > y ? 1 : 0; });
}
// 宽表格放进可以左右滑动的框；表格带 class "hold" 时第一列留在原处。
function wx_scroll_table(html) { return '<div class="scroll_x">' + html + '</div>'; }
// 比框宽的表格：框上写一句“左右滑动”，框的右边缘带阴影，让人知道还有列没有看到。
function wx_scroll_marks() {
  var boxes = document.getElementsByClassName("scroll_x");
  for (var i = 0; i < boxes.length; i++) {
    var b = boxes[i], wide = b.scrollWidth > b.clientWidth + 1, hint = b.previousSibling;
    var has = hint && hint.className == "scroll_hint";
    b.classList.toggle("wide", wide);
    if (wide && !has) { hint = document.createElement("div"); hint.className = "scroll_hint"; hint.textContent = "表格较宽，可左右滑动 →"; b.parentNode.insertBefore(hint, b); }
    else if (!wide && has) hint.parentNode.removeChild(hint);
  }
}
var wx_marks_due = false;
function wx_watch_tables() {
  if (typeof MutationObserver == "undefined" || !document.body) return;
  var again = function () { if (wx_marks_due) return; wx_marks_due = true; setTimeout(function () { wx_marks_due = false; wx_scroll_marks(); }, 0); };
  new MutationObserver(function (list) {
    for (var i = 0; i < list.length; i++) if (list[i].target.className != "scroll_hint" && !(list[i].addedNodes.length == 1 && list[i].addedNodes[0].className == "scroll_hint")) { again(); return; }
  }).observe(document.body, { childList: true, subtree: true });
  window.addEventListener("resize", again);
  again();
}
// 地址栏里的参数（名字一律小写）。地址是表单编码，"+" 是空格（页面自己写的 "+" 是 %2B）。
function wx_query() {
  var q = {}, s = location.search.substring(1).split("&");
  for (var i = 0; i < s.length; i++) {
    var p = s[i].indexOf("=");
    if (p <= 0) continue;
    try { q[decodeURIComponent(s[i].substring(0, p)).toLowerCase()] = decodeURIComponent(s[i].substring(p + 1).replace(/\+/g, " ")); } catch (e) {}
  }
  return q;
}
// 地址栏的参数换掉几个（名字不分大小写），其余照旧。
function wx_query_with(values) {
  var s = location.search.substring(1).split("&"), out = [], done = {};
  for (var i = 0; i < s.length; i++) {
    if (!s[i]) continue;
    var p = s[i].indexOf("="), k = (p < 0 ? s[i] : s[i].substring(0, p)).toLowerCase();
    if (values.hasOwnProperty(k)) { out.push(k + "=" + encodeURIComponent(values[k])); done[k] = true; } else out.push(s[i]);
  }
  for (var n in values) if (!done[n]) out.push(n + "=" + encodeURIComponent(values[n]));
  return location.pathname + "?" + out.join("&");
}

// ---- 服务器画的页面：报表页、选择操作员页和它的出错页 ----
// 这些页面只带本脚本，没有初始化函数：网页读完后在这里补上标题、期间和返回。
function wx_server_page() {
  var path = location.pathname.toLowerCase();
  wx_watch_tables();
  wx_typed_digits();
  wx_password_enter();
  if (wx_el("book_gone") || wx_el("signin_ended")) return;  // the server's word in the page's place
  if (path == "/wx_report") wx_report_fit();
  else if (/^(\/jxc\/wx)?\/wx_opendata(_jxc)?$/.test(path) && wx_el("main_pass_dlg")) wx_operator_fit();
  else if (path == "/wx_main" && !wx_el("main_period") && document.body.textContent.indexOf("操作员或密码不正确") >= 0) wx_login_failed();
}
if (document.addEventListener) document.addEventListener("DOMContentLoaded", wx_server_page);
// 数字框（inputmode="decimal"）里的全角数字，离开框时换成半角的，看到的就是存下的。
function wx_typed_digits() {
  document.addEventListener("change", function (e) {
    var t = e.target;
    if (t && t.tagName == "INPUT" && t.getAttribute("inputmode") == "decimal" && wx_digits(t.value) != t.value) t.value = wx_digits(t.value);
  }, true);
}
// 选择操作员页（帐务的和进销存的）：密码框里按回车（手机键盘的“前往”）就登录；登录已经结束
// （ended=1）或者退出了登录（ended=out）回到这里时说一声。
function wx_password_enter() {
  var pass = wx_el("pass");
  if (!pass || typeof bnclick != "function") return;
  pass.addEventListener("keydown", function (e) { if (e.key == "Enter" || e.keyCode == 13) { e.preventDefault(); bnclick(); } });
  var ended = wx_query().ended;
  if ((ended == "1" || ended == "out") && wx_el("main_pass_dlg")) {
    var p = document.createElement("p");
    p.className = "msg"; p.id = "op_ended"; p.align = "center";
    p.innerHTML = ended == "out" ? "你已退出登录，要接着用请重新输入密码。" : "登录已经结束（服务器重新启动过，或者太久没有操作），请重新输入密码。";
    wx_el("main_pass_dlg").insertBefore(p, wx_el("main_pass_dlg").firstChild);
  }
}
// 选择操作员页每次显示出来密码框都是空的：服务器每次都重新给这一页（不许浏览器留着它），浏览器
// 还是从缓存里拿回来时（“返回”），这里清空。退出登录以后“返回”回到这一页，不会有人按一下“确定”
// 就用前一个人输的密码进去。
function wx_password_clear(e) {
  var pass = wx_el("pass");
  if (!e || !e.persisted || !pass || !wx_el("main_pass_dlg")) return;
  pass.value = "";
  var sent = document.querySelectorAll("form input[name=pass]");
  for (var i = 0; i < sent.length; i++) sent[i].value = "";
}
if (window.addEventListener) window.addEventListener("pageshow", wx_password_clear);
// ---- 重新登录之后，历史里还留着的旧页面 ----
// 登录结束（服务器重新启动过，或者太久没有操作）后重新输入密码，新的凭据记在这个浏览器窗口里
// （sessionStorage，按帐套种类、单位、帐套和操作员）。“返回”回到的那些旧页面就用得上它：主页面
// 换上新凭据，各个磁贴不再问密码；登录结束的那一页换成新凭据的同一页；重新输入密码的那一页
// 已经用过了，跳过去。
function wx_signin_key(group, book, op) {
  return ["signin", wx_is_jxc() ? "jxc" : "wx", group, book, op].join("\t").toLowerCase();
}
// 服务器在新登录的回答页里调用。
function wx_signed_in(group, book, op, ticket) {
  try { sessionStorage.setItem(wx_signin_key(group, book, op), ticket); } catch (e) {}
  wx_ticket_held(wx_is_jxc() ? "jxc" : "wx", group, book, op, ticket);
}
function wx_signin_ticket(group, book, op) {
  try { return sessionStorage.getItem(wx_signin_key(group, book, op)) || ""; } catch (e) { return ""; }
}
function wx_signin_forget(group, book, op) {
  try { sessionStorage.removeItem(wx_signin_key(group, book, op)); } catch (e) {}
}
// ---- 退出登录 ----
// 这个标签页拿到过的凭据（帐务的和进销存的，哪个帐套、哪个操作员的都算）记在 sessionStorage 里，
// 退出登录时一张不留地作废：“返回”和浏览记录能到的哪一页都不再让人不输密码就进去。作废了的也记着：
// 浏览器从缓存里拿回来的、带着这样一张凭据的页面，向服务器重新要一次，服务器说已经退出登录。
var WX_HELD_TICKETS = "wx_held_tickets", WX_ENDED_TICKETS = "wx_ended_tickets", WX_KEPT_TICKETS = 50;
function wx_is_ticket(t) { return /^t[0-9a-f]{64}$/.test(String(t || "")); }
function wx_ticket_list(name) {
  try { var l = JSON.parse(sessionStorage.getItem(name) || "[]"); return l instanceof Array ? l : []; } catch (e) { return []; }
}
function wx_ticket_keep(name, list) {
  try { sessionStorage.setItem(name, JSON.stringify(list.slice(-WX_KEPT_TICKETS))); } catch (e) {}
}
// 页面拿到的一张凭据：kind 是 "wx"（帐务）或 "jxc"（进销存），和它的单位、帐套、操作员。
function wx_ticket_held(kind, group, book, op, ticket) {
  if (!wx_is_ticket(ticket) || wx_ticket_ended(ticket)) return;
  var list = wx_ticket_list(WX_HELD_TICKETS).filter(function (h) { return h[4] != ticket; });
  list.push([kind, group || "", book || "", op || "", ticket]);
  wx_ticket_keep(WX_HELD_TICKETS, list);
}
// 这个标签页退出登录时作废了的凭据。
function wx_ticket_ended(ticket) { return wx_is_ticket(ticket) && wx_ticket_list(WX_ENDED_TICKETS).indexOf(ticket) >= 0; }
// 退出登录：本页的凭据（mine：[种类, 单位, 帐套, 操作员, 凭据]）和这个标签页拿到过的别的凭据都在服务器上
// 作废，记着的重新登录的凭据也去掉；都有了回答以后 done()。
function wx_sign_out(mine, done) {
  wx_ticket_held.apply(null, mine);
  var held = wx_ticket_list(WX_HELD_TICKETS), left = held.length;
  var finish = function () {
    wx_ticket_keep(WX_ENDED_TICKETS, wx_ticket_list(WX_ENDED_TICKETS).concat(held.map(function (h) { return h[4]; })));
    try {
      sessionStorage.removeItem(WX_HELD_TICKETS);
      for (var k = sessionStorage.length - 1; k >= 0; k--) if (String(sessionStorage.key(k)).indexOf("signin\t") == 0) sessionStorage.removeItem(sessionStorage.key(k));
    } catch (e) {}
    done();
  };
  if (!left) { finish(); return; }
  for (var i = 0; i < held.length; i++) {
    var h = held[i];
    wx_post(h[0] == "jxc" ? "/jxc/wx/WX_Logout" : "/WX_Logout", [["GPName", h[1]], ["DBName", h[2]], ["op", h[3]], ["pass", h[4]]], function () {
      if (--left == 0) finish();
    });
  }
}
// 页面打开或从“返回”回来时：有比页面上的更新的凭据，就用它。
function wx_signin_newer(e) {
  var q = wx_query(), path = location.pathname.toLowerCase();
  if (!wx_el("signin_ended")) {
    // 从浏览器的缓存里拿回来的页面，它的凭据在这个标签页里退出登录时作废了：重新向服务器要。
    var shown = typeof sys_op_pass != "undefined" && sys_op_pass ? sys_op_pass : "";
    if (e && e.persisted && (wx_ticket_ended(q.pass) || wx_ticket_ended(shown))) { location.reload(); return; }
    wx_ticket_held(wx_is_jxc() ? "jxc" : "wx", q.gpname, q.dbname, q.op, q.pass);
  }
  if (wx_el("signin_ended")) {
    // 页面带着的凭据已经结束：这个窗口里有重新登录的新凭据，就换上它打开同一页；记着的正是这张
    // 结束了的凭据时，它没有用了，去掉（之后记下的就都是新的）。
    var now = wx_signin_ticket(q.gpname, q.dbname, q.op);
    if (now && now != q.pass) location.replace(wx_query_with({ pass: now }));
    else if (now) wx_signin_forget(q.gpname, q.dbname, q.op);
    return;
  }
  if ((path == "/wx_opendata" || path == "/jxc/wx/wx_opendata_jxc") && (q.ended || q.out) && wx_el("main_pass_dlg")) {
    // 重新输入密码的那一页：已经重新登录过了，“返回”就不停在这里。
    if (wx_signin_ticket(window.gpname || q.gpname, window.dbname || q.dbname, q.op)) history.back();
    return;
  }
  var main = (path == "/wx_main" && wx_el("main_period")) || (path == "/jxc/wx/wx_main" && wx_el("jxc_view"));
  if (main && typeof sys_op_pass != "undefined" && sys_op_pass) {
    var mine = wx_signin_ticket(gpname, dbname, sys_op);
    if (mine && mine != sys_op_pass) {
      sys_op_pass = mine;
      try { history.replaceState(history.state, "", wx_query_with({ pass: mine })); } catch (e) {}
    }
    wx_ticket_held(wx_is_jxc() ? "jxc" : "wx", gpname, dbname, sys_op, sys_op_pass);
  }
}
if (window.addEventListener) window.addEventListener("pageshow", wx_signin_newer);
// 让用户缩放：服务器的页头不许缩小。
function wx_zoomable() {
  var m = document.querySelector('meta[name="viewport"]');
  if (m) m.setAttribute("content", "width=device-width, initial-scale=1.0, maximum-scale=4.0, minimum-scale=0.25, user-scalable=1");
}
// 报表页：报表名、单位、期间在上面，可以换期间、返回；两栏的报表（资产负债表）上下排，
// 表格放在可以左右滑动的框里，项目列不动。
function wx_report_fit() {
  var q = wx_query(), t = document.getElementsByTagName("table")[0];
  window.gpname = q.gpname || ""; window.dbname = q.dbname || "";
  wx_zoomable();
  var top = document.createElement("div");
  top.innerHTML = '<div class="head" id="rep_head">' + wx_html(document.title) + '<div class="sub" id="rep_sub">' + wx_html(q.org || "") + " " +
    wx_html(wx_period_text(q.period, q.ym)) + '</div></div><div class="card">会计期间 <select id="rep_period" onchange="wx_report_period(this.value)">' +
    '<option value="' + wx_html(q.period) + '">' + wx_html(wx_period_text(q.period, q.ym)) + '</option></select> ' +
    '<input type="button" class="gray" id="rep_back" value="返回" onclick="history.back()"></div>';
  document.body.insertBefore(top, document.body.firstChild);
  if (t) wx_report_tables(t);
  else top.insertAdjacentHTML("beforeend", '<div class="card">没有这张报表。</div>');
  wx_proc("ReadPeriod", [], function (r) {
    var lines = r.split(/\r?\n/), s = wx_el("rep_period"), h = "";
    window.wx_report_periods = {};
    for (var i = lines.length - 1; i >= 0; i--) {
      if (!lines[i]) continue;
      var p = wx_period_ym(lines[i]), ym = p.y + "-" + p.m;
      wx_report_periods[p.no] = ym;
      h += '<option value="' + wx_html(p.no) + '"' + (p.no == q.period ? " selected" : "") + '>' + wx_html(wx_period_text(p.no, ym)) + '</option>';
    }
    if (h) s.innerHTML = h;
  });
}
function wx_report_period(no) {
  location.replace(wx_query_with({ period: no, ym: (window.wx_report_periods || {})[no] || "" }));
}
// 服务器的表格换成手机上的：两半表头相同的宽表（左资产、右负债）拆成上下两张，空行不要。
function wx_report_tables(t) {
  var rows = t.rows, n = rows.length ? rows[0].cells.length : 0, h = n / 2, halves = [[0, n]], out = "";
  if (n >= 6 && n % 2 == 0) {
    var same = true;
    for (var i = 1; i < h; i++) if (rows[0].cells[i].textContent.trim() != rows[0].cells[h + i].textContent.trim()) same = false;
    if (same) halves = [[0, h], [h, n]];
  }
  for (var k = 0; k < halves.length; k++) {
    var s = '<table class="grid hold rep">';
    for (var r = 0; r < rows.length; r++) {
      var cells = "", any = false;
      for (var c = halves[k][0]; c < halves[k][1] && c < rows[r].cells.length; c++) {
        var td = rows[r].cells[c], txt = td.textContent.trim(), al = td.getAttribute("align"), num = al == "right" && r > 0;
        if (num && /^-?[\d,]+(\.\d+)?$/.test(txt)) txt = wx_money(txt.replace(/,/g, "")) || txt;
        cells += '<td' + (num ? ' class="num"' : al == "center" && r > 0 ? ' class="mid"' : '') + '>' + wx_html(txt) + '</td>';
        any = any || txt != "";
      }
      if (r == 0) s += '<tr class="cap">' + cells + '</tr>';
      else if (any) s += '<tr>' + cells + '</tr>';
    }
    out += wx_scroll_table(s + '</table>');
  }
  var box = document.createElement("div");
  box.id = "rep_tables"; box.innerHTML = out;
  t.parentNode.replaceChild(box, t);
}
// 选择操作员页和它的出错页的标题：说明打开的是哪个帐套。
function wx_login_head(book) {
  var top = document.createElement("div");
  top.innerHTML = '<div class="head">选择操作员<div class="sub" id="op_book">帐套：' + wx_html(book) + '</div></div>';
  document.body.insertBefore(top, document.body.firstChild);
}
// 选择操作员页：从出错页回来时选好刚才的操作员。
function wx_operator_fit() {
  var q = wx_query(), s = wx_el("op");
  wx_login_head(window.dbname || q.dbname || "");
  if (q.op && s) for (var i = 0; i < s.options.length; i++) if (s.options[i].value == q.op) s.selectedIndex = i;
  if (q.op && wx_el("pass")) wx_el("pass").focus();
}
// 操作员或密码不对：可以回到选择操作员页再输一次。
function wx_login_failed() {
  var p = document.createElement("div");
  wx_login_head(wx_query().dbname || "");
  p.innerHTML = '<p align="center"><input type="button" id="bn_retry" value="重新输入" onclick="wx_login_retry()"></p>';
  document.body.appendChild(p);
}
function wx_login_retry() {
  var q = wx_query();
  location.replace("WX_Opendata?" + wx_form([["GPName", q.gpname || ""], ["DBName", q.dbname || ""], ["op", q.op || ""]]));
}

// 页面的“返回”：页面上还有没保存的内容（unsaved）时先问一声（msg 说是什么没保存），像凭证页一样。
function wx_back_asking(unsaved, msg) {
  if (!unsaved) { history.back(); return; }
  dlg_confirm(msg + "还没有保存，返回就不要了吗？", function () { history.back(); }, "不保存，返回", "留在本页");
}
// 提示框：没有对话框脚本的页面用浏览器自己的。
function wx_info(msg, done) {
  if (typeof dlg_info == "function") dlg_info(msg, done); else { alert(msg); if (done) done(); }
}

// ---- 帐套列表页（帐务的，和 /jxc/wx/ 下或 /WX_Ledger_jxc 进销存的） ----
function wx_is_jxc() { var p = location.pathname.toLowerCase(); return p.indexOf("/jxc/wx/") == 0 || p == "/wx_ledger_jxc"; }
// 进销存的页面都在 /jxc/wx/ 下：从根上的 /WX_Ledger_jxc 来也去那里。
function wx_book_path(name) { return wx_is_jxc() ? "/jxc/wx/" + name : name; }
function book_init() {
  var items = document.getElementsByClassName("book_item");
  var bn = document.getElementById("bn") || document.getElementsByClassName("bn")[0];
  if (items.length == 0 && bn) {
    var p = document.createElement("p");
    p.className = "font10"; p.align = "center"; p.innerHTML = "还没有帐套，请新建帐套。";
    document.body.insertBefore(p, bn.parentNode);
  }
}
function wx_book_fields() {
  return [["id", wx_val("id")], ["office", wx_val("office")], ["mm", wx_val("mm")], ["openid", wx_val("openid")], ["fixed", wx_val("fixed")]];
}
function bookclick(el, book) {
  location.href = wx_book_path(wx_is_jxc() ? "WX_Opendata_jxc?" : "WX_Opendata?") + wx_form([["GPName", wx_val("gpname")], ["DBName", book]].concat(wx_book_fields()));
}
// 固定帐套：直接打开。
function opendata(book) { bookclick(null, book); }
function book_new_click() {
  location.href = wx_book_path("WX_new_book?") + wx_form([["gpname", wx_val("gpname")]].concat(wx_book_fields()));
}
// 进销存单位选择页：从用户目录里去掉这个单位（自己的单位不能去掉）。
function group_del_click(i, id, gp) {
  var go = function () {
    wx_post("/Web_id_del", [["code", id], ["group", gp]], function () {
      var box = document.getElementById("look_group_" + i);
      if (box) box.parentNode.removeChild(box);
    });
  };
  if (typeof dlg_confirm == "function") dlg_confirm("不再列出单位 " + wx_html(gp) + "？", go); else if (confirm("不再列出单位 " + gp + "？")) go();
}
// 用户号：按钮带着的，或者页面的 id；地址里没有用户号时说从哪里打开才有。
function wx_user_no(id) { return String(id || wx_val("id") || "").trim(); }
var WX_NO_USER_NO = "（这个页面的地址里没有用户号。请从公众号里打开帐套列表，这里就会显示您的用户号。）";
function add_user_click(id) { wx_info("请把用户号告诉同事，同事用自己的微信打开后即可加入：" + (wx_user_no(id) || WX_NO_USER_NO)); }
function recommend() { wx_info("把本页面分享给朋友，朋友就可以在手机上记帐了。"); }
function user_no_click(id) { wx_info("您的用户号：" + (wx_user_no(id) || WX_NO_USER_NO)); }
function do_study() { wx_info("实操教程：新建帐套，录入期初余额，再逐笔录入凭证，最后查看帐簿和报表。"); }

// ---- 帐簿页：全部科目的余额表，点一个科目看它的明细帐（记数量或外币的科目可看数量金额式、
// 外币金额式），以及往来单位、部门、项目、员工、商品的明细帐 ----
// 辅助帐的种类：取列表的命令、明细帐命令、帐名。
var ACC_AUX = {
  client: { name: "往来单位", list: "GetClient", rep: "Rep_Client_Mx" },
  dept: { name: "部门", list: "GetDept", rep: "Rep_Dept_Mx" },
  proj: { name: "项目", list: "GetProj", rep: "Rep_Proj_Mx" },
  emp: { name: "员工", list: "GetEmp", rep: "Rep_Emp_Mx" },
  ware: { name: "商品", list: "GetWare", rep: "Rep_Ware_Mx" }
};
var acc_subjects = {};
function account_proc() {
  var b = document.body, kinds = '<option value="">科目</option>';
  for (var k in ACC_AUX) kinds += '<option value="' + k + '">' + ACC_AUX[k].name + '</option>';
  b.innerHTML = '<div class="head">帐簿<div class="sub" id="acc_org"></div></div>' +
    '<div class="card"><div class="row">帐簿 <select id="acc_kind" onchange="account_kind()">' + kinds + '</select></div>' +
    '<div class="row" id="acc_km_row">科目 <select id="acc_km" style="width:80%" onchange="account_formats()"><option value="">全部科目（余额表）</option></select></div>' +
    '<div class="row" id="acc_item_row" style="display:none"><span id="acc_item_name"></span> <select id="acc_item" style="width:70%"></select></div>' +
    '<div class="row" id="acc_fmt_row" style="display:none">格式 <select id="acc_fmt"></select></div>' +
    '<div class="row">期间 <input id="acc_bg" type="number" style="width:60px"> 至 <input id="acc_ed" type="number" style="width:60px">' +
    ' <input type="button" id="acc_go" value="查询" onclick="account_query()"></div></div>' +
    '<div id="acc_out"></div><p align="center"><input type="button" class="gray" value="返回" onclick="history.back()"></p>';
  wx_el("acc_org").innerHTML = wx_html(wx_val("org"));
  var p = wx_val("period") || "1";
  wx_el("acc_bg").value = wx_val("bgperiod") || p; wx_el("acc_ed").value = p;
  wx_proc("GetSubject", [], function (t) {
    var rows = wx_by_code(wx_grid(t).rows), s = wx_el("acc_km"), want = wx_val("kmno");
    for (var i = 0; i < rows.length; i++) {
      var r = rows[i], o = document.createElement("option");
      acc_subjects[r.i_kmno] = r;
      o.value = r.i_kmno; o.text = r.i_kmno + " " + (r.i_km || r.i_kmname);
      o.setAttribute("data-name", r.i_kmname);
      if (r.i_kmno == want) o.selected = true;
      s.appendChild(o);
    }
    account_formats();
    account_query();
  });
}
// 科目记数量、外币时可选的帐式（默认是它们），否则只有金额式。
function account_formats() {
  var r = acc_subjects[wx_el("acc_km").value], f = wx_el("acc_fmt"), h = "";
  var sl = !!r && r.i_blnum == "1", wb = !!r && r.i_blwb == "1";
  if (sl) h += '<option value="sl">数量金额式</option>';
  if (wb) h += '<option value="wb">外币金额式（' + wx_html(r.i_wb) + '）</option>';
  f.innerHTML = h + '<option value="">金额式</option>';
  wx_el("acc_fmt_row").style.display = sl || wb ? "" : "none";
}
// 换了帐簿的种类：科目，或者某种辅助核算的项目。
function account_kind() {
  var k = wx_el("acc_kind").value, aux = ACC_AUX[k];
  wx_el("acc_km_row").style.display = aux ? "none" : "";
  wx_el("acc_item_row").style.display = aux ? "" : "none";
  wx_el("acc_fmt_row").style.display = "none";
  if (!aux) { account_formats(); account_query(); return; }
  wx_el("acc_item_name").innerHTML = wx_html(aux.name);
  wx_el("acc_item").innerHTML = "";
  wx_el("acc_out").innerHTML = "读取中...";
  wx_proc(aux.list, [], function (t) {
    var g = wx_grid(t), h = "";
    for (var i = 0; i < g.rows.length; i++) h += '<option value="' + wx_html(g.rows[i].i_no) + '">' + wx_html(g.rows[i].i_no + " " + g.rows[i].i_name) + '</option>';
    wx_el("acc_item").innerHTML = h;
    if (h) account_query(); else wx_el("acc_out").innerHTML = '<div class="card">帐套里还没有' + wx_html(aux.name) + '。</div>';
  });
}
function account_range() { return "第" + wx_el("acc_bg").value + "期至第" + wx_el("acc_ed").value + "期"; }
function account_query() {
  if (ACC_AUX[wx_el("acc_kind").value]) account_aux();
  else if (wx_el("acc_km").value) account_ledger();
  else account_balances();
}
// 余额表：每个有数的科目（各级）一行，期初、本期借贷方发生、期末；合计只算一级科目。
function account_balances() {
  var bg = wx_el("acc_bg").value, ed = wx_el("acc_ed").value, len = parseInt(wx_val("KMGrade0"), 10) || 4;
  wx_el("acc_out").innerHTML = "查询中...";
  wx_proc("Rep_Km_Left", [["bgperiod", bg], ["period", ed], ["kmlen", String(len)], ["mx", "1"], ["acname", "科目余额表"],
    ["org", wx_val("org")], ["range", account_range()]], function (t) {
    var g = wx_grid(t);
    var h = '<table class="grid hold narrow" id="acc_left"><tr><th>科目</th><th class="num">期初余额</th><th class="num">本期借方</th><th class="num">本期贷方</th><th class="num">期末余额</th></tr>';
    for (var i = 0; i < g.rows.length; i++) {
      var r = g.rows[i], sum = r.sys_sum == "1", deep = Math.max(0, r.i_no.length - len);
      h += (sum ? '<tr class="sum">' : '<tr class="acc_left_row" data-km="' + wx_html(r.i_no) + '" onclick="account_open(this.getAttribute(\'data-km\'))">') +
        '<td class="name"' + (deep ? ' style="padding-left:' + (3 + deep * 4) + 'px"' : '') + '>' + (sum ? wx_html(wx_plain(r.i_name)) : '<a>' + wx_html(r.i_no + " " + r.i_name) + '</a>') + '</td>' +
        '<td class="num">' + account_side(r.i_bg_j, r.i_bg_d) + '</td><td class="num">' + wx_money(r.i_th_j) + '</td><td class="num">' + wx_money(r.i_th_d) +
        '</td><td class="num">' + account_side(r.i_ed_j, r.i_ed_d) + '</td></tr>';
    }
    h = '<div class="card"><b>科目余额表</b> ' + wx_html(account_range()) + ' <span class="font10">点科目看明细帐</span></div>' + wx_scroll_table(h + '</table>');
    if (g.head.Head3) h += '<div class="card" id="acc_check">' + wx_html(g.head.Head3) + '</div>';
    wx_el("acc_out").innerHTML = g.rows.length > 1 ? h : '<div class="card">这些期间没有余额和发生额。</div>';
  });
}
// 余额的方向在上（小字），金额在下：窄屏上一列放得下。
function account_side(debit, credit) {
  var t = wx_side_money(debit, credit);
  return t ? '<span class="jd">' + t.substring(0, 1) + '</span>' + t.substring(2) : "";
}
function account_open(kmno) { wx_el("acc_kind").value = ""; account_kind_reset(); wx_el("acc_km").value = kmno; account_formats(); account_query(); }
function account_kind_reset() { wx_el("acc_km_row").style.display = ""; wx_el("acc_item_row").style.display = "none"; }
// 表格的列：key 是字段名（小写），how 是显示方式。
function account_cell(r, c) {
  var v = r[c.key];
  switch (c.how) {
    case "money": return wx_money(v);
    case "qty": return String(v).trim() === "" ? "" : wx_fmt(v, wx_dot("SYS_NumDot"));
    case "price": return wx_qty(v);
    case "wb": return wx_wb(v);
    case "rate": return wx_num(v) ? String(wx_num(v)) : "";
    case "pz": return r.i_pzh ? wx_voucher_label(r.i_type, r.i_pzh) : "";
    case "mem": return wx_plain(v);
    default: return v == null ? "" : v;
  }
}
// 明细帐的表格：groups 是表头上一行的分组 [标题, 列数]（可以没有），cols 是各列 {key, title, how}。
// 分组的宽表（数量金额式、外币金额式）日期和数字不折行，摘要至少几个字宽；比屏幕宽时在框里左右滑动。
function account_table(id, g, cols, groups) {
  var h = '<table class="grid' + (groups ? " ledger" : "") + '" id="' + id + '">';
  if (groups) {
    h += '<tr>';
    for (var k = 0; k < groups.length; k++) h += '<th' + (groups[k][1] > 1 ? ' colspan="' + groups[k][1] + '"' : ' rowspan="2"') + '>' + groups[k][0] + '</th>';
    h += '</tr>';
  }
  h += '<tr>';
  for (var c = 0; c < cols.length; c++) if (!groups || cols[c].sub) h += '<th' + (cols[c].how && cols[c].how != "pz" && cols[c].how != "mem" ? ' class="num"' : '') + '>' + cols[c].title + '</th>';
  h += '</tr>';
  for (var i = 0; i < g.rows.length; i++) {
    var r = g.rows[i], fixed = String(r.i_mem).indexOf("==") >= 0 || r.sys_sum == "1";
    h += '<tr' + (fixed ? ' class="sum"' : ' class="acc_row"') + '>';
    for (var c2 = 0; c2 < cols.length; c2++) {
      var num = cols[c2].how && cols[c2].how != "pz" && cols[c2].how != "mem";
      h += '<td' + (num ? ' class="num"' : cols[c2].key == "i_jd" ? ' class="jd"' : cols[c2].how == "mem" ? ' class="memo"' : '') + '>' + wx_html(account_cell(r, cols[c2])) + '</td>';
    }
    h += '</tr>';
  }
  return wx_scroll_table(h + '</table>');
}
// 最后一行（合计行以外）的余额：方向和金额。
function account_last_balance(g) {
  var last = null;
  for (var i = 0; i < g.rows.length; i++) if (g.rows[i].i_jd && g.rows[i].sys_sum != "1") last = g.rows[i];
  return last ? (last.i_jd == "平" ? "平" : last.i_jd + " " + wx_money(last.i_l)) : "平";
}
var ACC_MX = [{ key: "i_date", title: "日期" }, { key: "i_pzh", title: "凭证", how: "pz" }, { key: "i_mem", title: "摘要", how: "mem" },
  { key: "i_j", title: "借方", how: "money" }, { key: "i_d", title: "贷方", how: "money" }, { key: "i_jd", title: "向" }, { key: "i_l", title: "余额", how: "money" }];
// 数量金额式：收入、发出、结存各有数量、单价、金额（余额带正负号）。
var ACC_SL = [{ key: "i_date", title: "日期" }, { key: "i_pzh", title: "凭证", how: "pz" }, { key: "i_mem", title: "摘要", how: "mem" },
  { key: "i_j_num", title: "数量", how: "qty", sub: 1 }, { key: "i_j_pri", title: "单价", how: "price", sub: 1 }, { key: "i_j", title: "金额", how: "money", sub: 1 },
  { key: "i_d_num", title: "数量", how: "qty", sub: 1 }, { key: "i_d_pri", title: "单价", how: "price", sub: 1 }, { key: "i_d", title: "金额", how: "money", sub: 1 },
  { key: "i_l_num", title: "数量", how: "qty", sub: 1 }, { key: "i_l_pri", title: "单价", how: "price", sub: 1 }, { key: "i_l", title: "金额", how: "money", sub: 1 }];
var ACC_SL_GROUPS = [["日期", 1], ["凭证", 1], ["摘要", 1], ["收入", 3], ["发出", 3], ["结存", 3]];
// 外币金额式：借方、贷方各有外币、汇率、金额，余额有方向、外币和本位币。
var ACC_WB = [{ key: "i_date", title: "日期" }, { key: "i_pzh", title: "凭证", how: "pz" }, { key: "i_mem", title: "摘要", how: "mem" },
  { key: "i_j_wb", title: "外币", how: "wb", sub: 1 }, { key: "i_j_x", title: "汇率", how: "rate", sub: 1 }, { key: "i_j", title: "金额", how: "money", sub: 1 },
  { key: "i_d_wb", title: "外币", how: "wb", sub: 1 }, { key: "i_d_x", title: "汇率", how: "rate", sub: 1 }, { key: "i_d", title: "金额", how: "money", sub: 1 },
  { key: "i_jd", title: "向", sub: 1 }, { key: "i_l_wb", title: "外币", how: "wb", sub: 1 }, { key: "i_l", title: "金额", how: "money", sub: 1 }];
var ACC_WB_GROUPS = [["日期", 1], ["凭证", 1], ["摘要", 1], ["借方", 3], ["贷方", 3], ["余额", 3]];
// 科目的明细帐：金额式（余额带借贷方向），或数量金额式、外币金额式。
function account_ledger() {
  var s = wx_el("acc_km"), o = s.options[s.selectedIndex];
  if (!o || !o.value) return;
  var bg = wx_el("acc_bg").value, ed = wx_el("acc_ed").value, fmt = wx_el("acc_fmt_row").style.display == "none" ? "" : wx_el("acc_fmt").value;
  var proc = fmt == "sl" ? "Rep_MX_SL" : fmt == "wb" ? "Rep_MX_WB" : "Rep_MX", kind = fmt == "sl" ? "数量金额明细帐" : fmt == "wb" ? "外币金额明细帐" : "明细帐";
  wx_el("acc_out").innerHTML = "查询中...";
  wx_proc(proc, [["OnePZ", wx_onepz() ? "1" : "0"], ["bgperiod", bg], ["period", ed], ["Num_Dot", String(wx_dot("SYS_NumDot"))],
    ["kmno", o.value], ["kmname", o.getAttribute("data-name")], ["acname", o.getAttribute("data-name")], ["okm", "0"],
    ["jd", "1"], ["org", wx_val("org")], ["range", account_range()]], function (t) {
    var g = wx_grid(t), h = '<div class="card"><b id="acc_title">' + wx_html(o.text) + '</b> ' + kind +
      (acc_subjects[o.value] && acc_subjects[o.value].i_unit && fmt == "sl" ? '（' + wx_html(acc_subjects[o.value].i_unit) + '）' : '') +
      ' <input type="button" class="gray" id="acc_all" value="全部科目" onclick="account_open(\'\')"></div>';
    h += fmt == "sl" ? account_table("acc_table", g, ACC_SL, ACC_SL_GROUPS) : fmt == "wb" ? account_table("acc_table", g, ACC_WB, ACC_WB_GROUPS) :
      account_table("acc_table", g, ACC_MX);
    var bal;
    if (fmt == "sl") {
      var last = g.rows.length ? g.rows[g.rows.length - 1] : {};
      bal = wx_money(last.i_l) || "0.00";
      if (wx_num(last.i_l_num)) bal += "，数量 " + wx_fmt(last.i_l_num, wx_dot("SYS_NumDot"));
    } else bal = account_last_balance(g);
    h += '<div class="card">期末余额 <b id="acc_balance">' + wx_html(bal) + '</b></div>';
    wx_el("acc_out").innerHTML = h;
  });
}
var ACC_AUX_COLS = [{ key: "i_date", title: "日期" }, { key: "i_pzh", title: "凭证", how: "pz" }, { key: "i_mem", title: "摘要", how: "mem" }, { key: "i_kmno", title: "科目" },
  { key: "i_j", title: "借方", how: "money" }, { key: "i_d", title: "贷方", how: "money" }, { key: "i_jd", title: "向" }, { key: "i_l", title: "余额", how: "money" }];
var ACC_WARE_COLS = [{ key: "i_date", title: "日期" }, { key: "i_pzh", title: "凭证", how: "pz" }, { key: "i_mem", title: "摘要", how: "mem" },
  { key: "i_j_num", title: "数量", how: "qty", sub: 1 }, { key: "i_j_pri", title: "单价", how: "price", sub: 1 }, { key: "i_j", title: "金额", how: "money", sub: 1 },
  { key: "i_d_num", title: "数量", how: "qty", sub: 1 }, { key: "i_d_pri", title: "单价", how: "price", sub: 1 }, { key: "i_d", title: "金额", how: "money", sub: 1 },
  { key: "i_ed_num", title: "数量", how: "qty", sub: 1 }, { key: "i_ed_pri", title: "单价", how: "price", sub: 1 }, { key: "i_ed_l", title: "金额", how: "money", sub: 1 }];
// 辅助核算项目的明细帐：往来单位、部门、项目、员工按借贷和余额，商品按数量、单价和金额。
function account_aux() {
  var k = wx_el("acc_kind").value, aux = ACC_AUX[k], s = wx_el("acc_item"), o = s.options[s.selectedIndex];
  if (!o) return;
  wx_el("acc_out").innerHTML = "查询中...";
  wx_proc(aux.rep, [["OnePZ", wx_onepz() ? "1" : "0"], ["bgperiod", wx_el("acc_bg").value], ["period", wx_el("acc_ed").value], ["no", o.value],
    ["org", wx_val("org")], ["range", account_range()], ["repname", aux.name + "明细帐"], ["WareTitle", ""]], function (t) {
    var g = wx_grid(t), h = '<div class="card"><b id="acc_title">' + wx_html(o.text) + '</b> ' + wx_html(aux.name) + '明细帐</div>';
    if (k == "ware") {
      h += account_table("acc_table", g, ACC_WARE_COLS, [["日期", 1], ["凭证", 1], ["摘要", 1], ["收入", 3], ["发出", 3], ["结存", 3]]);
      var last = null;
      for (var i = 0; i < g.rows.length; i++) if (g.rows[i].sys_sum != "1") last = g.rows[i];
      h += '<div class="card">结存 <b id="acc_balance">' + wx_html(last ? (wx_fmt(last.i_ed_num || 0, wx_dot("SYS_NumDot")) + "，" + (wx_money(last.i_ed_l) || "0.00")) : "") + '</b></div>';
    } else {
      h += account_table("acc_table", g, ACC_AUX_COLS);
      h += '<div class="card">期末余额 <b id="acc_balance">' + wx_html(account_last_balance(g)) + '</b></div>';
    }
    wx_el("acc_out").innerHTML = h;
  });
}
// 帐套存不下的文字。帐套的文字是 GBK：没有 GBK 字形的字符（表情符号、一些符号和外文）存成
// "?"，所以服务器不收；每个字段有宽度（字节：汉字两个，字母数字一个），超出的部分被截掉。
// 保存前用 wx_book_text 检查，说出字段和字符（或宽度），填的内容留着。
// 哪些字符有 GBK 字形，由浏览器自己的 GBK 解码器解出全部双字节码得到，不另带码表；没有这个
// 解码器的浏览器只拦基本平面之外的字符（表情符号），其余由服务器把关。解码器把用户自定义区
// 解成私用区字符，服务器的转换不收它们：私用区也算存不下。
var wx_gbk_chars = null;
function wx_gbk_has(ch) {
  var c = ch.charCodeAt(0);
  if (c < 0x80 || ch == "\u20ac") return true;
  if (ch.length > 1 || (c >= 0xe000 && c <= 0xf8ff)) return false;
  if (wx_gbk_chars == null) {
    try {
      var b = [];
      for (var h = 0x81; h <= 0xfe; h++) for (var l = 0x40; l <= 0xfe; l++) if (l != 0x7f) b.push(h, l);
      var all = new TextDecoder("gbk").decode(new Uint8Array(b));
      wx_gbk_chars = {};
      for (var i = 0; i < all.length; i++) wx_gbk_chars[all.charAt(i)] = 1;
      delete wx_gbk_chars["\ufffd"];
    } catch (e) { wx_gbk_chars = false; }
  }
  return !wx_gbk_chars || !!wx_gbk_chars[ch];
}
// 字段 name 的文字 text 能否原样存进宽 width 字节的字段（width 为 0 时不看长短）：能时返回 ""，
// 否则返回给用户的话。
function wx_book_text(name, text, width) {
  var chars = Array.from ? Array.from(String(text == null ? "" : text)) : String(text == null ? "" : text).split(""), bad = [], bytes = 0;
  for (var i = 0; i < chars.length; i++) {
    var ch = chars[i];
    if (!wx_gbk_has(ch)) { if (bad.indexOf(ch) < 0) bad.push(ch); }
    else bytes += ch.charCodeAt(0) < 0x80 || ch == "\u20ac" ? 1 : 2;
  }
  if (bad.length) return name + "里有帐套存不下的字符：" + bad.join(" ") + "。请删去或换成别的字，再保存。";
  if (width && bytes > width)
    return name + "太长：帐套里最多存 " + Math.floor(width / 2) + " 个汉字（或 " + width + " 个字母数字），现在有 " + Math.ceil(bytes / 2) + " 个汉字那么长。请删短，再保存。";
  return "";
}
