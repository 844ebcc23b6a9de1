// 微信进销存的单据：每种库存单据的表单由它的单据模板（Main=、Detail= 行）生成；新单、修改和删除
// 之后都记帐，记帐停下时说明停在哪张单据上、怎样处理。
// 单据种类，按页面的分组；进货、销售两组各有自己的标签页，其余在库存页。
var jxc_kinds = [["进货", ["进货入库单", "退货单"]], ["销售", ["销售出库单", "销售退货单"]],
  ["库存", ["盘点盈亏单", "同价调拨单", "变价调拨单", "报损单", "借出单", "退还单"]], ["生产", ["领料单", "退料单", "产成品入库单"]]];
var jxc_kind_notes = { "退货单": "退给供货商", "销售退货单": "客户退回", "盘点盈亏单": "盘点", "同价调拨单": "按成本价", "变价调拨单": "按新价" };
function jxc_kind_group(name) {
  for (var i = 0; i < jxc_kinds.length; i++) if (jxc_kinds[i][1].indexOf(name) >= 0) return jxc_kinds[i][0];
  return "";
}
function jxc_kind_tab(name) { var g = jxc_kind_group(name); return g == "进货" ? "tab_in" : g == "销售" ? "tab_out" : "tab_stock"; }
function jxc_kind_options(selected, first) {
  var h = first || "";
  if (selected && selected != "全部" && !jxc_kind_group(selected)) h += '<option value="' + wx_html(selected) + '" selected>' + wx_html(selected) + '</option>';
  for (var i = 0; i < jxc_kinds.length; i++) {
    h += '<optgroup label="' + jxc_kinds[i][0] + '">';
    for (var k = 0; k < jxc_kinds[i][1].length; k++) {
      var n = jxc_kinds[i][1][k];
      h += '<option value="' + n + '"' + (n == selected ? " selected" : "") + '>' + n + (jxc_kind_notes[n] ? "（" + jxc_kind_notes[n] + "）" : "") + '</option>';
    }
    h += '</optgroup>';
  }
  return h;
}
// 进价或售价作为新行的单价；其余单据留空，由记帐按库存均价计。
function jxc_default_price(name, w) {
  if (name == "进货入库单" || name == "退货单") return w.i_inprice;
  if (name == "销售出库单" || name == "销售退货单") return w.i_outprice;
  return "";
}

// ---- 单据模板 ----
var jxc_templates = {};
function jxc_template(name, done) {
  if (jxc_templates[name]) { done(jxc_templates[name]); return; }
  jxc_proc("get_bill_src", [["name", name]], function (text) { done(jxc_templates[name] = jxc_parse_template(text)); });
}
// "Main=标题=字段,类型,宽度,选项=值,..." 与 "Detail=..." 各成一栏（宽度是字段的字节数）；"Design=Class=Paper" 行的各项（保存用的表）在 paper。
function jxc_parse_template(text) {
  var t = { main: [], detail: [], paper: {} }, lines = (text || "").split(/\r?\n/);
  for (var i = 0; i < lines.length; i++) {
    var l = lines[i], eq = l.indexOf("=");
    if (eq < 0) continue;
    var key = l.substring(0, eq).toLowerCase(), rest = l.substring(eq + 1);
    if (key == "design" && rest.indexOf("Class=Paper") == 0) {
      var items = rest.split("\t");
      for (var j = 0; j < items.length; j++) { var p = items[j].indexOf("="); if (p > 0) t.paper[items[j].substring(0, p).toLowerCase()] = items[j].substring(p + 1); }
      continue;
    }
    if (key != "main" && key != "detail") continue;
    var e2 = rest.indexOf("="), spec = rest.substring(e2 + 1).split(","), f = { cap: rest.substring(0, e2), field: (spec[0] || "").toLowerCase(), type: spec[1] || "str", width: parseInt(spec[2], 10) || 0, opt: {} };
    for (var k = 3; k < spec.length; k++) { var q = spec[k].indexOf("="); if (q > 0) f.opt[spec[k].substring(0, q).toLowerCase()] = spec[k].substring(q + 1); }
    var ed = f.opt.edstyle || "";
    f.pick = ed.substring(ed.indexOf("=") + 1);  // dlg_date、dlg_wareno、libname 等
    f.ro = f.opt.readonly == "1";
    if (f.field) t[key].push(f);
  }
  return t;
}
// 表头栏从哪张表里选。
var jxc_pick_tables = { dlg_client: "client", dlg_provider: "provider", dlg_employee: "employee" };
function jxc_pick_table(f) { return f.opt.edstyle && f.opt.edstyle.indexOf("列表=") == 0 ? f.pick : jxc_pick_tables[f.pick] || ""; }
// 选择的表在“商品”页的哪一栏里添加（jxc_partner_tables 的键）；不在那里添加的为空。
function jxc_pick_kind(table) {
  for (var k in jxc_partner_tables) if (jxc_partner_tables[k][1] == table) return k;
  return "";
}
function jxc_pick_options(table, value) {
  var rows = jxc_tables[table] || [], h = table == "libname" ? "" : '<option value=""></option>', found = !value;
  for (var i = 0; i < rows.length; i++) {
    var r = rows[i], v = r.i_no != null ? r.i_no : r.i_lib != null ? r.i_lib : r.i_mode != null ? r.i_mode : r[Object.keys(r)[0]];
    var text = r.i_no != null && r.i_name ? r.i_no + " " + r.i_name : v;
    if (v == value) found = true;
    h += '<option value="' + wx_html(v) + '"' + (v == value ? " selected" : "") + '>' + wx_html(text) + '</option>';
  }
  return found ? h : h + '<option value="' + wx_html(value) + '" selected>' + wx_html(value) + '</option>';
}

