// 科目对话框：列出明细科目，可按编号或名称筛选；选中后 done(编号, 全名, 借贷方向)。
var dlg_subject_rows = null;
function dlg_subject(done) {
  function show() {
    var box = dlg_open("选择科目", '<input type="text" id="dlg_km_find" placeholder="编号或名称" style="width:100%"><div id="dlg_km_list"></div>',
      '<input type="button" class="gray" value="取消" onclick="dlg_close()">');
    var find = box.querySelector("#dlg_km_find"), list = box.querySelector("#dlg_km_list");
    function fill() {
      var key = find.value.trim(), h = "";
      for (var i = 0; i < dlg_subject_rows.length; i++) {
        var r = dlg_subject_rows[i], full = r.i_km || r.i_kmname;
        if (r.i_mx != "1") continue;
        if (key && r.i_kmno.indexOf(key) != 0 && full.indexOf(key) < 0) continue;
        h += '<div class="item km_item" data-i="' + i + '">' + wx_html(r.i_kmno + " " + full) + '</div>';
      }
      list.innerHTML = h || '<div class="font10">没有这样的明细科目</div>';
      var items = list.getElementsByClassName("km_item");
      for (var k = 0; k < items.length; k++) items[k].onclick = function () {
        var r = dlg_subject_rows[this.getAttribute("data-i")];
        dlg_close(); done(r.i_kmno, r.i_km || r.i_kmname, r.i_jd);
      };
    }
    find.oninput = fill; fill();
  }
  if (dlg_subject_rows) show();
  else wx_proc("GetSubject", [], function (t) { dlg_subject_rows = wx_grid(t).rows; show(); });
}
// 科目编号的全名（已载入时），否则空文本。
function dlg_subject_name(kmno) {
  if (!dlg_subject_rows) return "";
  for (var i = 0; i < dlg_subject_rows.length; i++) if (dlg_subject_rows[i].i_kmno == kmno) return dlg_subject_rows[i].i_km || dlg_subject_rows[i].i_kmname;
  return "";
}
