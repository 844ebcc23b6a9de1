// 微信进销存的查看页：单据列表（按种类，按日期排开，标出没有记帐的单据）、库存、进销存汇总。
// 汇总按回答的表头画：calc= 算出的栏、link= 从商品资料取来的栏，单位缺时取商品的单位。

// ---- 单据列表 ----
var jxc_bills_kind = "全部", jxc_bills_page = 30;
// 没有记帐的单据（按记帐的顺序，第一张就是卡住记帐的那张）。
function jxc_unposted(done) {
  jxc_proc("get_no_rec_bills", [["bg", "0"], ["count", "1000"]], function (t) { done(jxc_table(t)); });
}
function jxc_bills(kind) {
  if (jxc_defer(function () { jxc_bills(kind); }, "tab_bills")) return;
  jxc_new_view();
  jxc_tab("tab_bills");
  if (kind) jxc_bills_kind = kind;
  jxc_set_view("bills:" + jxc_bills_kind);
  wx_el("jxc_view").innerHTML = '<div class="card"><select id="bills_kind" onchange="jxc_bills(this.value)">' +
    jxc_kind_options(jxc_bills_kind, '<option value="全部"' + (jxc_bills_kind == "全部" ? " selected" : "") + '>全部单据</option>') + '</select></div>' +
    '<div id="bills_hold"></div><div id="bills_out">读取中...</div><p align="center" id="bills_more"></p>';
  jxc_unposted(function (un) {
    if (!un.length) { jxc_bills_load(0, un); return; }
    // 再记一次帐：能记的记上；停下时它的回答说出停在哪张单据上、为什么。
    jxc_proc("rec_bill", [], function (p) {
      var h = jxc_hold(p), box = wx_el("bills_hold");
      if (box && p != "R=OK") {
        box.innerHTML = '<div class="card warn" id="bills_hold_text">' + wx_html(h.text) + (h.type ? ' <input type="button" id="bills_hold_open" value="打开' + wx_html(h.type + " " + h.no) + '">' : '') + '</div>';
        if (h.type) wx_el("bills_hold_open").onclick = function () { jxc_open_bill(h.type, h.no); };
      }
      jxc_unposted(function (now) { jxc_bills_load(0, now); });
    });
  });
}
function jxc_bills_load(bg, un) {
  var kind = jxc_bills_kind;
  jxc_proc("get_Desk", [["billname", kind], ["bg", String(bg)], ["count", String(jxc_bills_page)], ["amounts", "1"]], function (t) {
    var out = wx_el("bills_out");
    if (!out || kind != jxc_bills_kind) return;
    if (!t) {  // 单据列表总有表头：空的回答是服务器没有回答
      out.innerHTML = jxc_unreached("bills_retry", "连不上服务器，没有读到单据。");
      jxc_retry_on("bills_retry", function () { jxc_bills(); });
      return;
    }
    var rows = jxc_table(t), h = "", last = out.getAttribute("data-last") || "";
    if (bg == 0) out.innerHTML = "";
    for (var i = 0; i < rows.length; i++) {
      var r = rows[i], type = r.i_btype || kind, pos = -1;
      for (var u = 0; u < un.length; u++) if (un[u].i_btype == type && un[u].i_bno == r.i_bno) { pos = u; break; }
      if (r.i_date != last) { h += '<div class="day">' + wx_html(r.i_date) + '</div>'; last = r.i_date; }
      h += '<div class="bill_row" data-type="' + wx_html(type) + '" data-no="' + wx_html(r.i_bno) + '" onclick="jxc_open_bill(this.getAttribute(\'data-type\'), this.getAttribute(\'data-no\'))">' +
        '<b>' + wx_html(type) + ' ' + wx_html(r.i_bno) + '</b>' + (pos == 0 ? ' <span class="tag">卡住记帐</span>' : pos > 0 ? ' <span class="tag gray">未记帐</span>' : '') +
        (r.i_total !== undefined && r.i_total !== "" ? ' <span class="bill_amt">' + wx_html(jxc_money(r.i_total)) + '</span>' : '') +
        '<div class="font10">' + wx_html([r.i_op && "制单 " + r.i_op, r.i_make && "经办 " + r.i_make, r.i_mem].filter(function (x) { return x; }).join("　")) + '</div></div>';
    }
    out.setAttribute("data-last", last);
    out.insertAdjacentHTML("beforeend", h || (bg == 0 ? '<div class="card">还没有单据</div>' : ""));
    wx_el("bills_more").innerHTML = rows.length == jxc_bills_page ? '<input type="button" class="gray" id="bills_next" value="更多单据">' : "";
    if (rows.length == jxc_bills_page) wx_el("bills_next").onclick = function () { jxc_bills_load(bg + jxc_bills_page, un); };
  });
}

