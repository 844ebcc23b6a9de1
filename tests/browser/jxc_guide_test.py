#!/usr/bin/env python3
# The inventory and office pages tell a new user what to do, at 375 and at 1366 pixels, in
# headless Chromium against the real program: the stock search takes the phone's 搜索 key and
# full-width letters; no dialog or list is left empty without a word (the user number, the bill's
# handler, a new item named from the picker's search box); the bill list gives a transfer's
# amount at cost; wide tables say they scroll and every colleague stands on the phone's screen;
# after signing out the pages say so, and signing in again returns to the page that was open.
# Run as: jxc_guide_test.py <qirnsrv> <screenshot folder>. Skips (exit 77) without Chromium.
import sys
import time
import urllib.parse
import urllib.request

import suite
import web_clients_test as wc
import wx_pages
from jxc_pages_test import InventoryHelpers
import office_pages_test

YEAR = time.strftime("%Y")
ROADS = ("phone", "desktop")


class Guide(InventoryHelpers, suite.Pages):

    def until(self, test, what, timeout=wc.WAIT):
        deadline = time.time() + timeout
        while True:
            try:
                if test():
                    return
            except Exception:  # a part of the page drawn anew meanwhile
                pass
            if time.time() > deadline:
                raise AssertionError(what)
            time.sleep(0.1)

    def found(self, b):
        return [r.find_element("css selector", "td").text for r in b.els("#stock_table .stock_row")]

    def signed_in(self, b, g, book):
        self.login(b, g, book)
        b.wait_text("#jxc_power", "管理员")

    def test_stock_search_takes_the_search_key_and_full_width_letters(self):
        from selenium.webdriver.common.keys import Keys
        g, book = "gs", "搜索键"
        self.three_goods_in_stock(g, book)
        for kind in ROADS:
            with self.subTest(kind):
                b, width = self.road(kind)
                self.signed_in(b, g, book)
                b.click("#tab_stock")
                self.until(lambda: len(self.found(b)) == 3, "every goods listed")
                # Enter (the phone keyboard's 搜索) searches, without the button.
                b.type("#stock_key", "cz" + Keys.ENTER)
                self.until(lambda: self.found(b) == ["T02 插座"], "Enter searches for cz")
                # Full-width letters and digits are read as the half-width ones.
                for key, goods in (("ｔｄ", ["W09 台灯"]), ("Ｗ０１", ["W01 天线"])):
                    b.type("#stock_key", key + Keys.ENTER)
                    self.until(lambda: self.found(b) == goods, "%s finds %s" % (key, goods))
                b.type("#stock_key", "ｃｚ")
                b.click("#stock_key + input")
                self.until(lambda: self.found(b) == ["T02 插座"], "the button with full-width letters")
                # The page stays where it is: no form sent to the server as an address.
                self.assertNotIn("stock_key", b.d.current_url)
                self.assertFitsWidth(b, width)
                b.shot("guide_%s_stock_search.png" % kind)
                self.assertNoScriptErrors(b)

    def test_summaries_say_that_they_scroll_and_the_bill_list_gives_a_transfers_amount(self):
        g, book = "gt", "调拨"
        self.jxc_book(g, book)
        self.assertEqual(self.jxc(g, book, "table_add", ("tablename", "libname"), ("keyfield", "i_lib"),
                                  ("txt", "i_lib=门市")), "R=OK")
        self.goods(g, book, "W02", "雨伞", "长柄加大号晴雨两用", "把", "20", "35")
        day = YEAR + "-3-"
        self.bill(g, book, "进货入库单", day + "2", [("i_inlib", "总仓")], [("W02", "3", "309.09", "927.27", "把")])
        # The stock moved at cost: the lines carry no price.
        self.bill(g, book, "同价调拨单", day + "5", [("i_inlib", "门市"), ("i_outlib", "总仓")], [("W02", "3", "", "", "把")])
        self.assertEqual(self.jxc(g, book, "rec_bill"), "R=OK")
        for kind in ROADS:
            with self.subTest(kind):
                b, width = self.road(kind)
                self.signed_in(b, g, book)
                b.click("#tab_bills")
                rows = b.wait_text(".bill_row", "同价调拨单 1")
                amounts = {r.find_element("css selector", "b").text: r.find_element("css selector", ".bill_amt").text for r in rows}
                self.assertEqual(amounts["同价调拨单 1"], "927.27")
                self.assertEqual(amounts["进货入库单 1"], "927.27")
                self.assertFitsWidth(b, width)
                b.shot("guide_%s_transfer_amount.png" % kind)
                # 汇总: a table wider than the phone says so above it; on the desktop it fits.
                b.click("#tab_rep")
                b.wait_text("#rep_table tr", "W02")
                box = b.el("#rep_out .scroll")
                wide = b.d.execute_script("return arguments[0].scrollWidth > arguments[0].clientWidth + 1", box)
                self.assertEqual(wide, kind == "phone")
                hints = [e for e in b.els("#rep_out .scroll_hint") if e.is_displayed()]
                if kind == "phone":
                    self.until(lambda: [e for e in b.els("#rep_out .scroll_hint") if e.is_displayed()], "the hint")
                    hint = b.els("#rep_out .scroll_hint")[0]
                    self.assertIn("表格较宽，可左右滑动", hint.text)
                    self.assertLess(hint.rect["y"], box.rect["y"])
                else:
                    self.assertEqual(hints, [])
                self.assertFitsWidth(b, width)
                b.shot("guide_%s_report_hint.png" % kind)
                self.assertNoScriptErrors(b)

    def test_the_bills_handler_list_says_where_employees_are_added_and_offers_them(self):
        from selenium.webdriver.support.ui import Select
        for kind in ROADS:
            with self.subTest(kind):
                g, book = "ge" + kind[0], "经办人" + kind[0]
                self.jxc_book(g, book)
                self.goods(g, book)
                b, width = self.road(kind)
                self.signed_in(b, g, book)
                labels = {e.text: e.get_attribute("for") for e in b.wait_text("#bill_head .field label", "经办人")}
                handler = labels["经办人"]
                # None yet: the form says where they are added, and leads there.
                said = b.wait_text("#none_" + handler, "还没有员工")[0]
                self.assertIn("员工", said.text)
                self.assertFitsWidth(b, width)
                b.shot("guide_%s_no_employee.png" % kind)
                said.find_element("css selector", "a").click()
                b.wait_text("#data_tab_employee.on", "员工")
                b.type("#pt_i_no", "E01")
                b.type("#pt_i_name", "张三")
                b.click("#partner_add")
                b.wait_text("#dlg_info_msg", "员工 E01 已添加。")
                b.click("#dlg_info_ok")
                b.wait_text("#partner_table .partner_row", "张三")
                self.assertFitsWidth(b, width)
                # The bill offers them, and keeps the one chosen.
                b.click("#tab_in")
                b.wait_text("#bill_head .field label", "经办人")
                self.assertEqual(b.els("#none_" + handler), [])
                Select(b.el("#" + handler)).select_by_value("E01")
                self.line(b, 0, "A001", "2", "12")
                self.save(b, "单号 1")
                bill = self.jxc(g, book, "read_bill", ("mode", "0"), ("billname", "进货入库单"), ("billno", "1"))
                self.assertIn("main=I_MAKE=E01", bill)
                self.assertIn("main=经办人名称=张三", bill)
                self.assertNoScriptErrors(b)

    def test_user_number_dialogs_never_end_at_the_colon(self):
        g = "gu7"
        self.jxc_book(g, "店")
        for kind in ROADS:
            with self.subTest(kind):
                b, width = self.road(kind)
                # The group's owner: the number in both dialogs.
                b.d.get(self.s.url(self.s.p8009, "/jxc/wx/WX_Ledger_jxc?" + urllib.parse.urlencode({"GPName": g, "id": g})))
                b.click("#id_user_no")
                self.assertEqual(b.wait_text("#dlg_info_msg", "用户号")[0].text, "您的用户号：" + g)
                b.click("#dlg_info_ok")
                b.click("input[value='添加用户']")
                self.assertTrue(b.wait_text("#dlg_info_msg", "用户号")[0].text.endswith("：" + g))
                b.click("#dlg_info_ok")
                # An address that names no user: said where the number is shown, never an empty colon.
                b.d.get(self.s.url(self.s.p8009, "/jxc/wx/WX_Ledger_jxc?" + urllib.parse.urlencode({"GPName": g})))
                b.wait_text(".book_item", "店")
                b.click("#id_user_no")
                said = b.wait_text("#dlg_info_msg", "用户号")[0].text
                self.assertFalse(said.endswith("："), said)
                self.assertIn("公众号", said)
                self.assertFitsWidth(b, width)
                b.shot("guide_%s_user_no.png" % kind)
                # Nobody's address offers no user to add.
                b.d.get(self.s.url(self.s.p8009, "/jxc/wx/WX_Ledger_jxc"))
                b.el("#id_user_no")
                self.assertEqual(b.els("input[value='添加用户']"), [])
                # A user's address without a group is that user's own list, with its books.
                b.d.get(self.s.url(self.s.p8009, "/jxc/wx/WX_Ledger_jxc?" + urllib.parse.urlencode({"id": g})))
                b.wait_text(".book_item", "店")
                self.assertTrue(b.els("input[value='添加用户']"))
                self.assertNoScriptErrors(b)

    def test_signing_out_is_said_and_signing_in_again_returns_to_the_open_page(self):
        g, book = "go", "退出"
        self.jxc_book(g, book)
        self.goods(g, book)
        self.bill(g, book, "进货入库单", YEAR + "-3-2", [("i_inlib", "总仓")], [("A001", "10", "12", "120", "瓶")])
        self.assertEqual(self.jxc(g, book, "rec_bill"), "R=OK")
        for kind in ROADS:
            with self.subTest(kind):
                b, width = self.road(kind)
                self.signed_in(b, g, book)
                b.click("#tab_rep")
                b.click("#rep_tab_in")
                b.wait_text("#rep_tab_in.on", "")
                main = b.d.current_url
                b.click("#jxc_logout")
                # Signed in again from the book list it leads to: back on 汇总, its purchases.
                [e for e in b.wait_text(".book_item", book) if e.text == book][0].click()
                b.type("#pass", "mima1")
                b.click(".bn_login")
                b.wait_text("#rep_tab_in.on", "")
                b.wait_text("#rep_table tr", "A001")
                self.assertEqual(b.el("#tab_rep").get_attribute("class"), "on")
                b.click("#jxc_logout")
                b.wait_text(".book_item", book)
                # The old address (Back, a bookmark): signed out here, said so; no restart named.
                b.d.get(main)
                said = b.wait_text("#signin_ended", "你已退出登录")[0].text
                self.assertNotIn("重新启动", said)
                self.assertNotIn("太久没有操作", said)
                self.assertNotIn("登录已经结束", b.d.title)
                self.assertFitsWidth(b, width)
                b.shot("guide_%s_signed_out.png" % kind)
                b.click("#bn_signin_again")
                b.wait_text("#op_out", "你已退出登录")
                self.assertEqual(b.els("#op_ended"), [])
                b.type("#pass", "mima1")
                b.click(".bn_login")
                # Back on the page that was open: 汇总, its purchases.
                b.wait_text("#rep_tab_in.on", "")
                b.wait_text("#rep_table tr", "A001")
                self.assertEqual(b.el("#tab_rep").get_attribute("class"), "on")
                self.assertFitsWidth(b, width)
                self.assertNoScriptErrors(b)

    def test_a_sign_in_ended_by_a_restart_returns_to_the_open_page(self):
        g, book = "gr", "重启"
        self.jxc_book(g, book)
        self.goods(g, book)
        b, width = self.road("phone")
        self.signed_in(b, g, book)
        b.click("#tab_ware")
        b.click("#data_tab_client")
        b.el("#partner_form")
        main = b.d.current_url
        self.restart()
        b.d.get(main)
        said = b.wait_text("#signin_ended", "登录已经结束")[0].text
        self.assertNotIn("你已退出登录", said)
        b.click("#bn_signin_again")
        b.wait_text("#op_ended", "登录已经结束")
        b.type("#pass", "mima1")
        b.click(".bn_login")
        b.wait_text("#data_tab_client.on", "客户")
        self.assertFitsWidth(b, width)
        self.assertNoScriptErrors(b)


