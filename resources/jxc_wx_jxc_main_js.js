// 微信进销存主页面的脚本：页面的开头、与 /wxjxc_proc 的往来、帐套的商品和仓库等资料、商品页。
// 单据的表单在 wx_jxc_bill.js，单据列表、库存和汇总在 wx_jxc_view.js。
function main_init() {
  jxc_proc("Op_Super", [["op_name", sys_op], ["op_pass", sys_op_pass]], function (r) { wx_el("jxc_power").innerHTML = r == "R=1" ? "（管理员）" : ""; });
  // 商品和仓库读来之前点的标签页，读好后打开它，不被开头的进货单盖掉；地址里记着的页
  // （登录结束后重新登录回来时）或退出登录时记下的页（从帐套列表重新登录时）也在读好后打开。
  var kept = jxc_kept_view(), was = wx_query().view || kept;
  jxc_load(function () {
    var go = jxc_pending || (was ? function () { jxc_open_view(was); } : function () { jxc_bill("进货入库单"); });
    jxc_ready = true; jxc_pending = null;
    jxc_just_loaded = true;  // 开头打开的那一页用刚读到的，不再读一次
    try { go(); } finally { jxc_just_loaded = false; }
  });
}
var jxc_ready = false, jxc_pending = null, jxc_view_no = 0;
// 换了一页（标签页、单据）：之前那一页还没回来的请求回来时不再画它。
function jxc_new_view() { return ++jxc_view_no; }
// 每一页（标签页、别的单据种类、打开的单据）打开之前都经过这里，go 是打开它的那一步：
// 打开着的单据上有还没保存的内容时先问（how 见 jxc_asked_to_leave），回答了再 go；页面的资料
// 还没有读好时，记下 go（标签先点亮），读好后再打开。现在就可以打开时返回 false。
function jxc_defer(go, tab, how) {
  if (jxc_asked_to_leave(go, how)) return true;
  if (jxc_ready) return false;
  jxc_pending = go;
  if (tab) jxc_tab(tab);
  wx_el("jxc_view").innerHTML = '<div class="card">读取中...</div>';
  return true;
}
// 打开着的页记在地址的 view 里（不添浏览记录）：登录结束或退出登录后，重新登录就回到这一页。
// "stock"、"bills:种类"、"rep:stock"、"ware:client"、"bill:进货入库单"、"open:销售出库单:12"。
function jxc_set_view(v) {
  if (!history.replaceState || wx_query().view == v) return;
  try { history.replaceState(history.state, "", wx_query_with({ view: v })); } catch (e) {}
}
function jxc_open_view(v) {
  var p = String(v || "").split(":"), what = p[0], arg = p[1] || "", rest = p.slice(2).join(":");
  if (what == "stock") jxc_stock();
  else if (what == "bills") jxc_bills(arg || undefined);
  else if (what == "rep" && jxc_reps[arg]) jxc_report(arg);
  else if (what == "ware") jxc_wares(arg == "goods" || jxc_partner_tables[arg] ? arg : undefined);
  else if (what == "open" && arg && rest) jxc_open_bill(arg, rest);
  else if (what == "bill" && jxc_kind_group(arg)) jxc_bill(arg);
  else jxc_bill("进货入库单");
}
// 离开填了还没保存的单据时问的话：[要做的事, 不保存的按钮上的字]。
var JXC_LEAVE_VIEW = ["离开", "离开"], JXC_LEAVE_LIST = ["回到帐套列表", "离开"], JXC_LEAVE_OUT = ["退出登录", "退出"];
var JXC_LEAVE_STAY = "留在本页";
// 离开本页之前：单据上有填了还没保存的内容时问一声（和凭证页一样），返回 true，不保存就 go，
// 留在本页时单据原样留着（换了的单据种类改回来）。没有要问的时返回 false。
function jxc_asked_to_leave(go, how) {
  if (!jxc_form_unsaved()) return false;
  how = how || JXC_LEAVE_VIEW;
  dlg_confirm(wx_html("这张单据填的内容还没有保存，" + how[0] + "就不要了吗？"), function () { jxc_form_settled(); go(); }, "不保存，" + how[1],
              JXC_LEAVE_STAY, jxc_form_stay);
  return true;
}
// 帐套列表：进来时的那个（单位、用户号、办公标志等由操作员页带到本页的地址里）。
function jxc_book_list() {
  if (jxc_asked_to_leave(jxc_book_list, JXC_LEAVE_LIST)) return;
  location.href = wx_book_list_address();
}
// 退出登录：页面的凭据和这个标签页拿到过的别的凭据都作废（浏览记录里带着它们的地址也就进不来了），
// 回到帐套列表。浏览器记下这张凭据是自己退出的：再打开带着它的地址（返回键）时说“你已退出登录”，
// 不说登录已经结束。打开着的那一页也记下，从帐套列表重新登录后回到那里。
function jxc_logout() {
  if (jxc_asked_to_leave(jxc_logout, JXC_LEAVE_OUT)) return;
  jxc_keep_view();
  jxc_signed_out(sys_op_pass);
  wx_sign_out(["jxc", gpname, dbname, sys_op, sys_op_pass], function () {
    sys_op_pass = "";
    location.replace(wx_book_list_address());
  });
}
// 自己退出登录的凭据（最近的 20 张），留在浏览器里；jxc 的 wx_js.js 在登录结束的页面上读它。
function jxc_signed_out(ticket) {
  if (!ticket) return;
  try {
    var list = JSON.parse(localStorage.getItem("jxc_signed_out") || "[]");
    list.push(ticket);
    localStorage.setItem("jxc_signed_out", JSON.stringify(list.slice(-20)));
  } catch (e) {}
}
// 退出登录时打开着的页（地址里的 view），记在这个浏览器标签页里（按单位、帐套和操作员）。
function jxc_view_key() { return "jxc_view\t" + gpname + "\t" + dbname + "\t" + sys_op; }
function jxc_keep_view() {
  try { if (wx_query().view) sessionStorage.setItem(jxc_view_key(), wx_query().view); } catch (e) {}
}
// 记着的页（读过就去掉）；没有时为 ""。
function jxc_kept_view() {
  var v = "";
  try { v = sessionStorage.getItem(jxc_view_key()) || ""; sessionStorage.removeItem(jxc_view_key()); } catch (e) {}
  return v;
}
function jxc_proc(proc, pairs, done) {
  wx_post("/wxjxc_proc", [["GPName", gpname], ["DBName", dbname], ["proc", proc]].concat(pairs || []), done);
}
// 表格文本：表头各行（Field=、Alias=、Align=、DotMode=，以及可以有多行的 calc=、link=）和
// "__$begin_data$__" 之后的各行。rows 的每行以小写字段名取值。
function jxc_grid(text) {
  var g = { fields: [], alias: [], align: [], dot: [], calc: [], link: [], rows: [], head: {} };
  var lines = (text || "").split(/\r?\n/), data = false;
  for (var i = 0; i < lines.length; i++) {
    var l = lines[i];
    if (data) {
      if (!l) continue;
      var v = l.split("\t"), r = {};
      for (var j = 0; j < g.fields.length; j++) r[g.fields[j]] = v[j] || "";
      g.rows.push(r);
      continue;
    }
    if (l == "__$begin_data$__") { data = true; continue; }
    var eq = l.indexOf("=");
    if (eq < 0) continue;
    var key = l.substring(0, eq).toLowerCase(), val = l.substring(eq + 1);
    if (key == "field") g.fields = val.toLowerCase().split("\t");
    else if (key == "alias") g.alias = val.split("\t");
    else if (key == "align") g.align = val.split("\t");
    else if (key == "dotmode") g.dot = val.split("\t");
    else if (key == "calc" || key == "link") g[key].push(val);
    else g.head[key] = val;
  }
  return g;
}
function jxc_table(text) { return jxc_grid(text).rows; }

