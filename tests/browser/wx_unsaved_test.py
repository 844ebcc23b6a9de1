#!/usr/bin/env python3
# What the WeChat pages keep and say, on a phone 375 pixels wide, in headless Chromium against the
# real program: 返回 on the openings and cash pages with typed figures asks first and keeps them
# on 留在本页; the totals of the openings, of a bill and of a voucher mark and name every box that
# is no number, and the save names them all; a voucher's new line takes the memo of the line above;
# a cash page or an inventory view whose book was deleted or renamed never asks to try again; after
# a restart, signing in again from a work page leads back to the main page with the new sign-in,
# whose tiles open without the password; the inventory sign-in page names its book.
# Run as: wx_unsaved_test.py <qirnsrv> <screenshot folder>. Skips (exit 77) without Chromium.
import sys
import urllib.parse

import suite
import wx_pages
from jxc_pages_test import InventoryHelpers

ASKED = "还没有保存，返回就不要了吗？"


class Unsaved(InventoryHelpers, wx_pages.WidePages):

    def back_asks(self, b, back, boxes, shot):
        """返回 with typed figures asks: 留在本页 keeps every box; 不保存，返回 leads to the main page."""
        b.click(back)
        self.assertIn(ASKED, b.wait_text("#dlg_confirm_msg", ASKED)[0].text)
        self.fits(b, suite.PHONE_WIDTH, shot)
        b.click("#dlg_confirm_no")
        self.assertEqual({css: self.value(b, css) for css in boxes}, boxes)
        b.click(back)
        b.click("#dlg_confirm_yes")
        b.wait_text("#main_power", "管理员")

    def test_openings_and_cash_back_with_typed_figures_ask_first(self):
        b, g, book = self.phone(), "u1", "返回帐"
        self.create_book(g, book)
        wx_pages.WidePages.login(self, b, g, book)
        # Nothing typed: straight back.
        b.click("#t_bgnum")
        b.el("#bg_v_1001")
        b.click("#bg_back")
        b.wait_text("#main_power", "管理员")
        self.assertFalse(b.els("#dlg_confirm_msg"))
        b.click("#t_bgnum")
        b.type("#bg_v_1001", "500")
        b.type("#bg_v_2001", "500")
        self.back_asks(b, "#bg_back", {"#bg_v_1001": "500", "#bg_v_2001": "500"}, "bgnum_back_asked")

        b.click("#t_cn")
        self.until(lambda: "读取中" not in self.value(b, "#cn_type"), "no account")
        b.click("#cn_back")
        b.wait_text("#main_power", "管理员")
        b.click("#t_cn")
        self.until(lambda: "读取中" not in self.value(b, "#cn_type"), "no account")
        b.type("#cn_mem", "收货款")
        b.type("#cn_j", "120")
        self.back_asks(b, "#cn_back", {"#cn_mem": "收货款", "#cn_j": "120"}, "cn_back_asked")
        # Once recorded, nothing is left unsaved: straight back.
        b.click("#t_cn")
        self.until(lambda: "读取中" not in self.value(b, "#cn_type"), "no account")
        b.type("#cn_mem", "收货款")
        b.type("#cn_j", "120")
        b.click("#cn_save")
        b.wait_text("#cn_table", "收货款")
        b.click("#cn_back")
        b.wait_text("#main_power", "管理员")
        self.assertFalse(b.els("#dlg_confirm_msg"))

    def test_openings_totals_name_every_box_that_is_no_number(self):
        b, g, book = self.phone(), "u2", "合计帐"
        self.create_book(g, book)
        self.flags(g, book, {"1405": ["i_blnum=1", "i_unit=件"]})
        wx_pages.WidePages.login(self, b, g, book)
        b.click("#t_bgnum")
        b.type("#bg_v_1001", "12OO")
        b.type("#bg_v_2001", "1,5")
        b.type("#bg_v_1405", "300")
        b.type("#bg_n_1405", "5元")
        said = b.wait_text("#bg_sum_bad", "“5元”")[0].text
        for part in ("科目 1001 的余额不是数字：“12OO”", "科目 2001 的余额不是数字：“1,5”", "科目 1405 的数量不是数字：“5元”"):
            self.assertIn(part, said)
        self.assertEqual((b.el("#bg_sum_j").text, b.el("#bg_sum_d").text), ("300.00", "0.00"))
        for css in ("#bg_v_1001", "#bg_v_2001", "#bg_n_1405"):
            self.assertIn("not_num", b.el(css).get_attribute("class"), css)
        self.assertNotIn("not_num", b.el("#bg_v_1405").get_attribute("class"))
        self.fits(b, suite.PHONE_WIDTH, "bgnum_totals_name_all")
        b.click("#bg_save")
        refused = b.wait_text("#bg_msg", "没有保存")[0].text
        for code in ("1001", "2001", "1405"):
            self.assertIn("科目 %s" % code, refused)
        self.assertEqual(self.proc(g, book, "Rep_Bg", [("period", "1")]), "")
        # Put right, the marks and the words go.
        b.type("#bg_v_1001", "1,200")
        b.type("#bg_v_2001", "")
        b.type("#bg_n_1405", "5")
        self.until(lambda: not b.els("#bg_sum_bad")[0].is_displayed(), "the note stays")
        self.assertEqual(b.el("#bg_sum_j").text, "1,500.00")
        self.assertFalse(b.els("#bg_out input.not_num"))

    def test_bill_totals_name_every_box_that_is_no_number(self):
        b, g, book = self.phone(), "u3", "合计店"
        self.jxc_book(g, book)
        self.goods(g, book)
        self.goods(g, book, no="A002", name="白酒")
        self.login(b, g, book)
        b.wait_text("#jxc_power", "管理员")
        b.click("#tab_in")
        self.line(b, 0, "A001", "12OO", "3")
        b.click("input[value='增加一行']")
        self.line(b, 1, "A002", "5", "1,5")
        said = b.wait_text("#bill_sum_bad", "“1,5”")[0].text
        self.assertIn("第1行的数量不是数字：“12OO”", said)
        self.assertIn("第2行的单价不是数字：“1,5”", said)
        self.assertIn("not_num", b.el("#bl_num_0").get_attribute("class"))
        self.assertIn("not_num", b.el("#bl_price_1").get_attribute("class"))
        self.assertNotIn("not_num", b.el("#bl_num_1").get_attribute("class"))
        self.fits(b, suite.PHONE_WIDTH, "bill_totals_name_all")
        b.click("#bill_save")
        refused = b.wait_text("#bill_msg", "第2行的单价")[0].text
        self.assertIn("第1行的数量不是数字：“12OO”", refused)
        self.assertEqual(self.jxc(g, book, "get_table_count", ("tablename", "libio")), "0")

    def test_voucher_save_names_every_box_that_is_no_number(self):
        b, g, book = self.phone(), "u7", "凭证合计帐"
        self.create_book(g, book)
        self.flags(g, book, {"1405": ["i_blnum=1", "i_unit=件"]})
        wx_pages.WidePages.login(self, b, g, book)
        b.click("#t_pz")
        self.pick_subject(b, 0, "1405")
        b.type("#pz_j_0", "12OO")
        b.type("#pz_i_num_0", "3件")
        self.pick_subject(b, 1, "2001")
        b.type("#pz_d_1", "5元")
        named = ["第1行的借方不是数字：“12OO”", "第1行的数量不是数字：“3件”", "第2行的贷方不是数字：“5元”"]
        said = b.wait_text("#pz_sum_bad", "“5元”")[0].text
        for part in named:
            self.assertIn(part, said)
        for css in ("#pz_j_0", "#pz_i_num_0", "#pz_d_1"):
            self.assertIn("not_num", b.el(css).get_attribute("class"), css)
        b.click("#pz_save")
        refused = b.wait_text("#dlg_info_msg", "“5元”")[0].text
        for part in named:
            self.assertIn(part, refused)
        self.assertEqual(self.proc(g, book, "MaxPZH", [("pztype", "0"), ("period", "1")]), "0")
        self.fits(b, suite.PHONE_WIDTH, "pz_save_names_all")

    def test_a_new_voucher_line_takes_the_memo_of_the_line_above(self):
        b, g, book = self.phone(), "u8", "摘要帐"
        self.create_book(g, book)
        wx_pages.WidePages.login(self, b, g, book)
        b.click("#t_pz")
        b.type("#pz_mem_0", "销售给华润万家")
        self.pick_subject(b, 0, "1122")
        b.type("#pz_j_0", "100")
        b.type("#pz_mem_1", "结转成本")
        self.pick_subject(b, 1, "6401")
        b.type("#pz_j_1", "60")
        for line, subject, amount in ((2, "1405", "60"), (3, "6001", "100")):
            b.click("#pz_add")
            self.assertEqual(self.value(b, "#pz_mem_%d" % line), "结转成本")
            self.pick_subject(b, line, subject)
            b.type("#pz_d_%d" % line, amount)
        b.type("#pz_mem_3", "销售给华润万家")
        b.type("#pz_mem_2", "")  # saved with the memo of the line above, as typed lines are shown
        self.fits(b, suite.PHONE_WIDTH, "pz_memo_of_the_line_above")
        self.save_page(b, "第1号")
        lines = self.voucher(g, book, 1)[1]
        self.assertEqual([(l["I_KMNO"], l["I_MEM"]) for l in lines],
                         [("1122", "销售给华润万家"), ("6401", "结转成本"), ("1405", "结转成本"), ("6001", "销售给华润万家")])

    def test_inventory_views_of_a_gone_book_offer_no_retry(self):
        for how in ("renamed", "deleted"):
            with self.subTest(how):
                b, g, book = self.phone(), "u9" + how[0], "不在店" + how[0]
                self.jxc_book(g, book)
                self.login(b, g, book)
                b.wait_text("#jxc_power", "管理员")
                if how == "renamed":
                    self.assertEqual(self.jxc(g, book, "rename_book", ("newname", book + "2")), "OK")
                else:
                    self.assertEqual(self.jxc(g, book, "DeleteData"), "R=OK")
                for tab, retry in (("#tab_bills", "#bills_retry"), ("#tab_stock", "#stock_retry"), ("#tab_rep", "#rep_retry")):
                    b.click(tab)
                    said = b.wait_text("#net_msg", "已不在这个名称下")[0].text
                    self.assertNotIn("再试", said)
                    self.assertFalse(b.els(retry), tab)
                    self.assertFalse([e for e in b.els("input") if e.get_attribute("value") == "再试一次"], tab)
                    self.assertIn("改了名或删除了", b.el("#gone_text").text)
                self.fits(b, suite.PHONE_WIDTH, "jxc_views_book_" + how)
                # The way on is the bar's book list.
                b.click("#gone_list")
                b.el("input[value='新建帐套']")
                self.assertNotIn(book, [e.text for e in b.els(".book_item")])

    def test_inventory_sign_in_page_names_its_book(self):
        b, g, book = self.phone(), "u6", "哪个店"
        self.jxc_book(g, book)
        b.d.get(self.s.url(self.s.p8009, "/jxc/wx/WX_Opendata_jxc?" + urllib.parse.urlencode(
            {"GPName": g, "DBName": book, "id": "visitor", "office": "1"})))
        self.assertIn("帐套：" + book, b.wait_text("#op_book", book)[0].text)
        self.fits(b, suite.PHONE_WIDTH, "jxc_sign_in_names_book")

    def test_cash_page_on_a_deleted_book_never_asks_to_try_again(self):
        b, g, book = self.phone(), "u4", "删掉帐"
        self.create_book(g, book)
        wx_pages.WidePages.login(self, b, g, book)
        b.click("#t_cn")
        self.until(lambda: "读取中" not in self.value(b, "#cn_type"), "no account")
        b.type("#cn_mem", "收货款")
        b.type("#cn_j", "120")
        self.assertEqual(self.desktop_proc(g, book, "DeleteData"), "R=OK")
        b.click("#cn_save")
        said = b.wait_text("#cn_msg", "已不在这个名称下")[0].text
        self.assertNotIn("请再试一次", said)
        bar = b.el("#gone_text").text
        self.assertIn("改了名", bar)
        self.assertIn("找回", bar)
        self.assertEqual((self.value(b, "#cn_mem"), self.value(b, "#cn_j")), ("收货款", "120"))
        self.fits(b, suite.PHONE_WIDTH, "cn_book_deleted")