// ---- 库存 ----
function jxc_stock() {
  if (jxc_defer(jxc_stock, "tab_stock")) return;
  jxc_new_view();
  jxc_tab("tab_stock");
  jxc_set_view("stock");
  // 查询框在表单里：回车（手机键盘的“搜索”）也查询。
  wx_el("jxc_view").innerHTML = '<form class="card" id="stock_find" action="" onsubmit="jxc_stock_load(); return false;"><input type="text" id="stock_key" enterkeyhint="search" placeholder="商品编号、名称或拼音首字母" style="width:70%"> <input type="button" value="查询" onclick="jxc_stock_load()"></form>' +
    '<div class="jxc_acts"><input type="button" id="act_count" value="盘点" onclick="jxc_bill(\'盘点盈亏单\')"><input type="button" id="act_move" value="调拨" onclick="jxc_bill(\'同价调拨单\')">' +
    '<input type="button" id="act_loss" value="报损" onclick="jxc_bill(\'报损单\')"><input type="button" id="act_lend" value="借出" onclick="jxc_bill(\'借出单\')"></div><div id="stock_out"></div>';
  jxc_stock_load();
}
// 全角的字母、数字和符号（手机键盘的全角状态打出来的 ｔｄ、Ａ００１）换成半角的再查。
function jxc_stock_load() {
  var typed = wx_el("stock_key").value.trim(), key = wx_half_width(typed);
  wx_el("stock_out").innerHTML = '<div class="card">读取中...</div>';
  jxc_proc("Rep_Lib_Quick", [["key", key]], function (t) {
    var out = wx_el("stock_out");
    if (!out) return;
    // 没有一种商品对得上时回答是空的；服务器没有回答时也是空的：问一下服务器还在不在。
    if (!t) {
      jxc_reachable(function (ok) {
        if (!wx_el("stock_out")) return;
        wx_el("stock_out").innerHTML = ok ? '<div class="card" id="stock_none">' + (key ? "没有找到“" + wx_html(typed) + "”这样的商品。" : "帐套里还没有商品。") + '</div>'
          : jxc_unreached("stock_retry", "连不上服务器，没有查到库存。");
        if (!ok) jxc_retry_on("stock_retry", jxc_stock_load);
      });
      return;
    }
    var rows = jxc_table(t), h = '<div class="scroll scroll_x"><table class="grid" id="stock_table"><tr><th>商品</th><th>仓库</th><th class="num">数量</th><th>单位</th><th class="num">单价</th><th class="num">金额</th></tr>';
    for (var i = 0; i < rows.length; i++) {
      var r = rows[i], w = jxc_ware(r.i_no);
      h += '<tr class="stock_row"><td>' + wx_html(r.i_no + " " + r.i_name) + '</td><td>' + wx_html(r.i_lib) + '</td><td class="num">' + wx_html(jxc_num(r.i_num)) + '</td><td>' +
        wx_html(r.i_unit || (w ? w.i_unit : "")) + '</td><td class="num">' + wx_html(jxc_price(r.i_price)) + '</td><td class="num">' + wx_money(r.i_total) + '</td></tr>';
    }
    out.innerHTML = rows.length ? h + '</table></div><div class="font10">最多列出十种商品，可按编号、名称或拼音首字母查询。</div>' : '<div class="card" id="stock_none">这些商品还没有库存。</div>';
  });
}
// 服务器在不在：读一张总有表头的小表。done(true/false)。
function jxc_reachable(done) {
  jxc_proc("get_table_Text", [["tablename", "libname"]], function (t) { done(!!t); });
}
// 连不上服务器时的说明和"再试一次"按钮（按钮 id 为 retry）。帐套已不在这个名称下时说这个，不给
// 再试一次：再试也还是不在，往下走的路是页面顶上那一条里的帐套列表。
function jxc_unreached(retry, what) {
  if (wx_gone()) return '<div class="card warn" id="net_msg">' + wx_html(wx_gone_text() + "。请到页面顶上的帐套列表里打开帐套。") + '</div>';
  return '<div class="card warn" id="net_msg">' + wx_html(what + "请检查网络，稍后再试。") + ' <input type="button" class="gray" id="' + retry + '" value="再试一次"></div>';
}
// 给"再试一次"按钮接上 go（帐套已不在时没有这个按钮）。
function jxc_retry_on(retry, go) { var bn = wx_el(retry); if (bn) bn.onclick = go; }