// ---- 表单 ----
var jxc_bill_name = "", jxc_lines = 0, jxc_form = null;
// 单据 name 的表单：新单，或者 bill（read_bill 读到的 {no, main, rows}）。
function jxc_bill(name, bill) {
  var how = bill && bill.no ? ["打开" + name + " " + bill.no + " ", "打开"] : ["换成新的" + name, "换单据"];
  if (jxc_defer(function () { jxc_bill(name, bill); }, jxc_kind_tab(name), how)) return;
  var view = jxc_new_view();
  jxc_bill_name = name; jxc_lines = 0;
  jxc_tab(jxc_kind_tab(name));
  jxc_set_view(bill && bill.no ? "open:" + name + ":" + bill.no : "bill:" + name);
  wx_el("jxc_view").innerHTML = '<div class="card">读取中...</div>';
  // 商品、仓库和表头要选的客户、供货商、员工每次打开表单都重读：同事刚添加的也能选。
  jxc_load(function () {
    if (view != jxc_view_no) return;
    if (!jxc_libs.length || !jxc_wares_rows.length) {
      wx_el("jxc_view").innerHTML = '<div class="card">请先在“商品”页添加仓库和商品。</div>';
      return;
    }
    jxc_template(name, function (t) {
      if (view != jxc_view_no) return;
      if (!t.detail.length) { wx_el("jxc_view").innerHTML = '<div class="card">没有' + wx_html(name) + '的单据模板。</div>'; return; }
      var need = [];
      for (var i = 0; i < t.main.length; i++) { var tb = jxc_pick_table(t.main[i]); if (tb && tb != "libname" && need.indexOf(tb) < 0) need.push(tb); }
      var draw = function () { if (view == jxc_view_no) jxc_draw_form(name, t, bill); };
      var next = function () {
        if (need.length) { jxc_rows_of(need.shift(), next, true); return; }
        if (name == "盘点盈亏单") jxc_book_stock(draw); else draw();
      };
      next();
    });
  });
}
function jxc_draw_form(name, t, bill) {
  if (name != jxc_bill_name) return;  // 读模板时已换了别的单据
  var no = bill ? bill.no : "", main = bill ? bill.main : {};
  jxc_form = { name: name, no: no, tpl: t, unposted: bill ? bill.unposted : false, as_read: bill ? bill.as_read : "" };
  var h = '<div class="card" id="bill_head"><div class="row"><select id="bill_kind" onchange="jxc_bill(this.value)"' + (no ? " disabled" : "") + '>' + jxc_kind_options(name) + '</select> ' +
    (no ? '单号 <b id="bill_no">' + wx_html(no) + '</b>' : '<span class="font10">新单，保存时给单号</span>') + '</div>';
  var stores = 0;
  for (var i = 0; i < t.main.length; i++) {
    var f = t.main[i], id = "bm_" + f.field, v = main[f.field];
    if (f.field == "i_bno" || f.field == "i_btype") continue;
    if (v == null) v = f.field == "i_date" ? jxc_today() : f.opt.init == "Op" ? sys_op : "";
    var table = jxc_pick_table(f), c;
    if (f.ro) c = '<span id="' + id + '" data-v="' + wx_html(v) + '">' + wx_html(v) + '</span>';
    else if (f.pick == "dlg_date") c = '<input type="text" id="' + id + '" readonly value="' + wx_html(v) + '" onclick="var e=this; dlg_date(e.value, function (d) { e.value = d; })">';
    else if (table) {
      if (table == "libname" && !v && jxc_libs.length) v = jxc_libs[Math.min(stores++, jxc_libs.length - 1)].i_lib;
      c = '<select id="' + id + '"' + (table == "libname" ? ' onchange="jxc_store_changed()"' : '') + '>' + jxc_pick_options(table, v) + '</select>';
    } else c = '<input type="text" id="' + id + '" value="' + wx_html(v) + '">';
    h += '<div class="field"><label for="' + id + '">' + wx_html(f.cap) + '</label>' + c + '</div>';
    // 选择的表（员工、客户、供货商）还是空的：说在哪里添加，一点就去。
    var kind = jxc_pick_kind(table);
    if (kind && !(jxc_tables[table] || []).length)
      h += '<div class="font10 pick_none" id="none_' + id + '">还没有' + jxc_partner_tables[kind][0] + '。' +
        '<a class="pick_add" onclick="jxc_wares(\'' + kind + '\')">在“商品”页的“' + jxc_partner_tables[kind][0] + '”里添加</a></div>';
  }
  var sums = "";
  for (var k = 0; k < t.detail.length; k++) if (t.detail[k].opt.sum == "1") sums += ' ' + wx_html(t.detail[k].cap) + ' <b id="' + jxc_sum_id(t.detail[k].field) + '">0</b>';
  h += '</div><div id="bill_lines"></div><p><input type="button" class="gray" id="bill_more" value="增加一行" onclick="jxc_more_line()"></p>' +
    '<div class="card">合计' + sums + '<div class="msg" id="bill_sum_bad" style="display:none"></div></div>' +
    (name == "盘点盈亏单" ? '<div class="font10">填实盘数，盈亏数量等于实盘减帐面；单价留空时按库存均价计。</div>' : '') +
    '<div class="msg" id="bill_msg"></div><p align="center"><input type="button" id="bill_save" value="' + (no ? "保存修改" : "保存单据") + '" onclick="jxc_save_bill()">' +
    (no ? ' <input type="button" class="red" id="bill_del" value="删除单据" onclick="jxc_delete_bill()"> <input type="button" class="gray" value="返回列表" onclick="jxc_bills()">' : '') + '</p>';
  wx_el("jxc_view").innerHTML = h;
  var rows = bill ? bill.rows : [];
  for (var r = 0; r < rows.length; r++) jxc_add_line(rows[r]);
  if (!rows.length) jxc_add_line();
  jxc_sum();
  jxc_form_settled();
}
// 单据上的内容：表头的框和有内容的行（选了商品或填了字），用来看有没有填了还没保存的。
// 单据种类不算：换种类时选择框已经变了，还要先问。
function jxc_form_snapshot() {
  var head = wx_el("bill_head"), out = [];
  if (!head) return "";
  var boxes = head.querySelectorAll("input, select");
  for (var i = 0; i < boxes.length; i++) if (boxes[i].id != "bill_kind") out.push(boxes[i].id + "=" + boxes[i].value);
  for (var n = 0; n < jxc_lines; n++) {
    var line = wx_el("bl_" + n);
    if (!line) continue;
    var cells = line.querySelectorAll("input, select"), vals = [], filled = wx_el("bl_no_" + n).value !== "";
    for (var c = 0; c < cells.length; c++) {
      vals.push(cells[c].value);
      if (cells[c].tagName == "INPUT" && cells[c].value.trim()) filled = true;
    }
    if (filled) out.push(vals.join("\t"));
  }
  return out.join("\n");
}
// 单据上现在的内容就是不用再问的（刚画好、已保存或删除、用户选了不保存）。
function jxc_form_settled() { if (jxc_form) jxc_form.settled = jxc_form_snapshot(); }
// 本页上打开着一张单据，填了还没保存的内容。
function jxc_form_unsaved() { return !!(jxc_form && wx_el("bill_head") && jxc_form_snapshot() != jxc_form.settled); }
// 问过之后留在本页：单据种类的选择改回这张单据的。
function jxc_form_stay() { var k = wx_el("bill_kind"); if (k && jxc_form) k.value = jxc_form.name; }
function jxc_sum_id(field) { return field == "i_total" ? "bill_sum" : "bill_sum_" + field.replace(/^i_/, ""); }
function jxc_line_id(field, i) { return "bl_" + field.replace(/^i_/, "") + "_" + i; }
function jxc_is_number(f) { return f.type == "num" || f.type == "price" || f.type == "total"; }
// 明细的一行；values 为读到的一行（小写字段名）。商品名称、规格随商品显示，不单独成栏。
function jxc_add_line(values) {
  var i = jxc_lines++, t = jxc_form.tpl, v = values || {}, cells = "", goods = "";
  for (var k = 0; k < t.detail.length; k++) {
    var f = t.detail[k], id = jxc_line_id(f.field, i), val = v[f.field] || "";
    if (f.pick == "dlg_wareno") { goods = f; continue; }
    if (f.ro && f.opt.link) continue;
    if (f.field == "i_num" && jxc_form.name == "盘点盈亏单")
      cells += '<label class="cell"><span>实盘 <i id="' + jxc_line_id("book", i) + '"></i></span><input type="text" inputmode="decimal" id="' + jxc_line_id("count", i) + '" oninput="jxc_count(' + i + ')"></label>';
    if (f.field == "i_unit") { cells += '<label class="cell unit"><span>' + wx_html(f.cap) + '</span><select id="' + id + '"></select></label>'; continue; }
    cells += '<label class="cell' + (jxc_is_number(f) ? "" : " wide") + '"><span>' + wx_html(jxc_form.name == "盘点盈亏单" && f.field == "i_num" ? "盈亏" : f.cap) + '</span>' +
      '<input type="text" id="' + id + '" value="' + wx_html(val) + '"' + (jxc_is_number(f) ? ' inputmode="decimal" class="num" oninput="jxc_calc(' + i + ', \'' + f.field + '\')"' : '') + '></label>';
  }
  var div = document.createElement("div"); div.className = "bill_line"; div.id = "bl_" + i;
  div.innerHTML = '<select id="bl_no_' + i + '" onchange="jxc_goods(' + i + ')" onfocus="jxc_read_goods()">' + jxc_goods_options(goods, v.i_no || "") +
    '</select><div class="cells">' + cells + '</div>';
  wx_el("bill_lines").appendChild(div);
  jxc_units(i, v.i_unit);
  jxc_show_book(i);
}
// 一行的商品选择：帐套的商品（编号 名称 规格（单位）），选着 no；no 已不在商品里时也留着它。
// goods 是模板里选商品的那一栏。
function jxc_goods_options(goods, no) {
  var opts = '<option value="">选择' + wx_html(goods ? goods.cap.replace(/编号$/, "") : "商品") + '</option>';
  for (var w = 0; w < jxc_wares_rows.length; w++) opts += '<option value="' + wx_html(jxc_wares_rows[w].i_no) + '"' + (jxc_wares_rows[w].i_no == no ? " selected" : "") + '>' + wx_html(jxc_ware_text(jxc_wares_rows[w].i_no) + (jxc_wares_rows[w].i_unit ? "（" + jxc_wares_rows[w].i_unit + "）" : "")) + '</option>';
  if (no && !jxc_ware(no)) opts += '<option value="' + wx_html(no) + '" selected>' + wx_html(no) + '</option>';
  return opts;
}
// 增加一行，再读一次商品：同事刚在别处加的商品，打开着的单据上也能选。
function jxc_more_line() {
  jxc_add_line();
  jxc_read_goods();
}
// 再读一次商品（点开商品选择、增加一行时），读到后各行的商品选择换成新的，选着的不变。
// 已在读的时不再发一个。
var jxc_goods_reading = false;
function jxc_read_goods() {
  var form = jxc_form;
  if (jxc_goods_reading || !form) return;
  jxc_goods_reading = true;
  jxc_proc("get_table_Text", [["tablename", "wareno"]], function (t) {
    jxc_goods_reading = false;
    if (!t || form != jxc_form) return;
    jxc_wares_rows = jxc_table(t);
    var goods = null;
    for (var k = 0; k < form.tpl.detail.length; k++) if (form.tpl.detail[k].pick == "dlg_wareno") goods = form.tpl.detail[k];
    for (var i = 0; i < jxc_lines; i++) {
      var s = wx_el("bl_no_" + i), opts = s ? jxc_goods_options(goods, s.value) : "";
      if (s && s.innerHTML != opts) s.innerHTML = opts;
    }
  });
}
// 单位的选择：商品的小包装和大包装单位。
function jxc_units(i, value) {
  var s = wx_el(jxc_line_id("i_unit", i));
  if (!s) return;
  var w = jxc_ware(wx_el("bl_no_" + i).value), units = [];
  if (w && w.i_unit) units.push(w.i_unit);
  if (w && w.i_bunit && w.i_bunit != w.i_unit) units.push(w.i_bunit);
  if (value && units.indexOf(value) < 0) units.unshift(value);
  if (!units.length) units.push("");
  s.innerHTML = units.map(function (u) { return '<option' + (u == value ? " selected" : "") + '>' + wx_html(u) + '</option>'; }).join("");
}
function jxc_goods(i) {
  var w = jxc_ware(wx_el("bl_no_" + i).value), price = wx_el(jxc_line_id("i_price", i));
  jxc_units(i, "");
  if (w && price && !price.value) price.value = jxc_default_price(jxc_form.name, w) || "";
  jxc_show_book(i);
  jxc_calc(i, "i_price");
}
// 金额等由模板的 "Calc=甲*乙" 算出；改了自己的栏就不再改它。
function jxc_calc(i, changed) {
  var t = jxc_form.tpl;
  for (var k = 0; k < t.detail.length; k++) {
    var m = /^(\w+)\*(\w+)$/.exec(t.detail[k].opt.calc || ""), out = wx_el(jxc_line_id(t.detail[k].field, i));
    if (!m || !out || t.detail[k].field == changed) continue;
    if (changed != m[1].toLowerCase() && changed != m[2].toLowerCase()) continue;
    // 不是数字的不算（保存时说出来），不拿它的开头几位去乘。
    var a = wx_typed_value((wx_el(jxc_line_id(m[1].toLowerCase(), i)) || {}).value);
    var b = wx_typed_value((wx_el(jxc_line_id(m[2].toLowerCase(), i)) || {}).value);
    out.value = a && b ? String(Math.round(a * b * 100) / 100) : "";
  }
  jxc_sum();
}
// 合计只加读得出的数字；不是数字的格子马上标出来，合计下面一个不落地说出来。
function jxc_sum() {
  var t = jxc_form.tpl;
  for (var k = 0; k < t.detail.length; k++) {
    var f = t.detail[k], s = 0, el = wx_el(jxc_sum_id(f.field));
    if (!el) continue;
    for (var i = 0; i < jxc_lines; i++) s += wx_typed_value((wx_el(jxc_line_id(f.field, i)) || {}).value);
    el.innerHTML = f.type == "total" ? jxc_money(s) : jxc_num(s);
  }
  wx_unread_note(wx_el("bill_sum_bad"), jxc_not_numbers());
}
// 各行填了却不是数字的数字框（盘点的实盘也算）：标出来，给出每一格的说法（第几行的哪一格、填的原文）。
function jxc_not_numbers() {
  var t = jxc_form.tpl, said = [];
  for (var i = 0; i < jxc_lines; i++) {
    var boxes = [["第" + (i + 1) + "行的实盘", wx_el(jxc_line_id("count", i))]];
    for (var k = 0; k < t.detail.length; k++) {
      var f = t.detail[k];
      if (!jxc_is_number(f) || (f.ro && f.opt.link)) continue;
      boxes.push(["第" + (i + 1) + "行的" + (jxc_form.name == "盘点盈亏单" && f.field == "i_num" ? "盈亏" : f.cap || f.field), wx_el(jxc_line_id(f.field, i))]);
    }
    said = said.concat(wx_unread_boxes(boxes));
  }
  return said;
}

