// 微信进销存主页面的脚本：页面的开头、与 /wxjxc_proc 的往来、帐套的商品和仓库等资料、商品页。
// 单据的表单在 wx_jxc_bill.js，单据列表、库存和汇总在 wx_jxc_view.js。
function main_init() {
  jxc_proc("Op_Super", [["op_name", sys_op], ["op_pass", sys_op_pass]], function (r) { wx_el("jxc_power").innerHTML = r == "R=1" ? "（管理员）" : ""; });
  jxc_load(function () { jxc_bill("进货入库单"); });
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

// ---- 帐套的资料：商品、仓库，以及表单用到的客户、供货商、职员等表（读一次） ----
var jxc_wares_rows = [], jxc_libs = [], jxc_tables = {};
function jxc_load(done) {
  jxc_proc("get_table_Text", [["tablename", "wareno"]], function (t) {
    jxc_wares_rows = jxc_table(t);
    jxc_proc("get_table_Text", [["tablename", "libname"]], function (l) {
      jxc_libs = jxc_table(l);
      jxc_tables.libname = jxc_libs;
      if (done) done();
    });
  });
}
// 表 name 的各行，读过的不再读。
function jxc_rows_of(name, done) {
  if (jxc_tables[name]) { done(jxc_tables[name]); return; }
  jxc_proc("get_table_Text", [["tablename", name]], function (t) { jxc_tables[name] = jxc_table(t); done(jxc_tables[name]); });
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

// ---- 商品与仓库 ----
function jxc_wares() {
  jxc_tab("tab_ware");
  var h = '<div class="card"><b>仓库</b>：';
  for (var i = 0; i < jxc_libs.length; i++) h += wx_html(jxc_libs[i].i_lib) + "　";
  h += '<div class="row"><input type="text" id="lib_name" placeholder="新仓库名称" style="width:60%"> <input type="button" id="lib_add" value="添加仓库" onclick="jxc_add_lib()"></div></div>';
  h += '<table class="grid" id="ware_table"><tr><th>编号</th><th>名称</th><th>单位</th><th class="num">进价</th><th class="num">售价</th></tr>';
  for (var k = 0; k < jxc_wares_rows.length; k++) { var r = jxc_wares_rows[k]; h += '<tr><td>' + wx_html(r.i_no) + '</td><td>' + wx_html(r.i_name) + '</td><td>' + wx_html(r.i_unit) + '</td><td class="num">' + wx_html(r.i_inprice) + '</td><td class="num">' + wx_html(r.i_outprice) + '</td></tr>'; }
  h += '</table><div class="card"><div class="row">编号 <input type="text" id="ware_no" style="width:30%"> 名称 <input type="text" id="ware_name" style="width:40%"></div>' +
    '<div class="row">单位 <input type="text" id="ware_unit" style="width:15%"> 进价 <input type="text" id="ware_in" style="width:20%"> 售价 <input type="text" id="ware_out" style="width:20%"></div>' +
    '<div class="msg" id="ware_msg"></div><p align="center"><input type="button" id="ware_add" value="添加商品" onclick="jxc_add_ware()"></p></div>';
  wx_el("jxc_view").innerHTML = h;
}
function jxc_add_lib() {
  var n = wx_el("lib_name").value.trim();
  if (!n) return;
  jxc_proc("table_add", [["tablename", "libname"], ["keyfield", "i_lib"], ["txt", "i_lib=" + n]], function (r) {
    if (r != "R=OK") { dlg_info(r.replace(/^R=/, "") || "没有添加"); return; }
    jxc_load(jxc_wares);
  });
}
function jxc_add_ware() {
  var no = wx_el("ware_no").value.trim(), name = wx_el("ware_name").value.trim();
  if (!no || !name) { wx_el("ware_msg").innerHTML = "请输入编号和名称"; return; }
  var txt = ["i_no=" + no, "i_name=" + name, "i_unit=" + wx_el("ware_unit").value.trim(), "i_inprice=" + wx_el("ware_in").value.trim(), "i_outprice=" + wx_el("ware_out").value.trim()];
  var pairs = [["tablename", "wareno"], ["keyfield", "i_no"]];
  for (var i = 0; i < txt.length; i++) pairs.push(["txt", txt[i]]);
  jxc_proc("table_add", pairs, function (r) {
    if (r != "R=OK") { wx_el("ware_msg").innerHTML = wx_html(r.replace(/^R=/, "") || "没有添加"); return; }
    jxc_load(jxc_wares);
  });
}
