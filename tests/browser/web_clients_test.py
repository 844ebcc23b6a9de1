#!/usr/bin/env python3
# The web clients the program carries, driven in headless Chromium against the real program on
# free loopback ports in a temporary data folder: each client's main road, checked through what
# the page shows and through the server's own replies; a screenshot of each main page is saved.
# Run as: web_clients_test.py <qirnsrv> <screenshot folder>. Skips (exit 77) without Chromium.
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

SKIP = 77
EXE = None
SHOTS = None
# The longest a case waits for what a page is to show, or for a book another client holds: on a
# machine loaded by other builds and tests a page may take many seconds; what comes, comes well
# within it, and only a failing case waits it out.
WAIT = 60


def missing_browser():
    if not (shutil.which("chromium") or os.path.exists("/usr/bin/chromium")):
        return "chromium is not installed"
    if not (shutil.which("chromedriver") or os.path.exists("/usr/bin/chromedriver")):
        return "chromium-driver is not installed"
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "python3-selenium is not installed"
    return ""


def free_ports(n):
    socks, ports = [], []
    for _ in range(n):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        socks.append(s)
        ports.append(s.getsockname()[1])
    for s in socks:
        s.close()
    return ports


def reply_text(body):
    """A browser reply as the server encodes it: "+" and the other delimiters stand as they are."""
    return urllib.parse.unquote(body.decode("ascii"))