// ---- 盘点：帐面数量与实盘 ----
var jxc_book_qty = {};  // 商品编号 + "\t" + 仓库 → 帐面数量
function jxc_book_stock(done) {
  jxc_proc("Rep_Lib_All_Libs", [["all", "1"], ["bgdate", ""], ["eddate", ""]], function (text) {
    var g = jxc_grid(text);
    jxc_book_qty = {};
    for (var j = 0; j < g.fields.length; j++) {
      if (g.fields[j].indexOf("i_lib_") != 0) continue;
      for (var r = 0; r < g.rows.length; r++) jxc_book_qty[g.rows[r].i_no.toLowerCase() + "\t" + g.alias[j]] = wx_num(g.rows[r][g.fields[j]]);
    }
    done();
  });
}
function jxc_book(i) {
  var lib = wx_el("bm_i_inlib"), no = wx_el("bl_no_" + i).value;
  return no && lib ? jxc_book_qty[no.toLowerCase() + "\t" + lib.value] || 0 : null;
}
function jxc_show_book(i) {
  var el = wx_el(jxc_line_id("book", i)), b = jxc_book(i);
  if (el) el.innerHTML = b == null ? "" : "帐面 " + jxc_num(b);
}
function jxc_store_changed() { for (var i = 0; i < jxc_lines; i++) { jxc_show_book(i); jxc_count(i); } }
// 填了实盘数：盈亏 = 实盘 - 帐面。实盘不是数字时盈亏空着，这一行保存时说实盘不是数字。
function jxc_count(i) {
  var e = wx_el(jxc_line_id("count", i)), c = e ? e.value.trim() : "", b = jxc_book(i), n = wx_typed_num(c);
  if (c === "" || b == null) { jxc_sum(); return; }
  wx_el(jxc_line_id("i_num", i)).value = n === null ? "" : jxc_num(Number(n) - b);
  jxc_calc(i, "i_num");
}

