#!/usr/bin/env python3
# The WeChat accounting pages as a bookkeeper works in them on a 375-pixel phone, in headless
# Chromium against the real program: text kept as typed, statements that fit the screen, the
# voucher list's totals, the ledger's direction column, the warnings that let the user go on or
# go back, the accounts' own columns and the balances of all accounts. Every page visited is
# checked for sideways overflow and script errors, and its screenshot saved ("wx375_*.png").
# Run as: wx_accounting_test.py <qirnsrv> <screenshot folder>. Skips (exit 77) without Chromium.
import os
import sys
import time
import unittest
import urllib.parse

import web_clients_test as wc

WIDTH, HEIGHT = 375, 812


class PhonePages(wc.AccountingPages):
    """The accounting pages on a phone's screen; one server for all cases, a book per case."""

    def phone(self):
        b = wc.Browser(WIDTH, HEIGHT, mobile=True)
        self.addCleanup(b.quit)
        return b

    def proc(self, group, book, proc, pairs=()):
        return self.s.proc_reply(group, book, proc, pairs)

    def save_voucher(self, group, book, lines, date="2024-1-5", pztype="0"):
        """A voucher saved straight through the server: lines of (memo, account, debit, credit, flow)."""
        txt = ["Mode=Add", "MV=i_pzh=自动", "MV=i_date=" + date, "MV=i_make=管理员",
               "DF=i_mem\ti_kmno\ti_j\ti_d\ti_assetno"] + ["DV=" + "\t".join(l) for l in lines]
        reply = self.proc(group, book, "SavePZ", [("pztype", pztype), ("period", "1")] + [("TXT", t) for t in txt])
        self.assertTrue(reply.startswith("OK="), reply)

    def vouchers(self, group, book):
        return int(self.proc(group, book, "MaxPZH", [("pztype", "0"), ("period", "1")]))

    def voucher(self, group, book, no=1):
        return self.voucher_lines(self.proc(group, book, "GetPZ", [("pzh", str(no)), ("pztype", "0"), ("period", "1")]))

    def fill_lines(self, b, lines):
        """Voucher lines on the voucher page: (account, debit, credit)."""
        for i, (account, debit, credit) in enumerate(lines):
            self.pick_subject(b, i, account)
            b.type("#pz_j_%d" % i if debit else "#pz_d_%d" % i, debit or credit)

    def fits(self, b, shot):
        """The page is as wide as the phone, ran without script errors, and is photographed."""
        inner, wide = b.d.execute_script("return [window.innerWidth, document.documentElement.scrollWidth]")
        self.assertEqual(inner, WIDTH)
        self.assertLessEqual(wide, WIDTH, shot)
        self.assertNoScriptErrors(b)
        b.shot(shot)

    def main_page(self, b, group, book):
        url = self.login(b, group, book)
        self.fits(b, "wx375_main.png")
        return url

    @staticmethod
    def wait_value(b, css, text):
        """The value of a field or button once it holds the text."""
        return b.wait_value(css, text)

    @staticmethod
    def choose(b, css, text):
        """Click the item of a dialog list that holds the text."""
        [e for e in b.wait_text(css, text) if text in e.text][0].click()

    def until(self, test, what, timeout=wc.WAIT):
        deadline = time.time() + timeout
        while not test():
            if time.time() > deadline:
                raise AssertionError(what)
            time.sleep(0.1)

    def test_text_kept_as_typed(self):
        b, g, book = self.phone(), "t1", "符号"
        self.create_book(g, book)
        main = self.main_page(b, g, book)
        typed = "D++费 5%+税 &='\"\\<#\t中文"
        kept = typed.replace("\t", " ")  # a tab would split the voucher's line: it becomes a blank
        b.click("#t_pz")
        b.d.execute_script("arguments[0].value = arguments[1]", b.el("#pz_mem_0"), typed)
        self.fill_lines(b, [("140301", "80", ""), ("6001", "", "80")])
        b.click("#pz_save")
        b.wait_text("#dlg_info_msg", "第1号")
        self.assertEqual([l["I_MEM"] for l in self.voucher(g, book)], [kept, kept])

        # The list shows it, the change page loads it, and saving it again keeps it.
        b.d.get(main)
        b.click("#t_pz_list")
        row = b.wait_text("tr.pl_row", "D++费")[0]
        self.assertIn(kept, row.text)
        b.click("tr.pl_row a")
        b.wait_text("#pz_km_1", "6001")
        self.assertEqual(b.el("#pz_mem_0").get_attribute("value"), kept)
        self.assertEqual(b.el("#pz_mem_1").get_attribute("value"), kept)
        b.click("#pz_save")
        b.wait_text("#dlg_info_msg", "第1号")
        b.click("#dlg_info_ok")
        b.wait_text("tr.pl_row", "D++费")
        self.assertEqual([l["I_MEM"] for l in self.voucher(g, book)], [kept, kept])
        self.assertNoScriptErrors(b)

    def test_other_clients_keep_plus(self):
        # The web book list and the office chat decode their replies the same way.
        self.create_book("t2", "收+支")
        b, s = self.phone(), self.s
        b.d.get(s.url(s.p8010, "/ledger.php?" + urllib.parse.urlencode({"id": "t2", "gw": s.p8009})))
        b.wait_text(".ledger_item", "支")
        self.assertIn("收+支", [e.text for e in b.els(".ledger_item")])
        self.assertNoScriptErrors(b)
        # Without gw= the list is read through the server's own gateway port, whatever it is.
        b.d.get(s.url(s.p8010, "/ledger.php?" + urllib.parse.urlencode({"id": "t2"})))
        b.wait_text(".ledger_item", "收+支")
        self.assertEqual(b.el("#ledger_gw").text, str(s.p8009))
        b.click(".ledger_item")
        b.el("#pass")
        self.assertEqual(urllib.parse.urlparse(b.d.current_url).port, s.p8009)
        # A gateway that does not answer is said to be out of reach, not to have no books.
        closed = wc.free_ports(1)[0]
        b.d.get(s.url(s.p8010, "/ledger.php?" + urllib.parse.urlencode({"id": "t2", "gw": closed})))
        b.wait_text("#ledger_unreached", "连不上服务器")
        self.assertNotIn("还没有帐套", b.body_text())
        b.shot("ledger_php_unreached.png")
        d = self.desktop()
        wc.Office.office_login(self, d)
        d.type("#chat_text", "1+1=2")
        d.click("#chat_send")
        d.wait_text("#chat .dlgr", "1+1=2")

    def test_statements_fit_the_phone(self):
        b, g, book = self.phone(), "t3", "报表"
        self.create_book(g, book)
        self.save_voucher(g, book, [("卖货", "1001", "1000", "", "1"), ("卖货", "6001", "", "1000", "")])
        self.save_voucher(g, book, [("借款", "100201", "5000", "", "18"), ("借款", "2001", "", "5000", "")])
        self.assertEqual(self.proc(g, book, "WritePeriod", [("NextYear", "0"), ("period", "1"), ("yy", "2024"), ("mm", "2")]), "1")
        self.main_page(b, g, book)
        from selenium.webdriver.support.ui import Select
        # Where a figure of an item stands on the screen.
        where = """var item = arguments[0], figure = arguments[1], out = [], rows = document.querySelectorAll('#rep_tables tr');
            for (var i = 0; i < rows.length; i++) {
              if (rows[i].cells[0].textContent.indexOf(item) < 0) continue;
              for (var c = 1; c < rows[i].cells.length; c++) if (rows[i].cells[c].textContent == figure) {
                var r = rows[i].cells[c].getBoundingClientRect(); out.push([r.left, r.right]); }
            }
            return out;"""
        statements = [
            ("#t_zcfz", "资产负债表", [("货币资金", "6,000.00"), ("短期借款", "5,000.00")]),
            ("#t_lr", "利润表", [("营业收入", "1,000.00")]),
            ("#t_xjll", "现金流量表", [("销售商品、提供劳务收到的现金", "1,000.00"), ("取得借款收到的现金", "5,000.00")]),
        ]
        for tile, title, figures in statements:
            Select(b.el("#main_period")).select_by_value("1")
            b.click(tile)
            b.wait_text("#rep_head", title)
            self.assertEqual(b.el("#rep_sub").text, "乙公司 第1期 2024年1月")
            viewport = b.d.execute_script("return document.querySelector('meta[name=viewport]').content")
            self.assertNotIn("minimum-scale=1.0", viewport)  # the user may zoom out
            for item, figure in figures:
                spots = b.d.execute_script(where, item, figure)
                self.assertTrue(spots, (title, item, figure))
                for left, right in spots:  # in the first view, not beyond the screen's edge
                    self.assertTrue(0 <= left < right <= WIDTH, (title, item, left, right))
            self.fits(b, "wx375_report_%s.png" % tile[3:])
            tables = b.els("#rep_tables table")
            if len(tables) == 2:  # the balance sheet's second half, under the first
                b.d.execute_script("arguments[0].scrollIntoView()", tables[1])
                b.shot("wx375_report_%s_2.png" % tile[3:])
            b.click("#rep_back")
            b.el("#main_period")

        # Another period from the statement's own chooser; back leads to the main page.
        Select(b.el("#main_period")).select_by_value("1")
        b.click("#t_zcfz")
        b.wait_text("#rep_head", "资产负债表")
        self.until(lambda: len(b.els("#rep_period option")) == 2, "the periods are offered")
        Select(b.el("#rep_period")).select_by_value("2")
        b.wait_text("#rep_sub", "第2期 2024年2月")
        self.assertIn("period=2", b.d.current_url)
        b.click("#rep_back")
        b.el("#main_period")
        self.assertNoScriptErrors(b)

    def test_voucher_list_and_ledger(self):
        b = self.phone()
        # The voucher words of the list, as the book uses them.
        for g, one, pztype, label in [("t4", True, "0", "记-1"), ("t5", False, "1", "收-1"), ("t6", False, "0", "转-1")]:
            self.create_book(g, g, onepz="1" if one else "0")  # the book keeps the word it was made with
            self.save_voucher(g, g, [("收款", "1001", "1000", "", "1"), ("收款", "6001", "", "1000", "")], pztype=pztype)
            self.save_voucher(g, g, [("买纸", "660202", "300", "", ""), ("买纸", "1001", "", "300", "7")], pztype=pztype)
            self.login(b, g, g)
            b.click("#t_pz_list")
            b.wait_text("tr.pl_row", "买纸")
            rows = [[td.text.split("\n")[0] for td in tr.find_elements("css selector", "td")] for tr in b.els("tr.pl_row")]
            self.assertEqual([(r[0], r[2]) for r in rows], [(label, "1,000.00"), (label[0] + "-2", "300.00")])
            self.assertEqual(b.el("#pl_total").text, "1,300.00")
        self.fits(b, "wx375_pz_list.png")

        # The balances of all accounts for the period, from which an account opens its ledger.
        b.d.back()
        b.click("#t_account")
        row = b.wait_text("tr.acc_left_row", "1001")[0]
        cells = [td.text for td in row.find_elements("css selector", "td")]
        self.assertEqual(cells, ["1001 库存现金", "", "1,000.00", "300.00", "借\n700.00"])
        self.assertEqual(b.el("#acc_check").text, "借贷平衡")
        self.fits(b, "wx375_account_balances.png")
        row.find_element("css selector", "a").click()
        b.wait_text("#acc_table", "买纸")
        self.assertEqual([td.text for td in b.els("#acc_table td.jd")], ["平", "借", "借", "", ""])
        self.assertIn("转-2", b.el("#acc_table").text)
        self.assertEqual(b.el("#acc_balance").text, "借 700.00")
        self.fits(b, "wx375_account_ledger.png")
        b.click("#acc_all")
        b.wait_text("tr.acc_left_row", "660202")

    def test_wrong_password_can_be_tried_again(self):
        b, g, book = self.phone(), "t7", "乙帐"
        self.create_book(g, book)
        b.d.get(self.s.url(self.s.p8009, "/WX_Ledger?GPName=t7&id=t7&office=1"))
        self.fits(b, "wx375_book_list.png")
        b.click("#bn")
        b.el("#nb_name")
        self.fits(b, "wx375_new_book.png")
        b.d.back()
        self.choose(b, ".book_item", book)
        self.assertEqual(b.el("#op_book").text, "帐套：乙帐")
        self.fits(b, "wx375_operator.png")
        b.type("#pass", "wrong")
        b.click("#bn_login")
        b.wait_text("body", "操作员或密码不正确！")
        self.assertEqual(b.el("#op_book").text, "帐套：乙帐")
        self.fits(b, "wx375_wrong_password.png")
        b.click("#bn_retry")
        b.type("#pass", "mima1")
        self.assertEqual(b.el("#op").get_attribute("value"), "管理员")
        b.click("#bn_login")
        b.wait_text("#main_power", "管理员")

    def test_warnings_let_the_user_go_on_or_back(self):
        b, g, book = self.phone(), "t8", "提醒"
        self.create_book(g, book)
        main = self.main_page(b, g, book)
        cases = [  # lines (account, debit, credit), voucher date or None, the warning
            ([("1001", "100", ""), ("6001", "", "100")], None, "第1行（1001 库存现金）没有现金流量项目"),
            ([("140301", "50", ""), ("2001", "", "50")], "2024-03-05", "凭证日期 2024-3-5 不在第1期 2024年1月（2024-01-01 至 2024-01-31）里"),
        ]
        for n, (lines, date, warning) in enumerate(cases, 1):
            b.d.get(main)
            b.click("#t_pz")
            self.fill_lines(b, lines)
            if date:
                b.click("#pz_date")
                box = b.el("#dlg_date_v")
                self.assertEqual((box.get_attribute("min"), box.get_attribute("max")), ("2024-01-01", "2024-01-31"))
                b.d.execute_script("arguments[0].value = arguments[1]", box, date)
                b.click("#dlg_date_ok")
            b.click("#pz_save")
            b.wait_text("#dlg_confirm_msg", warning)
            self.fits(b, "wx375_pz_warning_%d.png" % n)
            b.click("#dlg_confirm_no")  # back: nothing is saved, the voucher stays on the page
            self.assertEqual(self.vouchers(g, book), n - 1)
            self.assertEqual(b.el("#pz_km_0").text[:4], lines[0][0][:4])
            b.click("#pz_save")
            b.click("#dlg_confirm_yes")  # on: saved as it stands
            b.wait_text("#dlg_info_msg", "第%d号" % n)
            self.assertEqual(self.vouchers(g, book), n)
        self.assertIn("MV=i_date=2024-3-5", self.proc(g, book, "GetPZ", [("pzh", "2"), ("pztype", "0"), ("period", "1")]))

        b.d.get(main)
        b.click("#t_cn")
        b.el("#cn_table")
        self.fits(b, "wx375_cn.png")

        # Openings that do not balance.
        b.d.get(main)
        b.click("#t_bgnum")
        b.type("#bg_v_1001", "25000")
        b.wait_text("#bg_sum_j", "25,000.00")
        self.assertEqual(b.el("#bg_sum_d").text, "0.00")
        b.click("#bg_save")
        b.wait_text("#dlg_confirm_msg", "期初余额借贷不平衡：借方 25,000.00，贷方 0.00")
        self.fits(b, "wx375_bgnum_warning.png")
        b.click("#dlg_confirm_no")
        self.assertEqual(self.proc(g, book, "Rep_Bg", [("period", "1")]), "")
        b.type("#bg_v_2001", "25000")
        b.click("#bg_save")
        b.wait_text("#dlg_info_msg", "期初余额已保存。")
        self.assertEqual(self.proc(g, book, "Get_Km_Bg", [("kmno", "2001"), ("period", "1")]), "-25000")

    def test_an_amount_that_is_no_number_is_refused_with_its_reason(self):
        b, g, book = self.phone(), "t9", "数字"
        self.create_book(g, book)
        main = self.main_page(b, g, book)
        b.d.get(main)
        b.click("#t_pz")
        self.fill_lines(b, [("1001", "12OO", ""), ("6001", "", "1200")])
        b.click("#pz_save")
        b.wait_text("#dlg_info_msg", "第1行的借方不是数字")
        self.assertEqual(self.vouchers(g, book), 0)
        self.assertEqual(b.el("#pz_j_0").get_attribute("value"), "12OO")  # the typing kept
        self.fits(b, "wx375_pz_not_a_number.png")

        # A date far from the period is refused in its dialog, which stays with the reason.
        b.click("#dlg_info_ok")
        b.click("#pz_date")
        box = b.el("#dlg_date_v")
        b.d.execute_script("arguments[0].value = arguments[1]", box, "6230-02-02")
        b.click("#dlg_date_ok")
        b.wait_text("#dlg_date_why", "年份要在 2023 至 2025 之间")
        b.d.execute_script("arguments[0].value = ''", box)
        b.click("#dlg_date_ok")
        b.wait_text("#dlg_date_why", "请选择一个日期")
        self.assertTrue(b.els("#dlg_date_v"))

        # The cash journal too: read as typed, or refused with its reason.
        b.d.get(main)
        b.click("#t_cn")
        b.el("#cn_table")
        b.type("#cn_mem", "零用")
        b.type("#cn_d", "5O")
        b.click("#cn_save")
        b.wait_text("#cn_msg", "支出金额不是数字")
        self.assertEqual(b.el("#cn_d").get_attribute("value"), "5O")
        # A memo the book cannot hold is named before saving, and kept.
        b.type("#cn_d", "5")
        b.d.execute_script("arguments[0].value = arguments[1]", b.el("#cn_mem"), "零用\U0001F600")
        b.click("#cn_save")
        b.wait_text("#cn_msg", "摘要里有帐套存不下的字符")
        self.assertEqual(b.el("#cn_mem").get_attribute("value"), "零用\U0001F600")
        # Nothing refused reached the cash journal.
        cash = self.proc(g, book, "Rep_CN", [("period", "1"), ("type", "库存现金")])
        self.assertIn("I_MEM", cash.upper())
        self.assertNotIn("零用", cash)

    def test_accounts_own_columns(self):
        b, g, book = self.phone(), "t9", "辅助"
        self.create_book(g, book)
        for kmno, flags in [("660201", ["i_bldept=1", "i_blproj=1", "i_blemp=1"]), ("1405", ["i_blnum=1", "i_unit=件"]),
                            ("100202", ["i_blwb=1", "i_wb=USD", "i_blmode=1"])]:
            for vv in flags:
                self.assertEqual(self.proc(g, book, "update_Subject_one", [("kmno", kmno), ("vv", vv)]), "OK")
        for proc, fields in [("InsertClient", ["i_no=C01", "i_name=甲商行", "i_kmno=1122"]),
                             ("InsertClient", ["i_no=C02", "i_name=乙商行", "i_kmno=2202"]),
                             ("InsertDept", ["i_no=D1", "i_name=销售部"]), ("InsertProj", ["i_no=P1", "i_name=新店"]),
                             ("InsertEmp", ["i_no=E1", "i_name=张三"]), ("InsertWare", ["i_no=W1", "i_name=台灯", "i_kmno=1405"]),
                             ("InsertWB", ["i_no=USD", "i_name=美元", "i_x=7.1"])]:
            self.assertEqual(self.proc(g, book, proc, [("txt", f) for f in fields]), "OK", proc)
        self.main_page(b, g, book)
        b.click("#t_pz")
        b.click("#pz_add")
        b.click("#pz_add")

        def pick(css, text):
            b.click(css)
            self.choose(b, ".aux_item", text)
            self.wait_value(b, css, text)

        self.pick_subject(b, 0, "660201")
        for item, text in [("i_deptno", "销售部"), ("i_projno", "新店"), ("i_empno", "张三")]:
            pick("#pz_%s_0" % item, text)
        b.type("#pz_j_0", "200")
        self.pick_subject(b, 1, "1405")
        pick("#pz_i_wareno_1", "台灯")
        b.type("#pz_i_num_1", "10")
        b.type("#pz_i_price_1", "30")
        self.wait_value(b, "#pz_d_1", "300.00")  # quantity times price, where the voucher balances
        b.type("#pz_j_1", "300")  # goods bought: the user puts the line on the debit side
        self.assertEqual(b.el("#pz_d_1").get_attribute("value"), "")
        b.wait_text("#pz_sum_j", "500.00")
        self.pick_subject(b, 2, "1122")
        b.click("#pz_i_cli_2")
        self.assertEqual([e.text for e in b.wait_text(".aux_item", "甲商行")], ["C01 甲商行"])  # the account's customers
        b.els(".aux_item")[0].click()
        b.type("#pz_j_2", "210")
        self.pick_subject(b, 3, "100202")
        self.assertEqual(b.el("#pz_i_x_3").get_attribute("value"), "7.1")  # the currency's rate
        b.type("#pz_d_3", "1")
        b.type("#pz_i_wb_3", "100")
        b.wait_text("#pz_sum_d", "710.00")
        pick("#pz_i_mode_3", "支票")
        b.type("#pz_i_modeno_3", "No.88")
        b.click("#pz_flow_3")
        self.choose(b, ".flow_item", "购买商品")
        self.fits(b, "wx375_pz_aux.png")
        b.click("#pz_save")
        b.wait_text("#dlg_info_msg", "第1号")  # nothing is missing: no warning
        want = [
            {"I_KMNO": "660201", "I_J": "200", "I_DEPTNO": "D1", "I_PROJNO": "P1", "I_EMPNO": "E1", "i_deptname": "销售部"},
            {"I_KMNO": "1405", "I_J": "300", "I_WARENO": "W1", "I_NUM": "10", "I_PRICE": "30", "i_warename": "台灯"},
            {"I_KMNO": "1122", "I_J": "210", "I_CLI": "C01", "i_cliname": "甲商行"},
            {"I_KMNO": "100202", "I_D": "710", "I_WB": "100", "I_X": "7.1", "I_MODE": "支票", "I_MODENO": "No.88", "I_ASSETNO": "4"},
        ]
        aux = ["I_CLI", "I_DEPTNO", "I_PROJNO", "I_EMPNO", "I_WARENO", "I_NUM", "I_PRICE", "I_WB", "I_X", "I_MODE", "I_MODENO", "I_ASSETNO"]

        def check():
            lines = self.voucher(g, book)
            self.assertEqual(len(lines), 4)
            for line, w in zip(lines, want):
                self.assertEqual({k: line[k] for k in w}, w)
                self.assertEqual([k for k in aux if line[k] and k not in w], [], w["I_KMNO"])
            self.assertEqual(self.proc(g, book, "find_App_Not_in", [("period", "1"), ("OnePz", "0")]), "")

        check()
        # Changed from the list: the columns come back with their names and are saved again as they were.
        b.click("#dlg_info_ok")
        b.d.back()
        b.click("#t_pz_list")
        b.click("tr.pl_row a")
        self.wait_value(b, "#pz_i_cli_2", "C01 甲商行")
        self.assertEqual(b.el("#pz_i_wareno_1").get_attribute("value"), "商品：W1 台灯")
        self.assertEqual(b.el("#pz_i_num_1").get_attribute("value"), "10")
        b.click("#pz_save")
        b.wait_text("#dlg_info_msg", "第1号")
        check()
        # Another account drops the columns the first one asked for.
        b.click("#dlg_info_ok")
        b.click("tr.pl_row a")
        self.pick_subject(b, 2, "660202")
        self.assertEqual(b.els("#pz_i_cli_2"), [])
        b.click("#pz_save")
        b.wait_text("#dlg_info_msg", "第1号")
        self.assertEqual(self.voucher(g, book)[2]["I_CLI"], "")


def main():
    if len(sys.argv) < 3:
        print("usage: wx_accounting_test.py <qirnsrv> <screenshot folder>")
        return 2
    wc.EXE, wc.SHOTS = sys.argv[1], sys.argv[2]
    why = wc.missing_browser()
    if why:
        print("SKIPPED: the browser suite needs Chromium (%s); scripts/deps.sh installs it" % why)
        return wc.SKIP
    os.makedirs(wc.SHOTS, exist_ok=True)
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(PhonePages)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