class OfficeGuide(office_pages_test.OfficeLogin, suite.Pages):

    def login(self, b, name, password=""):
        office_pages_test.OfficeLogin.login(self, b, name, password)
        b.wait_text("#me", name)

    def test_every_colleague_stands_on_the_screen(self):
        names = ["管理员", "员工二", "员工三", "员工四", "员工五"]
        for kind in ROADS:
            with self.subTest(kind):
                b, width = self.road(kind)
                self.login(b, "员工一")
                cards = b.wait_text("#users .big_ico", "员工五")
                self.assertEqual([c.text for c in cards], names)
                for c in cards:
                    self.assertGreaterEqual(c.rect["x"], 0, c.text)
                    self.assertLessEqual(c.rect["x"] + c.rect["width"], width, c.text)
                    self.assertTrue(c.is_displayed(), c.text)
                strip = b.el("#left")
                self.assertLessEqual(b.d.execute_script("return arguments[0].scrollWidth - arguments[0].clientWidth", strip), 0)
                self.assertFitsWidth(b, width)
                b.shot("guide_%s_office_colleagues.png" % kind)
                self.assertNoScriptErrors(b)

    def session_ended(self, b):
        """The server's word on a command sent with the browser's cookies."""
        cookie = "; ".join("%s=%s" % (c["name"], c["value"]) for c in b.d.get_cookies())
        req = urllib.request.Request(self.s.url(self.s.p80, "/ajax_get_users"), data="员工一".encode(),
                                     headers={"Cookie": cookie})
        with urllib.request.urlopen(req, timeout=20) as r:
            return r.headers.get("X-Office-Session") == "ended"

    def test_signing_out_is_said_and_signing_in_again_returns_to_the_open_page(self):
        for kind in ROADS:
            with self.subTest(kind):
                b, width = self.road(kind)
                self.login(b, "员工一")
                b.click("#tab_card")
                b.el("#card_out")
                self.assertFalse(self.session_ended(b))
                b.click("#bn_logout")
                b.wait_text("#login_out", "你已退出登录")
                # The sign-out ended the session on the server.
                self.assertTrue(self.session_ended(b))
                self.assertFitsWidth(b, width)
                b.shot("guide_%s_office_signed_out.png" % kind)
                # Back: the page (when the browser keeps it) says it was signed out.
                b.d.back()
                self.until(lambda: b.els("#me") or b.els("#form1"), "a page after Back")
                if b.els("#me") and b.el("#me").is_displayed():
                    b.click("#tab_card")  # read again
                    said = b.wait_text("#net_text", "你已退出登录")[0].text
                    self.assertNotIn("重新启动", said)
                    b.shot("guide_%s_office_back.png" % kind)
                    b.click("#net_login")
                b.el("#form1")
                self.login(b, "员工一")
                # Signed in again: the attendance page that was open.
                b.wait_text("#card_title", "考勤")
                self.assertTrue(b.el("#card_view").is_displayed())
                self.assertFalse(b.d.find_element("css selector", "#hall_view").is_displayed())
                self.assertFalse(self.session_ended(b))
                self.assertFitsWidth(b, width)
                self.assertNoScriptErrors(b)

    until = Guide.until