// ---- 保存、修改、删除 ----
// 单据的文本：表头各栏 "main=字段=值"，明细 "F=" 与各行 "V="；msg 为页面自己挡下的原因。
// 单据头（libio）里可以填写的文字字段的宽度（字节）。
// 经办人（i_make）存的是员工编号：员工编号最长 15 字节，比这一栏宽。
var JXC_HEAD_WIDTHS = { i_mem: 100, i_mem2: 100, i_mem3: 100, i_checkno: 15, i_proj: 30, i_obno: 20, i_flowno: 20, i_dept: 40,
  i_make: 10, i_cli: 15, i_pro: 15 };
function jxc_bill_text() {
  var t = jxc_form.tpl, p = t.paper, out = { msg: "", txt: [] }, fields = [], rows = [];
  var clean = function (s) { return String(s == null ? "" : s).replace(/[\t\r\n]/g, " ").trim(); };
  var caps = {}, numeric = {}, widths = {};
  for (var k = 0; k < t.detail.length; k++) if (!(t.detail[k].ro && t.detail[k].opt.link)) {
    fields.push(t.detail[k].field);
    caps[t.detail[k].field] = t.detail[k].cap || t.detail[k].field;
    numeric[t.detail[k].field] = jxc_is_number(t.detail[k]);
    widths[t.detail[k].field] = t.detail[k].width;
  }
  var counting = jxc_form.name == "盘点盈亏单", unread = jxc_not_numbers();
  if (unread.length) { out.msg = unread.join("；"); return out; }
  for (var i = 0; i < jxc_lines; i++) {
    var vals = [], any = false, count = wx_el(jxc_line_id("count", i));
    // 盘点的实盘数：盈亏由它算出，它不是数字就不存。
    if (count && !wx_blank_or_num(count.value)) { out.msg = "第" + (i + 1) + "行的实盘不是数字：“" + count.value.trim() + "”"; return out; }
    for (var j = 0; j < fields.length; j++) {
      var el = wx_el(jxc_line_id(fields[j], i)), v = clean(el ? el.value : ""), cap = counting && fields[j] == "i_num" ? "盈亏" : caps[fields[j]];
      if (v && fields[j] != "i_unit") any = true;
      // 数字框里的是数字（全角数字、三位一组的逗号照样认），存的是数字本身；文字要存得下（字符、
      // 模板给的宽度）。单位是从商品的单位里选的，表里存得下，模板写的宽度比表窄，不看它。
      if (numeric[fields[j]]) {
        var plain = wx_typed_num(v);
        if (plain === null) { out.msg = "第" + (i + 1) + "行的" + cap + "不是数字：“" + v + "”"; return out; }
        v = plain;
      } else if ((out.msg = wx_book_text("第" + (i + 1) + "行的" + cap, v, fields[j] == "i_unit" ? 0 : widths[fields[j]]))) return out;
      vals.push(v);
    }
    if (!any) continue;
    var no = vals[fields.indexOf("i_no")], n = wx_num(vals[fields.indexOf("i_num")]);
    var ok = jxc_form.name == "盘点盈亏单" ? n != 0 : n > 0;
    if (no && n < 0 && jxc_form.name != "盘点盈亏单") { out.msg = "第" + (i + 1) + "行的数量要大于0；退货请开退货单"; return out; }
    if (!no || !ok) { out.msg = "第" + (i + 1) + "行要有商品和" + (jxc_form.name == "盘点盈亏单" ? "盈亏数量" : "数量"); return out; }
    rows.push("V=" + vals.join("\t"));
  }
  if (!rows.length) { out.msg = "单据上还没有商品"; return out; }
  var mains = [];
  for (var m = 0; m < t.main.length; m++) {
    var f = t.main[m], e = wx_el("bm_" + f.field);
    if (!e || f.field == "i_bno" || f.field == "i_btype") continue;
    var val = clean(e.tagName == "SPAN" ? e.getAttribute("data-v") : e.value);
    if (jxc_pick_table(f) == "libname" && !val) { out.msg = "请选择" + f.cap; return out; }
    if ((out.msg = wx_book_text(f.cap, val, JXC_HEAD_WIDTHS[f.field.toLowerCase()] || 0))) return out;
    mains.push("main=" + f.field + "=" + val);
  }
  var inl = wx_el("bm_i_inlib"), outl = wx_el("bm_i_outlib");
  if (inl && outl && inl.value == outl.value) { out.msg = "调入仓库和调出仓库不能是同一个"; return out; }
  out.txt = ["bill_action=" + (jxc_form.no ? "Mod" : "Add"), "bill_main_table=" + (p.bill_main_table || "libio"), "bill_detail_table=" + (p.bill_detail_table || "lib"),
    "bill_name_field=" + (p.bill_name_field || "i_btype"), "bill_no_field=" + (p.bill_no_field || "i_bno"), "bill_name=" + jxc_form.name, "bill_no=" + jxc_form.no]
    .concat(mains, ["F=" + fields.join("\t")], rows);
  return out;
}
// 保存前的检查。没有记帐的单据正是要改的那张时，未记帐单据多、单据旧都不拦它：改好它才能记帐。
// what 是“保存”或“删除”：没有做成时说清楚单据没有保存（删除），填的内容还在页面上。
function jxc_check(name, no, unposted, done, what) {
  jxc_proc("Bill_Chk_Save", [["btype", name], ["bno", no]], function (c) {
    if (c == "R=OK" || (unposted && /太多未处理|超过最后/.test(c))) { done(); return; }
    var why = c.replace(/^R=/, "");
    if (/太多未处理/.test(c)) why = "有太多单据没有记帐。请先到“单据”页打开卡住记帐的那张单据，改正或删除它。";
    jxc_not_done(what || "保存", why);
  });
}
// 单据没有保存（删除）：原因，没有回答时说服务器没有回答（帐套已不在这个名称下时说这个，帐套列表
// 在页面顶上）；单据和填的内容都还在页面上。
function jxc_not_done(what, why) {
  var later = wx_gone() ? "" : "，请稍后再试";
  var said = "单据没有" + what + "：" + (why || wx_no_answer()) + (why ? "" : "，单据还在页面上" + later);
  jxc_msg(/[。！？]$/.test(said) ? said : said + "。");
  if (!why) dlg_info("单据没有" + what + "：" + wx_no_answer() + "。单据还在页面上" + later + "。");
}
// 单据的种类和单号（服务器的话里连在一起写，如“销售出库单2”）分开写。
function jxc_bill_words(typed_no) {
  for (var i = 0; i < jxc_kinds.length; i++) for (var k = 0; k < jxc_kinds[i][1].length; k++) {
    var n = jxc_kinds[i][1][k];
    if (typed_no.indexOf(n) == 0 && typed_no.length > n.length) return n + " " + typed_no.substring(n.length);
  }
  return typed_no;
}
// 日期被帐套挡下（单据按日期先后存：新单不能早于最后一张单据，改的单据在前后两张之间）：说清楚
// 选哪一天。新单把帐套能收的日期填在表单上，说一声，再按一次就保存。挡下时返回 true。
function jxc_date_refused(r, no) {
  var m = /^R=日期\[(.*?)\]不能比(上|下)一张单据\[(.*?)\]的日期\[(.*?)\](小|大)$/.exec(r || "");
  if (!m) return false;
  var date = m[1], prev = m[2] == "上", other = jxc_bill_words(m[3]), bound = m[4], box = wx_el("bm_i_date"), said;
  if (prev && !no && box) {
    box.value = bound;
    said = "日期 " + date + " 比帐套里最后一张单据（" + other + "）的日期 " + bound + " 早，新单据的日期不能早于它。日期已改为 " + bound +
      "，请核对后再按“" + wx_el("bill_save").value + "”。";
  } else {
    said = "日期 " + date + (prev ? " 比它前面一张单据（" + other + "）的日期 " + bound + " 早。请选 " + bound + " 或以后的日期，再保存。"
      : " 比它后面一张单据（" + other + "）的日期 " + bound + " 晚。请选 " + bound + " 或以前的日期，再保存。");
  }
  jxc_msg("单据没有保存：" + said);
  dlg_info("单据没有保存：" + said);
  return true;
}
// 帐套里最后一张库存单据（新单的日期不能早于它的日期）：done(那一行，没有时为 null)。
function jxc_last_bill(done) {
  jxc_proc("get_Desk", [["billname", "全部单据"], ["bg", "0"], ["count", "1"]], function (t) { done(jxc_table(t)[0] || null); });
}
function jxc_msg(text) { var m = wx_el("bill_msg"); if (m) m.innerHTML = wx_html(text); var s = wx_el("bill_save"); if (s) s.disabled = false; }
function jxc_save_bill() {
  var b = jxc_bill_text(), name = jxc_form.name, no = jxc_form.no;
  jxc_msg(b.msg);
  if (b.msg) return;
  wx_el("bill_save").disabled = true;
  jxc_check(name, no, jxc_form.unposted, function () {
    // 改一张单据时带上打开时读到的它：服务器核对它在别处没有改过才存。
    var pairs = b.txt.map(function (l) { return ["txt", l]; });
    if (no) pairs.push(["bill_as_read", jxc_form.as_read || ""]);
    jxc_proc("save_bill", pairs, function (r) {
      var saved = no ? r == "R=OK" : r.indexOf("BNo=") == 0;
      if (r == "R=单据已在别处修改") { jxc_bill_clash(name, no); return; }
      if (r == "R=单据不存在") { jxc_bill_gone(name, no); return; }
      if (!saved && jxc_date_refused(r, no)) return;
      if (!saved) { jxc_not_done("保存", r.replace(/^R=/, "")); return; }
      jxc_form_settled();
      // 保存后立即记帐，库存随之变化；记帐停下时单据留着，说明原因。
      jxc_proc("rec_bill", [], function (p) {
        if (no) jxc_done(name + " " + no + " 已修改", p, function () { jxc_bills(); });
        else jxc_done(name + "已保存，单号 " + r.substring(4), p, function () { jxc_bill(name); });
      });
    });
  });
}
function jxc_delete_bill() {
  var name = jxc_form.name, no = jxc_form.no, unposted = jxc_form.unposted;
  dlg_confirm("删除" + wx_html(name) + " " + wx_html(no) + "？", function () {
    jxc_check(name, no, unposted, function () {
      // 带上打开时读到的它：服务器核对它还是这一张、在别处没有改过才删。
      jxc_proc("Delete_bill", [["billname", name], ["billno", no], ["bill_as_read", jxc_form.as_read || ""]], function (r) {
        if (r == "R=单据已在别处修改") { jxc_bill_clash(name, no, "删除"); return; }
        if (r == "R=单据不存在") { jxc_bill_gone(name, no, "删除"); return; }
        if (r != "R=OK") { jxc_not_done("删除", r.replace(/^R=/, "")); return; }
        jxc_form_settled();
        jxc_proc("rec_bill", [], function (p) { jxc_done(name + " " + no + " 已删除", p, function () { jxc_bills(); }); });
      });
    }, "删除");
  });
}
// 别处改过了这张单据：什么都没存（没删）。表单留着用户填的，下面列出现在的单据；再按“保存修改”
// 就按表单里的存，再按“删除单据”删的是现在的单据（以现在的单据为准核对）。what：“保存”或“删除”。
function jxc_bill_clash(name, no, what) {
  what = what || "保存";
  jxc_proc("read_bill", [["mode", "0"], ["billname", name], ["billno", no]], function (text) {
    var said = name + " " + no + " 已在别处修改，没有" + what + "。";
    if (!text) { jxc_not_done(what, name + " " + no + " 已在别处修改；" + wx_no_answer() + "，没有读到现在的单据"); return; }
    if (!jxc_form || jxc_form.name != name || jxc_form.no != no) return;
    if (!/^main=i_date=/im.test(text)) { jxc_bill_gone(name, no, what); return; }
    jxc_form.as_read = text;
    var g = wx_grid(text), main = {}, lines = text.split(/\r?\n/);
    for (var i = 0; i < lines.length; i++) { var m = /^main=([^=]*)=(.*)$/i.exec(lines[i]); if (m) main[m[1].toLowerCase()] = m[2]; }
    var h = '<div class="card conflict" id="bill_now"><b>现在的' + wx_html(name + " " + no) + '</b>' +
      '<div class="font10">' + wx_html([main.i_date, main.i_inlib || main.i_outlib, main.i_mem].filter(function (x) { return x; }).join("　")) + '</div>' +
      '<table class="grid" id="bill_now_table"><tr><th>商品</th><th class="num">数量</th><th class="num">单价</th><th class="num">金额</th></tr>';
    for (var k = 0; k < g.rows.length; k++) {
      var r = g.rows[k];
      h += '<tr class="bill_now_row"><td>' + wx_html(jxc_ware_text(r.i_no)) + '</td><td class="num">' + wx_html(jxc_num(r.i_num)) + '</td><td class="num">' +
        wx_html(jxc_price(r.i_price)) + '</td><td class="num">' + wx_html(jxc_money(r.i_total)) + '</td></tr>';
    }
    var old = wx_el("bill_now");
    if (old) old.parentNode.removeChild(old);
    wx_el("bill_msg").insertAdjacentHTML("afterend", h + '</table></div>');
    jxc_msg(said + "你填的内容还在上面；下面是现在的单据。" + (what == "删除" ? "核对后再按“删除单据”，删除的是现在的这张。"
      : "核对后再按“保存修改”，就按你填的保存。"));
    dlg_info(said + "\n你填的内容还在页面上；下面列出了现在的单据。");
  });
}
// 别处删除了这张单据（它的单号也许已给了别的单据）：说明，去掉先前列出的“现在的”单据，
// 页面上的内容留着；按钮改为“存为新单”，把它存为一张新单据，书里的单据一张不动。
// what：“保存”或“删除”（没有做的那件事）。要删的单据已经不在了，就不把它变成一张新单：说这里
// 什么都没有删，回到单据列表。
function jxc_bill_gone(name, no, what) {
  if (!jxc_form || jxc_form.name != name || jxc_form.no != no) return;
  if (what == "删除") {
    var none = name + " " + no + " 已在别处删除，这里没有删除任何单据。";
    jxc_form.no = ""; jxc_form.as_read = "";
    jxc_form_settled();
    jxc_msg(none);
    dlg_info(none + "\n回到单据列表。", function () { jxc_bills(); });
    return;
  }
  var said = name + " " + no + " 已在别处删除，没有保存。";
  var old = wx_el("bill_now");
  if (old) old.parentNode.removeChild(old);
  jxc_form.no = ""; jxc_form.as_read = ""; jxc_form.unposted = false;
  var del = wx_el("bill_del");
  if (del) del.parentNode.removeChild(del);
  var head = wx_el("bill_no");
  if (head) {
    var gone = document.createElement("span"), before = head.previousSibling;
    gone.className = "font10"; gone.id = "bill_gone"; gone.textContent = name + " " + no + " 已在别处删除";
    if (before && before.nodeType == 3) before.nodeValue = before.nodeValue.replace(/单号 $/, "");
    head.parentNode.replaceChild(gone, head);
  }
  var save = wx_el("bill_save");
  if (save) save.value = "存为新单";
  // 新单的日期不能早于帐套里最后一张单据的：表单上的日期早于它时改成它，说一声。
  jxc_last_bill(function (last) {
    if (!jxc_form || jxc_form.name != name || jxc_form.no) return;
    var box = wx_el("bm_i_date"), moved = "";
    if (box && last && last.i_date && wx_iso_date(box.value) < wx_iso_date(last.i_date)) {
      moved = "日期已由 " + box.value + " 改为 " + last.i_date + "：新单据的日期不能早于帐套里最后一张单据（" + last.i_btype + " " + last.i_bno + "）的日期。";
      box.value = last.i_date;
    }
    jxc_msg(said + "你填的内容还在页面上，可以按“存为新单”存为一张新单据。" + moved);
    dlg_info(said + "\n你填的内容还在页面上，可以按“存为新单”存为一张新单据。" + (moved ? "\n" + moved : ""));
  });
}
// 读出一张单据，在它的表单里修改。
function jxc_open_bill(name, no) {
  jxc_proc("read_bill", [["mode", "0"], ["billname", name], ["billno", no]], function (text) {
    var lines = text.split(/\r?\n/), main = {};
    for (var i = 0; i < lines.length; i++) {
      var m = /^main=([^=]*)=(.*)$/i.exec(lines[i]);
      if (m) main[m[1].toLowerCase()] = m[2];
    }
    if (!main.i_date) { dlg_info(name + " " + no + " 已不在帐套里。", function () { jxc_bills(); }); return; }
    jxc_unposted(function (un) {
      jxc_bill(name, { no: no, main: main, rows: wx_grid(text).rows, as_read: text, unposted: un.some(function (u) { return u.i_btype == name && u.i_bno == no; }) });
    });
  });
}

