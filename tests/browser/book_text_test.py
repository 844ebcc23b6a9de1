#!/usr/bin/env python3
# Text the book cannot hold, on each family of pages at 375 pixels: a memo or a name with an
# emoji (no code page 936 form) or longer than its field is named before saving and kept on the
# page, and the book stays as it was (or, for a new book's form, is not made); the same text
# without them saves as typed.
# Run as: book_text_test.py <qirnsrv> <screenshot folder>. Skips (exit 77) without Chromium.
import os
import sys

import suite
import web_clients_test as wc
from jxc_pages_test import InventoryHelpers

EMOJI = "\U0001F600"


def set_value(b, css, text):
    """A value no keyboard of the driver types (a character beyond the BMP, or a long text)."""
    b.d.execute_script("arguments[0].value = arguments[1]", b.el(css), text)


class BookText(InventoryHelpers, suite.Pages, wc.AccountingPages):

    def refused_each(self, b, cases, box, press, said_in, stored_nothing, close=None):
        """Each (typed, said) case: the text set in the box and pressed is refused with every
        part said in said_in, the box keeps it, and nothing reached the book."""
        for typed, said in cases:
            with self.subTest(typed[:4]):
                set_value(b, box, typed)
                b.click(press)
                msg = b.wait_text(said_in, said[0])[0].text
                for part in said:
                    self.assertIn(part, msg)
                if close:
                    b.click(close)
                self.assertEqual(b.el(box).get_attribute("value"), typed)
                stored_nothing()

    def test_voucher_memo(self):
        b, g, book = self.phone(), "bt1", "摘要"
        self.create_book(g, book)
        wc.AccountingPages.login(self, b, g, book)
        b.click("#t_pz")
        for i, (code, side, amount) in enumerate((("140301", "#pz_j_%d", "80"), ("6001", "#pz_d_%d", "80"))):
            self.pick_subject(b, i, code)
            b.type(side % i, amount)
        cases = [
            ("收款" + EMOJI, ["第1行摘要", "存不下的字符", EMOJI]),
            ("收" * 2000, ["第1行摘要太长", "40 个汉字"]),
        ]
        self.refused_each(b, cases, "#pz_mem_0", "#pz_save", "#dlg_info_msg", lambda: self.assertEqual(
            self.s.proc_reply(g, book, "MaxPZH", [("pztype", "0"), ("period", "1")]), "0"), "#dlg_info_ok")
        b.shot("book_text_voucher.png")
        set_value(b, "#pz_mem_0", "收" * 40)
        b.click("#pz_save")
        b.wait_text("#dlg_info_msg", "第1号")
        text = self.s.proc_reply(g, book, "GetPZ", [("pzh", "1"), ("pztype", "0"), ("period", "1")])
        self.assertEqual([l["I_MEM"] for l in self.voucher_lines(text)], ["收" * 40, "收" * 40])
        self.assertNoScriptErrors(b)

    def test_voucher_picker_new_customer(self):
        b, g, book = self.phone(), "bt4", "客户"
        self.create_book(g, book)
        wc.AccountingPages.login(self, b, g, book)
        b.click("#t_pz")
        self.pick_subject(b, 0, "1122")
        b.click("#pz_i_cli_0")
        b.click(".dlg_item_add")
        cases = [
            ("甲商行" + EMOJI, ["名称里有帐套存不下的字符", EMOJI]),
            ("甲" * 21, ["名称太长", "20 个汉字"]),
        ]
        self.refused_each(b, cases, "#dlg_edit_name", "#dlg_edit_ok", "#dlg_edit_msg", lambda: self.assertEqual(
            self.voucher_lines(self.s.proc_reply(g, book, "GetClient", [])), []))
        set_value(b, "#dlg_edit_name", "甲" * 20)
        b.click("#dlg_edit_ok")
        self.assertIn("甲" * 20, b.wait_value("#pz_i_cli_0", "甲" * 20))
        names = [r["I_NAME"] for r in self.voucher_lines(self.s.proc_reply(g, book, "GetClient", []))]
        self.assertEqual(names, ["甲" * 20])
        self.assertNoScriptErrors(b)

    def test_inventory_customer_name_and_bill_memo(self):
        b, g, book = self.phone(), "bt2", "名称"
        self.jxc_book(g, book)
        self.goods(g, book)
        self.login(b, g, book)
        b.wait_text("#jxc_power", "管理员")

        # The bill's memo.
        self.line(b, 0, "A001", "10", "5")
        self.refused_each(b, (("备注" + EMOJI, [EMOJI, "存不下"]), ("备" * 250, ["太长", "50 个汉字"])),
                          "#bm_i_mem", "#bill_save", "#bill_msg", lambda: self.assertEqual(
                              self.jxc(g, book, "get_table_count", ("tablename", "libio")), "0"))
        b.shot("book_text_bill.png")

        # A customer's name.
        b.click("#tab_ware")
        b.click("#dlg_confirm_yes")  # the bill refused is let go
        b.click("#data_tab_client")
        b.el("#partner_form")
        b.type("#pt_i_no", "K1")
        self.refused_each(b, (("客户" + EMOJI, [EMOJI, "存不下"]), ("客" * 26, ["名称太长", "20 个汉字"])),
                          "#pt_i_name", "#partner_add", "#partner_msg", lambda: self.assertEqual(
                              self.jxc(g, book, "get_table_count", ("tablename", "client")), "0"))
        b.shot("book_text_customer.png")
        set_value(b, "#pt_i_name", "客" * 20)
        b.click("#partner_add")
        b.wait_text("#dlg_info_msg", "K1 已添加。")
        self.assertEqual(self.jxc(g, book, "get_field_value", ("tablename", "client"), ("keyfield", "i_no"),
                                  ("keyvalue", "K1"), ("field", "i_name")), "客" * 20)
        self.assertNoScriptErrors(b)

    def test_new_book_forms(self):
        """The phone's new-book form, for an account book and for an inventory book: the firm's,
        the administrator's or the book's name with an emoji, or an administrator's name longer
        than the book keeps, is named before sending, and no book is made."""
        for path, button, ext, width in (("/WX_Ledger?GPName=bt5&id=bt5&office=1", "#bn", ".wdb", 6),
                                         ("/jxc/wx/WX_Ledger_jxc?GPName=bt6&id=bt6&office=1", "input.bn", ".jdb", 10)):
            with self.subTest(ext):
                b = self.phone()
                b.d.get(self.s.url(self.s.p8009, path))
                b.click(button)
                b.type("#nb_name", "明达" + ext[1])
                b.type("#nb_pass", "mima1")
                made = os.path.join(self.s.root, "明达" + ext[1] + ext)
                no_book = lambda: self.assertFalse(os.path.exists(made))
                self.refused_each(b, (("明达" + EMOJI + "商贸", ["单位名称", "存不下的字符", EMOJI]),),
                                  "#nb_org", "#nb_ok", "#nb_msg", no_book)
                set_value(b, "#nb_org", "明达商贸")
                self.refused_each(b, (("小王" + EMOJI, ["管理员名称", "存不下的字符", EMOJI]),
                                      ("王" * (width + 1), ["管理员名称太长", "%d 个汉字" % width])),
                                  "#nb_op", "#nb_ok", "#nb_msg", no_book)
                b.shot("book_text_new_book%s.png" % ext)
                set_value(b, "#nb_op", "王" * width)
                set_value(b, "#nb_name", "明达" + EMOJI)
                b.click("#nb_ok")
                self.assertIn(EMOJI, b.wait_text("#nb_msg", "帐套名称")[0].text)
                no_book()
                set_value(b, "#nb_name", "明达" + ext[1])
                b.click("#nb_ok")
                b.wait_text("#dlg_info_msg", "已建立")
                self.assertTrue(os.path.exists(made))
                self.assertNoScriptErrors(b)

    def test_office_business_memo(self):
        b = self.phone()
        b.d.get(self.s.url(self.s.p80, "/"))
        b.type("#username", "员工一")
        b.click("input[type=submit]")
        b.wait_text("#me", "员工一")
        b.click("#tab_hall")
        b.click("#bn_business")
        b.type("#in_out", "25")
        set_value(b, "#in_memo", "快递" + EMOJI)
        b.click("#in_ok")
        said = b.wait_text("#msg_text", "不能保存的字符")[0].text
        self.assertIn(EMOJI, said)
        b.shot("book_text_business.png")
        b.click("#msg_ok")
        # The entry box comes back with what was typed; nothing was kept.
        self.assertEqual(b.el("#in_memo").get_attribute("value"), "快递" + EMOJI)
        self.assertEqual(b.el("#in_out").get_attribute("value"), "25")
        self.assertEqual(self.office_lines("business"), [])
        self.assertNoScriptErrors(b)


if __name__ == "__main__":
    sys.exit(suite.run(__name__))