// ---- 帐套的资料：商品、仓库，以及表单用到的客户、供货商、职员等表 ----
// 打开一张单据的表单、打开“商品”页时都重读：同事刚在别处添加的也在里面。没有读到（回答是空的，
// 表总有表头）时留着先前读到的。
// 和各行一起读到的记录标记（jxc_marks[表名]，商品在 jxc_wares_mark）：修改、删除一行时带回去，
// 服务器凭它知道读到之后这一行是不是已被删除、编号是不是已给了别的记录。
var jxc_wares_rows = [], jxc_libs = [], jxc_tables = {}, jxc_just_loaded = false, jxc_wares_mark = "", jxc_marks = {};
function jxc_load(done) {
  if (jxc_just_loaded) { jxc_just_loaded = false; if (done) done(); return; }
  jxc_proc("get_table_Text", [["tablename", "wareno"], ["row_mark", "1"]], function (t) {
    if (t) { var g = jxc_grid(t); jxc_wares_rows = g.rows; jxc_wares_mark = g.head.row_mark || ""; }
    jxc_proc("get_table_Text", [["tablename", "libname"]], function (l) {
      if (l) jxc_libs = jxc_tables.libname = jxc_table(l);
      if (done) done();
    });
  });
}
// 表 name 的各行：fresh 为真时重读，否则读过的不再读。
function jxc_rows_of(name, done, fresh) {
  if (jxc_tables[name] && !fresh) { done(jxc_tables[name]); return; }
  jxc_proc("get_table_Text", [["tablename", name], ["row_mark", "1"]], function (t) {
    if (t || !jxc_tables[name]) { var g = jxc_grid(t); jxc_tables[name] = g.rows; jxc_marks[name] = g.head.row_mark || ""; }
    done(jxc_tables[name]);
  });
}
function jxc_ware(no) {
  for (var k = 0; k < jxc_wares_rows.length; k++) if (jxc_wares_rows[k].i_no.toLowerCase() == String(no).toLowerCase()) return jxc_wares_rows[k];
  return null;
}
// 商品的说法：编号、名称和规格。
function jxc_ware_text(no) {
  var w = jxc_ware(no);
  return w ? [w.i_no, w.i_name, w.i_note].filter(function (x) { return x; }).join(" ") : no;
}
function jxc_tab(id) { var t = document.querySelectorAll(".jxc_tabs div"); for (var i = 0; i < t.length; i++) t[i].className = t[i].id == id ? "on" : ""; }
function jxc_today() { var d = new Date(); return d.getFullYear() + "-" + (d.getMonth() + 1) + "-" + d.getDate(); }
// 数量、单价的文本：最多四位小数，不带多余的零。
function jxc_num(v) { var n = parseFloat(v); return isNaN(n) ? "" : String(Math.round(n * 10000) / 10000); }

