<html><head>
<meta http-equiv="Content-Type" content="text/html; charset=gb2312"/>
<meta name="viewport" content="width=device-width, initial-scale=1.0, maximum-scale=4.0, minimum-scale=1.0, user-scalable=1"/>
<title>帐套列表</title>
<style type="text/css">
body { margin: 0; padding: 0 10px; font-family: "Microsoft YaHei", "WenQuanYi Micro Hei", sans-serif; font-size: 15px; background: #f4f5f7; color: #222; }
.head { background: #1aad19; color: #fff; padding: 10px; margin: 0 -10px 10px; font-size: 18px; }
.item { background: #fff; margin: 8px 0; padding: 12px; border-radius: 6px; box-shadow: 0 1px 2px #bbb; cursor: pointer; font-size: 16px; }
.item:active { background: #e8f0ff; }
.note { color: #666; font-size: 13px; text-align: center; margin: 10px 0; }
input[type=button] { background: #1aad19; color: #fff; border: 0; border-radius: 5px; padding: 8px 16px; font-size: 16px; }
</style>
</head><body>
<div class="head">帐套列表 <span id="ledger_group" style="font-size:13px"></span></div>
<div id="ledger_list" class="note">读取中...</div>
<p align="center"><input type="button" id="ledger_new" value="新建帐套" onclick="ledger_new_book()"></p>
<div class="note">帐套在手机版页面里打开；网关端口 <span id="ledger_gw"></span></div>
<script type="text/javascript">
// 网页版帐套列表（ledger.php）：服务器在页面前面写入 id、gpname、server_ip、look、gateway_port。
// 帐套由网关（地址里 gw= 给的端口，没有时是服务器写入的 gateway_port，即它自己的网关端口）
// 的 /Web_Ledger 列出，点一项进入帐务页面。
function ledger_init() {
  document.getElementById("ledger_group").innerHTML = ledger_html(gpname);
  document.getElementById("ledger_gw").innerHTML = ledger_gw();
  var x = new XMLHttpRequest();
  x.open("POST", ledger_base() + "/Web_Ledger", true);
  x.setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
  x.onreadystatechange = function () {
    if (x.readyState != 4) return;
    if (x.status != 200) {  // 网关没有回答：不是没有帐套
      document.getElementById("ledger_list").className = "note";
      document.getElementById("ledger_list").innerHTML = '<div class="note" id="ledger_unreached">连不上服务器（网关端口 ' + ledger_html(ledger_gw()) + '），没有读到帐套列表。请检查网络，稍后刷新本页。</div>';
      return;
    }
    var t = "";
    try { t = decodeURIComponent(x.responseText); } catch (e) {}
    var lines = t.split(/\r?\n/), h = "";
    for (var i = 0; i < lines.length; i++) {
      if (lines[i].indexOf("v=") != 0) continue;
      var b = lines[i].substring(2);
      h += '<div class="item ledger_item" data-book="' + ledger_html(b) + '">' + ledger_html(b) + '</div>';
    }
    document.getElementById("ledger_list").className = "";
    document.getElementById("ledger_list").innerHTML = h || '<div class="note">还没有帐套</div>';
    var items = document.getElementsByClassName("ledger_item");
    for (var k = 0; k < items.length; k++) items[k].onclick = function () { ledger_open(this.getAttribute("data-book")); };
  };
  x.send("GPName=" + encodeURIComponent(gpname));
}
function ledger_html(t) { return String(t).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/"/g, "&quot;"); }
function ledger_gw() {
  var m = /[?&]gw=(\d+)/.exec(location.search);
  return m ? m[1] : typeof gateway_port != "undefined" && /^\d+$/.test(gateway_port) ? gateway_port : "8009";
}
function ledger_base() { return "http://" + (server_ip || location.hostname) + ":" + ledger_gw(); }
function ledger_open(book) {
  location.href = ledger_base() + "/WX_Opendata?GPName=" + encodeURIComponent(gpname) + "&DBName=" + encodeURIComponent(book) + "&id=" + encodeURIComponent(id) + "&office=1";
}
function ledger_new_book() {
  location.href = ledger_base() + "/WX_new_book?gpname=" + encodeURIComponent(gpname) + "&id=" + encodeURIComponent(id) + "&office=1";
}
// 服务器在正式运行时调用：页面不提供右键菜单。
function forbid_look_sourcecode() { document.oncontextmenu = function () { return false; }; }
ledger_init();
</script>
</body></html>
