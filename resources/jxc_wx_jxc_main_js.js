// 微信进销存主页面的脚本：进货单、销售单、库存、进销存汇总、商品与仓库。命令都发到 /wxjxc_proc。
function main_init() {
  jxc_proc("Op_Super", [["op_name", sys_op], ["op_pass", sys_op_pass]], function (r) { wx_el("jxc_power").innerHTML = r == "R=1" ? "（管理员）" : ""; });
  jxc_load(function () { jxc_bill("进货入库单"); });
}
function jxc_proc(proc, pairs, done) {
  wx_post("/wxjxc_proc", [["GPName", gpname], ["DBName", dbname], ["proc", proc]].concat(pairs || []), done);
}
// "Field=" 与 "__$begin_data$__" 之后各行的表格文本。
function jxc_table(text) {
  var lines = (text || "").split(/\r?\n/), f = [], rows = [], data = false;
  for (var i = 0; i < lines.length; i++) {
    var l = lines[i];
    if (data) { if (l) { var v = l.split("\t"), r = {}; for (var j = 0; j < f.length; j++) r[f[j].toLowerCase()] = v[j] || ""; rows.push(r); } }
    else if (l.indexOf("Field=") == 0) f = l.substring(6).split("\t");
    else if (l == "__$begin_data$__") data = true;
  }
  return rows;
}
var jxc_wares_rows = [], jxc_libs = [];
function jxc_load(done) {
  jxc_proc("get_table_Text", [["tablename", "wareno"]], function (t) {
    jxc_wares_rows = jxc_table(t);
    jxc_proc("get_table_Text", [["tablename", "libname"]], function (l) {
      jxc_libs = jxc_table(l);
      if (done) done();
    });
  });
}
function jxc_tab(id) { var t = document.querySelectorAll(".jxc_tabs div"); for (var i = 0; i < t.length; i++) t[i].className = t[i].id == id ? "on" : ""; }
function jxc_today() { var d = new Date(); return d.getFullYear() + "-" + (d.getMonth() + 1) + "-" + d.getDate(); }

// ---- 单据：进货入库单、销售出库单 ----
var jxc_bill_name = "", jxc_lines = 0;
function jxc_bill(name) {
  jxc_bill_name = name; jxc_lines = 0;
  jxc_tab(name == "进货入库单" ? "tab_in" : "tab_out");
  if (!jxc_libs.length || !jxc_wares_rows.length) {
    wx_el("jxc_view").innerHTML = '<div class="card">请先在“商品”页添加仓库和商品。</div>';
    return;
  }
  var libs = "";
  for (var i = 0; i < jxc_libs.length; i++) libs += '<option>' + wx_html(jxc_libs[i].i_lib) + '</option>';
  wx_el("jxc_view").innerHTML = '<div class="card"><b>' + name + '</b><div class="row">日期 <input type="text" id="bill_date" readonly style="width:110px" value="' + jxc_today() +
    '" onclick="dlg_date(this.value, function (d) { wx_el(\'bill_date\').value = d; })"> 仓库 <select id="bill_lib">' + libs + '</select></div></div>' +
    '<div id="bill_lines"></div><p><input type="button" class="gray" value="增加一行" onclick="jxc_add_line()"></p>' +
    '<div class="card">合计金额 <b id="bill_sum">0.00</b></div><div class="msg" id="bill_msg"></div>' +
    '<p align="center"><input type="button" id="bill_save" value="保存单据" onclick="jxc_save_bill()"></p>';
  jxc_add_line();
}
function jxc_add_line() {
  var i = jxc_lines++, opts = '<option value="">选择商品</option>';
  for (var k = 0; k < jxc_wares_rows.length; k++) opts += '<option value="' + wx_html(jxc_wares_rows[k].i_no) + '">' + wx_html(jxc_wares_rows[k].i_no + " " + jxc_wares_rows[k].i_name + (jxc_wares_rows[k].i_unit ? "（" + jxc_wares_rows[k].i_unit + "）" : "")) + '</option>';
  var div = document.createElement("div"); div.className = "bill_line";
  div.innerHTML = '<select id="bl_no_' + i + '" onchange="jxc_price(' + i + ')">' + opts + '</select>' +
    '<input type="text" inputmode="decimal" id="bl_num_' + i + '" placeholder="数量" oninput="jxc_total(' + i + ')"> ' +
    '<input type="text" inputmode="decimal" id="bl_price_' + i + '" placeholder="单价" oninput="jxc_total(' + i + ')"> ' +
    '<input type="text" inputmode="decimal" id="bl_total_' + i + '" placeholder="金额" oninput="jxc_sum()">';
  wx_el("bill_lines").appendChild(div);
}
function jxc_price(i) {
  var no = wx_el("bl_no_" + i).value;
  for (var k = 0; k < jxc_wares_rows.length; k++) if (jxc_wares_rows[k].i_no == no) {
    var p = jxc_bill_name == "进货入库单" ? jxc_wares_rows[k].i_inprice : jxc_wares_rows[k].i_outprice;
    if (p && !wx_el("bl_price_" + i).value) wx_el("bl_price_" + i).value = p;
  }
  jxc_total(i);
}
function jxc_total(i) {
  var n = wx_num(wx_el("bl_num_" + i).value), p = wx_num(wx_el("bl_price_" + i).value);
  if (n && p) wx_el("bl_total_" + i).value = (Math.round(n * p * 100) / 100).toString();
  jxc_sum();
}
function jxc_sum() { var s = 0; for (var i = 0; i < jxc_lines; i++) s += wx_num(wx_el("bl_total_" + i).value); wx_el("bill_sum").innerHTML = s.toFixed(2); }
function jxc_save_bill() {
  var rows = [], msg = "";
  for (var i = 0; i < jxc_lines; i++) {
    var no = wx_el("bl_no_" + i).value, n = wx_num(wx_el("bl_num_" + i).value), p = wx_num(wx_el("bl_price_" + i).value), t = wx_num(wx_el("bl_total_" + i).value);
    if (!no && !n) continue;
    if (!no || !(n > 0)) { msg = "第" + (i + 1) + "行要有商品和数量"; break; }
    rows.push("V=" + no + "\t" + n + "\t" + p + "\t" + t);
  }
  if (!msg && !rows.length) msg = "单据上还没有商品";
  wx_el("bill_msg").innerHTML = msg;
  if (msg) return;
  var txt = ["bill_action=Add", "bill_main_table=libio", "bill_detail_table=lib", "bill_name_field=i_btype", "bill_no_field=i_bno",
             "bill_name=" + jxc_bill_name, "bill_no=", "main=i_date=" + wx_el("bill_date").value, "main=i_inlib=" + wx_el("bill_lib").value,
             "main=i_make=" + sys_op, "F=i_no\ti_num\ti_price\ti_total"].concat(rows);
  var pairs = [];
  for (var k = 0; k < txt.length; k++) pairs.push(["txt", txt[k]]);
  wx_el("bill_save").disabled = true;
  jxc_proc("save_bill", pairs, function (r) {
    if (r.indexOf("BNo=") != 0) { wx_el("bill_save").disabled = false; wx_el("bill_msg").innerHTML = wx_html(r.replace(/^R=/, "") || "没有保存"); return; }
    // 保存后立即记帐，库存随之变化；库存不够时单据留着，提示原因。
    jxc_proc("rec_bill", [], function (p) {
      var no = r.substring(4);
      dlg_info(jxc_bill_name + "已保存，单号 " + no + (p == "R=OK" ? "。" : "，但没有记帐：" + p.replace(/^R=/, "")), function () { jxc_bill(jxc_bill_name); });
    });
  });
}