// 单价的文本：至少两位、最多四位小数，整数部分带千分位（12.80、20.625、1,019.7778）。
function jxc_price(v) {
  var n = wx_num(v);
  if (String(v == null ? "" : v).trim() === "" || !wx_is_num(v)) return "";
  var r = Math.round(n * 10000) / 10000, d = 2;
  while (d < 4 && Math.round(r * Math.pow(10, d)) / Math.pow(10, d) != r) d++;
  return wx_fmt(r, d);
}
// 金额的文本：两位小数，带千分位，和库存页、帐务页面一样。
function jxc_money(v) { return String(v == null ? "" : v).trim() === "" ? "" : wx_fmt(wx_num(v), 2); }

// ---- 资料：商品与仓库、客户、供货商 ----
var jxc_data_which = "goods";
var jxc_partner_tables = { client: ["客户", "client"], provider: ["供货商", "provider"], employee: ["员工", "employee"] };
function jxc_wares(which) {
  if (jxc_defer(function () { jxc_wares(which); }, "tab_ware")) return;
  jxc_new_view();
  jxc_tab("tab_ware");
  jxc_data_which = which || jxc_data_which;
  jxc_set_view("ware:" + jxc_data_which);
  var tabs = [["goods", "商品"], ["client", "客户"], ["provider", "供货商"], ["employee", "员工"]], h = '<div class="jxc_tabs sub">';
  for (var t = 0; t < tabs.length; t++) h += '<div id="data_tab_' + tabs[t][0] + '" class="' + (tabs[t][0] == jxc_data_which ? "on" : "") + '" onclick="jxc_wares(\'' + tabs[t][0] + '\')">' + tabs[t][1] + '</div>';
  wx_el("jxc_view").innerHTML = h + '</div><div id="data_view"><div class="card">读取中...</div></div>';
  if (jxc_data_which != "goods") { jxc_partners(jxc_data_which); return; }
  var view = jxc_view_no;
  jxc_load(function () { if (view == jxc_view_no && jxc_data_which == "goods") jxc_goods_view(); });
}
function jxc_goods_view() {
  var h = '<div class="card"><b>仓库</b>：';
  for (var i = 0; i < jxc_libs.length; i++) h += wx_html(jxc_libs[i].i_lib) + "　";
  h += '<div class="row"><input type="text" id="lib_name" placeholder="新仓库名称" style="width:60%"> <input type="button" id="lib_add" value="添加仓库" onclick="jxc_add_lib()"></div></div>';
  h += '<div class="font10">点一下商品可以修改或删除它。</div><div class="scroll"><table class="grid" id="ware_table"><tr><th>编号</th><th>名称</th><th>单位</th><th class="num">进价</th><th class="num">售价</th></tr>';
  for (var k = 0; k < jxc_wares_rows.length; k++) {
    var r = jxc_wares_rows[k];
    h += '<tr class="ware_row" data-no="' + wx_html(r.i_no) + '" onclick="jxc_edit_ware(this.getAttribute(\'data-no\'))"><td>' + wx_html(r.i_no) + '</td><td>' + wx_html(r.i_name) + '</td><td>' + wx_html(r.i_unit) +
      '</td><td class="num">' + wx_html(jxc_price(r.i_inprice)) + '</td><td class="num">' + wx_html(jxc_price(r.i_outprice)) + '</td></tr>';
  }
  h += '</table></div><div class="card" id="ware_form"><div class="row"><b id="ware_form_title">添加商品</b></div><div class="row">编号 <input type="text" id="ware_no" style="width:30%"> 名称 <input type="text" id="ware_name" style="width:40%"></div>' +
    '<div class="row">单位 <input type="text" id="ware_unit" style="width:15%"> 进价 <input type="text" id="ware_in" inputmode="decimal" style="width:20%"> 售价 <input type="text" id="ware_out" inputmode="decimal" style="width:20%"></div>' +
    '<div class="msg" id="ware_msg"></div><p align="center" id="ware_buttons"><input type="button" id="ware_add" value="添加商品" onclick="jxc_add_ware()"></p></div>';
  wx_el("data_view").innerHTML = h;
}
function jxc_add_lib() {
  var n = wx_el("lib_name").value.trim();
  if (!n) return;
  var bad = wx_book_text("仓库名称", n, 100);
  if (bad) { dlg_info(bad); return; }
  jxc_proc("table_add", [["tablename", "libname"], ["keyfield", "i_lib"], ["txt", "i_lib=" + n]], function (r) {
    if (r != "R=OK") { dlg_info(r.replace(/^R=/, "") || "没有添加：" + wx_no_answer()); return; }
    jxc_wares("goods");
  });
}
// 商品表单的各行（编号之外）；进价、售价是数字本身（"1,200" 存成 1200）。
function jxc_ware_lines() {
  return ["i_name=" + wx_el("ware_name").value.trim(), "i_unit=" + wx_el("ware_unit").value.trim(), "i_inprice=" + (wx_typed_num(wx_el("ware_in").value) || ""),
          "i_outprice=" + (wx_typed_num(wx_el("ware_out").value) || "")];
}
// 商品表单里帐套存不下的文字（wareno 的宽度，字节）、不是数字或是负数的价格，没有时为 ""。
function jxc_ware_bad() {
  var price = function (what, id) {
    var v = wx_el(id).value.trim(), n = wx_typed_num(v);
    return n === null ? what + "“" + v + "”不是数字，请改正后再保存。" : Number(n) < 0 ? what + "“" + v + "”不能是负数，请改正后再保存。" : "";
  };
  return wx_book_text("编号", wx_el("ware_no").value.trim(), 20) || wx_book_text("名称", wx_el("ware_name").value.trim(), 80) || wx_book_text("单位", wx_el("ware_unit").value.trim(), 10) ||
    price("进价", "ware_in") || price("售价", "ware_out");
}
function jxc_ware_said(r, what) { wx_el("ware_msg").innerHTML = wx_html(r ? r.replace(/^R=/, "") : "没有" + what + "：" + wx_no_answer() + (wx_gone() ? "。" : "，请再试一次")); }
function jxc_add_ware() {
  var no = wx_el("ware_no").value.trim(), name = wx_el("ware_name").value.trim();
  if (!no || !name) { wx_el("ware_msg").innerHTML = "请输入编号和名称"; return; }
  if (jxc_ware_bad()) { wx_el("ware_msg").innerHTML = wx_html(jxc_ware_bad()); return; }
  var pairs = [["tablename", "wareno"], ["keyfield", "i_no"], ["txt", "i_no=" + no]];
  var lines = jxc_ware_lines();
  for (var i = 0; i < lines.length; i++) pairs.push(["txt", lines[i]]);
  jxc_proc("table_add", pairs, function (r) {
    if (r != "R=OK") { jxc_ware_said(r, "添加"); return; }
    jxc_wares("goods");
  });
}
// 一行资料表单里的值（空的和没有的都是 ""）。
function jxc_cell(v) { return String(v == null ? "" : v).trim(); }
// 修改一行资料：pairs 是 table_mod 的各项，row 是表单打开时读到的 { loaded: 那一行, mark: 同时读到的
// 标记 }，fields 是表单改得到的栏，box(栏) 是这一栏的输入框。服务器在同一条命令里核对这一行：
// 还是读到的那一行、没有改过才保存（saved()）。它已被删除、编号已给了别的记录时什么都不改，
// gone() 说明并给出办法，表单留着，别的记录的内容不进表单。别处改过它时也不改：再读一次，说出
// 改了什么、现在是什么，用户没动过的框换成现在的，动过的留着用户填的；这一行记成现在的（标记不变：
// 这期间它若被删除，再按时仍说已删除），再按“保存修改”就以表单为准。
function jxc_checked_mod(table, no, row, fields, box, what, msg, pairs, saved, gone) {
  var sent = pairs.concat([["row_mark", row.mark], ["row_as_read", "i_no=" + jxc_cell(row.loaded.i_no)]]);
  for (var f = 0; f < fields.length; f++) if (fields[f][0] != "i_no") sent.push(["row_as_read", fields[f][0] + "=" + jxc_cell(row.loaded[fields[f][0]])]);
  jxc_proc("table_mod", sent, function (r) {
    if (r == "R=OK") { saved(); return; }
    if (r == "R=单据不存在") { gone(); return; }
    if (r != "R=单据已在别处修改") { wx_el(msg).innerHTML = wx_html(r ? r.replace(/^R=/, "") : "没有保存：" + wx_no_answer() + (wx_gone() ? "。" : "，请再试一次")); return; }
    jxc_proc("get_table_Text", [["tablename", table]], function (t) {
      if (!t) { wx_el(msg).innerHTML = wx_html(what + " " + no + " 已在别处修改，没有保存：" + wx_no_answer() + (wx_gone() ? "。" : "，请再试一次")); return; }
      var rows = jxc_table(t), now = null;
      for (var i = 0; i < rows.length; i++) if (String(rows[i].i_no).toLowerCase() == String(no).toLowerCase()) now = rows[i];
      if (!now) { gone(); return; }
      var said = [];
      for (var f = 0; f < fields.length; f++) {
        var k = fields[f][0], was = jxc_cell(row.loaded[k]), is = jxc_cell(now[k]);
        if (was == is) continue;
        var el = wx_el(box(k));
        if (el && el.value.trim() == was) el.value = is;
        said.push(fields[f][1] + "：" + (is || "（空）"));
      }
      for (var n in now) row.loaded[n] = now[n];
      wx_el(msg).innerHTML = wx_html(what + " " + no + " 已在别处修改，没有保存。" + (said.length ? "现在是 " + said.join("，") + "；你没动过的栏已换成现在的，你改的还在。" : "你填的还在。") + "看好后再按“保存修改”。");
    });
  });
}
// 修改商品：编号不改（单据和库存按编号记着它），名称、单位和价格可以改。
function jxc_edit_ware(no) {
  var w = jxc_ware(no);
  if (!w) return;
  wx_el("ware_form_title").innerHTML = "修改商品 " + wx_html(w.i_no);
  wx_el("ware_no").value = w.i_no; wx_el("ware_no").readOnly = true;
  wx_el("ware_name").value = w.i_name || ""; wx_el("ware_unit").value = w.i_unit || "";
  wx_el("ware_in").value = w.i_inprice || ""; wx_el("ware_out").value = w.i_outprice || "";
  wx_el("ware_msg").innerHTML = "";
  wx_el("ware_buttons").innerHTML = '<input type="button" id="ware_save" value="保存修改"> <input type="button" class="red" id="ware_del" value="删除商品"> <input type="button" class="gray" id="ware_cancel" value="取消">';
  var row = { loaded: {}, mark: jxc_wares_mark };
  for (var k in w) row.loaded[k] = w[k];
  wx_el("ware_save").onclick = function () { jxc_save_ware(w.i_no, row); };
  wx_el("ware_del").onclick = function () { jxc_delete_ware(w.i_no, row); };
  wx_el("ware_cancel").onclick = function () { jxc_wares("goods"); };
  wx_el("ware_form").scrollIntoView();
}
// 商品表单改得到的栏。
var jxc_ware_fields = [["i_name", "名称"], ["i_unit", "单位"], ["i_inprice", "进价"], ["i_outprice", "售价"]];
var jxc_ware_boxes = { i_name: "ware_name", i_unit: "ware_unit", i_inprice: "ware_in", i_outprice: "ware_out" };
function jxc_save_ware(no, row) {
  if (!wx_el("ware_name").value.trim()) { wx_el("ware_msg").innerHTML = "请输入名称"; return; }
  if (jxc_ware_bad()) { wx_el("ware_msg").innerHTML = wx_html(jxc_ware_bad()); return; }
  var pairs = [["tablename", "wareno"], ["keyfield", "i_no"], ["oldkeyvalue", no], ["txt", "i_no=" + no]];
  var lines = jxc_ware_lines();
  for (var i = 0; i < lines.length; i++) pairs.push(["txt", lines[i]]);
  jxc_checked_mod("wareno", no, row, jxc_ware_fields, function (k) { return jxc_ware_boxes[k]; }, "商品", "ware_msg", pairs, function () {
    jxc_wares("goods"); dlg_info("商品 " + no + " 已修改。");
  }, function () { jxc_ware_gone(no); });
}
// 表单上的商品在别处删除了（编号也许已给了别的商品）：说明，表单上填的都留着，别的商品的内容
// 不进来；可以把填的作为新商品添加（编号由用户给），或者不要了。
function jxc_ware_gone(no) {
  jxc_proc("get_table_Text", [["tablename", "wareno"]], function (t) {
    var rows = jxc_table(t), other = null;
    for (var i = 0; i < rows.length; i++) if (String(rows[i].i_no).toLowerCase() == String(no).toLowerCase()) other = rows[i];
    var said = "商品 " + no + " 已在别处删除" + (other ? "，编号 " + no + " 已给了别的商品（" + (other.i_name || "没有名称") + "）" : (t ? "" : "（编号也许已给了别的商品）")) +
      "，没有保存。你填的还在表单里，可以作为新商品添加，或者不要了。";
    wx_el("ware_msg").innerHTML = wx_html(said);
    wx_el("ware_buttons").innerHTML = '<span class="row">新编号 <input type="text" id="ware_new_no" style="width:30%"></span> <input type="button" id="ware_as_new" value="作为新商品添加"> <input type="button" class="gray" id="ware_drop" value="不要了">';
    wx_el("ware_as_new").onclick = jxc_ware_as_new;
    wx_el("ware_drop").onclick = function () { jxc_wares("goods"); };
  });
}
// 把表单上填的作为新商品添加，编号是用户在“新编号”里给的。
function jxc_ware_as_new() {
  var no = wx_el("ware_new_no").value.trim();
  if (!no) { wx_el("ware_msg").innerHTML = "请输入新商品的编号"; return; }
  if (!wx_el("ware_name").value.trim()) { wx_el("ware_msg").innerHTML = "请输入名称"; return; }
  var bad = wx_book_text("编号", no, 20) || jxc_ware_bad();
  if (bad) { wx_el("ware_msg").innerHTML = wx_html(bad); return; }
  var pairs = [["tablename", "wareno"], ["keyfield", "i_no"], ["txt", "i_no=" + no]], lines = jxc_ware_lines();
  for (var i = 0; i < lines.length; i++) pairs.push(["txt", lines[i]]);
  jxc_proc("table_add", pairs, function (r) {
    if (r != "R=OK") { jxc_ware_said(r, "添加"); return; }
    jxc_wares("goods"); dlg_info("商品 " + no + " 已添加。");
  });
}
// 删除商品：用过的商品（期初、单据里有它）不能删，说出用在哪里。带上表单打开时读到的它和同时读到
// 的标记（row）：服务器核对它还是这一个、在别处没有改过才删；不是时什么都不删，说出原因，表单留着。
function jxc_delete_ware(no, row) {
  dlg_confirm("删除商品 " + wx_html(jxc_ware_text(no)) + "？", function () {
    jxc_proc("key_used", [["mode", "wareno"], ["key", no]], function (u) {
      if (!u) { jxc_ware_said("", "删除"); return; }
      if (u != "R=NO") { wx_el("ware_msg").innerHTML = wx_html("商品 " + no + " 不能删除：" + u.replace(/^R=/, "") + "。"); return; }
      var pairs = [["tablename", "wareno"], ["keyfield", "i_no"], ["keyvalue", no], ["row_mark", row.mark]];
      for (var k in row.loaded) pairs.push(["row_as_read", k + "=" + (row.loaded[k] == null ? "" : row.loaded[k])]);
      jxc_proc("table_del", pairs, function (r) {
        if (r == "R=单据不存在") { jxc_ware_stale("商品 " + no + " 已在别处删除（编号也许已给了别的商品），这里没有删除。"); return; }
        if (r == "R=单据已在别处修改") { jxc_ware_stale("商品 " + no + " 已在别处修改，没有删除。"); return; }
        if (r != "R=OK") { jxc_ware_said(r, "删除"); return; }
        jxc_wares("goods"); dlg_info("商品 " + no + " 已删除。");
      });
    });
  });
}
// 表单上的商品已不是打开时的那个：说明，表单留着；按“现在的商品”重读列表。
function jxc_ware_stale(said) {
  wx_el("ware_msg").innerHTML = wx_html(said + "你填的还在表单里。") + ' <input type="button" class="gray" id="ware_now" value="现在的商品" onclick="jxc_wares(\'goods\')">';
  dlg_info(said);
}

