#!/usr/bin/env python3
# The WeChat accounting pages never lose a user's work nor misstate a figure, at 375 and at 1366
# pixels, in headless Chromium against the real program: a save or deletion over a voucher that
# the desktop renumbered or deleted meanwhile is held back with the user's entries kept and what
# happened said; quantity times price fills the side its line is on, full-width digits count,
# goods are added from the picker and an unsaved voucher asks before it is left; the cashier
# journal opens at the cash opening and its entries are changed and deleted, never one changed
# elsewhere; pages ask again while other clients' reads hold the book; the inventory book list at
# the root is the inventory one and makes inventory books; a page whose sign-in ended after a
# restart asks for the password again; after signing out on a shared phone, no page that Back
# reaches shows the typed password or signs anyone in.
# Run as: wx_safety_test.py <qirnsrv> <screenshot folder>. Skips (exit 77) without Chromium.
import os
import sys
import threading
import urllib.parse
import urllib.request

import suite
import wx_pages
from wx_pages import WIDTHS


class Safety(wx_pages.WidePages):

    def test_a_save_never_overwrites_a_voucher_renumbered_elsewhere(self):
        for width in WIDTHS:
            b, g, book = self.browser(width), "r%d" % width, "付款帐%d" % width
            self.create_book(g, book, onepz="0")
            for memo, debit, credit, amount in [("买纸", "660202", "1001", "50"), ("进货", "140301", "100201", "2000"),
                                                ("工资", "660201", "1001", "8000"), ("还款", "2001", "1001", "1000")]:
                self.save_voucher(g, book, [(memo, debit, amount, ""), (memo, credit, "", amount)], pztype="2")
            self.assertEqual(self.proc(g, book, "PZ_Chk", [("period", "1"), ("type", "2"), ("pzh", "4"), ("chk", "审核员")]), "1")
            main = self.login(b, g, book)
            b.click("#t_pz_list")
            b.wait_text("tr.pl_row", "工资")
            b.d.find_element("link text", "付-3").click()
            self.wait_value(b, "#pz_j_0", "8000.00")

            # The desktop deletes 付-2 meanwhile: the wages become 付-2, the repayment 付-3.
            self.assertEqual(self.desktop_proc(g, book, "DeletePZH_Noop", [("pzh", "2"), ("pztype", "2"), ("period", "1")]), "1")
            b.type("#pz_j_0", "8500")
            b.type("#pz_d_1", "8500")
            msg = self.save_page(b, "已重新编号为 付-2")
            self.assertIn("付-3", msg)
            b.click("#dlg_info_ok")
            # Nothing is saved over the repayment, which keeps its review mark.
            head, lines = self.voucher(g, book, 3, "2")
            self.assertEqual([(l["I_KMNO"], l["I_J"], l["I_D"]) for l in lines], [("2001", "1000", ""), ("1001", "", "1000")])
            self.assertEqual(head["i_chk"], "审核员")
            self.assertEqual([l["I_J"] for l in self.voucher(g, book, 2, "2")[1]], ["8000", ""])
            # The user's entries are still on the page, beside the vouchers as they stand now.
            self.assertEqual((self.value(b, "#pz_j_0"), self.value(b, "#pz_d_1")), ("8500", "8500"))
            b.wait_text("#pz_now_table", "还款")
            self.assertEqual([r[0] + " " + r[2] for r in self.rows(b, "tr.pz_now_row")], ["付-1 买纸", "付-2 工资", "付-3 还款"])
            self.fits(b, width, "pz_renumbered")
            # A deletion from the page is held back the same way.
            b.click("#pz_del")
            b.click("#dlg_confirm_yes")
            b.wait_text("#dlg_info_msg", "没有删除")
            b.click("#dlg_info_ok")
            self.assertEqual(self.proc(g, book, "MaxPZH", [("pztype", "2"), ("period", "1")]), "3")

            # The wages, opened where they stand now (leaving the typed lines, asked first), take the change.
            b.d.find_element("css selector", "#pz_now_table").find_element("link text", "付-2").click()
            b.wait_text("#dlg_confirm_msg", "不要了吗")
            b.click("#dlg_confirm_yes")
            self.wait_value(b, "#pz_j_0", "8000.00")
            b.type("#pz_j_0", "8500")
            b.type("#pz_d_1", "8500")
            self.save_page(b, "第2号")
            self.assertEqual([l["I_J"] for l in self.voucher(g, book, 2, "2")[1]], ["8500", ""])
            self.assertEqual(self.voucher(g, book, 3, "2")[0]["i_chk"], "审核员")
            b.click("#dlg_info_ok")

            # The voucher itself deleted elsewhere, the next one moved up into its number: said so.
            b.d.get(main)
            b.click("#t_pz_list")
            b.wait_text("tr.pl_row", "工资")
            b.d.find_element("link text", "付-2").click()
            self.wait_value(b, "#pz_j_0", "8500.00")
            self.assertEqual(self.desktop_proc(g, book, "DeletePZH_Noop", [("pzh", "2"), ("pztype", "2"), ("period", "1")]), "1")
            b.type("#pz_j_0", "8600")
            b.type("#pz_d_1", "8600")
            msg = self.save_page(b, "已在别处删除")
            self.assertIn("付-2 已在别处删除，后面的凭证依次前移", msg)
            self.assertIn("原来的 付-3", msg)
            self.assertNotIn("重新编号", msg)
            b.click("#dlg_info_ok")
            self.assertEqual([l["I_KMNO"] for l in self.voucher(g, book, 2, "2")[1]], ["2001", "1001"])
            self.assertEqual(self.value(b, "#pz_j_0"), "8600")

    def test_quantity_times_price_fills_the_side_of_its_line(self):
        for width in WIDTHS:
            b, g, book = self.browser(width), "q%d" % width, "数量%d" % width
            self.create_book(g, book)
            self.flags(g, book, {"6001": ["i_blnum=1", "i_unit=件"], "1405": ["i_blnum=1", "i_unit=件"]})
            self.insert(g, book, "InsertWare", "i_no=W1", "i_name=台灯")
            self.login(b, g, book)
            b.click("#t_pz")
            b.click("#pz_add")
            # The subject list closes from its head, or by a tap outside it.
            b.click("#pz_km_0")
            b.wait_text(".km_item", "1001")
            b.click("#dlg_pick_close")
            self.assertFalse(b.els(".dlg"))
            b.click("#pz_km_0")
            mask = b.el(".mask")
            from selenium.webdriver.common.action_chains import ActionChains
            ActionChains(b.d).move_to_element_with_offset(mask, 5 - mask.rect["width"] // 2, 5 - mask.rect["height"] // 2).click().perform()
            self.assertFalse(b.els(".dlg"))
            self.pick_subject(b, 0, "660202")
            b.type("#pz_j_0", "３１５")  # full-width, as a phone keyboard in full-width mode types it
            # A line of an account kept on the credit side: its amount goes to the credit box.
            self.pick_subject(b, 1, "6001")
            b.click("#pz_i_wareno_1")
            self.choose(b, ".aux_item", "台灯")
            b.type("#pz_i_num_1", "10")
            b.type("#pz_i_price_1", "30")
            self.wait_value(b, "#pz_d_1", "300.00")
            self.assertEqual(self.value(b, "#pz_j_1"), "")
            # A line the user puts on the credit side (where the voucher balances, too): the amount
            # follows the quantity there.
            self.pick_subject(b, 2, "1405")
            b.click("#pz_i_wareno_2")
            # Goods not in the book yet are added from the picker, for that account.
            b.wait_text(".aux_item", "台灯")
            b.click(".dlg_item_add")
            b.type("#dlg_edit_no", "W2")
            b.type("#dlg_edit_name", "灯泡")
            b.click("#dlg_edit_ok")
            self.wait_value(b, "#pz_i_wareno_2", "W2 灯泡")
            b.type("#pz_i_num_2", "2")
            b.type("#pz_i_price_2", "5")
            self.wait_value(b, "#pz_d_2", "10.00")
            b.type("#pz_d_2", "10")
            self.assertEqual(self.value(b, "#pz_j_2"), "")
            b.type("#pz_i_num_2", "3")
            self.wait_value(b, "#pz_d_2", "15.00")
            self.assertEqual(self.value(b, "#pz_j_2"), "")
            b.wait_text("#pz_sum_d", "315.00")
            b.wait_text("#pz_sum_j", "315.00")
            self.fits(b, width, "pz_credit_quantity")
            # Leaving with the voucher unsaved asks first.
            b.click("#pz_back")
            b.wait_text("#dlg_confirm_msg", "还没有保存")
            b.click("#dlg_confirm_no")
            self.save_page(b, "第1号")
            lines = self.voucher(g, book, 1)[1]
            self.assertEqual([(l["I_KMNO"], l["I_J"], l["I_D"], l["I_NUM"], l["I_PRICE"], l["I_WARENO"]) for l in lines],
                             [("660202", "315", "", "", "", ""), ("6001", "", "300", "10", "30", "W1"), ("1405", "", "15", "3", "5", "W2")])
            added = [w for w in self.voucher_lines(self.proc(g, book, "GetWare")) if "W2" in w.values()]
            self.assertEqual(len(added), 1)
            self.assertTrue({"灯泡", "1405"} <= set(added[0].values()), added)
            # Saved, it leaves at once.
            b.click("#dlg_info_ok")
            b.click("#pz_back")
            b.wait_text("#main_power", "管理员")

    def test_cashier_journal_opens_at_the_cash_and_its_entries_change(self):
        for width in WIDTHS:
            b, g, book = self.browser(width), "c%d" % width, "出纳%d" % width
            self.create_book(g, book)
            self.assertEqual(self.proc(g, book, "Rep_Bg_Save", [("period", "1"), ("txt", "1001\t0\t0\t借\t5000\t0\t0"),
                                                                 ("txt", "2001\t0\t0\t贷\t5000\t0\t0")]), "1")
            self.save_voucher(g, book, [("买纸", "660202", "226.8", ""), ("买纸", "1001", "", "226.8")])
            main = self.login(b, g, book)
            b.click("#t_cn")
            self.wait_value(b, "#cn_type", "库存现金")
            # The journal's own opening is not there yet: the book's cash opening is offered.
            b.wait_text("#cn_open_hint", "5,000.00")
            self.assertEqual(b.el("#cn_open_v").text, "0.00")
            b.click("#cn_open_use")
            b.wait_text("#cn_open_v", "5,000.00")
            self.assertEqual(self.proc(g, book, "Rep_CN_Bg", [("period", "1")]), "库存现金\t0\t0\t5000\r\n")
            b.type("#cn_mem", "买纸")
            b.type("#cn_d", "226.80")
            b.click("#cn_save")
            b.wait_text("#cn_table", "买纸")
            self.assertEqual(self.rows(b, "#cn_table tr.sum")[-1][-1], "4,773.20")
            self.fits(b, width, "cn_opening")

            # Changed from the page.
            b.wait_text("tr.cn_row", "买纸")[0].click()
            self.assertEqual(self.value(b, "#cn_d"), "226.80")
            b.type("#cn_d", "300")
            b.click("#cn_save")
            b.wait_text("#cn_table tr.sum", "4,700.00")
            entries = [l for l in self.proc(g, book, "Rep_CN", [("period", "1"), ("type", "库存现金")]).split("\r\n")
                       if l.startswith("V=1\t")]
            self.assertEqual([l.split("\t")[2] + " " + l.split("\t")[5] for l in entries], ["买纸 300"])
            # An entry deleted elsewhere while the page has it open is not made again.
            b.wait_text("tr.cn_row", "买纸")[0].click()
            self.assertEqual(self.proc(g, book, "CN_Del", [("period", "1"), ("sno", "1")]), "1")
            b.type("#cn_d", "350")
            b.click("#cn_save")
            b.wait_text("#dlg_info_msg", "已在别处删除")
            b.click("#dlg_info_ok")
            self.assertNotIn("V=1\t", self.proc(g, book, "Rep_CN", [("period", "1"), ("type", "库存现金")]))
            self.assertEqual((self.value(b, "#cn_mem"), self.value(b, "#cn_d")), ("买纸", "350"))  # kept, as a new entry
            b.type("#cn_d", "")
            # Deleted from the page.
            b.type("#cn_mem", "卖废品")
            b.type("#cn_j", "100")
            b.click("#cn_save")
            b.wait_text("tr.cn_row", "卖废品")[0].click()
            b.click("#cn_del")
            b.click("#dlg_confirm_yes")
            self.until(lambda: not b.els("tr.cn_row"), "the entry is gone")
            self.assertEqual(self.rows(b, "#cn_table tr.sum")[-1][-1], "5,000.00")
            # The opening entered by hand.
            b.click("#cn_open_edit")
            b.type("#cn_open_in", "6000")
            b.click("#cn_open_save")
            b.wait_text("#cn_open_v", "6,000.00")
            self.assertEqual(self.proc(g, book, "Rep_CN_Bg", [("period", "1")]), "库存现金\t0\t0\t6000\r\n")

            # With the opening, the journal and the ledger of the cash account agree.
            b.d.get(main)
            b.click("#t_cn")
            b.wait_text("#cn_open_v", "6,000.00")
            b.type("#cn_mem", "买纸")
            b.type("#cn_d", "226.80")
            b.click("#cn_save")
            b.wait_text("#cn_table", "买纸")
            b.click("#cn_open_edit")
            b.type("#cn_open_in", "5000")
            b.click("#cn_open_save")
            b.wait_text("#cn_table tr.sum", "4,773.20")
            b.d.get(main)
            b.click("#t_account")
            b.wait_text("tr.acc_left_row", "1001")[0].find_element("css selector", "a").click()
            b.wait_text("#acc_balance", "借 4,773.20")

    def test_pages_ask_again_while_other_clients_hold_the_book(self):
        g, book, shop = "busy", "忙帐", "忙店"
        self.create_book(g, book)
        for n in range(3):
            self.save_voucher(g, book, [("卖货", "1001", "100", ""), ("卖货", "6001", "", "100")])
        self.jxc_book(g, shop)
        stop, busy = threading.Event(), [0]

        def hammer(path, pairs):
            data = urllib.parse.urlencode(pairs).encode()
            while not stop.is_set():
                with urllib.request.urlopen(self.s.url(self.s.p8009, path), data=data, timeout=20) as r:
                    if r.headers.get("X-Book-Busy"):
                        busy[0] += 1
                    r.read()

        reads = [("/web_proc", [("GPName", g), ("DBName", book), ("proc", "Rep_Km_Left"), ("bgperiod", "1"), ("period", "1"),
                                ("kmlen", "4"), ("mx", "1")]),
                 ("/wxjxc_proc", [("GPName", g), ("DBName", shop), ("proc", "get_table_Text"), ("tablename", "wareno")])]
        # Both browsers start before the other clients do: starting one is slow on a busy machine.
        b, d = self.browser(suite.PHONE_WIDTH), self.browser(1366)
        threads = [threading.Thread(target=hammer, args=reads[i % 2]) for i in range(8)]
        for t in threads:
            t.start()
        try:
            # Forty reads at once from one page, each through the pages' one post function.
            many = """var done = arguments[arguments.length - 1], path = arguments[0], pairs = arguments[1], got = [], asked = 0;
                for (var i = 0; i < 40; i++) (function () {
                  var q = { path: path, body: wx_form(pairs), waited: 0, tries: 0, done: function (t) {
                    got.push(t); asked += q.tries; if (got.length == 40) done([got, asked]); } };
                  wx_send(q);
                })();"""
            b.d.set_script_timeout(120)
            self.login(b, g, book)
            got, asked = b.d.execute_async_script(many, "/web_proc", [["GPName", g], ["DBName", book], ["proc", "MaxPZH"],
                                                                       ["pztype", "0"], ["period", "1"]])
            self.assertEqual(got, ["3"] * 40, asked)
            # The day's pages go on: a voucher saved, the list and the balances read.
            b.click("#t_pz")
            self.pick_subject(b, 0, "660202")
            b.type("#pz_j_0", "50")
            self.pick_subject(b, 1, "2001")
            b.type("#pz_d_1", "50")
            self.save_page(b, "第4号")
            b.click("#dlg_info_ok")
            b.d.back()
            b.click("#t_pz_list")
            b.wait_text("#pl_total", "350.00")
            self.assertEqual(len(b.els("tr.pl_row")), 4)
            b.d.back()
            b.click("#t_account")
            b.wait_text("#acc_check", "借贷平衡")
            self.fits(b, suite.PHONE_WIDTH, "busy_balances")

            d.d.set_script_timeout(120)
            d.d.get(self.s.url(self.s.p8009, "/jxc/wx/WX_Opendata_jxc?" + urllib.parse.urlencode(
                {"GPName": g, "DBName": shop, "id": "visitor", "office": "1"})))
            d.type("#pass", "mima1")
            d.click(".bn_login")
            d.wait_text("#jxc_power", "管理员")
            got, asked = d.d.execute_async_script(many, "/wxjxc_proc", [["GPName", g], ["DBName", shop], ["proc", "get_table_Text"],
                                                                         ["tablename", "libname"]])
            self.assertEqual([("总仓" in t) for t in got], [True] * 40, asked)
        finally:
            stop.set()
            for t in threads:
                t.join()
        print("busy replies to the other clients: %d" % busy[0], file=sys.stderr)

    def test_the_inventory_book_list_at_the_root_makes_inventory_books(self):
        from selenium.webdriver.common.keys import Keys
        for width in WIDTHS:
            b, g, shop = self.browser(width), "j%d" % width, "门店%d" % width
            listed = self.s.url(self.s.p8009, "/WX_Ledger_jxc?" + urllib.parse.urlencode({"GPName": g, "id": g, "office": "1"}))
            b.d.get(listed)
            # The inventory's own page at the root as under /jxc/wx/: its title and its picture.
            b.el("input.bn")
            self.until(lambda: b.d.title == "云进销存 · 选择帐套", "the inventory title")
            logo = b.el(".vesk_logo img")
            self.until(lambda: b.d.execute_script("return arguments[0].naturalWidth", logo), "the picture")
            self.assertEqual(b.d.execute_script("return [arguments[0].naturalWidth, arguments[0].naturalHeight]", logo), [140, 40])
            b.click("input.bn")
            b.el("#nb_name")
            self.assertEqual(urllib.parse.urlparse(b.d.current_url).path, "/jxc/wx/WX_new_book")
            self.assertFalse(b.d.find_element("css selector", "#nb_year").is_displayed())
            b.type("#nb_name", shop)
            b.type("#nb_org", "丙商行")
            b.type("#nb_pass", "mima1")
            self.fits(b, width, "jxc_new_book_from_root")
            b.click("#nb_ok")
            b.wait_text("#dlg_info_msg", "已建立")
            b.click("#dlg_info_ok")
            b.wait_text(".book_item", shop)[0].click()
            self.assertTrue(os.path.exists(os.path.join(self.s.root, shop + ".jdb")))
            self.assertFalse(os.path.exists(os.path.join(self.s.root, shop + ".wdb")))
            b.type("#pass", "mima1" + Keys.ENTER)  # the phone keyboard's 前往 signs in
            b.wait_text("#jxc_power", "管理员")
            # The password went in a form's body; the address carries a ticket.
            self.assertNotIn("mima1", b.d.current_url)
            self.assertIn("pass=t", b.d.current_url)
            b.d.refresh()
            b.wait_text("#jxc_power", "管理员")
            self.fits(b, width, "jxc_main_from_root")
            # Back to the book list, and signing out, which ends the address's ticket.
            main = b.d.current_url
            b.click("#jxc_list")
            b.wait_text(".book_item", shop)
            self.assertEqual(urllib.parse.urlparse(b.d.current_url).path, "/jxc/wx/WX_Ledger_jxc")
            b.d.get(main)
            b.wait_text("#jxc_power", "管理员")
            b.click("#jxc_logout")
            b.wait_text(".book_item", shop)
            b.d.get(main)
            b.wait_text("#signin_ended", "你已退出登录")

    def test_after_signing_out_back_shows_no_password_and_signs_nobody_in(self):
        # One tab of a shared phone signs in to a book of one app, then to a book of the other, and
        # signs out there. Back reaches that operator page with its password box empty, and 确定
        # opens nothing; further back, the first sign-in's main page is signed out too.
        apps = {"wx": ("/WX_Ledger", "共用帐", "#bn_login", "#main_power", "#main_logout"),
                "jxc": ("/jxc/wx/WX_Ledger_jxc", "共用店", ".bn_login", "#jxc_power", "#jxc_logout")}

        def sign_in(b, g, kind):
            path, book, login, power, _ = apps[kind]
            book += g
            b.d.get(self.s.url(self.s.p8009, path + "?" + urllib.parse.urlencode({"GPName": g, "id": g, "office": "1"})))
            [e for e in b.wait_text(".book_item", book) if e.text == book][0].click()
            b.type("#pass", "mima1")
            b.click(login)
            b.wait_text(power, "管理员")

        def empty_sign_in(b):
            b.el("#pass")
            self.assertEqual(self.value(b, "#pass"), "")
            self.assertNotIn("mima1", b.d.page_source)

        for first, second in (("wx", "jxc"), ("jxc", "wx")):
            with self.subTest(signed_out_of=second):
                b, g = self.browser(suite.PHONE_WIDTH), "so" + second
                self.create_book(g, apps["wx"][1] + g)
                self.jxc_book(g, apps["jxc"][1] + g)
                sign_in(b, g, first)
                sign_in(b, g, second)
                b.click(apps[second][4])
                b.wait_text(".book_item", apps[second][1])
                b.d.back()
                empty_sign_in(b)
                self.fits(b, suite.PHONE_WIDTH, "signed_out_back_" + second)
                b.d.back()
                b.wait_text(".book_item", apps[second][1])
                b.d.back()
                b.wait_text("#signin_ended", "你已退出登录")
                self.assertFalse(b.els(apps[first][3]))
                b.d.forward()
                b.wait_text(".book_item", apps[second][1])
                b.d.forward()
                empty_sign_in(b)
                b.click(apps[second][2])
                b.wait_text("body", "操作员或密码不正确")
                self.assertFalse(b.els(apps[second][3]))
                self.fits(b, suite.PHONE_WIDTH, "signed_out_ok_" + second)


class SignInEnded(wx_pages.WidePages):
    """The server starts again while the pages are open (a server of its own)."""

    def test_a_page_whose_sign_in_ended_asks_for_the_password_again(self):
        from selenium.webdriver.common.keys import Keys
        g, book, shop = "end", "重启帐", "重启店"
        self.create_book(g, book)
        self.jxc_book(g, shop)
        b, d = self.browser(suite.PHONE_WIDTH), self.browser(1366)
        # Signed in with the phone keyboard's 前往 (Enter) in the password box.
        b.d.get(self.s.url(self.s.p8009, "/WX_Opendata?" + urllib.parse.urlencode(
            {"GPName": g, "DBName": book, "id": "visitor", "office": "1"})))
        b.type("#pass", "mima1" + Keys.ENTER)
        b.wait_text("#main_power", "管理员")
        main = b.d.current_url
        # Where the user looks for them, the functions done in the desktop client are named.
        self.assertIn("电脑版", b.el("#main_desktop_note").text)
        b.click("#t_pz")
        b.wait_text("#pz_flags_note", "电脑版")  # a fresh book: no account keeps quantities yet
        work = b.d.current_url
        self.fits(b, suite.PHONE_WIDTH, "pz_fresh_book_note")
        d.d.get(self.s.url(self.s.p8009, "/jxc/wx/WX_Opendata_jxc?" + urllib.parse.urlencode(
            {"GPName": g, "DBName": shop, "id": "visitor", "office": "1"})))
        d.type("#pass", "mima1" + Keys.ENTER)
        d.wait_text("#jxc_power", "管理员")
        shop_main = d.d.current_url

        self.restart()
        for address in (main, work):
            b.d.get(address)
            b.wait_text("#signin_ended", "登录已经结束")
            self.assertNotIn("操作员或密码不正确", b.body_text())
        self.fits(b, suite.PHONE_WIDTH, "signin_ended")
        b.click("#bn_signin_again")
        b.wait_text("#op_ended", "登录已经结束")
        self.assertEqual(self.value(b, "#op"), "管理员")
        b.type("#pass", "mima1" + Keys.ENTER)
        # Signed in again, the page that was open opens again (the voucher page, last asked).
        b.wait_text("#pz_flags_note", "电脑版")
        self.assertEqual(urllib.parse.urlparse(b.d.current_url).path, "/WX_PZ")
        d.d.get(shop_main)
        d.wait_text("#signin_ended", "登录已经结束")
        self.assertFalse(d.els("#login_wrong"))
        self.fits(d, 1366, "jxc_signin_ended")
        d.click("#bn_signin_again")
        d.wait_text("#op_ended", "登录已经结束")
        d.type("#pass", "mima1" + Keys.ENTER)
        d.wait_text("#jxc_power", "管理员")
        self.assertNoScriptErrors(d)


if __name__ == "__main__":
    sys.exit(suite.run(__name__))
