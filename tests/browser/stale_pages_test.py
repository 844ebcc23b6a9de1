#!/usr/bin/env python3
# Two users on one book, each in a browser of their own (a phone 375 pixels wide and a desktop
# 1366 wide), in headless Chromium against the real program: a page whose record was deleted
# elsewhere, its number perhaps given to another record, never saves over that other record;
# it says what happened and keeps the user's lines, which can be saved as a new record.
# Run as: stale_pages_test.py <qirnsrv> <screenshot folder>. Skips (exit 77) without Chromium.
import sys
import time

import suite
import wx_pages
from jxc_pages_test import InventoryHelpers


class StaleBills(InventoryHelpers, suite.Pages):

    def quantities(self, g, book, no):
        lines = self.jxc(g, book, "read_bill", ("mode", "0"), ("billname", "销售出库单"), ("billno", no)).split("\r\n")
        names = [l for l in lines if l.startswith("F=")][0][2:].lower().split("\t")
        return [l[2:].split("\t")[names.index("i_num")] for l in lines if l.startswith("V=")]

    def open_bill(self, x, no):
        x.click("#tab_bills")
        [r for r in x.wait_text(".bill_row", "销售出库单 " + no) if r.text.startswith("销售出库单 " + no)][0].click()
        x.wait_text("#bill_no", no)

    def test_a_bill_deleted_elsewhere_is_never_saved_over_and_its_lines_go_in_as_a_new_bill(self):
        g, book = "js1", "旧页店"
        a, width_a, b, width_b = self.two_users_on_sales(g, book, ["1"])
        for x in (a, b):
            self.open_bill(x, "1")
        # Changed elsewhere: held back, the bill as it now stands shown beside A's lines.
        b.type("#bl_num_0", "3")
        self.save(b, "销售出库单 1 已修改")
        b.click("#dlg_info_ok")
        a.type("#bl_num_0", "5")
        self.assertIn("已在别处修改", self.save(a, "没有保存"))
        a.click("#dlg_info_ok")
        a.wait_text("#bill_now_table tr.bill_now_row", "A001")
        # Then deleted, and its number given to B's next sale, dated later: A's save is told the
        # bill is gone, B's sale stays, the old panel goes, A's lines stay and 存为新单 is offered,
        # with a date the book takes (no new bill may come before the last one) put on the form.
        year = time.strftime("%Y")
        self.assertEqual(self.jxc(g, book, "Delete_bill", ("billname", "销售出库单"), ("billno", "1")), "R=OK")
        self.bill(g, book, "销售出库单", year + "-3-20", [("i_inlib", "总仓")], [("A001", "4", "15", "60", "瓶")])
        self.assertEqual(self.quantities(g, book, "1"), ["4"])
        said = self.save(a, "已在别处删除")
        self.assertIn("没有保存", said)
        self.assertNotIn("已在别处修改", said)
        a.wait_text("#dlg_info_msg", "日期已由 %s-3-3 改为 %s-3-20" % (year, year))
        self.assertNotIn("[", a.el("#dlg_info_msg").text)
        self.assertEqual(self.quantities(g, book, "1"), ["4"])
        a.click("#dlg_info_ok")
        self.assertEqual(a.els("#bill_now"), [])
        self.assertEqual(a.els("#bill_del"), [])
        self.assertEqual(a.el("#bill_save").get_attribute("value"), "存为新单")
        self.assertEqual(a.el("#bl_num_0").get_attribute("value"), "5")
        self.assertEqual(a.el("#bm_i_date").get_attribute("value"), year + "-3-20")
        self.assertFitsWidth(a, width_a)
        a.shot("stale_bill_gone.png")
        # Saved as a new bill at one press: B's sale is untouched.
        self.assertIn("单号 2", self.save(a, "已保存"))
        a.click("#dlg_info_ok")
        self.assertEqual((self.quantities(g, book, "1"), self.quantities(g, book, "2")), (["4"], ["5"]))
        # Deleted elsewhere with no bill given its number: the same dialog and offer.
        self.open_bill(b, "2")
        self.assertEqual(self.jxc(g, book, "Delete_bill", ("billname", "销售出库单"), ("billno", "2")), "R=OK")
        b.type("#bl_num_0", "6")
        self.assertIn("没有保存", self.save(b, "销售出库单 2 已在别处删除"))
        b.click("#dlg_info_ok")
        self.assertEqual(b.el("#bill_save").get_attribute("value"), "存为新单")
        self.assertEqual(b.el("#bl_num_0").get_attribute("value"), "6")
        self.assertIn("单号 2", self.save(b, "已保存"))
        self.assertEqual((self.quantities(g, book, "1"), self.quantities(g, book, "2")), (["4"], ["6"]))
        self.assertFitsWidth(b, width_b)
        # A new bill dated before the last one: said which date the book takes, without the
        # brackets of the book's own words; that date is put on the form and the next press saves.
        self.open_kind(a, "销售出库单")
        a.d.execute_script("arguments[0].value = arguments[1]", a.el("#bm_i_date"), year + "-3-1")
        self.line(a, 0, "A001", "1")
        said = self.save(a, "日期已改为 %s-3-20" % year)
        self.assertIn("比帐套里最后一张单据（销售出库单 2）的日期 %s-3-20 早" % year, said)
        self.assertNotIn("[", said)
        a.click("#dlg_info_ok")
        self.assertEqual(a.el("#bm_i_date").get_attribute("value"), year + "-3-20")
        self.assertEqual(self.quantities(g, book, "3"), [])
        self.assertIn("单号 3", self.save(a, "已保存"))
        a.click("#dlg_info_ok")
        for x in (a, b):
            self.assertNoScriptErrors(x)


    def test_a_stale_bill_page_deletes_only_the_bill_it_shows(self):
        g, book = "js4", "旧删店"
        a, width_a, b, width_b = self.two_users_on_sales(g, book, ["1"])
        year = time.strftime("%Y")
        self.open_bill(a, "1")
        a.type("#bl_num_0", "7")
        # B deletes sale 1 and saves a new sale, which the book numbers 1; A presses 删除: B's sale
        # stays, A is told that nothing was deleted and is led back to the list, where B's sale
        # stands; the bill A meant to delete is no draft of a new one.
        self.assertEqual(self.jxc(g, book, "Delete_bill", ("billname", "销售出库单"), ("billno", "1")), "R=OK")
        self.bill(g, book, "销售出库单", year + "-3-20", [("i_inlib", "总仓")], [("A001", "4", "15", "60", "瓶")])
        a.click("#bill_del")
        a.click("#dlg_confirm_yes")
        said = a.wait_text("#dlg_info_msg", "销售出库单 1 已在别处删除")[0].text
        self.assertIn("这里没有删除任何单据", said)
        self.assertIn("回到单据列表", said)
        self.assertNotIn("已删除。", said)
        self.assertNotIn("存为新单", said)
        self.assertEqual(self.quantities(g, book, "1"), ["4"])
        a.click("#dlg_info_ok")
        row = [r for r in a.wait_text("#bills_out .bill_row", "销售出库单 1") if r.text.startswith("销售出库单 1")][0]
        self.assertIn("60", row.text.replace("销售出库单 1", ""))
        self.assertEqual(a.els("#bill_head"), [])
        self.assertEqual(a.els("#dlg_confirm_msg"), [])  # not asked about lines of a bill that is gone
        self.assertEqual(self.quantities(g, book, "1"), ["4"])
        self.assertEqual(self.jxc(g, book, "get_table_count", ("tablename", "libio")), "2")
        self.assertFitsWidth(a, width_a)
        a.shot("stale_bill_delete_gone.png")
        # Changed elsewhere after B opened it: B's delete deletes nothing and shows the bill as it
        # stands; pressed again, the bill as shown goes.
        self.open_bill(b, "1")
        txt = ["bill_action=Mod", "bill_main_table=libio", "bill_detail_table=lib", "bill_name_field=i_btype",
               "bill_no_field=i_bno", "bill_name=销售出库单", "bill_no=1", "main=i_date=%s-3-20" % year,
               "main=i_inlib=总仓", "F=i_no\ti_num\ti_price\ti_total\ti_unit", "V=A001\t9\t15\t135\t瓶"]
        self.assertEqual(self.jxc(g, book, "save_bill", *[("txt", t) for t in txt]), "R=OK")
        b.click("#bill_del")
        b.click("#dlg_confirm_yes")
        self.assertIn("没有删除", b.wait_text("#dlg_info_msg", "销售出库单 1 已在别处修改")[0].text)
        self.assertEqual(self.quantities(g, book, "1"), ["9"])
        b.click("#dlg_info_ok")
        b.wait_text("#bill_now_table tr.bill_now_row", "A001")
        self.assertIn("删除的是现在的这张", b.el("#bill_msg").text)
        b.click("#bill_del")
        b.click("#dlg_confirm_yes")
        b.wait_text("#dlg_info_msg", "销售出库单 1 已删除")
        self.assertEqual(self.quantities(g, book, "1"), [])
        self.assertFitsWidth(b, width_b)
        for x in (a, b):
            self.assertNoScriptErrors(x)

    def test_a_bill_page_whose_book_went_away_keeps_its_lines_and_leads_to_the_book_list(self):
        for how in ("renamed", "deleted"):
            with self.subTest(how):
                g, book = "jg" + how[0], "协作店" if how == "renamed" else "作废店"
                self.jxc_book(g, book)
                self.goods(g, book)
                b = self.phone()
                self.login(b, g, book)
                b.wait_text("#jxc_power", "管理员")
                main = b.d.current_url
                self.line(b, 0, "A001", "10", "12")
                if how == "renamed":
                    self.assertEqual(self.jxc(g, book, "rename_book", ("newname", "协作店2")), "OK")
                else:
                    self.assertEqual(self.jxc(g, book, "DeleteData"), "R=OK")
                for _ in range(2):  # every try says why, never that the server did not answer
                    said = self.save(b, "已不在这个名称下")
                    self.assertIn("单据没有保存：帐套“%s”" % book, said)
                    self.assertIn("单据还在页面上", said)
                    self.assertNotIn("服务器没有回答", said)
                    b.click("#dlg_info_ok")
                kept = [b.el(css).get_attribute("value") for css in ("#bl_no_0", "#bl_num_0", "#bl_price_0")]
                self.assertEqual(kept, ["A001", "10", "12"])
                self.assertIn("改了名或删除了", b.el("#gone_text").text)
                self.assertFitsWidth(b, suite.PHONE_WIDTH)
                b.shot("stale_bill_book_%s.png" % how)
                self.assertNoScriptErrors(b)
                # The book list is one tap away; the page opened again says the book is gone, alone.
                b.click("#gone_list")
                b.el("input[value='新建帐套']")
                names = [e.text for e in b.els(".book_item")]
                self.assertNotIn(book, names)
                if how == "renamed":
                    self.assertIn("协作店2", names)
                b.d.get(main)
                b.wait_text("#book_gone", book)
                self.assertEqual(b.els("#login_wrong"), [])
                self.assertFitsWidth(b, suite.PHONE_WIDTH)

    def test_a_customer_or_goods_changed_or_deleted_elsewhere_is_held_back_with_the_typing_kept(self):
        g, book = "js3", "资料旧页"
        a, width_a, b, width_b = self.two_users_on_sales(g, book, [])
        for no, name in (("K1", "甲商行"), ("K2", "丁商行")):
            self.assertEqual(self.jxc(g, book, "table_add", ("tablename", "client"), ("keyfield", "i_no"),
                                      ("txt", "i_no=" + no), ("txt", "i_name=" + name)), "R=OK")
        stored = lambda table, no: self.jxc(g, book, "get_field_value", ("tablename", table), ("keyfield", "i_no"),
                                            ("keyvalue", no), ("field", "i_name"))

        def open_row(x, tab, row_css, no):
            x.click("#tab_ware")
            x.click(tab)
            [r for r in x.wait_text(row_css, no) if r.text.startswith(no)][0].click()

        # A customer both opened: the later save is held back, says what stands now, keeps the
        # typing, and goes in when pressed again.
        for x in (a, b):
            open_row(x, "#data_tab_client", ".partner_row", "K1")
        b.type("#pt_i_name", "乙商行")
        b.click("#partner_save")
        b.wait_text("#dlg_info_msg", "K1 已修改")
        a.type("#pt_i_name", "丙商行")
        a.click("#partner_save")
        said = a.wait_text("#partner_msg", "已在别处修改")[0].text
        self.assertIn("名称：乙商行", said)
        self.assertEqual(a.el("#pt_i_name").get_attribute("value"), "丙商行")
        self.assertEqual(stored("client", "K1"), "乙商行")
        self.assertFitsWidth(a, width_a)
        a.shot("stale_customer_changed.png")
        a.click("#partner_save")
        a.wait_text("#dlg_info_msg", "K1 已修改")
        self.assertEqual(stored("client", "K1"), "丙商行")
        a.click("#dlg_info_ok")
        b.click("#dlg_info_ok")

        # Deleted meanwhile: said so, nothing made again.
        open_row(a, "#data_tab_client", ".partner_row", "K2")
        self.assertEqual(self.jxc(g, book, "table_del", ("tablename", "client"), ("keyfield", "i_no"),
                                  ("keyvalue", "K2")), "R=OK")
        a.type("#pt_i_name", "戊商行")
        a.click("#partner_save")
        a.wait_text("#partner_msg", "K2 已在别处删除")
        self.assertEqual(self.jxc(g, book, "get_table_count", ("tablename", "client")), "1")
        # The typing stays, and goes in as a new customer under a code the user gives.
        self.assertEqual(a.el("#pt_i_name").get_attribute("value"), "戊商行")
        self.assertFitsWidth(a, width_a)
        a.type("#pt_i_no", "K3")
        a.click("#partner_as_new")
        a.wait_text("#dlg_info_msg", "K3 已添加")
        self.assertEqual(stored("client", "K3"), "戊商行")
        self.assertEqual(self.jxc(g, book, "get_table_count", ("tablename", "client")), "2")
        a.click("#dlg_info_ok")

        # Goods the same way.
        for x in (a, b):
            open_row(x, "#data_tab_goods", "#ware_table .ware_row", "A001")
        b.type("#ware_out", "16")
        b.click("#ware_save")
        b.wait_text("#dlg_info_msg", "商品 A001 已修改。")
        a.type("#ware_name", "啤酒（听）")
        a.click("#ware_save")
        said = a.wait_text("#ware_msg", "已在别处修改")[0].text
        self.assertIn("售价：16", said)
        self.assertEqual(a.el("#ware_name").get_attribute("value"), "啤酒（听）")
        # The price A did not touch now shows B's; pressed again, both changes stand.
        self.assertEqual(a.el("#ware_out").get_attribute("value"), "16")
        self.assertEqual(stored("wareno", "A001"), "啤酒")
        a.click("#ware_save")
        a.wait_text("#dlg_info_msg", "商品 A001 已修改。")
        self.assertEqual(stored("wareno", "A001"), "啤酒（听）")
        self.assertEqual(self.jxc(g, book, "get_field_value", ("tablename", "wareno"), ("keyfield", "i_no"),
                                  ("keyvalue", "A001"), ("field", "i_outprice")), "16")
        a.click("#dlg_info_ok")

        # Goods deleted elsewhere and their number given to other goods: A's delete deletes
        # nothing, says what happened and keeps the form; the other goods stay.
        self.goods(g, book, "B9", "果汁", "", "瓶", "3", "5")
        open_row(a, "#data_tab_goods", "#ware_table .ware_row", "B9")
        self.assertEqual(self.jxc(g, book, "table_del", ("tablename", "wareno"), ("keyfield", "i_no"),
                                  ("keyvalue", "B9")), "R=OK")
        self.goods(g, book, "B9", "汽水", "", "瓶", "2", "4")
        a.click("#ware_del")
        a.click("#dlg_confirm_yes")
        a.wait_text("#dlg_info_msg", "商品 B9 已在别处删除")
        a.click("#dlg_info_ok")
        self.assertIn("这里没有删除", a.el("#ware_msg").text)
        self.assertEqual(a.el("#ware_name").get_attribute("value"), "果汁")
        self.assertEqual(stored("wareno", "B9"), "汽水")
        self.assertFitsWidth(a, width_a)
        self.assertFitsWidth(b, width_b)
        self.assertNoScriptErrors(a)

    def test_the_goods_form_after_its_code_was_given_again_keeps_the_typing_and_adds_it_as_new_goods(self):
        g, book = "js4", "编号旧页"
        self.jxc_book(g, book)
        self.goods(g, book, "X09", "扳手", "", "把", "20", "30")
        a, width = self.road("phone")
        self.login(a, g, book)
        a.wait_text("#jxc_power", "管理员")
        a.click("#tab_ware")
        [r for r in a.wait_text("#ware_table .ware_row", "X09") if r.text.startswith("X09")][0].click()
        a.wait_text("#ware_form_title", "X09")
        # Elsewhere X09 is deleted and its code given to other goods; then the change is saved.
        self.assertEqual(self.jxc(g, book, "table_del", ("tablename", "wareno"), ("keyfield", "i_no"),
                                  ("keyvalue", "X09")), "R=OK")
        self.goods(g, book, "X09", "螺丝刀", "", "支", "5", "8")
        a.type("#ware_name", "扳手（大）")
        a.type("#ware_out", "35")
        a.click("#ware_save")
        said = a.wait_text("#ware_msg", "已在别处删除")[0].text
        self.assertIn("编号 X09 已给了别的商品（螺丝刀）", said)
        self.assertNotIn("修改", said)
        # Every entry stays as typed or read, nothing of the other goods folded in; they stay too.
        self.assertEqual([a.el(css).get_attribute("value") for css in ("#ware_name", "#ware_unit", "#ware_in", "#ware_out")],
                         ["扳手（大）", "把", "20", "35"])
        stored = lambda no, field: self.jxc(g, book, "get_field_value", ("tablename", "wareno"), ("keyfield", "i_no"),
                                            ("keyvalue", no), ("field", field))
        self.assertEqual((stored("X09", "i_name"), stored("X09", "i_outprice")), ("螺丝刀", "8"))
        self.assertFitsWidth(a, width)
        a.shot("stale_goods_code_given_again.png")
        # The entry goes in as new goods under the code the user gives.
        a.type("#ware_new_no", "X10")
        a.click("#ware_as_new")
        a.wait_text("#dlg_info_msg", "商品 X10 已添加")
        a.click("#dlg_info_ok")
        a.wait_text("#ware_table .ware_row", "X10")
        self.assertEqual([stored("X10", f) for f in ("i_name", "i_unit", "i_inprice", "i_outprice")], ["扳手（大）", "把", "20", "35"])
        self.assertEqual((stored("X09", "i_name"), stored("X09", "i_outprice")), ("螺丝刀", "8"))
        self.assertNoScriptErrors(a)


