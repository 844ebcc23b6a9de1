#!/usr/bin/env python3
# A bookkeeper's day in the WeChat accounting pages, at 375 and at 1366 pixels, in headless
# Chromium against the real program: a customer, a department and a currency added and changed
# from the voucher lines that need them; vouchers posted and un-posted from the list, never one
# renumbered meanwhile; the quantity, foreign-currency and per-customer ledgers; all-account
# balances that fit a phone, money and prices with the book's decimals and thousands
# separators; the way back to the book list and out; a password that never stands in an address.
# Run as: wx_day_test.py <qirnsrv> <screenshot folder>. Skips (exit 77) without Chromium.
import sys
import urllib.parse

import suite
import wx_pages
from wx_pages import WIDTHS


class Day(wx_pages.WidePages):

    def add_item(self, b, button, code, name, rate=None):
        """A new item from a voucher line's picker: the suggested code checked, the name (and rate) typed."""
        b.click(button)
        b.click(".dlg_item_add")
        self.assertEqual(self.value(b, "#dlg_edit_no"), code)
        b.type("#dlg_edit_name", name)
        if rate:
            b.type("#dlg_edit_rate", rate)
        b.click("#dlg_edit_ok")

    def test_items_added_from_voucher_lines_and_vouchers_posted(self):
        for width in WIDTHS:
            b, g, book = self.browser(width), "d%d" % width, "日常%d" % width
            self.create_book(g, book)
            self.flags(g, book, {"100202": ["i_blwb=1", "i_wb=USD"], "660201": ["i_bldept=1"]})
            self.insert(g, book, "InsertClient", "i_no=C01", "i_name=甲商行", "i_kmno=1122")
            main = self.login(b, g, book)
            b.click("#t_pz")
            # A currency the book does not know yet, added with its rate from the line.
            self.pick_subject(b, 0, "100202")
            self.wait_value(b, "#pz_wb_0", "未设汇率")
            self.add_item(b, "#pz_wb_0", "USD", "美元", "7.1")
            self.wait_value(b, "#pz_i_x_0", "7.1")
            b.type("#pz_i_wb_0", "1000")
            self.wait_value(b, "#pz_j_0", "7100.00")
            # A customer added from the line, and its name changed.
            self.pick_subject(b, 1, "1122")
            self.add_item(b, "#pz_i_cli_1", "C02", "丁商行")
            self.wait_value(b, "#pz_i_cli_1", "C02 丁商行")
            b.click("#pz_i_cli_1")
            [e for e in b.wait_text(".item_row", "丁商行") if "C02" in e.text][0].find_element("css selector", ".item_edit").click()
            b.type("#dlg_edit_name", "丁商行（上海）")
            b.click("#dlg_edit_ok")
            self.wait_value(b, "#pz_i_cli_1", "C02 丁商行（上海）")
            b.type("#pz_d_1", "7100")
            b.wait_text("#pz_sum_d", "7,100.00")
            self.fits(b, width, "pz_items")
            self.save_page(b, "第1号")
            b.click("#dlg_info_ok")
            lines = self.voucher(g, book, 1)[1]
            self.assertEqual([(l["I_KMNO"], l["I_J"], l["I_D"], l["I_WB"], l["I_X"], l["I_CLI"]) for l in lines],
                             [("100202", "7100", "", "1000", "7.1", ""), ("1122", "", "7100", "", "", "C02")])
            clients = {r["I_NO"]: r for r in self.voucher_lines(self.proc(g, book, "GetClient"))}
            self.assertEqual((clients["C02"]["I_NAME"], clients["C02"]["I_KMNO"]), ("丁商行（上海）", "1122"))
            self.assertEqual([(r["I_NO"], r["I_NAME"], r["I_X"]) for r in self.voucher_lines(self.proc(g, book, "GetWB"))],
                             [("USD", "美元", "7.1")])
            # A department, the book's first, added from a wages line.
            self.pick_subject(b, 0, "660201")
            self.add_item(b, "#pz_i_deptno_0", "01", "销售部")
            self.wait_value(b, "#pz_i_deptno_0", "01 销售部")
            b.type("#pz_j_0", "8000")
            self.pick_subject(b, 1, "221101")
            b.type("#pz_d_1", "8000")
            self.save_page(b, "第2号")
            self.assertEqual(self.voucher(g, book, 2)[1][0]["I_DEPTNO"], "01")

            # Posted and un-posted from the list; a posted voucher is not changed.
            b.d.get(main)
            b.click("#t_pz_list")
            b.wait_text("tr.pl_row", "记-2")
            self.tap(b, lambda: b.els("tr.pl_row")[0].find_element("css selector", "input.pl_rec"))
            b.wait_text("tr.pl_row .rec", "记 管理员")
            self.assertIn("\t管理员\t\t管理员\r\n", self.proc(g, book, "Rep_Pz_List", [("period", "1"), ("OnePz", "1")]))
            self.tap(b, lambda: b.els("tr.pl_row a")[0])
            b.wait_text("#pz_msg", "已由“管理员”记账")
            self.assertFalse(b.d.find_element("css selector", "#pz_save").is_displayed())
            b.d.back()
            self.tap(b, lambda: b.wait_text("tr.pl_row .rec", "记 管理员")[0].find_element("css selector", "span.pl_rec"))
            b.click("#dlg_confirm_yes")
            self.until(lambda: len(b.els("input.pl_rec")) == 2, "un-posted")
            b.click("#pl_rec_all")
            b.click("#dlg_confirm_yes")
            self.until(lambda: len(b.els("tr.pl_row .rec")) == 2, "all posted")
            self.fits(b, width, "pz_list_posted")
            b.click("#pl_unrec_all")
            b.click("#dlg_confirm_yes")
            self.until(lambda: len(b.els("input.pl_rec")) == 2, "all un-posted")
            # The desktop deletes voucher 1 meanwhile: the mark meant for the wages is not set on
            # whatever stands at their old number.
            self.assertEqual(self.desktop_proc(g, book, "DeletePZH_Noop", [("pzh", "1"), ("pztype", "0"), ("period", "1")]), "1")
            self.tap(b, lambda: b.els("tr.pl_row")[1].find_element("css selector", "input.pl_chk"))
            b.wait_text("#dlg_info_msg", "已在别处修改或重新编号")
            b.click("#dlg_info_ok")
            self.until(lambda: len(b.els("tr.pl_row")) == 1, "the list read again")
            self.assertEqual(self.voucher(g, book, 1)[0]["i_chk"], "")

    def test_ledgers_figures_and_the_way_in_and_out(self):
        fields = "i_mem\ti_kmno\ti_j\ti_d\ti_num\ti_price\ti_wb\ti_x\ti_cli"
        for width in WIDTHS:
            b, g, book = self.browser(width), "l%d" % width, "帐簿%d" % width
            self.create_book(g, book)
            self.flags(g, book, {"1405": ["i_blnum=1", "i_unit=件"], "100202": ["i_blwb=1", "i_wb=USD"]})
            self.insert(g, book, "InsertWB", "i_no=USD", "i_name=美元", "i_x=7.1")
            self.insert(g, book, "InsertClient", "i_no=C01", "i_name=甲商行", "i_kmno=1122")
            for lines in ([("借款", "100201", "211297.7", "", "", "", "", "", ""), ("借款", "2001", "", "211297.7", "", "", "", "", "")],
                          [("进货", "1405", "1352.11", "", "30", "45.0703667", "", "", ""), ("进货", "100201", "", "1352.11", "", "", "", "", "")],
                          [("收美元", "100202", "7100", "", "", "", "1000", "7.1", ""), ("收美元", "1122", "", "7100", "", "", "", "", "C01")]):
                self.save_voucher(g, book, lines, fields=fields)

            # In from the book list: the password is posted, the address carries a ticket, and
            # the pages read again, back and forward, without posting anything again.
            b.d.get(self.s.url(self.s.p8009, "/WX_Ledger?" + urllib.parse.urlencode({"GPName": g, "id": "u1", "office": "1"})))
            self.choose(b, ".book_item", book)
            b.type("#pass", "mima1")
            b.click("#bn_login")
            b.wait_text("#main_power", "管理员")
            main = b.d.current_url
            self.assertNotIn("mima1", main)
            self.assertIn("pass=t", main)
            b.d.refresh()
            b.wait_text("#main_power", "管理员")
            b.d.back()
            b.el("#pass")
            self.assertNotIn("mima1", b.d.current_url)
            b.d.forward()
            b.wait_text("#main_power", "管理员")
            self.fits(b, width, "main_menu")

            # All accounts' balances fit the screen, figures grouped by thousands.
            b.click("#t_account")
            row = [r for r in b.wait_text("tr.acc_left_row", "100201") if "100201" in r.text][0]
            self.assertEqual([td.text for td in row.find_elements("css selector", "td")][1:],
                             ["", "211,297.70", "1,352.11", "借\n209,945.59"])
            box, table = b.d.execute_script("var t = document.getElementById('acc_left'); return [t.parentNode.clientWidth, t.scrollWidth]")
            self.assertLessEqual(table, box)
            self.assertEqual(b.els(".scroll_hint"), [])
            self.fits(b, width, "account_balances")
            from selenium.webdriver.support.ui import Select
            # The quantity ledger: quantities and prices with the book's decimals.
            Select(b.el("#acc_km")).select_by_value("1405")
            self.assertEqual(self.value(b, "#acc_fmt"), "sl")
            b.click("#acc_go")
            b.wait_text("#acc_table", "进货")
            cells = self.rows(b, "#acc_table tr.acc_row")[0]
            self.assertEqual(cells[3:6] + cells[9:12], ["30.00", "45.07", "1,352.11", "30.00", "45.07", "1,352.11"])
            self.assertEqual(b.el("#acc_balance").text, "1,352.11，数量 30.00")
            if width == suite.PHONE_WIDTH:  # wider than the phone: it scrolls within the page, and says so
                b.el(".scroll_hint")
            self.fits(b, width, "account_quantity")
            # The foreign-currency ledger.
            Select(b.el("#acc_km")).select_by_value("100202")
            self.assertEqual(self.value(b, "#acc_fmt"), "wb")
            b.click("#acc_go")
            b.wait_text("#acc_table", "收美元")
            cells = self.rows(b, "#acc_table tr.acc_row")[0]
            self.assertEqual(cells[3:6], ["1,000.00", "7.1", "7,100.00"])
            self.assertEqual(b.el("#acc_balance").text, "借 7,100.00")
            self.fits(b, width, "account_foreign")
            # The customer's own ledger.
            Select(b.el("#acc_kind")).select_by_value("client")
            b.wait_text("#acc_table", "收美元")
            self.assertEqual(b.el("#acc_title").text, "C01 甲商行")
            self.assertEqual(b.el("#acc_balance").text, "贷 7,100.00")
            self.fits(b, width, "account_client")

            # Back to the book list from the main menu, and out: the old address lets nobody in,
            # it asks for the password again.
            b.d.get(main)
            b.click("#main_list")
            b.wait_text(".book_item", book)
            b.d.back()
            b.wait_text("#main_power", "管理员")
            b.click("#main_logout")
            b.wait_text(".book_item", book)
            b.d.get(main)
            b.wait_text("#signin_ended", "你已退出登录")
            self.assertFalse(b.els("#main_power"))


if __name__ == "__main__":
    sys.exit(suite.run(__name__))