class Server:
    """The real program in a data folder of its own."""

    def __init__(self, ini=""):
        self.root = tempfile.mkdtemp(prefix="qirn_browser_")
        self.p80, self.p8008, self.p8009, self.p8010 = free_ports(4)
        if ini:
            with open(os.path.join(self.root, "qirnsrv.ini"), "wb") as f:
                f.write(ini.encode("gbk"))
        why = self.start()
        if why:
            self.stop()  # neither the program nor its data folder outlives a failed start
            raise RuntimeError("the server did not start (%s)" % why)

    def start(self):
        """Starts the program on the server's ports and data folder and waits until it answers,
        as long as a loaded machine takes; "" then, else why it does not serve."""
        self.proc = subprocess.Popen(
            [EXE, "--data", self.root, "--bind", "127.0.0.1", "--quiet",
             "--ports", "%d,%d,%d,%d" % (self.p80, self.p8008, self.p8009, self.p8010)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 180
        while time.time() < deadline and self.proc.poll() is None:
            try:
                for port in (self.p8009, self.p80):
                    socket.create_connection(("127.0.0.1", port), 0.2).close()
                return ""
            except OSError:
                time.sleep(0.1)
        code = self.proc.poll()
        return "no answer" if code is None else "ended with %d" % code

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        shutil.rmtree(self.root, ignore_errors=True)

    def url(self, port, path):
        return "http://127.0.0.1:%d%s" % (port, path)

    def post(self, port, path, pairs, headers=None):
        data = urllib.parse.urlencode(pairs).encode()
        req = urllib.request.Request(self.url(port, path), data=data, headers=headers or {})
        with urllib.request.urlopen(req, timeout=20) as r:
            return r.read()

    def proc_reply(self, group, book, proc, pairs=()):
        """An accounting command through /web_proc, its reply decoded."""
        return self.book_reply("/web_proc", [("GPName", group), ("DBName", book), ("proc", proc)] + list(pairs))

    def jxc_reply(self, pairs):
        return self.book_reply("/wxjxc_proc", list(pairs))

    def book_reply(self, path, pairs):
        """A command's reply. A page in the browser may be running a command on the same book:
        the server then answers empty at once without running this one, marked busy, and it is
        asked again until the book is free; an unmarked empty answer is asked again for a
        moment (a command whose answer is empty pays that wait)."""
        deadline, unmarked = time.time() + WAIT, 0
        while True:
            req = urllib.request.Request(self.url(self.p8009, path), data=urllib.parse.urlencode(pairs).encode())
            with urllib.request.urlopen(req, timeout=20) as r:
                text, busy = reply_text(r.read()), r.headers.get("X-Book-Busy")
            unmarked += not busy
            if text or unmarked >= 30 or time.time() > deadline:
                return text
            time.sleep(0.05)


class Browser:
    def __init__(self, width, height, mobile=False):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        if mobile:  # a phone's screen: the window of headless Chromium is never below 500 pixels
            options.add_experimental_option("mobileEmulation", {
                "deviceMetrics": {"width": width, "height": height, "pixelRatio": 1.0}})
        for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                  "--window-size=%d,%d" % (width, height), "--lang=zh-CN"):
            options.add_argument(a)
        # Chromium's own scratch files (its singleton lock and socket) go to a folder of this
        # browser's, removed when it quits.
        self.tmp = tempfile.mkdtemp(prefix="qirn_chromium_")
        try:
            self.d = webdriver.Chrome(
                service=Service("/usr/bin/chromedriver", env=dict(os.environ, TMPDIR=self.tmp)),
                options=options)
        except BaseException:
            shutil.rmtree(self.tmp, ignore_errors=True)
            raise
        self.d.set_page_load_timeout(30)

    def quit(self):
        try:
            self.d.quit()
        finally:
            shutil.rmtree(self.tmp, ignore_errors=True)

    def el(self, css, timeout=WAIT):
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support import expected_conditions as ec
        from selenium.webdriver.support.ui import WebDriverWait
        return WebDriverWait(self.d, timeout).until(ec.visibility_of_element_located((By.CSS_SELECTOR, css)))

    def els(self, css):
        from selenium.webdriver.common.by import By
        return self.d.find_elements(By.CSS_SELECTOR, css)

    def click(self, css):
        from selenium.common.exceptions import StaleElementReferenceException
        for attempt in range(3):
            try:  # a part of the page redrawn (the office hall every 20 seconds) between find and click
                self.el(css).click()
                return
            except StaleElementReferenceException:
                if attempt == 2:
                    raise

    def type(self, css, text):
        e = self.el(css)
        e.clear()
        e.send_keys(text)

    def wait_text(self, css, text, timeout=WAIT):
        from selenium.common.exceptions import StaleElementReferenceException
        deadline = time.time() + timeout
        blank_since = None
        while time.time() < deadline:
            try:  # a page that is being replaced leaves stale elements behind
                found = self.els(css)
                if found and any(text in e.text for e in found):
                    return found
            except StaleElementReferenceException:
                pass
            # A page drawn from a book that another client held came back empty (a busy book
            # answers at once): loaded again, as its user would, when its address holds it.
            if self.d.page_source == "<html><head></head><body></body></html>" and "?" in self.d.current_url:
                blank_since = blank_since or time.time()
                if time.time() - blank_since > 0.5:
                    self.d.refresh()
                    blank_since = None
            else:
                blank_since = None
            time.sleep(0.1)
        raise AssertionError("no %r in %s: %r" % (text, css, self.d.page_source[-2000:]))

    def wait_value(self, css, text, timeout=WAIT):
        """The value of a field or button once it holds the text, read again if the page draws the
        field anew meanwhile (a voucher line's item buttons once an item is picked or added)."""
        from selenium.common.exceptions import StaleElementReferenceException
        deadline, value = time.time() + timeout, None
        while True:
            try:
                value = self.el(css).get_attribute("value") or ""
                if text in value:
                    return value
            except StaleElementReferenceException:
                pass
            if time.time() > deadline:
                raise AssertionError("no %r in %s: %r" % (text, css, value))
            time.sleep(0.1)

    def with_text(self, css, text, act):
        """act(element) on the first element of css that shows the text, found again if the page
        draws that part anew meanwhile (the office hall is read again every 20 seconds)."""
        from selenium.common.exceptions import StaleElementReferenceException
        for attempt in range(3):
            try:
                return act([e for e in self.wait_text(css, text) if text in e.text][0])
            except StaleElementReferenceException:
                if attempt == 2:
                    raise

    def body_text(self):
        return self.d.find_element("tag name", "body").text

    def shot(self, name):
        self.d.save_screenshot(os.path.join(SHOTS, name))

    def errors(self):
        """The page's script errors so far (the browser's console log)."""
        try:
            return [e["message"] for e in self.d.get_log("browser") if e["level"] == "SEVERE"
                    and "favicon" not in e["message"]]
        except Exception:
            return []


class WebClients(unittest.TestCase):
    """One server for the cases of a client; each case a browser of its own."""
    __test__ = False
    @classmethod
    def setUpClass(cls):
        cls.s = Server()

    @classmethod
    def tearDownClass(cls):
        cls.s.stop()

    def phone(self):
        b = Browser(412, 860)
        self.addCleanup(b.quit)
        return b

    def desktop(self):
        b = Browser(1280, 900)
        self.addCleanup(b.quit)
        return b

    def create_book(self, group, book, op="管理员", password="mima1", onepz="1"):
        txt = ["ver=1", "verb=2", "Op_Name=" + op, "Op_Pass=" + password, "bg_year=2024",
               "bg_mon=1", "User=乙公司", "OnePz=" + onepz]
        reply = self.s.post(self.s.p8009, "/Web_CreateDATA",
                            [("GPName", group), ("DBName", book)] + [("txt", t) for t in txt])
        self.assertEqual(reply_text(reply), "R=OK")

    def office_lines(self, kind):
        """The lines of the office's day files of a kind ("business", "card"), every day's, oldest
        first: a case that runs past midnight writes into the next day's file."""
        folder = os.path.join(self.s.root, "办公", "大厅", kind)
        lines = []
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            with open(os.path.join(folder, name), "rb") as f:
                lines += [l for l in f.read().decode("gbk").split("\r\n") if l]
        return lines

    def assertNoScriptErrors(self, b):
        self.assertEqual(b.errors(), [])


class AccountingPages(WebClients):
    """What the cases of the WeChat accounting client share."""

    def login(self, b, group, book):
        b.d.get(self.s.url(self.s.p8009, "/WX_Opendata?" + urllib.parse.urlencode(
            {"GPName": group, "DBName": book, "id": "visitor", "office": "1"})))
        b.el("#op")
        b.type("#pass", "mima1")
        b.click("#bn_login")
        b.wait_text("#main_power", "管理员")
        return b.d.current_url

    @staticmethod
    def voucher_lines(text):
        names, lines = [], []
        for line in text.split("\r\n"):
            if line.startswith("DF="):
                names = line[3:].split("\t")
            elif line.startswith("DV="):
                lines.append(dict(zip(names, line[3:].split("\t"))))
        return lines

    def pick_subject(self, b, line, code):
        b.click("#pz_km_%d" % line)
        b.type("#dlg_km_find", code)
        b.wait_text(".km_item", code)[0].click()
        b.wait_text("#pz_km_%d" % line, code)


class Accounting(AccountingPages):
    """The WeChat accounting client on port 8009."""

    def test_main_road(self):
        b, s = self.phone(), self.s
        # The group's book list, a new book from it, the operator, the main page.
        b.d.get(s.url(s.p8009, "/WX_Ledger?GPName=u1&id=u1&office=1"))
        b.el("#bn").click()
        b.type("#nb_name", "演示帐")
        b.type("#nb_org", "甲公司")
        b.type("#nb_year", "2024")
        b.type("#nb_mon", "3")
        b.type("#nb_pass", "mima1")
        b.shot("wx_new_book.png")
        b.click("#nb_ok")
        b.wait_text("#dlg_info_msg", "已建立")
        b.click("#dlg_info_ok")
        b.wait_text(".book_item", "演示帐")
        b.shot("wx_book_list.png")
        self.assertNoScriptErrors(b)
        b.wait_text(".book_item", "演示帐")[0].click()
        b.el("#pass")
        b.shot("wx_operator.png")
        b.type("#pass", "mima1")
        b.click("#bn_login")
        b.wait_text("#main_power", "管理员")  # Op_Super took the page's ticket
        self.assertEqual(b.el("#sys_org").text, "甲公司")
        self.assertIn("2024年3月", b.el("#main_period").text)
        main = b.d.current_url
        self.assertNotEqual(b.d.execute_script("return sys_op_pass"), "mima1")
        b.shot("wx_main.png")
        self.assertNoScriptErrors(b)

        # A two-line voucher, its subjects from the subject dialog.
        b.click("#t_pz")
        self.assertNotIn("mima1", b.d.current_url)  # the work pages carry the ticket
        b.type("#pz_mem_0", "收到货款")
        self.pick_subject(b, 0, "1001")
        b.click("#pz_flow_0")  # a cash line takes its cash-flow item
        b.wait_text(".flow_item", "销售商品")[0].click()
        deadline = time.time() + WAIT
        while b.el("#pz_flow_0").get_attribute("value") == "现金流量" and time.time() < deadline:
            time.sleep(0.1)
        self.assertTrue(b.el("#pz_flow_0").get_attribute("value").startswith("流量：1 "))
        b.type("#pz_j_0", "1000")
        self.pick_subject(b, 1, "6001")
        self.assertFalse(b.d.find_element("css selector", "#pz_flow_1").is_displayed())
        b.type("#pz_d_1", "1000")
        b.wait_text("#pz_sum_d", "1,000.00")
        b.shot("wx_pz.png")
        b.click("#pz_save")
        b.wait_text("#dlg_info_msg", "第1号")
        b.click("#dlg_info_ok")
        self.assertEqual(s.proc_reply("u1", "演示帐", "MaxPZH", [("pztype", "0"), ("period", "1")]), "1")
        voucher = s.proc_reply("u1", "演示帐", "GetPZ", [("pzh", "1"), ("pztype", "0"), ("period", "1")])
        self.assertIn("DV=\t1001\t收到货款\t1000", voucher)
        self.assertIn("DV=\t6001\t收到货款\t\t1000", voucher)
        self.assertIn("MV=i_make=管理员", voucher)
        self.assertEqual(self.voucher_lines(voucher)[0]["I_ASSETNO"], "1")
        self.assertEqual(self.voucher_lines(voucher)[1]["I_ASSETNO"], "")
        self.assertNoScriptErrors(b)

        # It shows in the voucher list, the account's ledger and the balance sheet.
        b.d.get(main)
        b.click("#t_pz_list")
        b.wait_text("#pl_table", "收到货款")
        self.assertEqual(len(b.els("tr.pl_row")), 1)
        # The review mark, then the voucher changed from the list.
        b.click("tr.pl_row input[type=button]")
        b.wait_text("tr.pl_row .chk", "管理员")
        b.shot("wx_pz_list.png")
        b.click("tr.pl_row a")
        b.wait_text("#pz_km_1", "6001")
        self.assertEqual(b.el("#pz_j_0").get_attribute("value"), "1000.00")
        b.type("#pz_j_0", "1200")
        b.type("#pz_d_1", "1200")
        b.click("#pz_save")
        b.wait_text("#dlg_info_msg", "第1号")
        b.click("#dlg_info_ok")
        b.wait_text("#pl_table", "收到货款")
        voucher = s.proc_reply("u1", "演示帐", "GetPZ", [("pzh", "1"), ("pztype", "0"), ("period", "1")])
        self.assertIn("DV=\t1001\t收到货款\t1200\t", voucher)
        self.assertIn("MV=i_chk=管理员", voucher)
        self.assertEqual(voucher.count("DV="), 2)
        b.d.get(main)
        b.click("#t_account")
        from selenium.webdriver.support.ui import Select
        b.el("#acc_km")
        deadline = time.time() + WAIT
        while not b.els("#acc_km option[value='1001']") and time.time() < deadline:
            time.sleep(0.1)
        Select(b.el("#acc_km")).select_by_value("1001")
        b.click("#acc_go")
        b.wait_text("#acc_table", "收到货款")
        b.wait_text("#acc_balance", "1,200.00")
        b.shot("wx_account.png")
        b.d.get(main)
        b.click("#t_zcfz")
        b.wait_text("body", "货币资金")
        self.assertIn("1,200.00", b.body_text())
        b.shot("wx_report_zcfz.png")

        # A cashier-journal line.
        b.d.get(main)
        b.click("#t_cn")
        b.el("#cn_table")
        b.type("#cn_mem", "卖废品")
        b.type("#cn_j", "100")
        b.click("#cn_save")
        b.wait_text("#cn_table", "卖废品")
        b.shot("wx_cn.png")
        cn = s.proc_reply("u1", "演示帐", "Rep_CN", [("period", "1"), ("type", "库存现金"), ("org", ""), ("range", "")])
        self.assertIn("卖废品\t\t100", cn)

        # An opening balance.
        b.d.get(main)
        b.click("#t_bgnum")
        b.type("#bg_v_1001", "5000")
        b.shot("wx_bgnum.png")
        b.click("#bg_save")
        b.wait_text("#dlg_confirm_msg", "借贷不平衡")  # a debit opening alone: the page asks first
        b.click("#dlg_confirm_yes")
        b.wait_text("#dlg_info_msg", "已保存")
        self.assertIn("1001\t", s.proc_reply("u1", "演示帐", "Rep_Bg", [("period", "1")]))
        self.assertEqual(s.proc_reply("u1", "演示帐", "Get_Km_Bg", [("kmno", "1001"), ("period", "1")]), "5000")
        self.assertNoScriptErrors(b)

    def test_unbalanced_voucher_is_held_back(self):
        b, s = self.phone(), self.s
        self.create_book("u3", "平衡")
        self.login(b, "u3", "平衡")
        b.click("#t_pz")
        b.click("#pz_line_0 input[value='…']")  # the memo from the book's common memos
        b.wait_text(".memo_item", "收款")[0].click()
        self.assertEqual(b.el("#pz_mem_0").get_attribute("value"), "收款")
        self.pick_subject(b, 0, "1001")
        b.type("#pz_j_0", "500")
        self.pick_subject(b, 1, "6001")
        b.type("#pz_d_1", "400")
        b.click("#pz_save")
        b.wait_text("#dlg_info_msg", "借贷不平衡")
        self.assertIn("借贷不平衡", b.el("#pz_msg").text)
        self.assertEqual(s.proc_reply("u3", "平衡", "MaxPZH", [("pztype", "0"), ("period", "1")]), "0")
        # Put right, it is saved; then deleted again from the voucher list.
        b.click("#dlg_info_ok")
        b.type("#pz_d_1", "500")
        b.click("#pz_save")
        b.wait_text("#dlg_confirm_msg", "没有现金流量项目")  # the cash line has no item: saved all the same
        b.click("#dlg_confirm_yes")
        b.wait_text("#dlg_info_msg", "第1号")
        b.click("#dlg_info_ok")
        self.assertEqual(s.proc_reply("u3", "平衡", "MaxPZH", [("pztype", "0"), ("period", "1")]), "1")
        voucher = s.proc_reply("u3", "平衡", "GetPZ", [("pzh", "1"), ("pztype", "0"), ("period", "1")])
        self.assertEqual([l["I_MEM"] for l in self.voucher_lines(voucher)], ["收款", "收款"])
        b.d.back()
        b.click("#t_pz_list")
        b.click("tr.pl_row a")
        b.click("#pz_del")
        b.click("#dlg_confirm_yes")
        b.wait_text("#dlg_info_msg", "凭证已删除")
        self.assertEqual(s.proc_reply("u3", "平衡", "MaxPZH", [("pztype", "0"), ("period", "1")]), "0")

    def test_wrong_operator_password(self):
        b = self.phone()
        self.create_book("u2", "乙帐")
        b.d.get(self.s.url(self.s.p8009, "/WX_Opendata?" + urllib.parse.urlencode(
            {"GPName": "u2", "DBName": "乙帐", "id": "visitor"})))
        b.type("#pass", "wrong")
        b.click("#bn_login")
        b.wait_text("body", "操作员或密码不正确！")

    def test_tagline_page_runs_no_book_text(self):
        # A tag-line page led to in a browser carries the book's text as it stands and runs
        # none of it.
        b, s = self.desktop(), self.s
        self.create_book("u6", "丙帐")
        memo = "<script>document.title='ran'</script>"
        self.assertEqual(s.proc_reply("u6", "丙帐", "InsertMemo", [("txt", "I_MEM=" + memo)]), "OK")
        url = s.url(s.p8009, "/Memo_List?" + urllib.parse.urlencode({"GPName": "u6", "DBName": "丙帐"}))
        with urllib.request.urlopen(url, timeout=20) as r:
            self.assertIn(memo.encode() + b"\r\n", r.read())
        b.d.get(url)
        self.assertIn("document.title", b.body_text() + b.d.page_source)
        self.assertNotEqual(b.d.title, "ran")

    def test_ticket_is_the_operators_alone(self):
        # The ticket of the main page passes Op_Super for its book and operator only.
        b, s = self.phone(), self.s
        self.create_book("u4", "甲")
        self.create_book("u4", "乙")
        self.login(b, "u4", "甲")
        ticket = b.d.execute_script("return sys_op_pass")
        self.assertTrue(ticket.startswith("t"))
        op = [("op_name", "管理员"), ("op_pass", ticket)]
        self.assertEqual(s.proc_reply("u4", "甲", "Op_Super", op), "R=1")
        self.assertEqual(s.proc_reply("u4", "乙", "Op_Super", op), "R=0")
        self.assertEqual(s.proc_reply("u4", "甲", "Op_Super", [("op_name", "管理员"), ("op_pass", "t0")]), "R=0")
        self.assertEqual(s.proc_reply("u4", "甲", "Op_Super", [("op_name", "管理员"), ("op_pass", "mima1")]), "R=1")


class Office(WebClients):
    """The cloud office on port 80."""

    def office_login(self, b, name="管理员", password=""):
        from selenium.webdriver.support.ui import Select
        b.d.get(self.s.url(self.s.p80, "/"))
        Select(b.el("#sel_name")).select_by_visible_text(name)
        b.d.execute_script("sel_click()")
        b.type("input[name=password]", password)
        b.click("input[type=submit]")
        b.wait_text("#me", name)

    def session_get(self, b, href):
        """The bytes of a page link, fetched with the browser's session cookie."""
        cookie = "; ".join("%s=%s" % (c["name"], c["value"]) for c in b.d.get_cookies())
        req = urllib.request.Request(href, headers={"Cookie": cookie})
        with urllib.request.urlopen(req, timeout=20) as r:
            return r.read()

    def test_main_road(self):
        b, s = self.desktop(), self.s
        self.office_login(b)
        b.wait_text("#users", "员工一")
        self.assertTrue(b.els("#users img"))
        b.wait_text("#chat", "")
        b.shot("office_main.png")
        self.assertNoScriptErrors(b)

        # A line in the hall chat.
        b.type("#chat_text", "大家好，今天开会")
        b.click("#chat_send")
        b.wait_text("#chat .dlgr", "大家好，今天开会")

        # A file into my folder, shared to the hall, downloaded again byte for byte.
        payload = bytes(range(256)) * 40 + "报表内容".encode("gbk")
        path = os.path.join(s.root, "..", "qirn_upload_%d.xls" % os.getpid())
        with open(path, "wb") as f:
            f.write(payload)
        self.addCleanup(os.remove, path)
        b.click("#tab_mine")
        b.el("#bn_upload")
        b.d.find_element("css selector", "#up_file").send_keys(os.path.abspath(path))
        name = os.path.basename(path)
        b.wait_text("#files", name)
        b.shot("office_folder.png")
        mine = [e for e in b.els("#files .file") if name in e.text][0]
        mine.click()
        b.click("#bn_share")
        b.wait_text("#msg_text", "已共享到大厅")
        b.click("#msg_ok")
        title = b.with_text("#chat .file", name, lambda e: e.find_element("css selector", ".file_del").get_attribute("title"))
        self.assertEqual(title, "直接删除(不提示)")  # the sharer's own file
        href = b.d.execute_script("return location.origin + '/' + hall_file_url('down_file', 0)")
        self.assertEqual(self.session_get(b, href), payload)
        b.d.execute_script("openemp(sys_operator)")
        b.wait_text("#files", name)
        href = b.d.execute_script(
            "for (var i = 0; $('#file_' + i).length; i++) if ($('#file_' + i).text() == arguments[0])"
            " return location.origin + '/' + file_url('down_file', i);", name)
        self.assertEqual(self.session_get(b, href), payload)

        # Clock in, and an income line.
        b.click("#tab_hall")
        b.click("#bn_card")
        b.wait_text("#msg_text", "打卡成功")
        b.click("#msg_ok")
        b.wait_text("#chat", "考勤打卡")
        b.click("#bn_business")
        b.type("#in_in", "100")
        b.type("#in_memo", "收房租")
        b.click("#in_ok")
        b.wait_text("#msg_text", "已记上")
        b.click("#msg_ok")
        b.wait_text("#chat", "收入 100，收房租")  # the hall line (the tools' labels say "业务" too)
        b.shot("office_hall.png")
        # The manager's attendance workbook for the dates the page offers.
        today = time.strftime("%Y-%m-%d")
        b.click("img[title='下载考勤表']")
        bg, ed = b.el("#in_bg").get_attribute("value"), b.el("#in_ed").get_attribute("value")
        self.assertIn(ed, (today, time.strftime("%Y-%m-%d")))  # today, at midnight either day
        b.click("#in_cancel")
        sheet = self.session_get(b, s.url(s.p80, "/down_card?" + urllib.parse.urlencode({"bgdate": bg, "eddate": ed})))
        self.assertEqual(sheet[:4], b"\xd0\xcf\x11\xe0")  # a workbook
        self.assertIn("管理员=100=收房租", "\r\n".join(self.office_lines("business")))
        self.assertTrue(self.office_lines("card")[0].startswith("管理员="))
        self.assertNoScriptErrors(b)

    def test_colleague_sees_a_folder_only_when_let_in(self):
        owner, guest, s = self.desktop(), self.desktop(), self.s
        self.office_login(owner, "员工二")
        owner.click("#tab_mine")
        owner.click("#bn_new_folder")
        owner.type("#in_name", "合同")
        owner.click("#in_ok")
        owner.wait_text("#files", "合同")
        self.office_login(guest, "员工三")
        card = [e for e in guest.wait_text("#users .big_ico", "员工二") if "员工二" in e.text][0]
        card.click()
        guest.wait_text("#msg_text", "没有允许您访问")
        guest.click("#msg_ok")
        owner.click("#bn_visitors")
        owner.el(".vis")
        box = [e for e in owner.els(".vis") if e.get_attribute("data-name") == "员工三"][0]
        box.click()
        owner.click("#vis_ok")
        deadline = time.time() + WAIT
        while not os.path.exists(os.path.join(s.root, "办公", "员工二", "__visitor__.txt")) and time.time() < deadline:
            time.sleep(0.1)
        guest.d.execute_script("openemp('员工二')")
        guest.wait_text("#files", "合同")
        self.assertEqual(guest.el("#folder_title").text, "员工二的文件夹")
        self.assertFalse(guest.d.find_element("css selector", "#folder_tools").is_displayed())
        self.assertNoScriptErrors(guest)

    def test_wrong_password(self):
        b = self.desktop()
        from selenium.webdriver.support.ui import Select
        b.d.get(self.s.url(self.s.p80, "/"))
        b.type("#username", "员工二")
        b.type("input[name=password]", "nope")
        b.click("input[type=submit]")
        b.wait_text("body", "名称或密码不对")


class Inventory(WebClients):
    """The WeChat inventory client under /jxc/wx/ on port 8009."""

    def bill(self, b, tab, qty, price):
        from selenium.webdriver.support.ui import Select
        b.click(tab)
        Select(b.el("#bl_no_0")).select_by_value("A001")
        b.type("#bl_num_0", qty)
        b.el("#bl_price_0").clear()
        b.type("#bl_price_0", price)
        b.click("#bill_save")
        b.wait_text("#dlg_info_msg", "单号 1。")
        b.click("#dlg_info_ok")

    def test_main_road(self):
        b, s = self.phone(), self.s
        b.d.get(s.url(s.p8009, "/jxc/wx/WX_Ledger_jxc?GPName=j1&id=j1&office=1"))
        b.click("input.bn")
        b.type("#nb_name", "小店")
        b.type("#nb_org", "丙商行")
        b.type("#nb_pass", "mima1")
        b.click("#nb_ok")
        b.wait_text("#dlg_info_msg", "已建立")
        b.click("#dlg_info_ok")
        b.wait_text(".book_item", "小店")[0].click()
        b.type("#pass", "mima1")
        b.click(".bn_login")
        b.wait_text("#jxc_power", "管理员")  # Op_Super took the page's ticket
        self.assertEqual(b.el("#sys_org").text, "丙商行")
        self.assertNoScriptErrors(b)

        b.click("#tab_ware")
        b.type("#lib_name", "总仓")
        b.click("#lib_add")
        b.wait_text("#jxc_view", "总仓")
        b.type("#ware_no", "A001")
        b.type("#ware_name", "苹果")
        b.type("#ware_unit", "个")
        b.type("#ware_in", "5")
        b.type("#ware_out", "8")
        b.click("#ware_add")
        b.wait_text("#ware_table", "苹果")

        self.bill(b, "#tab_in", "10", "5")
        b.shot("jxc_main.png")
        self.bill(b, "#tab_out", "4", "8")
        b.click("#tab_stock")
        row = b.wait_text("#stock_table .stock_row", "苹果")[0]
        self.assertEqual(row.find_elements("css selector", "td")[2].text, "6")
        b.shot("jxc_stock.png")
        stock = s.jxc_reply([("GPName", "j1"), ("DBName", "小店"), ("proc", "Rep_Lib_Quick"), ("key", "")])
        self.assertRegex(stock, "\nA001\t苹果\t[^\t]*\t6\t5\t30\t总仓\r\n")
        b.click("#tab_rep")
        b.wait_text("#rep_table", "A001")
        self.assertNoScriptErrors(b)
        # A sale beyond the stock is kept as a bill but not posted, and the page says why.
        from selenium.webdriver.support.ui import Select
        b.click("#tab_out")
        Select(b.el("#bl_no_0")).select_by_value("A001")
        b.type("#bl_num_0", "100")
        b.click("#bill_save")
        b.wait_text("#dlg_info_msg", "数量不够")
        b.click("#dlg_info_ok")
        b.click("#tab_stock")
        row = b.wait_text("#stock_table .stock_row", "苹果")[0]
        self.assertEqual(row.find_elements("css selector", "td")[2].text, "6")


class Directory:
    """A stand-in for the maker's user directory: two groups for the id u9."""

    ANSWERS = {"/qirn/id_look.php": "group=g7\r\ngroup=g8\r\n",
               "/users/qirn_get_name_ip.php?id=g7": "127.0.0.1=七号单位",
               "/users/qirn_get_name_ip.php?id=g8": "127.0.0.1=八号单位",
               "/users/qirn_get_name_ip.php?id=u9": "127.0.0.1=我"}

    def __init__(self):
        import http.server
        import threading
        answers = self.ANSWERS
        asked = self.asked = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                asked.append(self.path)
                body = b""
                for key, text in answers.items():
                    if self.path == key or (self.path.startswith(key + "?") and "id=u9" in self.path):
                        body = text.encode("gbk")
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()


class Choosers(WebClients):
    """The group chooser, the web book list and the voucher-picture upload (port 8010)."""

    @classmethod
    def setUpClass(cls):
        cls.directory = Directory()
        cls.s = Server("directory_url=http://127.0.0.1:%d\r\n" % cls.directory.port)

    @classmethod
    def tearDownClass(cls):
        cls.s.stop()
        cls.directory.stop()

    def test_chooser_to_book_list_to_book(self):
        b, s = self.phone(), self.s
        self.create_book("g7", "七号帐")
        b.d.get(s.url(s.p8010, "/look?" + urllib.parse.urlencode(
            {"id": "u9", "t": "3", "pass": "kqzwem3vt81oxplsbnca72dyr", "gw": s.p8009})))
        items = b.wait_text(".look_item", "七号单位")
        self.assertEqual([e.text for e in b.els(".look_item")], ["七号单位(g7)", "八号单位(g8)", "我的(u9)"])
        b.shot("look.png")
        self.assertNoScriptErrors(b)
        items[0].click()
        b.wait_text(".ledger_item", "七号帐")
        self.assertEqual(b.d.execute_script("return gpname"), "g7")
        b.shot("web_ledger.png")
        self.assertNoScriptErrors(b)
        b.wait_text(".ledger_item", "七号帐")[0].click()
        b.type("#pass", "mima1")
        b.click("#bn_login")
        b.wait_text("#main_power", "管理员")

    def test_wechat_choosers(self):
        # The server draws these choosers; the client's style and scripts make them usable.
        b, s = self.phone(), self.s
        q = urllib.parse.urlencode({"id": "u9", "t": "3", "pass": "kqzwem3vt81oxplsbnca72dyr"})
        b.d.get(s.url(s.p8009, "/WX_Look?" + q))
        self.assertEqual([e.text for e in b.wait_text(".book_item", "七号单位")],
                         ["七号单位(g7)", "八号单位(g8)", "我的(u9)"])
        b.shot("wx_look.png")
        self.assertNoScriptErrors(b)
        b.d.get(s.url(s.p8009, "/jxc/wx/WX_Look_Jxc?" + q))
        b.wait_text(".book_item", "我的(u9)")
        self.assertEqual(len(b.els(".book_del_bn")), 2)
        b.shot("jxc_look.png")
        b.els(".book_del_bn")[1].click()
        b.click("#dlg_confirm_yes")
        deadline = time.time() + WAIT
        while len(b.els(".book_item")) != 2 and time.time() < deadline:
            time.sleep(0.1)
        self.assertEqual([e.text for e in b.els(".book_item")], ["删除\n七号单位(g7)", "我的(u9)"])
        self.assertIn("/qirn/id_del.php?code=u9&group=g8&", "\n".join(self.directory.asked))
        self.assertNoScriptErrors(b)

    def test_voucher_picture_upload(self):
        b, s = self.phone(), self.s
        picture = os.path.join(s.root, "..", "qirn_pz_%d.jpg" % os.getpid())
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "img_bk_jpg.jpg"), "rb") as f:
            data = f.read()
        with open(picture, "wb") as f:
            f.write(data)
        self.addCleanup(os.remove, picture)
        b.d.get(s.url(s.p8010, "/sendjpg?" + urllib.parse.urlencode(
            {"gpname": "g7", "dbname": "七号帐", "filename": "p3"})))
        b.wait_text("#jpg_name", "p3.jpg")
        b.d.find_element("css selector", "#jpg_file").send_keys(os.path.abspath(picture))
        b.click("#jpg_send")
        b.wait_text("#jpg_msg", "已上传")
        img = b.el("#jpg_img")
        deadline = time.time() + WAIT
        while not b.d.execute_script("return arguments[0].complete && arguments[0].naturalWidth", img) and time.time() < deadline:
            time.sleep(0.1)
        self.assertEqual(b.d.execute_script("return arguments[0].naturalWidth", img), 640)
        self.assertTrue(os.path.exists(os.path.join(s.root, "jpg", "七号帐", "p3.jpg")))
        b.shot("sendjpg.png")
        self.assertNoScriptErrors(b)


# ROADS


def main():
    global EXE, SHOTS
    if len(sys.argv) < 3:
        print("usage: web_clients_test.py <qirnsrv> <screenshot folder>")
        return 2
    EXE, SHOTS = sys.argv[1], sys.argv[2]
    why = missing_browser()
    if why:
        print("SKIPPED: the browser suite needs Chromium (%s); scripts/deps.sh installs it" % why)
        return SKIP
    os.makedirs(SHOTS, exist_ok=True)
    suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
