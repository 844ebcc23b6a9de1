#!/usr/bin/env python3
# What the suites of the WeChat accounting pages at two widths share: a browser of a phone 375
# pixels wide or of a desktop 1366 wide, the check that a page fits and ran without script
# errors (with its screenshot, "wx<width>_<name>.png"), commands over HTTP as the browser pages
# and as the desktop client send them, and the waits of a page that answers in its own time.
import time
import urllib.parse
import urllib.request

import suite
import web_clients_test as wc

WIDTHS = (suite.PHONE_WIDTH, 1366)


class WidePages(suite.Pages, wc.AccountingPages):
    """One server for the cases of a class; each case a browser of each width."""

    def browser(self, width):
        if width == suite.PHONE_WIDTH:
            return self.phone()
        b = wc.Browser(width, 900)
        self.addCleanup(b.quit)
        return b

    def fits(self, b, width, shot):
        """The page is as wide as the window, ran without script errors, and is photographed."""
        inner, wide = b.d.execute_script("return [window.innerWidth, document.documentElement.scrollWidth]")
        self.assertEqual(inner, width)
        self.assertLessEqual(wide, width, shot)
        self.assertNoScriptErrors(b)
        b.shot("wx%d_%s.png" % (width, shot))

    def proc(self, group, book, proc, pairs=()):
        return self.s.proc_reply(group, book, proc, pairs)

    def desktop_proc(self, group, book, proc, pairs=()):
        """A command as the desktop client sends it: port 8008, fields in code page 936."""
        data = urllib.parse.urlencode([("GPName", group), ("DBName", book), ("proc", proc)] + list(pairs),
                                      encoding="gbk").encode()
        deadline = time.time() + wc.WAIT
        while True:  # a page may hold the book this moment: the desktop asks again
            with urllib.request.urlopen(self.s.url(self.s.p8008, "/Proc"), data=data, timeout=20) as r:
                text = r.read().decode("gbk")
            if text or time.time() > deadline:
                return text
            time.sleep(0.05)

    def save_voucher(self, group, book, lines, pztype="0", date="2024-1-5", fields="i_mem\ti_kmno\ti_j\ti_d"):
        """A voucher saved straight through the server; each line the values of `fields`."""
        txt = ["Mode=Add", "MV=i_pzh=自动", "MV=i_date=" + date, "MV=i_make=管理员", "DF=" + fields] + \
              ["DV=" + "\t".join(l) for l in lines]
        reply = self.proc(group, book, "SavePZ", [("pztype", pztype), ("period", "1")] + [("TXT", t) for t in txt])
        self.assertTrue(reply.startswith("OK="), reply)
        return int(reply[3:])

    def voucher(self, group, book, no, pztype="0"):
        text = self.proc(group, book, "GetPZ", [("pzh", str(no)), ("pztype", pztype), ("period", "1")])
        head = dict(l[3:].split("=", 1) for l in text.split("\r\n") if l.startswith("MV="))
        return head, self.voucher_lines(text)

    def flags(self, group, book, subjects):
        """Flags of subjects: {code: ["i_blnum=1", ...]}."""
        for kmno, flags in subjects.items():
            for vv in flags:
                self.assertEqual(self.proc(group, book, "update_Subject_one", [("kmno", kmno), ("vv", vv)]), "OK")

    def insert(self, group, book, proc, *fields):
        self.assertEqual(self.proc(group, book, proc, [("txt", f) for f in fields]), "OK", proc)

    def until(self, test, what, timeout=wc.WAIT):
        deadline = time.time() + timeout
        while not test():
            if time.time() > deadline:
                raise AssertionError(what)
            time.sleep(0.1)

    def value(self, b, css):
        return b.el(css).get_attribute("value")

    @staticmethod
    def wait_value(b, css, text):
        return b.wait_value(css, text)

    @staticmethod
    def choose(b, css, text):
        """Click the item of a dialog list that holds the text."""
        [e for e in b.wait_text(css, text) if text in e.text][0].click()

    def save_page(self, b, expect):
        """The voucher page's save, going on past its warnings; the message that follows."""
        b.click("#pz_save")
        deadline = time.time() + wc.WAIT
        while time.time() < deadline:
            if b.els("#dlg_confirm_yes"):
                b.click("#dlg_confirm_yes")
            msg = b.els("#dlg_info_msg")
            if msg and msg[0].text:
                break
            time.sleep(0.1)
        return b.wait_text("#dlg_info_msg", expect)[0].text

    def tap(self, b, find):
        """Clicks what find() gives, again while the page draws it anew (a list read again)."""
        from selenium.common.exceptions import StaleElementReferenceException
        deadline = time.time() + wc.WAIT
        while time.time() < deadline:
            try:
                find().click()
                return
            except (StaleElementReferenceException, IndexError):
                time.sleep(0.2)
        find().click()

    def rows(self, b, css):
        """The cells' texts of the table rows that match."""
        return [[td.text for td in tr.find_elements("css selector", "td")] for tr in b.els(css)]