class PickerGuide(wx_pages.WidePages):

    def test_a_name_typed_in_the_pickers_search_box_goes_into_its_new_item(self):
        for width in wx_pages.WIDTHS:
            b, g, book = self.browser(width), "gp%d" % width, "选择%d" % width
            self.create_book(g, book)
            self.insert(g, book, "InsertClient", "i_no=C01", "i_name=甲商行", "i_kmno=1122")
            self.login(b, g, book)
            b.click("#t_pz")
            self.pick_subject(b, 0, "1122")
            b.click("#pz_i_cli_0")
            b.type("#dlg_item_find", "丙商行")
            b.click(".dlg_item_add")
            # The name typed stands in the new item's name; its number follows the book's.
            self.assertEqual(self.value(b, "#dlg_edit_name"), "丙商行")
            self.assertEqual(self.value(b, "#dlg_edit_no"), "C02")
            self.fits(b, width, "picker_new_named")
            b.click("#dlg_edit_ok")
            self.wait_value(b, "#pz_i_cli_0", "C02 丙商行")
            # A number typed stays a number.
            b.click("#pz_i_cli_0")
            b.type("#dlg_item_find", "K9")
            b.click(".dlg_item_add")
            self.assertEqual((self.value(b, "#dlg_edit_no"), self.value(b, "#dlg_edit_name")), ("K9", ""))
            b.click("#dlg_edit_cancel")
            self.assertNoScriptErrors(b)


if __name__ == "__main__":
    sys.exit(suite.run(__name__))
