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
function wx_post(path, pairs, done) {
  var x = new XMLHttpRequest();
  x.open("POST", path, true);
  x.setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
  x.onreadystatechange = function () {
    if (x.readyState != 4) return;
    if (done) done(x.status == 200 ? wx_decode(x.responseText) : "");
  };
  x.send(wx_form(pairs));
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
// 金额：两位小数的文本，0 为空。
function wx_money(v) {
  var n = parseFloat(v);
  if (isNaN(n) || Math.abs(n) < 0.005) return "";
  return n.toFixed(2);
}
function wx_num(v) { var n = parseFloat(v); return isNaN(n) ? 0 : n; }
function wx_html(t) { return String(t == null ? "" : t).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;"); }
// 样式前缀 "al=1;fsb=1==" 之后的文本。
function wx_plain(v) { var p = String(v || "").indexOf("=="); return p >= 0 ? v.substring(p + 2) : v; }
function wx_el(id) { return document.getElementById(id); }
// 带上帐套和操作员的页面地址。
function wx_page(path, more) {
  var pairs = [["gpname", wx_val("gpname")], ["dbname", wx_val("dbname")], ["op", wx_val("op") || wx_val("sys_op")],
               ["pass", wx_val("pass") || wx_val("sys_op_pass")], ["period", wx_val("period") || wx_val("SYS_period")],
               ["ym", wx_val("ym")], ["onepz", wx_val("onepz")], ["org", wx_val("org") || wx_val("sys_org")]];
  return path + "?" + wx_form(pairs.concat(more || []));
}
function wx_go(path, more) { location.href = wx_page(path, more); }
// 期间行 "号=年,月=标志" 的年、月。
function wx_period_ym(line) { var p = line.split("="); var ym = (p[1] || "").split(","); return { no: p[0], y: ym[0], m: ym[1] }; }

// 提示框：没有对话框脚本的页面用浏览器自己的。
function wx_info(msg, done) {
  if (typeof dlg_info == "function") dlg_info(msg, done); else { alert(msg); if (done) done(); }
}

// ---- 帐套列表页（帐务的，和 /jxc/wx/ 下进销存的） ----
function wx_is_jxc() { return location.pathname.toLowerCase().indexOf("/jxc/wx/") == 0; }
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
  location.href = (wx_is_jxc() ? "WX_Opendata_jxc?" : "WX_Opendata?") + wx_form([["GPName", wx_val("gpname")], ["DBName", book]].concat(wx_book_fields()));
}
// 固定帐套：直接打开。
function opendata(book) { bookclick(null, book); }
function book_new_click() {
  location.href = "WX_new_book?" + wx_form([["gpname", wx_val("gpname")]].concat(wx_book_fields()));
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
function add_user_click(id) { wx_info("请把用户号告诉同事，同事用自己的微信打开后即可加入：" + id); }
function recommend() { wx_info("把本页面分享给朋友，朋友就可以在手机上记帐了。"); }
function user_no_click(id) { wx_info("您的用户号：" + id); }
function do_study() { wx_info("实操教程：新建帐套，录入期初余额，再逐笔录入凭证，最后查看帐簿和报表。"); }

// ---- 帐簿页：选定科目的明细帐与余额 ----
function account_proc() {
  var b = document.body;
  b.innerHTML = '<div class="head">帐簿<div class="sub" id="acc_org"></div></div>' +
    '<div class="card"><div class="row">科目 <select id="acc_km" style="width:70%"></select></div>' +
    '<div class="row">期间 <input id="acc_bg" type="number" style="width:60px"> 至 <input id="acc_ed" type="number" style="width:60px">' +
    ' <input type="button" id="acc_go" value="查询" onclick="account_query()"></div></div>' +
    '<div id="acc_out"></div><p align="center"><input type="button" class="gray" value="返回" onclick="history.back()"></p>';
  wx_el("acc_org").innerHTML = wx_html(wx_val("org"));
  var p = wx_val("period") || "1";
  wx_el("acc_bg").value = wx_val("bgperiod") || p; wx_el("acc_ed").value = p;
  wx_proc("GetSubject", [], function (t) {
    var g = wx_grid(t), s = wx_el("acc_km"), want = wx_val("kmno");
    for (var i = 0; i < g.rows.length; i++) {
      var r = g.rows[i], o = document.createElement("option");
      o.value = r.i_kmno; o.text = r.i_kmno + " " + (r.i_km || r.i_kmname);
      o.setAttribute("data-name", r.i_kmname); o.setAttribute("data-jd", r.i_jd);
      if (r.i_kmno == want) o.selected = true;
      s.appendChild(o);
    }
    if (want) account_query();
  });
}
function account_query() {
  var s = wx_el("acc_km"), o = s.options[s.selectedIndex];
  if (!o) return;
  var bg = wx_el("acc_bg").value, ed = wx_el("acc_ed").value;
  wx_el("acc_out").innerHTML = "查询中...";
  wx_proc("Rep_MX", [["OnePZ", wx_val("onepz") == "true" || wx_val("onepz") == "1" ? "1" : "0"], ["bgperiod", bg], ["period", ed],
    ["kmno", o.value], ["kmname", o.getAttribute("data-name")], ["acname", o.getAttribute("data-name")], ["okm", "0"],
    ["jd", o.getAttribute("data-jd")], ["org", wx_val("org")], ["range", "第" + bg + "期至第" + ed + "期"]], function (t) {
    var g = wx_grid(t);
    var h = '<div class="card"><b id="acc_title">' + wx_html(o.text) + '</b> 明细帐</div><table class="grid" id="acc_table"><tr><th>日期</th><th>凭证</th><th>摘要</th><th class="num">借方</th><th class="num">贷方</th><th>向</th><th class="num">余额</th></tr>';
    var last = null;
    for (var i = 0; i < g.rows.length; i++) {
      var r = g.rows[i], mem = wx_plain(r.i_mem), sum = String(r.i_mem).indexOf("==") >= 0;
      h += '<tr' + (sum ? ' class="sum"' : '') + '><td>' + wx_html(r.i_date) + '</td><td>' + wx_html(r.i_pz) + '</td><td>' + wx_html(mem) +
        '</td><td class="num">' + wx_money(r.i_j) + '</td><td class="num">' + wx_money(r.i_d) + '</td><td>' + wx_html(r.i_jd) +
        '</td><td class="num">' + wx_money(r.i_l) + '</td></tr>';
      if (r.i_l !== "" && r.i_l != null && !sum) last = r;
    }
    h += '</table>';
    var bal = last ? (last.i_jd ? last.i_jd + " " : "") + (wx_money(last.i_l) || "0.00") : "0.00";
    h += '<div class="card">余额帐：期末余额 <b id="acc_balance">' + wx_html(bal) + '</b></div>';
    wx_el("acc_out").innerHTML = h;
  });
}
