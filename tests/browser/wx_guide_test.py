#!/usr/bin/env python3
# The WeChat accounting pages that tell the user what to do, at 375 and at 1366 pixels, in headless
# Chromium against the real program: the subject chooser finds pinyin initials and full-width
# digits; an amount from quantity × price goes to the side where the voucher balances; a posted
# voucher opens read-only and says why; accounts stand in code order in the chooser, the openings
# and the ledgers; a page of a book that is gone says so and leads to the book list; a signed-out
# page says the user signed out and, signed in again, opens where the user was.
# Run as: wx_guide_test.py <qirnsrv> <screenshot folder>. Skips (exit 77) without Chromium.
import os
import sys
import urllib.parse

import suite
import wx_pages
from wx_pages import WIDTHS
from selenium.webdriver.support.ui import Select

LATE_ACCOUNT = ["i_kmno=660209", "i_kmname=其他费用", "i_km=管理费用－其他费用", "i_mx=1", "i_jd=借",
                "i_zb=多栏", "i_blwb=0", "i_blwl=0", "i_blmode=0", "i_blnum=0"]


class Guide(wx_pages.WidePages):

    def chooser_codes(self, b):
        return [e.text.split(" ")[0] for e in b.els(".km_item")]

    def test_subject_chooser_finds_initials_and_full_width_digits_in_code_order(self):
        for width in WIDTHS:
            b, g, book = self.browser(width), "c%d" % width, "科目%d" % width
            self.create_book(g, book)
            self.insert(g, book, "InsertSubject", *LATE_ACCOUNT)  # added after 6901, stored last
            self.login(b, g, book)
            b.click("#t_pz")
            b.click("#pz_km_0")
            for key, code in (("yszk", "1122"), ("xj", "1001"), ("ＹＳＺＫ", "1122"), ("１００１", "1001"),
                              ("qtfy", "660209")):
                b.type("#dlg_km_find", key)
                self.until(lambda: code in self.chooser_codes(b), "%s finds no %s" % (key, code))
            self.assertNotIn("1122", self.chooser_codes(b))
            self.fits(b, width, "guide_chooser_initials")
            b.type("#dlg_km_find", "6")
            self.until(lambda: "660209" in self.chooser_codes(b), "no 660209")
            codes = self.chooser_codes(b)
            self.assertEqual(codes, sorted(codes))
            self.assertLess(codes.index("660209"), codes.index("6901"))
            b.type("#dlg_km_find", "１００１")
            b.wait_text(".km_item", "1001")[0].click()
            b.wait_text("#pz_km_0", "1001 库存现金")

    def test_amount_from_quantity_and_price_goes_where_the_voucher_balances(self):
        for width in WIDTHS:
            b, g, book = self.browser(width), "q%d" % width, "成本%d" % width
            self.create_book(g, book)
            self.flags(g, book, {"1405": ["i_blnum=1", "i_unit=件"]})
            self.login(b, g, book)
            b.click("#t_pz")
            # Cost of sales: 6401 debited by hand, the goods (a debit account) credited by quantity × price.
            self.pick_subject(b, 0, "6401")
            b.type("#pz_j_0", "5400")
            self.pick_subject(b, 1, "1405")
            b.type("#pz_i_num_1", "100")
            b.type("#pz_i_price_1", "54")
            self.wait_value(b, "#pz_d_1", "5400.00")
            self.assertEqual(self.value(b, "#pz_j_1"), "")
            self.assertEqual(b.el("#pz_sum_d").text, "5,400.00")
            self.fits(b, width, "guide_quantity_side")
            self.save_page(b, "第1号")
            line = [l for l in self.voucher(g, book, 1)[1] if l["I_KMNO"] == "1405"][0]
            self.assertEqual((float(line["I_D"] or 0), float(line["I_J"] or 0)), (5400, 0))
            # A voucher whose other lines balance: the amount goes to the account's own side.
            b.d.refresh()
            self.pick_subject(b, 0, "1405")
            b.type("#pz_i_num_0", "10")
            b.type("#pz_i_price_0", "5")
            self.wait_value(b, "#pz_j_0", "50.00")
            self.assertEqual(self.value(b, "#pz_d_0"), "")
            # Typed on the other side, the line is there: the filled amount goes, and the amount
            # follows the quantity on the side typed.
            b.type("#pz_d_0", "50")
            self.assertEqual(self.value(b, "#pz_j_0"), "")
            b.type("#pz_i_num_0", "20")
            self.wait_value(b, "#pz_d_0", "100.00")
            self.assertEqual(self.value(b, "#pz_j_0"), "")

    def test_posted_voucher_opens_read_only_and_says_why(self):
        for width in WIDTHS:
            b, g, book = self.browser(width), "p%d" % width, "记账%d" % width
            self.create_book(g, book)
            self.save_voucher(g, book, [("提现", "1001", "500", ""), ("提现", "100201", "", "500")])
            self.assertEqual(self.proc(g, book, "PZ_Rec", [("period", "1"), ("type", "0"), ("pzh", "1"),
                                                           ("rec", "管理员")]), "1")
            self.login(b, g, book)
            b.click("#t_pz_list")
            b.wait_text("tr.pl_row", "记-1")
            self.tap(b, lambda: b.els("tr.pl_row a")[0])
            said = b.wait_text("#pz_locked", "记账")[0].text
            self.assertIn("只能查看", said)
            self.assertIn("取消记账", said)
            self.wait_value(b, "#pz_mem_0", "提现")
            boxes = b.els("#pz_lines input") + b.els("#pz_lines button") + b.els("#pz_date")
            self.assertGreater(len(boxes), 6)
            self.assertEqual([e.get_attribute("id") or e.get_attribute("value") for e in boxes if e.is_enabled()], [])
            for css in ("#pz_save", "#pz_del", "#pz_add"):
                self.assertFalse(b.els(css)[0].is_displayed(), css)
            self.fits(b, width, "guide_posted_voucher")

    def test_accounts_stand_in_code_order_on_the_openings_and_the_ledgers(self):
        for width in WIDTHS:
            b, g, book = self.browser(width), "o%d" % width, "次序%d" % width
            self.create_book(g, book)
            self.insert(g, book, "InsertSubject", *LATE_ACCOUNT)
            main = self.login(b, g, book)
            b.click("#t_bgnum")
            b.el("#bg_v_660209")
            codes = [tr.find_element("css selector", "td").text.split(" ")[0] for tr in b.els("#bg_table tr.bg_row")]
            self.assertEqual(codes, sorted(codes))
            self.assertLess(codes.index("660209"), codes.index("6901"))
            self.fits(b, width, "guide_openings_order")
            b.d.get(main)
            b.click("#t_account")
            self.until(lambda: len(b.els("#acc_km option")) > 10, "no ledger list")
            codes = [o.get_attribute("value") for o in b.els("#acc_km option")][1:]
            self.assertEqual(codes, sorted(codes))
            self.assertLess(codes.index("660209"), codes.index("6901"))
            Select(b.el("#acc_km")).select_by_value("660209")
            b.click("#acc_go")
            b.wait_text("#acc_title", "660209")
            self.fits(b, width, "guide_ledger_order")

    def test_page_of_a_book_that_is_gone_says_so_and_leads_to_the_book_list(self):
        for width in WIDTHS:
            b, g, book = self.browser(width), "b%d" % width, "在的帐%d" % width
            self.create_book(g, book)
            gone = "删了的帐%d" % width
            self.create_book(g, gone)
            main = self.login(b, g, gone)
            work = main.replace("/WX_main", "/WX_PZ").replace("/WX_Main", "/WX_PZ")
            report = work.replace("/WX_PZ", "/WX_report") + "&repname=zcfz"
            # The book's file goes (deleted or renamed elsewhere) while its addresses are kept.
            files = [os.path.join(d, gone + ".wdb") for d, _, names in os.walk(self.s.root) if gone + ".wdb" in names]
            self.assertEqual(len(files), 1)
            os.remove(files[0])
            # An old bookmark of a book never opened since (the server started again), and the
            # kept addresses of the book just gone.
            never = "没有的帐%d" % width
            for name, address in (
                    (never, self.s.url(self.s.p8009, "/WX_Opendata?" + urllib.parse.urlencode(
                        {"GPName": g, "DBName": never, "id": "visitor", "office": "1"}))),
                    (gone, self.s.url(self.s.p8009, "/WX_Opendata?" + urllib.parse.urlencode(
                        {"GPName": g, "DBName": gone, "id": "visitor", "office": "1"}))),
                    (gone, main), (gone, work), (gone, report)):
                b.d.get(address)
                said = b.wait_text("#book_gone", "已不在")[0].text
                self.assertIn(name, said)
                self.assertNotIn("没有这张报表", b.body_text())
            self.fits(b, width, "guide_book_gone")
            b.click("#book_gone_list")
            b.wait_text(".book_item", book)
            self.assertNotIn(gone, [e.text for e in b.els(".book_item")])

    def test_signed_out_page_says_so_and_signing_in_again_opens_it(self):
        from selenium.webdriver.common.keys import Keys
        for width in WIDTHS:
            b, g, book = self.browser(width), "s%d" % width, "退出%d" % width
            self.create_book(g, book)
            self.save_voucher(g, book, [("提现", "1001", "500", ""), ("提现", "100201", "", "500")])
            main = self.login(b, g, book)
            b.click("#t_pz_list")
            b.wait_text("tr.pl_row", "记-1")
            work = b.d.current_url
            b.d.get(main)
            b.click("#main_logout")
            b.wait_text(".book_item", book)
            for address in (work, main):
                b.d.get(address)
                said = b.wait_text("#signin_ended", "你已退出登录")[0].text
                self.assertNotIn("重新启动", said)
                self.assertNotIn("太久", said)
            b.d.get(work)
            b.wait_text("#signin_ended", "你已退出登录")
            self.fits(b, width, "guide_signed_out")
            b.click("#bn_signin_again")
            b.wait_text("#op_ended", "你已退出登录")
            b.type("#pass", "mima1" + Keys.ENTER)
            self.until(lambda: urllib.parse.urlparse(b.d.current_url).path.lower() == "/wx_pz_list",
                       "signed in again elsewhere: %s" % b.d.current_url)
            self.assertNotIn("mima1", b.d.current_url)
            b.wait_text("tr.pl_row", "记-1")
            self.assertNoScriptErrors(b)


if __name__ == "__main__":
    sys.exit(suite.run(__name__))
