#!/usr/bin/env python3
# Numbers typed on the WeChat pages, on a phone 375 pixels wide, in headless Chromium against the
# real program: a number is read strictly (full-width digits, groups of three set apart by a comma
# or a space, one kind a number) and what reaches the book is the plain number; anything else
# ("1,5", "0x10", "12OO", "1,200 300") is refused with its reason and nothing is stored. Text of
# a bill line longer than its column is named with the column before saving.
# Run as: typed_numbers_test.py <qirnsrv> <screenshot folder>. Skips (exit 77) without Chromium.
import sys

import suite
import wx_pages
from jxc_pages_test import YEAR, InventoryHelpers


class TypedNumbers(InventoryHelpers, wx_pages.WidePages):

    def test_voucher_quantity_and_price_reach_the_book_as_numbers(self):
        b, g, book = self.phone(), "n1", "凭证数量"
        self.create_book(g, book)
        self.flags(g, book, {"1405": ["i_blnum=1", "i_unit=件"], "100201": ["i_blmode=1"]})
        wx_pages.WidePages.login(self, b, g, book)
        b.click("#t_pz")
        self.pick_subject(b, 0, "1405")
        self.pick_subject(b, 1, "100201")
        b.type("#pz_i_price_0", "２．５")
        b.type("#pz_d_1", "3000")

        # Refused with its reason, nothing saved, the typing kept.
        # A mix of group separators may be one number or two: it is neither.
        for typed in ("1,5", "12OO", "1,200 300"):
            with self.subTest(typed):
                b.type("#pz_i_num_0", typed)
                b.click("#pz_save")
                b.wait_text("#dlg_info_msg", "第1行的数量不是数字")
                b.click("#dlg_info_ok")
                self.assertEqual(self.value(b, "#pz_i_num_0"), typed)
        # A settlement number longer than its 16 bytes is named before saving.
        b.type("#pz_i_num_0", "1,200")
        self.wait_value(b, "#pz_j_0", "3000.00")
        b.type("#pz_i_modeno_1", "ZP" + "0" * 15)
        b.click("#pz_save")
        b.wait_text("#dlg_info_msg", "第2行结算号太长")
        b.click("#dlg_info_ok")
        self.assertEqual(self.proc(g, book, "MaxPZH", [("pztype", "0"), ("period", "1")]), "0")
        self.fits(b, suite.PHONE_WIDTH, "typed_voucher_refused")

        b.type("#pz_i_modeno_1", "ZP" + "0" * 14)
        self.save_page(b, "第1号")
        head, lines = self.voucher(g, book, 1)
        self.assertEqual([(l["I_KMNO"], l["I_NUM"], l["I_PRICE"], l["I_MODENO"]) for l in lines],
                         [("1405", "1200", "2.5", ""), ("100201", "", "", "ZP" + "0" * 14)])
        self.fits(b, suite.PHONE_WIDTH, "typed_voucher_saved")

    def test_voucher_totals_leave_out_a_box_that_is_no_number_and_mark_it(self):
        b, g, book = self.phone(), "n6", "凭证合计"
        self.create_book(g, book)
        wx_pages.WidePages.login(self, b, g, book)
        b.click("#t_pz")
        self.pick_subject(b, 0, "1001")
        self.pick_subject(b, 1, "6001")
        b.type("#pz_j_0", "100")
        b.type("#pz_d_1", "100")
        b.wait_text("#pz_sum_d", "100.00")
        # Each box read loosely would have added 15, 12, 5 or 1.20: none adds anything, the box is
        # marked at once and named under the totals with what was typed.
        for typed in ("1,5", "12OO", "5元", "1.2.3"):
            with self.subTest(typed):
                b.type("#pz_j_0", typed)
                b.type("#pz_d_1", typed)
                said = b.wait_text("#pz_sum_bad", "第1行的借方不是数字：“%s”" % typed)[0].text
                self.assertIn("第2行的贷方不是数字：“%s”" % typed, said)
                self.assertEqual((b.el("#pz_sum_j").text, b.el("#pz_sum_d").text), ("0.00", "0.00"))
                self.assertIn("not_num", b.el("#pz_j_0").get_attribute("class"))
                b.click("#pz_save")  # the save names every box, as the totals do
                self.assertEqual(b.wait_text("#dlg_info_msg", "不是数字")[0].text,
                                 "第1行的借方不是数字：“%s”；第2行的贷方不是数字：“%s”" % (typed, typed))
                b.click("#dlg_info_ok")
        self.fits(b, suite.PHONE_WIDTH, "typed_voucher_totals")
        # Put right, the mark and the word go and the voucher is saved.
        b.type("#pz_j_0", "1,500")
        b.type("#pz_d_1", "1 500")
        b.wait_text("#pz_sum_j", "1,500.00")
        self.assertFalse(b.els("#pz_sum_bad")[0].is_displayed())
        self.assertNotIn("not_num", b.el("#pz_j_0").get_attribute("class"))
        self.save_page(b, "第1号")
        self.assertEqual([l["I_J"] + "/" + l["I_D"] for l in self.voucher(g, book, 1)[1]], ["1500/", "/1500"])

    def test_openings_refuse_what_is_no_number_and_keep_the_saved_balance(self):
        b, g, book = self.phone(), "n2", "期初数字"
        self.create_book(g, book)
        self.assertEqual(self.desktop_proc(g, book, "Rep_Bg_Save", [("period", "1"), ("txt", "1001\t0\t0\t借\t500\t0\t0")]), "1")
        wx_pages.WidePages.login(self, b, g, book)
        b.click("#t_bgnum")
        self.wait_value(b, "#bg_v_1001", "500")
        as_saved = self.proc(g, book, "Rep_Bg", [("period", "1")])
        for typed in ("0x10", "1,5", "1 5", "1e3", "Infinity", "5元"):
            with self.subTest(typed):
                b.type("#bg_v_1001", typed)
                self.assertEqual(b.el("#bg_sum_j").text, "0.00")  # read loosely, "1,5" would add 15
                b.click("#bg_save")
                said = b.wait_text("#bg_msg", "不是数字")[0].text
                self.assertIn("1001", said)
                self.assertIn("“%s”" % typed, said)
                self.assertEqual(self.value(b, "#bg_v_1001"), typed)
                self.assertEqual(self.proc(g, book, "Rep_Bg", [("period", "1")]), as_saved)
        self.fits(b, suite.PHONE_WIDTH, "typed_openings_refused")
        # Groups of three set apart by a space, and a leading plus, are read as the number.
        b.type("#bg_v_1001", "+1 200.5")
        b.type("#bg_v_2001", "1,200.50")
        b.click("#bg_save")
        b.wait_text("#dlg_info_msg", "期初余额已保存")
        rows = [l.split("\t") for l in self.proc(g, book, "Rep_Bg", [("period", "1")]).split("\r\n") if l]
        self.assertEqual({r[0]: (r[3], float(r[4])) for r in rows}, {"1001": ("借", 1200.5), "2001": ("贷", 1200.5)})

    def test_goods_price_that_is_no_number_is_refused(self):
        b, g, book = self.phone(), "n3", "商品价格"
        self.jxc_book(g, book)
        self.goods(g, book)
        self.login(b, g, book)
        b.wait_text("#jxc_power", "管理员")
        b.click("#tab_ware")
        self.tap(b, lambda: [r for r in b.wait_text("#ware_table .ware_row", "A001") if r.text.startswith("A001")][0])
        self.wait_value(b, "#ware_no", "A001")
        b.type("#ware_out", "12OO")
        b.click("#ware_save")
        self.assertIn("售价", b.wait_text("#ware_msg", "“12OO”不是数字")[0].text)
        self.assertEqual(self.value(b, "#ware_out"), "12OO")
        price = lambda no, field: self.jxc(g, book, "get_field_value", ("tablename", "wareno"), ("keyfield", "i_no"),
                                           ("keyvalue", no), ("field", field))
        self.assertEqual(price("A001", "i_outprice"), "15")
        self.fits(b, suite.PHONE_WIDTH, "typed_goods_price_refused")
        # A negative price is refused as a negative count is.
        b.type("#ware_out", "15")
        b.type("#ware_in", "-3")
        b.click("#ware_save")
        self.assertIn("进价“-3”不能是负数", b.wait_text("#ware_msg", "不能是负数")[0].text)
        self.assertEqual(price("A001", "i_inprice"), "12")
        # A new goods: the prices go in as the numbers typed.
        b.click("#ware_cancel")
        b.type("#ware_no", "B002")
        b.type("#ware_name", "白酒")
        b.type("#ware_in", "1,200.5")
        b.type("#ware_out", "１５００")
        b.click("#ware_add")
        b.wait_text("#ware_table .ware_row", "B002")
        self.assertEqual((price("B002", "i_inprice"), price("B002", "i_outprice")), ("1200.5", "1500"))
        self.assertNoScriptErrors(b)

    def stock_book(self, b, g, book):
        """A book whose 总仓 holds 16 of A001 and whose employee E0123456789 has a code longer than
        a bill's handler; the phone signed in to it."""
        self.jxc_book(g, book)
        self.goods(g, book)
        self.assertEqual(self.jxc(g, book, "table_add", ("tablename", "employee"), ("keyfield", "i_no"),
                                  ("txt", "i_no=E0123456789"), ("txt", "i_name=张三")), "R=OK")
        self.bill(g, book, "进货入库单", YEAR + "-3-2", [("i_inlib", "总仓")], [("A001", "16", "12", "192", "瓶")])
        self.assertEqual(self.jxc(g, book, "rec_bill"), "R=OK")
        self.login(b, g, book)
        b.wait_text("#jxc_power", "管理员")
        return lambda: self.jxc(g, book, "get_table_count", ("tablename", "libio"))

    def test_counted_quantity_that_is_no_number_is_refused(self):
        b, g, book = self.phone(), "n4", "实盘"
        bills = self.stock_book(b, g, book)
        b.click("#tab_stock")
        b.click("#act_count")
        self.open_kind(b, "盘点盈亏单")
        self.line(b, 0, "A001", "")
        b.wait_text("#bl_book_0", "帐面 16")
        b.type("#bl_count_0", "12OO")
        self.assertEqual(self.value(b, "#bl_num_0"), "")  # no gain or loss worked out from it
        b.click("#bill_save")
        b.wait_text("#bill_msg", "第1行的实盘不是数字：“12OO”")
        self.assertEqual(bills(), "1")
        self.fits(b, suite.PHONE_WIDTH, "typed_count_refused")
        b.type("#bl_count_0", "１５")
        self.assertEqual(self.value(b, "#bl_num_0"), "-1")
        self.save(b, "盘点盈亏单已保存，单号 1。")
        self.assertEqual(self.stock(g, book)[("A001", "总仓")][0], "15")
        # Listed as the loss it is: one bottle at 12 less, never a gain of 12.
        b.click("#dlg_info_ok")
        b.click("#tab_bills")
        row = [r for r in b.wait_text(".bill_row", "盘点盈亏单 1") if r.text.startswith("盘点盈亏单 1")][0]
        self.assertEqual(row.find_element("css selector", ".bill_amt").text, "-12.00")
        self.fits(b, suite.PHONE_WIDTH, "typed_count_loss_listed")

    def test_bill_totals_leave_out_a_box_that_is_no_number(self):
        b, g, book = self.phone(), "n7", "单据合计"
        self.stock_book(b, g, book)
        self.line(b, 0, "A001", "10", "5")
        b.wait_text("#bill_sum", "50.00")
        # Each box read loosely would have added 15, 12, 5 or 1.2 to the quantities.
        for typed in ("1,5", "12OO", "5元", "1.2.3"):
            with self.subTest(typed):
                b.type("#bl_num_0", typed)
                self.assertEqual((b.el("#bill_sum_num").text, b.el("#bill_sum").text), ("0", "0.00"))
        self.fits(b, suite.PHONE_WIDTH, "typed_bill_totals")
        b.type("#bl_num_0", "1,500")
        self.assertEqual((b.el("#bill_sum_num").text, b.el("#bill_sum").text), ("1500", "7,500.00"))

    def test_bill_text_longer_than_its_column_is_named(self):
        from selenium.webdriver.support.ui import Select
        b, g, book = self.phone(), "n5", "单据文字"
        bills = self.stock_book(b, g, book)
        self.line(b, 0, "A001", "10", "5")
        # A line's note longer than its 30 bytes, and a handler's code longer than the bill's 10.
        cases = [
            ("#bl_ot_0", "备" * 15 + "x", "第1行的备注太长"),
            ("#bm_i_make", "E0123456789", "经办人太长"),
        ]
        for box, text, said in cases:
            with self.subTest(said):
                if box == "#bm_i_make":
                    b.type("#bl_ot_0", "备" * 15)
                    Select(b.el(box)).select_by_value(text)
                else:
                    b.type(box, text)
                b.click("#bill_save")
                b.wait_text("#bill_msg", said)
                self.assertEqual(bills(), "1")
        self.fits(b, suite.PHONE_WIDTH, "typed_bill_text_refused")
        Select(b.el("#bm_i_make")).select_by_value("")
        self.save(b, "单号 2。")
        self.assertEqual(bills(), "2")

if __name__ == "__main__":
    sys.exit(suite.run(__name__))
