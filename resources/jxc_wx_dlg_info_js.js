// 微信进销存页面的对话框：与帐务页面共用 /wx_dlg_info.js。
document.write('<script src="/wx_dlg_info.js?t=2"><\/script>');
