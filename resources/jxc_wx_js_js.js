// 微信进销存页面（/jxc/wx/ 下）的共用脚本：与帐务页面共用 /wx_js.js（书单、表单、往来）。
document.write('<script src="/wx_js.js?t=2"><\/script>');