class StaleVouchers(wx_pages.WidePages):

    def test_a_voucher_page_whose_book_went_away_keeps_its_lines_and_leads_to_the_book_list(self):
        for how in ("renamed", "deleted"):
            with self.subTest(how):
                g, book = "vg" + how[0], "协作帐" if how == "renamed" else "作废帐"
                self.create_book(g, book)
                b = self.browser(suite.PHONE_WIDTH)
                self.login(b, g, book)
                b.click("#t_pz")
                self.pick_subject(b, 0, "1001")
                self.pick_subject(b, 1, "6001")
                b.type("#pz_mem_0", "收货款")
                b.type("#pz_j_0", "500")
                b.type("#pz_d_1", "500")
                if how == "renamed":
                    self.assertEqual(self.desktop_proc(g, book, "rename_book", [("newname", "协作帐2")]), "OK")
                else:
                    self.assertEqual(self.desktop_proc(g, book, "DeleteData"), "R=OK")
                for _ in range(2):  # every try says why, never that the server did not answer
                    said = self.save_page(b, "已不在这个名称下")
                    self.assertIn("没有保存：帐套“%s”" % book, said)
                    self.assertNotIn("服务器没有回答", said)
                    b.click("#dlg_info_ok")
                self.assertEqual([self.value(b, css) for css in ("#pz_mem_0", "#pz_j_0", "#pz_d_1")], ["收货款", "500", "500"])
                self.assertEqual([b.el(css).text for css in ("#pz_km_0", "#pz_km_1")], ["1001 库存现金", "6001 主营业务收入"])
                self.assertIn("改了名或删除了", b.el("#gone_text").text)
                self.fits(b, suite.PHONE_WIDTH, "pz_book_" + how)
                # The book list is one tap away.
                b.click("#gone_list")
                b.el("input[value='新建帐套']")
                names = [e.text for e in b.els(".book_item")]
                self.assertNotIn(book, names)
                if how == "renamed":
                    self.assertIn("协作帐2", names)
                self.assertNoScriptErrors(b)

    def test_a_voucher_deleted_elsewhere_is_said_gone_and_the_clash_list_asks_before_leaving(self):
        g, book = "vs1", "旧页帐"
        self.create_book(g, book, onepz="0")
        for memo, debit, credit, amount in [("买纸", "660202", "1001", "50"), ("工资", "660201", "1001", "8000")]:
            self.save_voucher(g, book, [(memo, debit, amount, ""), (memo, credit, "", amount)], pztype="2")
        b = self.browser(suite.PHONE_WIDTH)
        main = self.login(b, g, book)
        b.click("#t_pz_list")
        b.wait_text("tr.pl_row", "工资")
        # The other user deletes 付-2 while this list shows it: tapped, it is said to be gone and
        # the page goes back to the list, never opening an empty voucher to save.
        self.assertEqual(self.desktop_proc(g, book, "DeletePZH_Noop", [("pzh", "2"), ("pztype", "2"), ("period", "1")]), "1")
        b.d.find_element("link text", "付-2").click()
        said = b.wait_text("#dlg_info_msg", "已不在帐里")[0].text
        self.assertIn("付-2", said)
        self.assertEqual([e for e in b.els("#pz_save") if e.is_displayed()], [])
        self.fits(b, suite.PHONE_WIDTH, "pz_gone")
        b.click("#dlg_info_ok")
        b.wait_text("tr.pl_row", "买纸")
        self.assertEqual(self.proc(g, book, "MaxPZH", [("pztype", "2"), ("period", "1")]), "1")
        # Held back over a voucher deleted meanwhile: the clash list's own link asks before the
        # typed lines are dropped, and staying keeps them.
        self.tap(b, lambda: b.d.find_element("link text", "付-1"))
        self.wait_value(b, "#pz_j_0", "50.00")
        self.assertEqual(self.desktop_proc(g, book, "DeletePZH_Noop", [("pzh", "1"), ("pztype", "2"), ("period", "1")]), "1")
        self.save_voucher(g, book, [("房租", "660203", "900", ""), ("房租", "1001", "", "900")], pztype="2")
        b.type("#pz_j_0", "60")
        b.type("#pz_d_1", "60")
        self.assertIn("没有保存", self.save_page(b, "付-1"))
        b.click("#dlg_info_ok")
        b.wait_text("#pz_now_table", "房租")
        b.d.find_element("css selector", "#pz_now_table").find_element("link text", "付-1").click()
        self.assertIn("没有保存", b.wait_text("#dlg_confirm_msg", "不要了吗")[0].text)
        b.click("#dlg_confirm_no")
        self.assertEqual((self.value(b, "#pz_j_0"), self.value(b, "#pz_d_1")), ("60", "60"))
        self.assertEqual([l["I_J"] for l in self.voucher(g, book, 1, "2")[1]], ["900", ""])
        self.fits(b, suite.PHONE_WIDTH, "pz_clash_link_asks")
        # Deleted and its number given to a new voucher: said deleted, never changed; the new
        # voucher stays and the typed lines can go in as a new voucher.
        b.d.get(main)
        b.click("#t_pz_list")
        b.wait_text("tr.pl_row", "房租")
        b.d.find_element("link text", "付-1").click()
        self.wait_value(b, "#pz_j_0", "900.00")
        self.assertEqual(self.desktop_proc(g, book, "DeletePZH_Noop", [("pzh", "1"), ("pztype", "2"), ("period", "1")]), "1")
        self.save_voucher(g, book, [("水费", "660204", "70", ""), ("水费", "1001", "", "70")], pztype="2")
        b.type("#pz_j_0", "950")
        b.type("#pz_d_1", "950")
        said = self.save_page(b, "付-1 已在别处删除")
        self.assertNotIn("修改", said)
        b.click("#dlg_info_ok")
        self.assertEqual([l["I_J"] for l in self.voucher(g, book, 1, "2")[1]], ["70", ""])
        b.wait_text("#pz_now_table", "水费")
        b.click("#pz_as_new")
        self.assertIn("第2号", self.save_page(b, "凭证已保存"))
        self.assertEqual([l["I_J"] for l in self.voucher(g, book, 2, "2")[1]], ["950", ""])
        self.assertEqual([l["I_J"] for l in self.voucher(g, book, 1, "2")[1]], ["70", ""])
        # Deleted elsewhere, the next voucher moved onto its number, then 删除 on the stale page:
        # the moved voucher stays, the page says what happened and lists the vouchers.
        b.d.get(main)
        b.click("#t_pz_list")
        b.wait_text("tr.pl_row", "水费")
        b.d.find_element("link text", "付-1").click()
        self.wait_value(b, "#pz_j_0", "70.00")
        self.assertEqual(self.desktop_proc(g, book, "DeletePZH_Noop", [("pzh", "1"), ("pztype", "2"), ("period", "1")]), "1")
        b.click("#pz_del")
        b.click("#dlg_confirm_yes")
        said = b.wait_text("#dlg_info_msg", "没有删除")[0].text
        self.assertIn("付-1", said)
        b.click("#dlg_info_ok")
        b.wait_text("#pz_now_table", "房租")
        self.assertEqual(self.value(b, "#pz_j_0"), "70.00")
        self.assertEqual([l["I_J"] for l in self.voucher(g, book, 1, "2")[1]], ["950", ""])
        self.assertEqual(self.proc(g, book, "MaxPZH", [("pztype", "2"), ("period", "1")]), "1")
        self.fits(b, suite.PHONE_WIDTH, "pz_stale_delete")
        self.assertNoScriptErrors(b)

    def test_a_voucher_deleted_before_a_restart_is_said_deleted_after_it_and_the_typing_kept(self):
        g, book = "vs2", "重启凭证帐"
        self.create_book(g, book, onepz="0")
        for memo, debit, credit, amount in [("买纸", "660202", "1001", "50"), ("工资", "660201", "1001", "8000")]:
            self.save_voucher(g, book, [(memo, debit, amount, ""), (memo, credit, "", amount)], pztype="2")
        b = self.browser(suite.PHONE_WIDTH)
        self.login(b, g, book)
        b.click("#t_pz_list")
        b.wait_text("tr.pl_row", "工资")
        b.d.find_element("link text", "付-2").click()
        self.wait_value(b, "#pz_j_0", "8000.00")
        # Deleted elsewhere; the server restarts; a new voucher takes 付-2.
        self.assertEqual(self.desktop_proc(g, book, "DeletePZH_Noop", [("pzh", "2"), ("pztype", "2"), ("period", "1")]), "1")
        self.restart()
        self.assertEqual(self.save_voucher(g, book, [("房租", "660203", "900", ""), ("房租", "1001", "", "900")], pztype="2"), 2)
        b.type("#pz_j_0", "8500")
        b.type("#pz_d_1", "8500")
        said = self.save_page(b, "付-2 已在别处删除")
        self.assertIn("没有保存", said)
        self.assertNotIn("修改", said)
        b.click("#dlg_info_ok")
        b.wait_text("#pz_now_table", "房租")
        self.assertEqual([l["I_J"] for l in self.voucher(g, book, 2, "2")[1]], ["900", ""])
        self.assertEqual((self.value(b, "#pz_j_0"), self.value(b, "#pz_d_1")), ("8500", "8500"))
        self.fits(b, suite.PHONE_WIDTH, "pz_stale_after_restart")
        # Its 删除 deletes nothing and says the same.
        b.click("#pz_del")
        b.click("#dlg_confirm_yes")
        said = b.wait_text("#dlg_info_msg", "没有删除")[0].text
        self.assertIn("付-2 已在别处删除", said)
        self.assertNotIn("修改", said)
        b.click("#dlg_info_ok")
        self.assertEqual([l["I_J"] for l in self.voucher(g, book, 2, "2")[1]], ["900", ""])
        self.assertEqual(self.proc(g, book, "MaxPZH", [("pztype", "2"), ("period", "1")]), "2")
        self.assertEqual((self.value(b, "#pz_j_0"), self.value(b, "#pz_d_1")), ("8500", "8500"))
        self.assertNoScriptErrors(b)


if __name__ == "__main__":
    sys.exit(suite.run(__name__))
