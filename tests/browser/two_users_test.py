#!/usr/bin/env python3
# Two users on one book, each in a browser of their own (a phone 375 pixels wide and a desktop
# 1366 wide), in headless Chromium against the real program: no page saves over what the other
# saved meanwhile. Openings keep both users' rows and hold back a row both changed; a changed
# inventory bill is held back with the user's entries kept beside the bill as it now stands;
# the cashier journal shows the journal as it now stands and keeps the user's entry; an office
# business entry typed when the login had ended comes back after signing in again.
# Run as: two_users_test.py <qirnsrv> <screenshot folder>. Skips (exit 77) without Chromium.
import sys

import suite
import wx_pages
from jxc_pages_test import InventoryHelpers


class AccountingTogether(wx_pages.WidePages):

    def two(self, g, book, tile):
        """A on a phone, B on a desktop, both on the page of the main page's tile."""
        a, b = self.browser(suite.PHONE_WIDTH), self.browser(1366)
        for x in (a, b):
            self.login(x, g, book)
            x.click(tile)
        return a, b

    def openings(self, g, book):
        """{account: "side amount"} of the book's openings of period 1."""
        rows = [l.split("\t") for l in self.proc(g, book, "Rep_Bg", [("period", "1")]).split("\r\n") if l]
        return {r[0]: "%s %g" % (r[3], float(r[4])) for r in rows}

    def test_openings_of_two_users_keep_both_and_hold_back_a_row_both_changed(self):
        g, book = "bg2", "期初两人"
        self.create_book(g, book)
        a, b = self.two(g, book, "#t_bgnum")
        for x in (a, b):
            x.el("#bg_v_400102")
        # B saves two rows; A, whose page was loaded before, saves two others: all four stay.
        b.type("#bg_v_1001", "6000")
        b.type("#bg_v_2001", "6000")
        b.click("#bg_save")
        b.wait_text("#dlg_info_msg", "期初余额已保存")
        b.click("#dlg_info_ok")
        a.type("#bg_v_100201", "300000")
        a.type("#bg_v_400102", "300000")
        a.click("#bg_save")
        said = a.wait_text("#dlg_info_msg", "期初余额已保存")[0].text
        self.assertIn("1001、2001", said)
        a.click("#dlg_info_ok")
        self.assertEqual(self.openings(g, book), {"1001": "借 6000", "2001": "贷 6000", "100201": "借 300000",
                                                  "400102": "贷 300000"})
        self.assertEqual(self.value(a, "#bg_v_1001"), "6000.00")  # B's rows are on A's page now

        # Both change 1001: B first. A's save is held back with A's figure kept and B's beside it.
        b.type("#bg_v_1001", "7000")
        b.click("#bg_save")
        b.wait_text("#dlg_confirm_msg", "借贷不平衡")
        b.click("#dlg_confirm_yes")
        b.wait_text("#dlg_info_msg", "期初余额已保存")
        b.click("#dlg_info_ok")
        a.type("#bg_v_1001", "8000")
        a.type("#bg_v_2001", "8000")
        a.click("#bg_save")
        said = a.wait_text("#dlg_info_msg", "已在别处修改")[0].text
        self.assertIn("1001", said)
        self.assertIn("没有保存", said)
        self.assertEqual(self.openings(g, book)["1001"], "借 7000")
        self.assertEqual(self.openings(g, book)["2001"], "贷 6000")
        self.assertEqual((self.value(a, "#bg_v_1001"), self.value(a, "#bg_v_2001")), ("8000", "8000"))
        now = a.els("tr.bg_clash")
        self.assertEqual(len(now), 1)
        self.assertIn("别处存的：借 7,000.00", now[0].text)
        a.click("#dlg_info_ok")
        self.fits(a, suite.PHONE_WIDTH, "bg_two_users_held")
        # Seen, and saved again: A's figures go in.
        a.click("#bg_save")
        a.wait_text("#dlg_info_msg", "期初余额已保存")
        a.click("#dlg_info_ok")
        self.assertEqual(self.openings(g, book)["1001"], "借 8000")
        self.assertEqual(self.openings(g, book)["2001"], "贷 8000")
        self.assertFalse(a.els("tr.bg_clash"))
        self.fits(b, 1366, "bg_two_users_other")

    def test_cashier_journal_shows_the_journal_as_it_stands_and_keeps_the_entry(self):
        g, book = "cn2", "出纳两人"
        self.create_book(g, book)
        self.assertEqual(self.proc(g, book, "CN_Insert", [("period", "1"), ("txt", "I_TYPE=库存现金"), ("txt", "I_MAKE=管理员"),
                                                          ("txt", "I_DATE=2024-1-5"), ("txt", "I_MEM=买纸"),
                                                          ("txt", "I_J=0"), ("txt", "I_D=226.80")]), "1")
        a, b = self.two(g, book, "#t_cn")
        for x in (a, b):
            x.wait_text("tr.cn_row", "买纸")[0].click()
            self.wait_value(x, "#cn_d", "226.80")
        # B changes the entry; A, who had it open, changes it too.
        b.type("#cn_d", "300")
        b.click("#cn_save")
        b.wait_text("#cn_table tr.cn_row", "300.00")
        a.type("#cn_mem", "买打印纸")
        a.type("#cn_d", "250")
        a.click("#cn_save")
        a.wait_text("#dlg_info_msg", "已在别处修改")
        # While it says so, the journal behind it is the one that stands now.
        self.assertEqual([r[1] + " " + r[3] for r in self.rows(a, "#cn_table tr.cn_row")], ["买纸 300.00"])
        self.fits(a, suite.PHONE_WIDTH, "cn_two_users_held")
        a.click("#dlg_info_ok")
        self.assertEqual((self.value(a, "#cn_mem"), self.value(a, "#cn_d")), ("买打印纸", "250"))
        self.assertEqual(self.value(a, "#cn_save"), "保存修改")
        # Saved again, A's entry goes in.
        a.click("#cn_save")
        a.wait_text("#cn_table tr.cn_row", "买打印纸")
        entries = [l.split("\t") for l in self.proc(g, book, "Rep_CN", [("period", "1"), ("type", "库存现金")]).split("\r\n")
                   if l.startswith("V=1\t")]
        self.assertEqual([(e[2], e[5]) for e in entries], [("买打印纸", "250")])
        # B, who still had the first change open, finds it changed and the journal as it stands.
        b.wait_text("tr.cn_row", "300.00")[0].click()
        b.type("#cn_d", "320")
        b.click("#cn_save")
        b.wait_text("#dlg_info_msg", "已在别处修改")
        self.assertEqual([r[1] for r in self.rows(b, "#cn_table tr.cn_row")], ["买打印纸"])
        b.click("#dlg_info_ok")
        # Deleted elsewhere: A's entry stays in the form, to be recorded as a new one.
        self.assertEqual(self.proc(g, book, "CN_Del", [("period", "1"), ("sno", "1")]), "1")
        b.click("#cn_save")
        b.wait_text("#dlg_info_msg", "已在别处删除")
        self.assertFalse(b.els("#cn_table tr.cn_row"))
        b.click("#dlg_info_ok")
        self.assertEqual((self.value(b, "#cn_d"), self.value(b, "#cn_save")), ("320", "记一笔"))
        b.click("#cn_save")
        b.wait_text("#cn_table tr.cn_row", "320.00")
        self.fits(b, 1366, "cn_two_users_deleted")


