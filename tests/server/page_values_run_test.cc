// Texts written raw over port 8008 (a firm's name, an operator's name) reach the WeChat pages
// as the same text, whatever bytes they hold: each page is fetched over loopback and its script
// run by node, with the page decoded as a browser decodes code page 936.
#include <gtest/gtest.h>

#include <vector>

#include "common/cp936.h"
#include "common/disk.h"
#include "node_script.h"
#include "test_support.h"
#include "tests/server/loopback_server.h"

namespace qirn {
namespace {

// Runs every page's script blocks in a stub browser and compares the values named in
// cases.txt ("<page>\t<check>\t<hex of the raw text>") with the browser's reading of the text.
constexpr char kChecker[] = R"JS(
const fs = require('fs');
const dir = __dirname;
const gbk = new TextDecoder('gbk');
const entity = s => s.replace(/&(amp|lt|gt|quot|#39|#xfffd);/g, (m, e) =>
    ({amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'", '#xfffd': '\ufffd'})[e]);
// Whatever the page calls that a browser would give: a callable, settable nothing.
const any = new Proxy(function() {}, {
  get: (t, k) => k === Symbol.toPrimitive ? () => '' : any,
  apply: () => any, construct: () => any, set: () => true});
function run(page) {
  const els = {}, vars = {}, replaced = [];
  const element = id => els[id] || (els[id] = new Proxy({}, {
    get: (t, k) => k in t ? t[k] : any, set: (t, k, v) => { t[k] = v; return true; }}));
  const document = new Proxy({getElementById: element}, {get: (t, k) => k in t ? t[k] : any});
  const location =
      new Proxy({replace: u => replaced.push(u)}, {get: (t, k) => k in t ? t[k] : any});
  const own = {document, location, window: any, $: any, jQuery: any};
  const scope = new Proxy(vars, {
    has: (t, k) => typeof k === 'string' && !(k in globalThis) || k in own,
    get: (t, k) => k === Symbol.unscopables ? undefined : k in own ? own[k] : k in t ? t[k] : any,
    set: (t, k, v) => { t[k] = v; return true; }});
  const blocks = [...page.matchAll(/<script type="text\/javascript">([\s\S]*?)<\/script>/g)];
  const files = page.split('<script src=').length - 1;
  if (blocks.length + files !== page.split('<script').length - 1 ||
      blocks.length + files !== page.split('</script>').length - 1)
    throw new Error('a script block was cut short');
  for (const b of blocks) new Function('scope', 'with (scope) {' + b[1] + '\n}')(scope);
  return {els, vars, replaced};
}
const problems = [];
let n = 0;
for (const line of fs.readFileSync(dir + '/cases.txt', 'latin1').split('\n')) {
  if (!line) continue;
  const [file, check, hex] = line.split('\t');
  const want = gbk.decode(Buffer.from(hex.slice(1), 'hex'));
  const page = gbk.decode(fs.readFileSync(dir + '/' + file));
  let got;
  try {
    const r = run(page);
    if (check === 'org') got = [r.vars.org, entity(r.els.sys_org.innerHTML)];
    if (check === 'op') {
      const options = [...page.matchAll(/<option value ="([^"]*)">([^<]*)<\/option>/g)];
      const op = new URLSearchParams(decodeURI(r.replaced[0] || '').replace(/^.*WX_main\?/, ''));
      got = options.length === 1 ? [entity(options[0][1]), entity(options[0][2])] : ['options'];
      // The owner's page signs in at once with the administrator's name as it stands.
      if (file.includes('owner')) got = [r.replaced.length === 1 ? op.get('op') : 'no sign-in'];
    }
  } catch (e) {
    got = ['threw ' + e.message];
  }
  ++n;
  for (const g of got)
    if (g !== want) problems.push(file + ' ' + check + ' ' + hex + ': ' + JSON.stringify(g));
}
console.log(problems.length ? problems.slice(0, 20).join('\n') : 'same ' + n);
)JS";

std::string Fetch(LoopbackServer& s, const std::string& target) {
  httplib::Client c("127.0.0.1", s.BrowserPort());
  auto r = c.Get(target);
  return r ? r->body : "<no reply>";
}

TEST(PageValues, RawTextsFromThe8008PortRunAsTheSameTextInTheWeChatPages) {
  if (!HaveNode()) GTEST_SKIP() << kNoNode;
  LoopbackServer s;
  ASSERT_TRUE(s.started);
  TempDir pages;
  std::string cases;
  auto keep = [&](const std::string& file, const std::string& check, const std::string& raw,
                  const std::string& page) {
    ASSERT_TRUE(WriteWholeFile(JoinPath(pages.path(), file), page));
    cases += file + "\t" + check + "\tx" + Hex(raw) + "\n";
  };
  // The firm's name with every lead byte alone before each mark.
  ASSERT_EQ(s.Desktop("/Jxc_NewDATA",
                      {{"DBName", "shop"}, {"txt", "op_name=boss"}, {"txt", "op_pass=PW"}}),
            "R=OK");
  // The main page of a sign-in: the password leads to an address with a ticket.
  const std::string signed_in = Fetch(s, "/jxc/wx/WX_Main?DBName=shop&op=boss&pass=PW");
  const size_t at = signed_in.find("pass=t");
  ASSERT_NE(at, std::string::npos) << signed_in;
  const std::string ticket = signed_in.substr(at + 5, signed_in.find('"', at) - at - 5);
  int n = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (char after : {'"', '\'', '\\', '<', '\n'}) {
      const std::string org = std::string("X") + static_cast<char>(lead) + after + ");//Y";
      ASSERT_EQ(s.Desktop("/jxc_Proc", {{"DBName", "shop"}, {"Proc", "set_bill_src"},
                                        {"name", G("单位名称")}, {"txt", org}}),
                "OK");
      keep("org" + std::to_string(++n) + ".htm", "org", org,
           Fetch(s, "/jxc/wx/WX_Main?DBName=shop&op=boss&pass=" + ticket));
    }
  }
  // An operator's name: in the operator choice, and the owner's sign-in that names it.
  for (int lead : {0x81, 0xA1, 0xD5, 0xFE}) {
    for (char after : {'"', '\'', '\\', '<'}) {
      const std::string op = std::string("Op") + static_cast<char>(lead) + after + ")//";
      const std::string book = "b" + std::to_string(++n);
      ASSERT_EQ(s.Desktop("/Jxc_NewDATA", {{"DBName", book}, {"txt", "op_name=" + op}}), "R=OK");
      keep(book + "choice.htm", "op", op,
           Fetch(s, "/jxc/wx/WX_Opendata_jxc?DBName=" + book + "&id=u2"));
      keep(book + "owner.htm", "op", op,
           Fetch(s, "/jxc/wx/WX_Opendata_jxc?GPName=u1&DBName=" + book + "&id=u1"));
    }
  }
  ASSERT_TRUE(WriteWholeFile(JoinPath(pages.path(), "cases.txt"), cases));
  ASSERT_TRUE(WriteWholeFile(JoinPath(pages.path(), "check.js"), kChecker));
  EXPECT_EQ(RunNode(pages.path() + "/check.js"), "same " + std::to_string(n + 16) + "\n");
}

}  // namespace
}  // namespace qirn
