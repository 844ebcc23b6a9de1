// 微信进销存页面（/jxc/wx/ 下）的共用脚本：与帐务页面共用 /wx_js.js（书单、表单、往来），
// 另有进销存自己的几处：帐套列表的标题，操作员页记住所选的操作员，密码不对时可以重新输入；
// 登录结束的页面说出是不是自己退出的登录，重新登录后回到原来打开着的那一页（地址里的 view）。
document.write('<script src="/wx_js.js?t=9"><\/script>');
document.addEventListener("DOMContentLoaded", function () {
  var path = location.pathname, q = new URLSearchParams(location.search);
  if (/\/WX_Ledger_jxc$/i.test(path)) document.title = "云进销存 · 选择帐套";
  var op = document.getElementById("op");
  if (op && q.get("op")) { op.value = q.get("op"); if (document.getElementById("pass")) document.getElementById("pass").focus(); }
  // 退出登录之后再来：说一声，不说登录已经结束。
  var dlg = document.getElementById("main_pass_dlg");
  if (dlg && wx_query().out == "1" && !document.getElementById("op_out")) {
    var said = document.createElement("p");
    said.className = "msg"; said.id = "op_out"; said.align = "center";
    said.textContent = "你已退出登录。请输入密码重新登录。";
    dlg.insertBefore(said, dlg.firstChild);
  }
  if (/\/WX_main$/i.test(path) && document.getElementById("signin_ended")) jxc_signin_ended();
  // 主页面的请求遇到不对的操作员或密码：服务器只回一句话，这里给出回到操作员页的路。帐套已不在
  // （改了名或删除了）的页面和登录已结束的页面有它们自己的说明，不加这一张。
  if (/\/WX_main$/i.test(path) && !document.getElementById("jxc_view") && !document.getElementById("signin_ended") &&
      !document.getElementById("book_gone")) {
    var again = "WX_Opendata_jxc?" + wx_form([["GPName", q.get("gpname") || ""], ["DBName", q.get("dbname") || ""], ["id", q.get("id") || ""],
      ["mm", q.get("mm") || ""], ["openid", q.get("openid") || ""], ["fixed", q.get("fixed") || ""], ["office", "1"], ["op", q.get("op") || ""]]);
    var box = document.createElement("div");
    box.className = "card"; box.id = "login_wrong";
    box.innerHTML = '<p>帐套“' + wx_html(q.get("dbname") || "") + '”的操作员“' + wx_html(q.get("op") || "") + '”和输入的密码对不上，没有进入帐套。请重新输入密码。</p>' +
      '<p align="center"><input type="button" id="login_again" value="重新输入"></p>';
    var said = document.querySelector("body > p");
    if (said) { said.className = "msg"; box.insertBefore(said, box.firstChild); }
    document.body.appendChild(box);
    document.getElementById("login_again").onclick = function () { location.replace(again); };
  }
});
// 主页面的地址（带着凭据）打不开了：这个浏览器自己退出了这张凭据的登录时说“你已退出登录”；
// 两种情况下“重新输入密码”都带上原来打开着的页（view），登录后回到那里。
function jxc_signin_ended() {
  var q = wx_query(), box = document.getElementById("signin_ended"), bn = document.getElementById("bn_signin_again"), out = false;
  try { out = JSON.parse(localStorage.getItem("jxc_signed_out") || "[]").indexOf(q.pass || "") >= 0; } catch (e) {}
  out = out || wx_ticket_ended(q.pass);
  var again = "/jxc/wx/WX_Opendata_jxc?" + wx_form([["GPName", q.gpname || ""], ["DBName", q.dbname || ""], ["op", q.op || ""], ["id", q.id || ""],
    ["office", q.office || ""], ["mm", q.mm || ""], ["openid", q.openid || ""], ["fixed", q.fixed || ""], ["view", q.view || ""], [out ? "out" : "ended", "1"]]);
  if (out) {
    document.title = "你已退出登录";
    box.querySelector("p").textContent = "你已退出登录，这一页没有打开。要接着用，请重新登录。";
    if (bn) bn.value = "重新登录";
  }
  if (bn) bn.onclick = function () { location.replace(again); };
}