// 客户、供货商、员工（单据的经办人）：列表，添加，点一下修改（编号不改）。
// 字段、标题和宽度（字节，client 和 provider 一样），列表的栏（字段可以写“甲|乙”：甲空时用乙）。
var jxc_partner_fields = [["i_no", "编号", 15], ["i_name", "名称", 40], ["i_man", "联系人", 20], ["i_tel", "电话", 20], ["i_mobile", "手机", 20], ["i_addr", "地址", 50], ["i_mem", "备注", 40]];
var jxc_partner_cols = [["i_no", "编号"], ["i_name", "名称"], ["i_man", "联系人"], ["i_mobile|i_tel", "电话"]];
var jxc_employee_fields = [["i_no", "编号", 15], ["i_name", "姓名", 12], ["i_tel", "电话", 30]];
var jxc_employee_cols = [["i_no", "编号"], ["i_name", "姓名"], ["i_tel", "电话"]];
function jxc_fields_of(kind) { return kind == "employee" ? jxc_employee_fields : jxc_partner_fields; }
function jxc_partners(kind) {
  var what = jxc_partner_tables[kind][0], table = jxc_partner_tables[kind][1], fields = jxc_fields_of(kind), cols = kind == "employee" ? jxc_employee_cols : jxc_partner_cols;
  wx_el("data_view").innerHTML = '<div class="card">读取中...</div>';
  delete jxc_tables[table];
  jxc_rows_of(table, function (rows) {
    var view = wx_el("data_view");
    if (!view || jxc_data_which != kind) return;
    var h = '<div class="font10">点一下' + what + '可以修改它。' + (kind == "employee" ? '单据的经办人从员工里选。' : '') + '</div><div class="scroll"><table class="grid" id="partner_table"><tr>';
    for (var c = 0; c < cols.length; c++) h += '<th>' + cols[c][1] + '</th>';
    h += '</tr>';
    for (var i = 0; i < rows.length; i++) {
      var r = rows[i];
      h += '<tr class="partner_row" data-no="' + wx_html(r.i_no) + '">';
      for (var d = 0; d < cols.length; d++) {
        var ks = cols[d][0].split("|"), v = "";
        for (var q = 0; q < ks.length && !v; q++) v = r[ks[q]] || "";
        h += '<td>' + wx_html(v) + '</td>';
      }
      h += '</tr>';
    }
    h += '</table></div>' + (rows.length ? '' : '<div class="card" id="partner_none">还没有' + what + '。</div>') + '<div class="card" id="partner_form"><div class="row"><b id="partner_title">添加' + what + '</b></div>';
    for (var f = 0; f < fields.length; f++) {
      h += '<div class="field"><label for="pt_' + fields[f][0] + '">' + fields[f][1] + '</label><input type="text" id="pt_' + fields[f][0] + '"></div>';
    }
    h += '<div class="msg" id="partner_msg"></div><p align="center" id="partner_buttons"><input type="button" id="partner_add" value="添加' + what + '"></p></div>';
    view.innerHTML = h;
    wx_el("partner_add").onclick = function () { jxc_save_partner(kind, ""); };
    var trs = view.querySelectorAll(".partner_row");
    for (var k = 0; k < trs.length; k++) trs[k].onclick = function () { jxc_edit_partner(kind, rows, this.getAttribute("data-no")); };
  });
}
function jxc_edit_partner(kind, rows, no) {
  var r = null, what = jxc_partner_tables[kind][0];
  for (var i = 0; i < rows.length; i++) if (rows[i].i_no == no) r = rows[i];
  if (!r) return;
  var fields = jxc_fields_of(kind);
  for (var f = 0; f < fields.length; f++) wx_el("pt_" + fields[f][0]).value = r[fields[f][0]] || "";
  wx_el("pt_i_no").readOnly = true;
  wx_el("partner_title").innerHTML = "修改" + what + " " + wx_html(no);
  wx_el("partner_msg").innerHTML = "";
  wx_el("partner_buttons").innerHTML = '<input type="button" id="partner_save" value="保存修改"> <input type="button" class="gray" id="partner_cancel" value="取消">';
  var row = { loaded: {}, mark: jxc_marks[jxc_partner_tables[kind][1]] || "" };
  for (var k in r) row.loaded[k] = r[k];
  wx_el("partner_save").onclick = function () { jxc_save_partner(kind, no, row); };
  wx_el("partner_cancel").onclick = function () { jxc_partners(kind); };
  wx_el("partner_form").scrollIntoView();
}
// 添加（old 为空）或修改一个客户、供货商、员工（row：表单打开时读到的那一行和标记）。
function jxc_save_partner(kind, old, row) {
  var what = jxc_partner_tables[kind][0], table = jxc_partner_tables[kind][1], fields = jxc_fields_of(kind);
  var no = wx_el("pt_i_no").value.trim(), name = wx_el("pt_i_name").value.trim();
  if (!no || !name) { wx_el("partner_msg").innerHTML = "请输入编号和" + fields[1][1]; return; }
  for (var b = 0; b < fields.length; b++) {
    var bad = wx_book_text(fields[b][1], wx_el("pt_" + fields[b][0]).value.trim(), fields[b][2]);
    if (bad) { wx_el("partner_msg").innerHTML = wx_html(bad); return; }
  }
  var pairs = [["tablename", table], ["keyfield", "i_no"]];
  if (old) pairs.push(["oldkeyvalue", old]);
  for (var f = 0; f < fields.length; f++) pairs.push(["txt", fields[f][0] + "=" + wx_el("pt_" + fields[f][0]).value.replace(/[\r\n\t]/g, " ").trim()]);
  var saved = function () {
    delete jxc_tables[table];
    dlg_info(what + " " + no + (old ? " 已修改。" : " 已添加。"), function () { jxc_partners(kind); });
  };
  if (old) {
    jxc_checked_mod(table, old, row, fields, function (k) { return "pt_" + k; }, what, "partner_msg", pairs, saved, function () {
      // 别的记录的内容不进表单；填的可以改个编号作为新的添加，或者不要了。
      wx_el("partner_msg").innerHTML = wx_html(what + " " + old + " 已在别处删除（编号也许已给了别的" + what + "），没有保存。你填的还在表单里，可以作为新" + what + "添加（编号可以改），或者不要了。");
      wx_el("pt_i_no").readOnly = false;
      wx_el("partner_buttons").innerHTML = '<input type="button" id="partner_as_new" value="作为新' + what + '添加"> <input type="button" class="gray" id="partner_drop" value="不要了">';
      wx_el("partner_as_new").onclick = function () { jxc_save_partner(kind, "", null); };
      wx_el("partner_drop").onclick = function () { jxc_partners(kind); };
    });
    return;
  }
  jxc_proc("table_add", pairs, function (r) {
    if (r != "R=OK") { wx_el("partner_msg").innerHTML = wx_html(r ? r.replace(/^R=/, "") : "没有保存：" + wx_no_answer() + (wx_gone() ? "。" : "，请再试一次")); return; }
    saved();
  });
}
