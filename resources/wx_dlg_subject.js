// 科目对话框和辅助核算项目（往来单位、部门、项目、员工、商品、结算方式）对话框，都可按编号或名称筛选。
var dlg_subject_rows = null;
// 可筛选的列表：items 为 [编号, 名称]，列出 "编号 名称"；编号开头或名称含有筛选文字的留下；选中后 done(下标)。
function dlg_pick(title, items, cls, find_id, empty, done) {
  var box = dlg_open(title, '<input type="text" id="' + find_id + '" placeholder="编号或名称" style="width:100%"><div class="dlg_pick_list"></div>',
    '<input type="button" class="gray" value="取消" onclick="dlg_close()">');
  var find = box.querySelector("#" + find_id), list = box.querySelector(".dlg_pick_list");
  function fill() {
    var key = find.value.trim(), h = "";
    for (var i = 0; i < items.length; i++) {
      var no = items[i][0], name = items[i][1] || "";
      if (key && no.indexOf(key) != 0 && name.indexOf(key) < 0) continue;
      h += '<div class="item ' + cls + '" data-i="' + i + '">' + wx_html(name ? no + " " + name : no) + '</div>';
    }
    list.innerHTML = h || '<div class="font10">' + empty + '</div>';
    var els = list.getElementsByClassName(cls);
    for (var k = 0; k < els.length; k++) els[k].onclick = function () { var i = +this.getAttribute("data-i"); dlg_close(); done(i); };
  }
  find.oninput = fill; fill();
}
// 选明细科目：done(编号, 全名, 借贷方向)。
function dlg_subject(done) {
  function show() {
    var rows = [], items = [];
    for (var i = 0; i < dlg_subject_rows.length; i++) {
      var r = dlg_subject_rows[i];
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
// 有对应科目的项目只列对应这个科目的。选中后 done(编号, 名称)。
function dlg_item(title, proc, kmno, cls, done) {
  wx_proc(proc, [], function (t) {
    var g = wx_grid(t), items = [], lines = t.split(/\r?\n/);
    if (g.f.length) {
      for (var i = 0; i < g.rows.length; i++) {
        var r = g.rows[i];
        if (!kmno || !r.i_kmno || r.i_kmno == kmno) items.push([r.i_no, r.i_name]);
      }
    } else for (var k = 0; k < lines.length; k++) if (lines[k].trim()) items.push([lines[k].trim(), ""]);
    dlg_pick(title, items, cls, "dlg_item_find", "没有可选的" + title, function (i) { done(items[i][0], items[i][1]); });
  });
}