class SignInAgain(wx_pages.WidePages):
    """The server starts again while the pages are open (a server of its own)."""

    def test_signing_in_again_from_the_voucher_list_leads_back_to_the_main_page(self):
        from selenium.webdriver.common.keys import Keys
        b, g, book = self.phone(), "u5", "再登录帐"
        self.create_book(g, book)
        main = wx_pages.WidePages.login(self, b, g, book)
        old = urllib.parse.parse_qs(urllib.parse.urlparse(main).query)["pass"][0]
        b.click("#t_pz_list")
        self.until(lambda: urllib.parse.urlparse(b.d.current_url).path == "/WX_pz_list", "no voucher list")

        self.restart()
        b.d.refresh()
        b.wait_text("#signin_ended", "登录已经结束")
        b.click("#bn_signin_again")
        b.wait_text("#op_ended", "登录已经结束")
        b.type("#pass", "mima1" + Keys.ENTER)
        self.until(lambda: urllib.parse.urlparse(b.d.current_url).path == "/WX_pz_list", "the list did not come back")
        b.el("input[value='返回']")
        self.assertNotIn("登录已经结束", b.body_text())

        # 返回 leads to the main page with the new sign-in, never to the sign-in again.
        b.click("input[value='返回']")
        b.wait_text("#main_power", "管理员")
        self.assertEqual(urllib.parse.urlparse(b.d.current_url).path.lower(), "/wx_main")
        now = urllib.parse.parse_qs(urllib.parse.urlparse(b.d.current_url).query)["pass"][0]
        self.assertNotEqual(now, old)
        self.assertFalse(b.els("#signin_ended"))
        self.fits(b, suite.PHONE_WIDTH, "main_after_signing_in_again")
        # Its tiles open without asking for the password.
        b.click("#t_pz")
        b.el("#pz_mem_0")
        self.assertFalse(b.els("#signin_ended"))
        b.click("#pz_back")
        b.wait_text("#main_power", "管理员")
        b.click("#t_bgnum")
        b.el("#bg_v_1001")
        self.assertFalse(b.els("#signin_ended"))
        self.assertNoScriptErrors(b)


if __name__ == "__main__":
    sys.exit(suite.run(__name__))