// ---- 汇总 ----
// 销售按销售额算（Rep_Lib_Out_ML：销售额、成本、毛利），它的回答只有 Field= 一行，各栏的说法在 cols。
var jxc_sales_cols = { fields: ["i_no", "i_name", "i_unit", "i_num", "i_price", "i_total", "i_btotal", "i_ml"],
  alias: ["编号", "名称规格", "单位", "数量", "单价", "销售额", "成本", "毛利"], align: ["0", "0", "1", "2", "2", "2", "2", "2"],
  dot: ["", "", "", "num", "price", "total", "total", "total"], link: ["i_name=i_no=i_no:i_name|i_note"], calc: ["i_price=price:i_total:i_num"] };
var jxc_reps = { "in": ["进货", "Rep_Lib_All_Libs_InOut", [["mode", "in"]]], "out": ["销售", "Rep_Lib_Out_ML", [["lib", ""]], jxc_sales_cols], "stock": ["库存", "Rep_Lib_All_Libs", []] };
var jxc_rep_which = "stock";
function jxc_report(which) {
  if (jxc_defer(function () { jxc_report(which); }, "tab_rep")) return;
  jxc_new_view();
  jxc_tab("tab_rep");
  var y = wx_el("rep_year") ? wx_el("rep_year").value : String(new Date().getFullYear()), now = new Date().getFullYear(), years = "";
  jxc_rep_which = which || jxc_rep_which;
  jxc_set_view("rep:" + jxc_rep_which);
  for (var k = now; k > now - 3; k--) years += '<option' + (String(k) == y ? " selected" : "") + '>' + k + '</option>';
  var tabs = "";
  for (var id in jxc_reps) tabs += '<div id="rep_tab_' + id + '" class="' + (id == jxc_rep_which ? "on" : "") + '" onclick="jxc_report(\'' + id + '\')">' + jxc_reps[id][0] + '</div>';
  var rep = jxc_reps[jxc_rep_which];
  wx_el("jxc_view").innerHTML = '<div class="card" id="rep_title">进销存汇总（<select id="rep_year" onchange="jxc_report()">' + years + '</select>年）</div>' +
    '<div class="jxc_tabs sub">' + tabs + '</div><div id="rep_out">读取中...</div>';
  var view = jxc_view_no;
  jxc_proc(rep[1], rep[2].concat([["all", "0"], ["bgdate", y + "-1-1"], ["eddate", y + "-12-31"]]), function (t) {
    if (view != jxc_view_no || !wx_el("rep_out")) return;  // 另一张汇总（或别的页）已经打开：这份回答不是它的
    if (!t) {
      wx_el("rep_out").innerHTML = jxc_unreached("rep_retry", "连不上服务器，没有读到汇总。");
      jxc_retry_on("rep_retry", function () { jxc_report(); });
      return;
    }
    var g = jxc_grid(t);
    if (rep[3]) {  // 回答里没有各栏的说法：按页面自己的
      var c = rep[3];
      g.fields = c.fields; g.alias = c.alias; g.align = c.align; g.dot = c.dot; g.link = c.link; g.calc = c.calc;
    }
    wx_el("rep_out").innerHTML = jxc_grid_html(g, "rep_table");
  });
}
// 表格文本画成表格。link=甲=键=商品字段:栏1|栏2 由商品资料填出甲栏；calc=甲=类:乙:丙 算出 甲 = 乙 / 丙。
function jxc_grid_html(g, id) {
  var f = g.fields, rows = g.rows;
  for (var i = 0; i < rows.length; i++) {
    var r = rows[i];
    for (var l = 0; l < g.link.length; l++) {
      var p = g.link[l].split("="), shown = (p[2] || "").split(":")[1] || "", w = jxc_ware(r[(p[1] || "").toLowerCase()] || "");
      if (w && !r[p[0].toLowerCase()]) r[p[0].toLowerCase()] = shown.split("|").map(function (x) { return w[x.toLowerCase()] || ""; }).filter(function (x) { return x; }).join(" ");
    }
    for (var c = 0; c < g.calc.length; c++) {
      var q = g.calc[c].split("="), ops = (q[1] || "").split(":"), a = wx_num(r[(ops[1] || "").toLowerCase()]), b = wx_num(r[(ops[2] || "").toLowerCase()]);
      if (b) r[q[0].toLowerCase()] = String(a / b);
    }
    if (f.indexOf("i_unit") >= 0 && !r.i_unit && jxc_ware(r.i_no || "")) r.i_unit = jxc_ware(r.i_no).i_unit;
  }
  // 空栏不画；只有一个仓库时，它那一栏就是数量栏，也不画。
  var stores = f.filter(function (x) { return x.indexOf("i_lib_") == 0; }).length, cols = [];
  for (var j = 0; j < f.length; j++) {
    if (stores == 1 && f[j].indexOf("i_lib_") == 0) continue;
    if (rows.some(function (r) { return r[f[j]] !== ""; })) cols.push(j);
  }
  if (!rows.length) return '<div class="card">没有数据</div>';
  var fmt = function (j, v) {
    var d = g.dot[j] || "";
    if (d == "total" || d == "money") return jxc_money(v);
    if (d == "price") return v === "" ? "" : jxc_price(v);
    if (d == "num") return jxc_num(v);
    return v;
  };
  // 宽表格在框里左右滑动，第一栏（编号）留在原处；比框宽时框上写着“表格较宽，可左右滑动”
  // （帐务页面的 scroll_x 框，/wx_js.js 给它加上这句和右边缘的阴影）。
  var h = '<div class="scroll scroll_x"><table class="grid hold" id="' + id + '"><tr>', sums = {};
  for (var k = 0; k < cols.length; k++) h += '<th' + (g.align[cols[k]] == "2" ? ' class="num"' : '') + '>' + wx_html(g.alias[cols[k]] || f[cols[k]]) + '</th>';
  h += '</tr>';
  for (var n = 0; n < rows.length; n++) {
    h += '<tr>';
    for (var m = 0; m < cols.length; m++) {
      var col = cols[m], v = rows[n][f[col]];
      if (g.dot[col] == "total" || g.dot[col] == "money") sums[col] = (sums[col] || 0) + wx_num(v);
      h += '<td' + (g.align[col] == "2" ? ' class="num"' : '') + '>' + wx_html(fmt(col, v)) + '</td>';
    }
    h += '</tr>';
  }
  h += '<tr class="sum">';
  for (var s = 0; s < cols.length; s++) h += '<td' + (g.align[cols[s]] == "2" ? ' class="num"' : '') + '>' + (s == 0 ? "合计" : cols[s] in sums ? wx_html(fmt(cols[s], String(sums[cols[s]]))) : "") + '</td>';
  return h + '</tr></table></div>';
}