// ---- 库存与汇总 ----
function jxc_stock() {
  jxc_tab("tab_stock");
  wx_el("jxc_view").innerHTML = '<div class="card"><input type="text" id="stock_key" placeholder="商品编号或名称" style="width:70%"> <input type="button" value="查询" onclick="jxc_stock_load()"></div><div id="stock_out"></div>';
  jxc_stock_load();
}
function jxc_stock_load() {
  jxc_proc("Rep_Lib_Quick", [["key", wx_el("stock_key").value]], function (t) {
    var rows = jxc_table(t), h = '<table class="grid" id="stock_table"><tr><th>商品</th><th>仓库</th><th class="num">数量</th><th class="num">单价</th><th class="num">金额</th></tr>';
    for (var i = 0; i < rows.length; i++) {
      var r = rows[i];
      h += '<tr class="stock_row"><td>' + wx_html(r.i_no + " " + r.i_name) + '</td><td>' + wx_html(r.i_lib) + '</td><td class="num">' + wx_html(r.i_num) + '</td><td class="num">' + wx_html(r.i_price) + '</td><td class="num">' + wx_money(r.i_total) + '</td></tr>';
    }
    wx_el("stock_out").innerHTML = rows.length ? h + '</table>' : '<div class="card">没有库存</div>';
  });
}
function jxc_report() {
  jxc_tab("tab_rep");
  var y = new Date().getFullYear();
  wx_el("jxc_view").innerHTML = '<div class="card">进销存汇总（' + y + '年）</div><div id="rep_out">读取中...</div>';
  jxc_proc("Rep_Lib_All_Libs_InOut", [["mode", "0"], ["all", "1"], ["bgdate", y + "-1-1"], ["eddate", y + "-12-31"]], function (t) {
    var lines = t.split(/\r?\n/), alias = [], data = false, h = '<table class="grid" id="rep_table">';
    for (var i = 0; i < lines.length; i++) {
      var l = lines[i];
      if (l.indexOf("Alias=") == 0) alias = l.substring(6).split("\t");
      else if (l == "__$begin_data$__") { data = true; h += "<tr><th>" + alias.map(wx_html).join("</th><th>") + "</th></tr>"; }
      else if (data && l) h += "<tr><td>" + l.split("\t").map(wx_html).join("</td><td>") + "</td></tr>";
    }
    wx_el("rep_out").innerHTML = h + "</table>";
  });
}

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