// ---- 记帐的结果 ----
// rec_bill 的回答 "R=单据类型-单号:原因" 说的是记帐停在哪张单据上。
function jxc_hold(p) {
  var m = /^R=([^-:]+)-([^:]*):(.*)$/.exec(p || "");
  if (!m) return { text: (p || "").replace(/^R=/, "") || "服务器没有回答" };
  var why = m[3], s = /^(.*)\[(.*)\]数量不够:(.*)-(.*)$/.exec(why), n = /^(.*)数量不够$/.exec(why), w;
  if (s) { w = jxc_ware(s[1]); why = jxc_ware_text(s[1]) + " 在" + s[2] + "数量不够：库存 " + s[3] + "，单据要出 " + s[4] + (w && w.i_unit ? " " + w.i_unit : ""); }
  else if (n) why = jxc_ware_text(n[1]) + " 数量不够";
  else if (why == "没有仓库") why = "单据上没有仓库";
  var bill = m[1] + " " + m[2];
  return { type: m[1], no: m[2], why: why,
    text: "记帐停在" + bill + "上（" + why + "），它和在它之后的单据都还没有记帐。请打开" + bill + "，改正数量或仓库，或者删除它，之后的单据就会一起记帐。" };
}
// 提示 lead（及记帐的结果）；记帐停下时可以直接打开那张单据。
function jxc_done(lead, p, done) {
  if (p == "R=OK") { dlg_info(lead + "。", done); return; }
  var h = jxc_hold(p);
  var box = dlg_open("提示", '<div id="dlg_info_msg">' + wx_html(lead + "，但没有记帐：" + h.text) + '</div>',
    '<input type="button" id="dlg_info_ok" value="确定">' + (h.type ? ' <input type="button" class="gray" id="dlg_hold_open" value="打开' + wx_html(h.type + " " + h.no) + '">' : ''));
  box.querySelector("#dlg_info_ok").onclick = function () { dlg_close(); if (done) done(); };
  if (h.type) box.querySelector("#dlg_hold_open").onclick = function () { dlg_close(); jxc_open_bill(h.type, h.no); };
}