class InventoryTogether(InventoryHelpers, suite.Pages):

    def test_a_bill_changed_by_another_user_is_held_back_with_the_entries_kept(self):
        g, book = "jx2", "两人店"
        a, width_a, b, width_b = self.two_users_on_sales(g, book, ["1", "2"])
        for x in (a, b):
            x.click("#tab_bills")
            x.wait_text(".bill_row", "销售出库单 2")
            [r for r in x.els(".bill_row") if r.text.startswith("销售出库单 2")][0].click()
            x.wait_text("#bill_no", "2")
        b.type("#bl_num_0", "3")
        self.save(b, "销售出库单 2 已修改")
        b.click("#dlg_info_ok")
        a.type("#bl_num_0", "5")
        said = self.save(a, "已在别处修改")
        self.assertIn("没有保存", said)

        def quantity():
            lines = self.jxc(g, book, "read_bill", ("mode", "0"), ("billname", "销售出库单"), ("billno", "2")).split("\r\n")
            names = [l for l in lines if l.startswith("F=")][0][2:].lower().split("\t")
            return [l for l in lines if l.startswith("V=")][0][2:].split("\t")[names.index("i_num")]
        self.assertEqual(quantity(), "3")
        # The user's entries stay; the bill as it stands is shown beside them.
        self.assertEqual(a.el("#bl_num_0").get_attribute("value"), "5")
        row = a.wait_text("#bill_now_table tr.bill_now_row", "A001")[0]
        self.assertEqual([c.text for c in row.find_elements("css selector", "td")][1:], ["3", "15.00", "45.00"])
        a.click("#dlg_info_ok")
        self.assertFitsWidth(a, width_a)
        a.shot("jxc_two_users_held.png")
        self.assertNoScriptErrors(a)
        # Saved again after seeing it: the user's figure goes in.
        self.assertEqual(self.save(a, "已修改"), "销售出库单 2 已修改。")
        self.assertEqual(quantity(), "5")
        # B opens it again and finds A's figure.
        [r for r in b.wait_text(".bill_row", "销售出库单 2") if r.text.startswith("销售出库单 2")][0].click()
        b.wait_text("#bill_no", "2")
        self.assertEqual(b.el("#bl_num_0").get_attribute("value"), "5")
        self.assertFitsWidth(b, width_b)
        b.shot("jxc_two_users_other.png")
        self.assertNoScriptErrors(b)


    def test_goods_and_a_customer_added_in_the_other_browser_are_offered_in_the_forms(self):
        g, book = "jx3", "两人资料"
        a, width_a, b, width_b = self.two_users_on_sales(g, book, [])
        # Both pages are open; B adds goods and a customer on its 商品 tab.
        b.click("#tab_ware")
        for box, text in (("#ware_no", "B002"), ("#ware_name", "白酒"), ("#ware_unit", "瓶"), ("#ware_out", "80")):
            b.type(box, text)
        b.click("#ware_add")
        b.wait_text("#ware_table .ware_row", "B002")
        b.click("#data_tab_client")
        b.type("#pt_i_no", "K9")
        b.type("#pt_i_name", "新客户")
        b.click("#partner_add")
        b.wait_text("#dlg_info_msg", "K9 已添加")
        b.click("#dlg_info_ok")
        # A's page, open since before, offers both in the next form it opens, and its 商品 tab
        # lists the goods.
        a.click("#tab_out")
        a.wait_text("#bl_no_0 option", "B002 白酒")
        a.wait_text("#bm_i_cli option", "K9 新客户")
        self.line(a, 0, "B002", "2")
        self.assertEqual(a.el("#bl_price_0").get_attribute("value"), "80")  # the new goods' own price
        self.assertFitsWidth(a, width_a)
        a.shot("jxc_two_users_new_goods_offered.png")
        a.click("#tab_ware")
        a.click("#dlg_confirm_yes")  # the sale typed is let go
        a.wait_text("#ware_table .ware_row", "B002")
        for x in (a, b):
            self.assertNoScriptErrors(x)

    def test_goods_added_in_the_other_browser_are_offered_in_a_form_already_open(self):
        from selenium.webdriver.support.ui import Select
        g, book = "jx4", "开着的单据"
        a, width_a, b, width_b = self.two_users_on_sales(g, book, [])
        # A has half a sale typed when B adds goods on its 商品 tab.
        a.click("#tab_out")
        a.type("#bm_i_mem", "先记上")
        self.line(a, 0, "A001", "1")
        b.click("#tab_ware")
        for box, text in (("#ware_no", "B002"), ("#ware_name", "白酒"), ("#ware_unit", "瓶"), ("#ware_out", "80")):
            b.type(box, text)
        b.click("#ware_add")
        b.wait_text("#ware_table .ware_row", "B002")
        goods = lambda i: [o.get_attribute("value") for o in a.els("#bl_no_%d option" % i)]
        self.assertEqual(goods(0), ["", "A001"])  # as read when the form opened
        # 增加一行 reads the goods again: the new line and the one typed offer B002, and what
        # was typed stays.
        a.click("#bill_more")
        a.wait_text("#bl_no_1 option", "B002 白酒")
        self.assertEqual(goods(0), ["", "A001", "B002"])
        self.assertEqual([a.el(css).get_attribute("value") for css in ("#bm_i_mem", "#bl_no_0", "#bl_num_0")], ["先记上", "A001", "1"])
        # The goods picker reads them again when tapped.
        self.goods(g, book, "C003", "红酒", "", "瓶", "40", "60")
        a.click("#bl_no_0")
        a.wait_text("#bl_no_0 option", "C003 红酒")
        self.assertEqual(a.el("#bl_no_0").get_attribute("value"), "A001")
        Select(a.el("#bl_no_1")).select_by_value("B002")
        a.type("#bl_num_1", "2")
        self.assertEqual(a.el("#bl_price_1").get_attribute("value"), "80")  # the new goods' own price
        self.assertFitsWidth(a, width_a)
        a.shot("jxc_two_users_goods_in_open_form.png")
        self.save(a, "单号 1")
        bill = self.jxc(g, book, "read_bill", ("mode", "0"), ("billname", "销售出库单"), ("billno", "1"))
        self.assertIn("B002\t2", bill)
        self.assertIn("main=i_mem=先记上", bill.replace("main=I_MEM", "main=i_mem"))
        for x in (a, b):
            self.assertNoScriptErrors(x)


