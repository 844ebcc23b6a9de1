// 现金流量项目对话框：列出帐套的流量项目，done(编号, 名称)。
function dlg_flow(done) { dlg_item("现金流量项目", "GetFlow", "", "flow_item", done); }
