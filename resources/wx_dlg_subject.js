// 科目对话框和辅助核算项目（往来单位、部门、项目、员工、商品、结算方式、外币）对话框，都可按编号或名称筛选；
// 往来单位、部门、项目、员工、商品和外币可以在对话框里新增和修改。
var dlg_subject_rows = null;
// 可筛选的列表：items 为 [编号, 名称]，列出 "编号 名称"；编号开头、名称或名称的拼音首字母含有筛选文字的
// 留下（全角的字母数字当半角的，字母不分大小写）；选中后 done(下标)。
// edit 不空时每项带“改”，底下有“新增”：edit(下标) 改第几项，edit(-1, 筛选文字) 新增。
function dlg_pick(title, items, cls, find_id, empty, done, edit) {
  var box = dlg_open(title, '<input type="text" id="' + find_id + '" placeholder="编号、名称或拼音首字母" style="width:100%"><div class="dlg_pick_list"></div>',
    (edit ? '<input type="button" class="dlg_item_add" value="新增"> ' : '') + '<input type="button" class="gray" value="取消" onclick="dlg_close()">');
  // 长长的列表（整个科目表）的出口不只在最底下：框头上的 ×，点框外面也关上。
  box.querySelector(".title").insertAdjacentHTML("beforeend", '<span class="dlg_x" id="dlg_pick_close" title="关闭">×</span>');
  box.querySelector("#dlg_pick_close").onclick = dlg_close;
  dlg_stack[dlg_stack.length - 1][0].onclick = dlg_close;
  var find = box.querySelector("#" + find_id), list = box.querySelector(".dlg_pick_list");
  function fill() {
    var key = wx_half_width(find.value).trim(), up = key.toUpperCase(), h = "";
    for (var i = 0; i < items.length; i++) {
      var no = items[i][0], name = items[i][1] || "";
      if (key && no.toUpperCase().indexOf(up) != 0 && name.toUpperCase().indexOf(up) < 0 && dlg_py(name).indexOf(up) < 0) continue;
      h += (edit ? '<div class="item_row"><span class="edit item_edit" data-i="' + i + '">改</span>' : '') +
        '<div class="item ' + cls + '" data-i="' + i + '">' + wx_html(name ? no + " " + name : no) + '</div>' + (edit ? '</div>' : '');
    }
    list.innerHTML = h || '<div class="font10">' + empty + '</div>';
    var els = list.getElementsByClassName(cls), eds = list.getElementsByClassName("item_edit");
    for (var k = 0; k < els.length; k++) els[k].onclick = function () { var i = +this.getAttribute("data-i"); dlg_close(); done(i); };
    for (var n = 0; n < eds.length; n++) eds[n].onclick = function () { var i = +this.getAttribute("data-i"); dlg_close(); edit(i); };
  }
  if (edit) box.querySelector(".dlg_item_add").onclick = function () { var key = find.value.trim(); dlg_close(); edit(-1, key); };
  find.oninput = fill; fill();
}
// 拼音首字母（大写）：GB2312 的一级汉字按读音排列，各声母的第一个区位码（DLG_PY_FIRST）分出字母；二级汉字按
// 部首排列，逐字的字母在 DLG_PY_LEVEL2 里（"[" 是没有读音的字）。这两张表由服务器送这个脚本时接在末尾，
// 和服务器自己查首字母用的是同一份。汉字的区位码由浏览器自己的 GBK 解码器解出，不另带码表；别的字符照原样（字母变大写）。
var dlg_py_letters = null;
function dlg_py(text) {
  if (dlg_py_letters == null) {
    dlg_py_letters = {};
    try {
      var dec = new TextDecoder("gbk");
      for (var a = 0xb0; a <= 0xf7; a++) for (var b = 0xa1; b <= 0xfe; b++) {
        var code = (a - 160) * 100 + (b - 160), letter = "";
        if (code > 1600 && code < 5590) { for (var k = DLG_PY_FIRST.length - 1; k >= 0 && !letter; k--) if (DLG_PY_FIRST[k][0] <= code) letter = DLG_PY_FIRST[k][1]; }
        else if (a >= 0xd8) letter = DLG_PY_LEVEL2.charAt((a - 0xd8) * 94 + (b - 0xa1));
        var ch = dec.decode(new Uint8Array([a, b]));
        if (letter && letter != "[" && ch.length == 1 && ch != "\ufffd") dlg_py_letters[ch] = letter;
      }
    } catch (e) {}
  }
  var s = String(text == null ? "" : text), out = "";
  for (var i = 0; i < s.length; i++) out += dlg_py_letters[s.charAt(i)] || s.charAt(i).toUpperCase();
  return out;
}
// 选明细科目：done(编号, 全名, 借贷方向)。
function dlg_subject(done) {
  function show() {
    var rows = [], items = [], all = wx_by_code(dlg_subject_rows);
    for (var i = 0; i < all.length; i++) {
      var r = all[i];
      if (r.i_mx == "1") { rows.push(r); items.push([r.i_kmno, r.i_km || r.i_kmname]); }
    }
    dlg_pick("选择科目", items, "km_item", "dlg_km_find", "没有这样的明细科目", function (i) { done(rows[i].i_kmno, items[i][1], rows[i].i_jd); });
  }
  if (dlg_subject_rows) show();
  else wx_proc("GetSubject", [], function (t) { dlg_subject_rows = wx_grid(t).rows; show(); });
}
// 科目编号的全名（已载入时），否则空文本。
function dlg_subject_name(kmno) {
  var r = dlg_subject_row(kmno);
  return r ? r.i_km || r.i_kmname : "";
}
// 科目编号的那一行（已载入时），否则 null。
function dlg_subject_row(kmno) {
  if (dlg_subject_rows) for (var i = 0; i < dlg_subject_rows.length; i++) if (dlg_subject_rows[i].i_kmno == kmno) return dlg_subject_rows[i];
  return null;
}
// 辅助核算项目：proc 是取列表的命令（DF=/DV= 表格，或一行一项的文字）；kmno 不空时，
// 有对应科目的项目只列对应这个科目的。选中后 done(编号, 名称, 整行)。
// stem 不空时（Client、Dept、Proj、Emp、Ware、WB）项目可以新增和修改：新增的往来单位和商品对应 kmno 这个科目，
// 新增或修改后直接选中它；外币另有汇率。code 是新增时建议的编号（不给时按已有编号往下编）。
function dlg_item(title, proc, kmno, cls, done, stem, code) {
  wx_proc(proc, [], function (t) {
    if (!t && wx_failure) { dlg_info("没有读到" + title + "：" + wx_no_answer() + "。"); return; }
    var g = wx_grid(t), items = [], rows = [], lines = t.split(/\r?\n/);
    if (g.f.length) {
      for (var i = 0; i < g.rows.length; i++) {
        var r = g.rows[i];
        if (!kmno || !r.i_kmno || r.i_kmno == kmno) { items.push([r.i_no, r.i_name]); rows.push(r); }
      }
    } else for (var k = 0; k < lines.length; k++) if (lines[k].trim()) { items.push([lines[k].trim(), ""]); rows.push({}); }
    // 新增时筛选框里打的字带过去：像编号的作编号，否则作名称（编号按已有的往下编）。
    var edit = stem ? function (i, key) {
      var named = i < 0 && key && dlg_next_code(items, key) != key ? key : "";
      dlg_item_edit(title, stem, proc, i < 0 ? null : rows[i], i < 0 ? (key ? dlg_next_code(items, key) : code || dlg_next_code(items, "")) : "", kmno,
        function (no, name, row) { done(no, name, row); }, function () { dlg_item(title, proc, kmno, cls, done, stem, code); }, named);
    } : null;
    dlg_pick(title, items, cls, "dlg_item_find", "没有可选的" + title, function (i) { done(items[i][0], items[i][1], rows[i]); }, edit);
  });
}
// 新项目的编号：筛选文字像编号时用它，否则最后一个编号末尾的数字加一（位数不变）。
function dlg_next_code(items, key) {
  if (key && /^[A-Za-z0-9_.-]+$/.test(key)) return key;
  var last = items.length ? items[items.length - 1][0] : "", m = /^(.*?)(\d+)$/.exec(last);
  if (!m) return last ? last + "1" : "01";
  var n = String(parseInt(m[2], 10) + 1);
  while (n.length < m[2].length) n = "0" + n;
  return m[1] + n;
}
// 各项目的编号、名称宽度（字节）。编号的宽度是凭证分录里记它的栏的（往来单位、项目、商品 15，部门、员工 10），
// 比项目表自己的窄：长了分录里就记不全。
var DLG_ITEM_WIDTHS = { Client: [15, 40], Dept: [10, 20], Proj: [15, 40], Emp: [10, 16], Ware: [15, 40], WB: [6, 10] };
// 新增（row 为空）或修改一个项目：编号、名称（新增时先填 name），外币还有汇率。修改先用 proc 再读一次
// 列表（dlg_item_checked）。成功后 chosen(编号, 名称, 行)；取消时 back()。
function dlg_item_edit(title, stem, proc, row, code, kmno, chosen, back, name) {
  var wb = stem == "WB", adding = !row, no = adding ? code : row.i_no, loaded = {};
  if (row) for (var key in row) loaded[key] = row[key];
  var box = dlg_open((adding ? "新增" : "修改") + title,
    '<div class="form"><div class="row">编号 <input type="text" id="dlg_edit_no" value="' + wx_html(no) + '"></div>' +
    '<div class="row">名称 <input type="text" id="dlg_edit_name" value="' + wx_html(adding ? name || "" : row.i_name) + '"></div>' +
    (wb ? '<div class="row">汇率 <input type="text" inputmode="decimal" id="dlg_edit_rate" value="' + wx_html(adding ? "" : row.i_x) + '"></div>' : '') +
    '<div class="msg" id="dlg_edit_msg"></div></div>',
    '<input type="button" id="dlg_edit_ok" value="确定"> <input type="button" class="gray" id="dlg_edit_cancel" value="取消">');
  box.querySelector("#dlg_edit_cancel").onclick = function () { dlg_close(); back(); };
  box.querySelector("#dlg_edit_ok").onclick = function () {
    var n = box.querySelector("#dlg_edit_no").value.trim(), name = box.querySelector("#dlg_edit_name").value.trim().replace(/[\t\r\n]/g, " ");
    var rate = wb ? box.querySelector("#dlg_edit_rate").value.trim() : "", msg = box.querySelector("#dlg_edit_msg");
    if (!n || /[\t\r\n=]/.test(n) || !name) { msg.innerHTML = "请输入编号和名称（编号里不能有 = 号）"; return; }
    if (wb && rate && !wx_is_num(rate)) { msg.innerHTML = wx_html("汇率不对：“" + rate + "”不是数字，没有保存。"); return; }
    if (wb && !(wx_num(rate) > 0)) { msg.innerHTML = "请输入汇率"; return; }
    // 改的时候编号没动就不量它：已经记在帐套里的编号不挡住改名称。
    var w = DLG_ITEM_WIDTHS[stem] || [0, 0];
    var bad = (adding || n != row.i_no ? wx_book_text("编号", n, w[0]) : "") || wx_book_text("名称", name, w[1]);
    if (bad) { msg.innerHTML = wx_html(bad); return; }
    var txt = ["i_no=" + n, "i_name=" + name];
    if (wb) txt.push("i_x=" + wx_num(rate));
    if (adding && (stem == "Client" || stem == "Ware") && kmno) txt.push("i_kmno=" + kmno);
    var pairs = adding ? [] : [["no", row.i_no]];
    for (var i = 0; i < txt.length; i++) pairs.push(["txt", txt[i]]);
    var save = function () {
      wx_proc((adding ? "Insert" : "Update") + stem, pairs, function (r) {
        if (r != "OK") { msg.innerHTML = wx_html(r ? wx_said(r) : wx_no_answer()); return; }
        dlg_close();
        chosen(n, name, { i_no: n, i_name: name, i_x: wb ? String(wx_num(rate)) : "", i_kmno: adding ? kmno : row.i_kmno });
      });
    };
    if (adding) save();
    else dlg_item_checked(title, proc, row.i_no, loaded, wb, box, msg, save);
  };
}
// 修改一个项目之前用 proc 再读一次列表：loaded 是对话框打开时的那一行。别人在这期间删了它，或改了
// 名称（外币还有汇率），就不保存，说出改了什么、现在是什么：用户没动过的框换成现在的，动过的留着
// 用户填的；这几栏记成现在的，再按“确定”就以对话框为准。都没变时 save()（对话框已关上时什么都不做）。
function dlg_item_checked(title, proc, no, loaded, wb, box, msg, save) {
  wx_proc(proc, [], function (t) {
    if (!document.body.contains(box)) return;
    if (!t) { msg.innerHTML = wx_html("没有保存：" + wx_no_answer() + (wx_gone() ? "。" : "，请再试一次")); return; }
    var rows = wx_grid(t).rows, now = null, key = String(no).trim().toLowerCase();
    for (var i = 0; i < rows.length; i++) if (String(rows[i].i_no).trim().toLowerCase() == key) now = rows[i];
    if (!now) { msg.innerHTML = wx_html(title + " " + no + " 已在别处删除，没有保存。"); return; }
    var fields = [["i_name", "名称", "#dlg_edit_name"]].concat(wb ? [["i_x", "汇率", "#dlg_edit_rate"]] : []), said = [];
    for (var f = 0; f < fields.length; f++) {
      var k = fields[f][0], was = String(loaded[k] == null ? "" : loaded[k]).trim(), is = String(now[k] == null ? "" : now[k]).trim();
      if (was == is) continue;
      var el = box.querySelector(fields[f][2]);
      if (el && el.value.trim() == was) el.value = is;
      said.push(fields[f][1] + "：" + (is || "（空）"));
      loaded[k] = now[k];
    }
    if (said.length) {
      msg.innerHTML = wx_html(title + " " + no + " 已在别处修改，没有保存。现在是 " + said.join("，") + "；你没动过的栏已换成现在的，你改的还在。看好后再按“确定”。");
      return;
    }
    save();
  });
}