class OfficeTogether(suite.Pages):
    """The logins end while staff members fill in business entries (a server of its own)."""

    def test_a_business_entry_typed_when_the_login_had_ended_comes_back(self):
        import office_pages_test
        # After the restart a user meets either first: their own 确定 on an entry typed meanwhile
        # (the entry box was open, and the page's look at the hall waits while a box is open), or
        # the bar that the page's look puts over the tools by itself. Each road takes one order.
        roads = [("phone", "员工四", "typed"), ("desktop", "员工五", "typed"),
                 ("phone", "员工二", "bar"), ("desktop", "员工三", "bar")]
        pages = []
        for kind, me, first in roads:
            b, width = self.road(kind)
            office_pages_test.OfficePages.login(self, b, me)
            b.wait_text("#me", me)
            if first == "typed":
                b.click("#bn_business")
                b.el("#in_out")
            office_pages_test.OfficePages.settled(b)
            pages.append((kind, me, first, b, width))
        self.restart()
        for n, (kind, me, first, b, width) in enumerate(pages):
            entry = ("2%d" % n, "快递费%s%d" % (kind, n))
            if first == "typed":
                b.type("#in_out", entry[0])
                b.type("#in_memo", entry[1])
                b.click("#in_ok")
            said = b.wait_text("#net_msg", "登录已经结束", timeout=90)[0].text
            self.assertIn("内容会留着", said)
            b.click("#net_login")
            b.el("#form1")
            b.type("#username", me)
            b.click("input[type=submit]")
            b.wait_text("#me", me)
            if first == "typed":
                # The business dialog is back with what was typed; nothing was recorded meanwhile.
                b.wait_text("#business_again", "没有记上")
                self.assertEqual((b.el("#in_out").get_attribute("value"), b.el("#in_memo").get_attribute("value")), entry)
                self.assertFitsWidth(b, width)
                b.shot("office_%s_business_kept.png" % kind)
            else:
                # Nothing was typed: the tools are free again and no entry is offered.
                office_pages_test.OfficePages.settled(b)
                self.assertFalse(b.els(".dlg"))
                b.click("#bn_business")
                b.type("#in_out", entry[0])
                b.type("#in_memo", entry[1])
            b.click("#in_ok")
            b.wait_text("#msg_text", "已记上")
            b.click("#msg_ok")
        self.assertEqual(self.office_lines("business"), ["%s=-2%d=快递费%s%d" % (me, n, kind, n)
                                                        for n, (kind, me, first) in enumerate(roads)])
        # Once recorded, nothing is kept to be offered again.
        for kind, me, first, b, width in pages:
            self.assertIsNone(b.d.execute_script("return localStorage.getItem('office_business_draft_' + sys_operator)"))
            self.assertNoScriptErrorsButTheRestart(b)


if __name__ == "__main__":
    sys.exit(suite.run(__name__))
