#!/usr/bin/env python3
# The voucher page's item pickers at 375 pixels, in headless Chromium against the real program:
# a change is saved only while the item stands as the picker read it (else the page says what it
# holds now, or that it was deleted, and keeps what was typed); a new code longer than the
# voucher line holds and an exchange rate that is no number are refused with their reason; an
# item is found by the initial of a level-2 character.
# Run as: pickers_test.py <qirnsrv> <screenshot folder>. Skips (exit 77) without Chromium.
import sys

import suite
import wx_pages


class Pickers(wx_pages.WidePages):

    def voucher_page(self, g, book, kmno, button, browser=None):
        """A phone (or the browser given) on the voucher page with the picker of line 1 open."""
        b = browser or self.browser(suite.PHONE_WIDTH)
        self.login(b, g, book)
        b.click("#t_pz")
        self.pick_subject(b, 0, kmno)
        b.click(button)
        return b

    def edit(self, b, no):
        """The 改 of the picker's item of that code."""
        [e for e in b.wait_text(".item_row", no) if no in e.text][0].find_element("css selector", ".item_edit").click()
        b.el("#dlg_edit_name")

    def names(self, g, book, proc="GetClient"):
        return {r["I_NO"]: r["I_NAME"] for r in self.voucher_lines(self.proc(g, book, proc))}

    def test_a_client_renamed_by_another_user_is_held_back_with_the_typing_kept(self):
        g, book = "pk1", "改名两人"
        self.create_book(g, book)
        self.insert(g, book, "InsertClient", "i_no=C01", "i_name=甲商行", "i_kmno=1122")
        self.insert(g, book, "InsertClient", "i_no=C02", "i_name=乙商行", "i_kmno=1122")
        a = self.voucher_page(g, book, "1122", "#pz_i_cli_0")
        b = self.voucher_page(g, book, "1122", "#pz_i_cli_0", self.browser(1366))
        for x in (a, b):
            self.edit(x, "C01")
        b.type("#dlg_edit_name", "甲商行（北京）")
        b.click("#dlg_edit_ok")
        self.wait_value(b, "#pz_i_cli_0", "C01 甲商行（北京）")

        a.type("#dlg_edit_name", "甲商行（上海）")
        a.click("#dlg_edit_ok")
        said = a.wait_text("#dlg_edit_msg", "已在别处修改")[0].text
        self.assertIn("没有保存", said)
        self.assertIn("名称：甲商行（北京）", said)
        self.assertEqual(self.value(a, "#dlg_edit_name"), "甲商行（上海）")
        self.assertEqual(self.names(g, book)["C01"], "甲商行（北京）")
        self.fits(a, suite.PHONE_WIDTH, "picker_client_held")
        # Seen, and pressed again: A's name goes in.
        a.click("#dlg_edit_ok")
        self.wait_value(a, "#pz_i_cli_0", "C01 甲商行（上海）")
        self.assertEqual(self.names(g, book)["C01"], "甲商行（上海）")

        # Deleted meanwhile: said so, the typing kept, nothing added back.
        a.click("#pz_i_cli_0")
        self.edit(a, "C02")
        self.assertEqual(self.proc(g, book, "DelClient", [("no", "C02")]), "OK")
        a.type("#dlg_edit_name", "乙商行（广州）")
        a.click("#dlg_edit_ok")
        said = a.wait_text("#dlg_edit_msg", "已在别处删除")[0].text
        self.assertEqual(said, "往来单位 C02 已在别处删除，没有保存。")
        self.assertEqual(self.value(a, "#dlg_edit_name"), "乙商行（广州）")
        self.assertNotIn("C02", self.names(g, book))
        self.fits(a, suite.PHONE_WIDTH, "picker_client_deleted")

    def test_a_rate_that_is_no_number_is_refused_and_one_changed_meanwhile_is_shown(self):
        g, book = "pk2", "汇率"
        self.create_book(g, book)
        self.flags(g, book, {"100202": ["i_blwb=1", "i_wb=USD"]})
        self.insert(g, book, "InsertWB", "i_no=USD", "i_name=美元", "i_x=7.1")
        b = self.voucher_page(g, book, "100202", "#pz_wb_0")
        self.edit(b, "USD")
        self.assertEqual(self.proc(g, book, "UpdateWB", [("no", "USD"), ("txt", "i_x=7.2")]), "OK")
        b.type("#dlg_edit_name", "美元现汇")
        b.type("#dlg_edit_rate", "1.5元")
        b.click("#dlg_edit_ok")
        said = b.wait_text("#dlg_edit_msg", "汇率不对")[0].text
        self.assertIn("“1.5元”不是数字", said)
        self.assertEqual(self.value(b, "#dlg_edit_rate"), "1.5元")
        self.fits(b, suite.PHONE_WIDTH, "picker_rate_refused")
        # The rate put back as it was read: the one saved meanwhile replaces it, the name stays.
        b.type("#dlg_edit_rate", "7.1")
        b.click("#dlg_edit_ok")
        said = b.wait_text("#dlg_edit_msg", "已在别处修改")[0].text
        self.assertIn("汇率：7.2", said)
        self.assertEqual((self.value(b, "#dlg_edit_name"), self.value(b, "#dlg_edit_rate")), ("美元现汇", "7.2"))
        wb = self.voucher_lines(self.proc(g, book, "GetWB"))
        self.assertEqual([(r["I_NAME"], r["I_X"]) for r in wb], [("美元", "7.2")])
        b.click("#dlg_edit_ok")
        self.wait_value(b, "#pz_i_x_0", "7.2")
        wb = self.voucher_lines(self.proc(g, book, "GetWB"))
        self.assertEqual([(r["I_NAME"], r["I_X"]) for r in wb], [("美元现汇", "7.2")])
        self.assertNoScriptErrors(b)

    def test_a_new_client_code_longer_than_the_voucher_line_holds_is_refused(self):
        g, book = "pk3", "编号"
        self.create_book(g, book)
        b = self.voucher_page(g, book, "1122", "#pz_i_cli_0")
        b.click(".dlg_item_add")
        b.type("#dlg_edit_no", "K" * 16)
        b.type("#dlg_edit_name", "丙商行")
        b.click("#dlg_edit_ok")
        said = b.wait_text("#dlg_edit_msg", "编号太长")[0].text
        self.assertIn("15 个字母数字", said)
        self.assertEqual(self.names(g, book), {})
        self.fits(b, suite.PHONE_WIDTH, "picker_code_refused")
        b.type("#dlg_edit_no", "K" * 15)
        b.click("#dlg_edit_ok")
        self.wait_value(b, "#pz_i_cli_0", "K" * 15 + " 丙商行")
        self.assertEqual(self.names(g, book), {"K" * 15: "丙商行"})
        # A code already taken is refused with the code in quotes, as the pages write names.
        b.click("#pz_i_cli_0")
        b.click(".dlg_item_add")
        b.type("#dlg_edit_no", "K" * 15)
        b.type("#dlg_edit_name", "丁商行")
        b.click("#dlg_edit_ok")
        self.assertEqual(b.wait_text("#dlg_edit_msg", "已存在")[0].text, "编号“%s”已存在" % ("K" * 15))
        self.assertEqual(self.names(g, book), {"K" * 15: "丙商行"})

    def test_an_item_is_found_by_the_initial_of_a_level_two_character(self):
        g, book = "pk4", "二级字"
        self.create_book(g, book)
        self.insert(g, book, "InsertClient", "i_no=C01", "i_name=鑫源商行", "i_kmno=1122")  # 鑫 xin: level 2
        self.insert(g, book, "InsertClient", "i_no=C02", "i_name=源商行", "i_kmno=1122")
        b = self.voucher_page(g, book, "1122", "#pz_i_cli_0")
        b.type("#dlg_item_find", "xys")
        b.wait_text(".aux_item", "鑫源商行")
        self.assertEqual([e.text for e in b.els(".aux_item")], ["C01 鑫源商行"])
        self.fits(b, suite.PHONE_WIDTH, "picker_level_two_initial")


if __name__ == "__main__":
    sys.exit(suite.run(__name__))
