// 微信进销存页面（/jxc/wx/ 下）的共用脚本：与帐务页面共用 /wx_js.js（书单、表单、往来），
// 另有进销存自己的几处：帐套列表的标题，操作员页记住所选的操作员，密码不对时可以重新输入。
document.write('<script src="/wx_js.js?t=4"><\/script>');
document.addEventListener("DOMContentLoaded", function () {
  var path = location.pathname, q = new URLSearchParams(location.search);
  if (/\/WX_Ledger_jxc$/i.test(path)) document.title = "云进销存 · 选择帐套";
  var op = document.getElementById("op");
  if (op && q.get("op")) { op.value = q.get("op"); if (document.getElementById("pass")) document.getElementById("pass").focus(); }
  // 主页面的请求遇到不对的操作员或密码：服务器只回一句话，这里给出回到操作员页的路。
  if (/\/WX_main$/i.test(path) && !document.getElementById("jxc_view") && !document.getElementById("signin_ended")) {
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
