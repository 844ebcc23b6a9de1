#!/usr/bin/env python3
# The WeChat inventory pages on a phone 375 pixels wide, driven in headless Chromium against the
# real program: every stock bill kind from the form of its template, a book whose posting is held
# up by one bill and mended from the bill list, the summaries and the stock with names, units and
# prices, the stock search, the book list and a wrong password, and what a page says while the
# server is away. Screenshots go to the given folder.
# Run as: jxc_pages_test.py <qirnsrv> <screenshot folder>. Skips (exit 77) without Chromium.
import re
import sys
import time
import urllib.parse

import suite
import web_clients_test as wc

YEAR = time.strftime("%Y")


class InventoryHelpers:
    """What the inventory cases share: the login, goods, the quick stock and the bill form."""

    def login(self, b, group, book, password="mima1"):
        b.d.get(self.s.url(self.s.p8009, "/jxc/wx/WX_Opendata_jxc?" + urllib.parse.urlencode(
            {"GPName": group, "DBName": book, "id": "visitor", "office": "1"})))
        b.type("#pass", password)
        b.click(".bn_login")

    def goods(self, group, book, no="A001", name="啤酒", note="500ml", unit="瓶", price_in="12", price_out="15"):
        pairs = [("tablename", "wareno"), ("keyfield", "i_no")] + [("txt", t) for t in (
            "i_no=" + no, "i_name=" + name, "i_note=" + note, "i_unit=" + unit,
            "i_inprice=" + price_in, "i_outprice=" + price_out)]
        self.assertEqual(self.jxc(group, book, "table_add", *pairs), "R=OK")

    def bill(self, g, book, kind, date, head, rows):
        txt = ["bill_action=Add", "bill_main_table=libio", "bill_detail_table=lib", "bill_name_field=i_btype",
               "bill_no_field=i_bno", "bill_name=" + kind, "bill_no=", "main=i_date=" + date] + \
              ["main=%s=%s" % h for h in head] + ["F=i_no\ti_num\ti_price\ti_total\ti_unit"] + ["V=" + "\t".join(r) for r in rows]
        self.assertTrue(self.jxc(g, book, "save_bill", *[("txt", t) for t in txt]).startswith("BNo="))

    def two_users_on_sales(self, g, book, sales):
        """A phone and a desktop (with their widths) signed in to a book whose stock came in and went out on the
        sales bills given (one a quantity each, from the 3rd of March on), all posted."""
        self.jxc_book(g, book)
        self.goods(g, book)
        day = time.strftime("%Y") + "-3-"
        self.bill(g, book, "进货入库单", day + "2", [("i_inlib", "总仓")], [("A001", "100", "12", "1200", "瓶")])
        for i, qty in enumerate(sales):
            self.bill(g, book, "销售出库单", day + str(3 + i), [("i_inlib", "总仓")],
                      [("A001", qty, "15", str(int(qty) * 15), "瓶")])
        self.assertEqual(self.jxc(g, book, "rec_bill"), "R=OK")
        a, width_a = self.road("phone")
        b, width_b = self.road("desktop")
        for x in (a, b):
            self.login(x, g, book)
            x.wait_text("#jxc_power", "管理员")
        return a, width_a, b, width_b

    def three_goods_in_stock(self, g, book):
        """A new book whose stock holds 插座, 天线 and 台灯, come in on one posted bill."""
        self.jxc_book(g, book)
        self.goods(g, book, "T02", "插座", "", "个", "20", "30")
        self.goods(g, book, "W01", "天线", "", "根", "8", "12")
        self.goods(g, book, "W09", "台灯", "", "台", "50", "80")
        self.bill(g, book, "进货入库单", YEAR + "-3-2", [("i_inlib", "总仓")],
                  [("T02", "5", "20", "100", "个"), ("W01", "6", "8", "48", "根"), ("W09", "2", "50", "100", "台")])
        self.assertEqual(self.jxc(g, book, "rec_bill"), "R=OK")

    def stock(self, group, book):
        """{(goods, store): (quantity, price, total)} of the quick stock search."""
        reply = self.jxc(group, book, "Rep_Lib_Quick", ("key", ""))
        rows = [line.split("\t") for line in reply.split("__$begin_data$__\r\n")[-1].split("\r\n") if line]
        return {(f[0], f[6]): (f[3], f[4], f[5]) for f in rows}

    def line(self, b, i, no, qty, price=None):
        from selenium.webdriver.support.ui import Select
        Select(b.el("#bl_no_%d" % i)).select_by_value(no)
        b.type("#bl_num_%d" % i, qty)
        if price is not None:
            b.type("#bl_price_%d" % i, price)

    def open_kind(self, b, kind):
        """The form of another bill kind, chosen in the form's kind list."""
        from selenium.webdriver.support import expected_conditions as ec
        from selenium.webdriver.support.ui import Select, WebDriverWait
        head = b.el("#bill_head")
        if b.el("#bill_kind").get_attribute("value") == kind:
            return
        Select(b.el("#bill_kind")).select_by_value(kind)
        WebDriverWait(b.d, wc.WAIT).until(ec.staleness_of(head))
        b.el("#bill_head")

    def next_bill(self, b):
        """The saved bill's message closed, and the new form that follows it."""
        from selenium.webdriver.support import expected_conditions as ec
        from selenium.webdriver.support.ui import WebDriverWait
        head = b.el("#bill_head")
        b.click("#dlg_info_ok")
        WebDriverWait(b.d, wc.WAIT).until(ec.staleness_of(head))
        b.el("#bill_head")

    def save(self, b, expect):
        b.click("#bill_save")
        b.wait_text("#dlg_info_msg", expect)
        return b.el("#dlg_info_msg").text


class InventoryPages(InventoryHelpers, suite.Pages):

    def test_a_held_posting_is_mended_from_the_bill_list(self):
        b, g, book = self.phone(), "j1", "小店"
        self.jxc_book(g, book)
        self.goods(g, book)
        self.login(b, g, book)
        b.wait_text("#jxc_power", "管理员")
        self.assertEqual(b.el("#bl_unit_0").text, "")  # no goods picked yet
        self.line(b, 0, "A001", "100", "12.5")
        self.assertEqual(b.el("#bl_unit_0").get_attribute("value"), "瓶")  # the goods' own unit
        b.wait_text("#bill_sum", "1,250.00")  # money grouped as on the other pages
        b.shot("jxc_bill_in.png")
        self.assertFitsWidth(b, suite.PHONE_WIDTH)
        self.save(b, "单号 1。")
        b.click("#dlg_info_ok")
        self.line(b, 0, "A001", "50", "13.4")
        self.save(b, "单号 2。")
        b.click("#dlg_info_ok")
        b.click("#tab_out")
        self.line(b, 0, "A001", "30")
        self.assertEqual(b.el("#bl_price_0").get_attribute("value"), "15")  # the sale price
        self.save(b, "单号 1。")
        b.click("#dlg_info_ok")

        # A sale beyond the stock is saved but holds the posting up, and every later bill says so.
        self.line(b, 0, "A001", "500")
        said = self.save(b, "没有记帐")
        self.assertIn("销售出库单 2", said)
        self.assertIn("库存 120，单据要出 500 瓶", said)
        b.shot("jxc_bill_held.png")
        b.click("#dlg_info_ok")
        b.click("#tab_in")
        self.line(b, 0, "A001", "10", "12.8")
        said = self.save(b, "进货入库单已保存，单号 3，但没有记帐")
        self.assertIn("记帐停在销售出库单 2上", said)
        self.assertIn("改正数量或仓库，或者删除它", said)
        self.assertEqual(self.stock(g, book)[("A001", "总仓")], ("120", "12.8", "1536"))
        b.click("#dlg_info_ok")

        # The bill list marks the bill that holds the posting and the one waiting behind it.
        b.click("#tab_bills")
        b.wait_text("#bills_hold_text", "销售出库单 2")
        rows = b.wait_text(".bill_row", "进货入库单 3")
        self.assertEqual([e.text.split("\n")[0] for e in rows],
                         ["进货入库单 3 未记帐", "销售出库单 2 卡住记帐", "销售出库单 1", "进货入库单 2", "进货入库单 1"])
        b.shot("jxc_bills.png")
        self.assertFitsWidth(b, suite.PHONE_WIDTH)
        self.assertNoScriptErrors(b)

        # Opened from the list and changed, it posts, and the bill behind it with it.
        b.click("#bills_hold_open")
        b.wait_text("#bill_no", "2")
        self.assertEqual(b.el("#bl_num_0").get_attribute("value"), "500")
        b.shot("jxc_bill_open.png")
        b.type("#bl_num_0", "50")
        self.assertEqual(self.save(b, "已修改"), "销售出库单 2 已修改。")
        b.click("#dlg_info_ok")
        b.wait_text(".bill_row", "销售出库单 2")
        self.assertEqual(b.els(".tag"), [])
        self.assertEqual(self.jxc(g, book, "get_no_rec_bills", ("bg", "0"), ("count", "10")), "")
        self.assertEqual(self.stock(g, book)[("A001", "总仓")], ("80", "12.8", "1024"))
        # A bill deleted from the list leaves the stock with it.
        b.wait_text(".bill_row", "进货入库单 3")[0].click()
        b.wait_text("#bill_no", "3")
        b.click("#bill_del")
        b.click("#dlg_confirm_yes")
        b.wait_text("#dlg_info_msg", "进货入库单 3 已删除。")
        self.assertEqual(self.stock(g, book)[("A001", "总仓")], ("70", "12.8", "896"))
        self.assertNoScriptErrors(b)

    def test_each_stock_bill_kind_posts_from_the_form_of_its_template(self):
        b, g, book = self.phone(), "j2", "两仓"
        self.jxc_book(g, book)
        self.assertEqual(self.jxc(g, book, "table_add", ("tablename", "libname"), ("keyfield", "i_lib"),
                                  ("txt", "i_lib=门店")), "R=OK")
        self.goods(g, book)
        self.login(b, g, book)
        b.wait_text("#jxc_power", "管理员")
        # The page sends its requests one after another: a second one sent while the first runs
        # would find the book busy and get an empty answer.
        most = b.d.execute_async_script("""
            var done = arguments[0], sent = [], most = 0, send = XMLHttpRequest.prototype.send;
            XMLHttpRequest.prototype.send = function (body) {
              var open = 1;
              for (var i = 0; i < sent.length; i++) if (sent[i].readyState != 4) open++;
              most = Math.max(most, open);
              sent.push(this);
              return send.call(this, body);
            };
            (function start() {  // once the page's own first requests are answered
              if (wx_sending) return setTimeout(start, 20);
              main_init();
              setTimeout(wait, 0);
            })();
            function wait() {
              if (wx_sending) return setTimeout(wait, 20);
              for (var i = 0; i < sent.length; i++) if (sent[i].readyState != 4) return setTimeout(wait, 20);
              XMLHttpRequest.prototype.send = send;
              done(most);
            }""")
        self.assertEqual(most, 1)
        b.wait_text("#jxc_power", "管理员")
        self.line(b, 0, "A001", "100", "10")
        from selenium.webdriver.support.ui import Select
        Select(b.el("#bm_i_inlib")).select_by_value("总仓")
        self.save(b, "单号 1。")
        b.click("#dlg_info_ok")
        # Kind, head fields the form must offer (caption: value), quantity, and the stock after it
        # in 总仓 and 门店.
        kinds = [
            ("退货单", {"出库仓库": "总仓"}, "5", ("95", None)),
            ("销售退货单", {"入库仓库": "总仓"}, "2", ("97", None)),
            ("同价调拨单", {"调入仓库": "门店", "调出仓库": "总仓"}, "20", ("77", "20")),
            ("变价调拨单", {"调入仓库": "总仓", "调出仓库": "门店"}, "4", ("81", "16")),
            ("盘点盈亏单", {"盘点仓库": "门店"}, None, ("81", "15")),  # counted 15 of 16
            ("报损单", {"出库仓库": "总仓"}, "1", ("80", "15")),
            ("借出单", {"借用单位": "", "出库仓库": "总仓"}, "3", ("77", "15")),
            ("退还单", {"借用单位": "", "入库仓库": "总仓"}, "2", ("79", "15")),
            ("领料单", {"出库仓库": "总仓"}, "6", ("73", "15")),
            ("退料单", {"入库仓库": "总仓"}, "1", ("74", "15")),
            ("产成品入库单", {"入库仓库": "门店"}, "5", ("74", "20")),
        ]
        b.click("#tab_stock")
        b.click("#act_count")  # the stock page's own way into the bill forms
        for kind, head, qty, (main, shop) in kinds:
            with self.subTest(kind):
                self.open_kind(b, kind)
                labels = {e.text: e.get_attribute("for") for e in b.els("#bill_head .field label")}
                for caption, value in head.items():
                    self.assertIn(caption, labels)
                    if value:
                        Select(b.el("#" + labels[caption])).select_by_value(value)
                if qty is None:
                    self.line(b, 0, "A001", "")
                    b.wait_text("#bl_book_0", "帐面 16")
                    b.type("#bl_count_0", "15")
                    self.assertEqual(b.el("#bl_num_0").get_attribute("value"), "-1")
                    b.shot("jxc_bill_count.png")
                else:
                    self.line(b, 0, "A001", qty)
                if kind == "同价调拨单":
                    b.shot("jxc_bill_transfer.png")
                    self.assertFitsWidth(b, suite.PHONE_WIDTH)
                self.save(b, kind + "已保存，单号 1。")
                self.next_bill(b)
                stock = self.stock(g, book)
                self.assertEqual(stock[("A001", "总仓")][0], main)
                self.assertEqual(stock.get(("A001", "门店"), (None,))[0], shop)
        self.assertNoScriptErrors(b)

    def test_a_quantity_that_is_no_number_or_below_zero_is_refused_in_words(self):
        b, g, book = self.phone(), "j9", "数字"
        self.jxc_book(g, book)
        self.goods(g, book)
        self.login(b, g, book)
        b.wait_text("#jxc_power", "管理员")
        from selenium.webdriver.support.ui import Select
        Select(b.el("#bm_i_inlib")).select_by_value("总仓")
        self.line(b, 0, "A001", "1O", "10")
        b.click("#bill_save")
        said = b.wait_text("#bill_msg", "第1行的数量不是数字")[0].text
        self.assertNotIn("i_num", said)
        self.assertEqual(b.el("#bl_num_0").get_attribute("value"), "1O")  # the typing kept
        self.line(b, 0, "A001", "-3", "10")
        b.click("#bill_save")
        self.assertIn("退货", b.wait_text("#bill_msg", "第1行的数量要大于0")[0].text)
        # Full-width digits are read as the number typed.
        self.line(b, 0, "A001", "１２", "10")
        self.save(b, "单号 1。")
        self.assertEqual(self.stock(g, book)[("A001", "总仓")][0], "12")  # nothing refused was kept
        self.assertNoScriptErrors(b)

    def test_a_half_typed_bill_is_asked_about_before_the_page_lets_it_go(self):
        from selenium.webdriver.support.ui import Select
        b, g, book = self.phone(), "j6", "留着"
        self.jxc_book(g, book)
        self.goods(g, book)
        self.assertEqual(self.jxc(g, book, "table_add", ("tablename", "client"), ("keyfield", "i_no"),
                                  ("txt", "i_no=K1"), ("txt", "i_name=老客户")), "R=OK")
        self.login(b, g, book)
        b.wait_text("#jxc_power", "管理员")
        b.click("#tab_out")
        b.wait_text("#bm_i_cli option", "K1 老客户")
        Select(b.el("#bm_i_cli")).select_by_value("K1")
        b.type("#bm_i_mem", "月底送货")
        self.line(b, 0, "A001", "3")
        typed = ("K1", "月底送货", "A001", "3")

        def on_the_form():
            return tuple(b.el(css).get_attribute("value") for css in ("#bm_i_cli", "#bm_i_mem", "#bl_no_0", "#bl_num_0"))
        # Every way off the form asks first, as the voucher page does; 留在本页 keeps the form as
        # typed, its own kind and its tab.
        ways = (("another tab", lambda: b.click("#tab_stock"), "离开", "不保存，离开"),
                ("another bill kind", lambda: Select(b.el("#bill_kind")).select_by_value("销售退货单"), "换成新的销售退货单", "不保存，换单据"),
                ("the purchase tab", lambda: b.click("#tab_in"), "换成新的进货入库单", "不保存，换单据"),
                ("the book list", lambda: b.click("#jxc_list"), "回到帐套列表", "不保存，离开"),
                ("signing out", lambda: b.click("#jxc_logout"), "退出登录", "不保存，退出"))
        for what, leave, doing, drop in ways:
            with self.subTest(what):
                head = b.el("#bill_head")
                leave()
                said = b.wait_text("#dlg_confirm_msg", "还没有保存")[0].text
                self.assertEqual(said, "这张单据填的内容还没有保存，%s就不要了吗？" % doing)
                self.assertEqual((b.el("#dlg_confirm_yes").get_attribute("value"), b.el("#dlg_confirm_no").get_attribute("value")),
                                 (drop, "留在本页"))
                if what == "another bill kind":
                    self.assertFitsWidth(b, suite.PHONE_WIDTH)
                    b.shot("jxc_bill_leave_asked.png")
                b.click("#dlg_confirm_no")
                self.assertEqual(b.els(".dlg"), [])
                self.assertTrue(head.is_displayed())  # the same form, not one drawn anew
                self.assertEqual(on_the_form(), typed)
                self.assertEqual(b.el("#bill_kind").get_attribute("value"), "销售出库单")
                self.assertEqual(b.el("#tab_out").get_attribute("class"), "on")
                self.assertIn("bill:销售出库单", urllib.parse.unquote(b.d.current_url))
        # 不保存 lets it go: the other page opens and nothing was saved.
        b.click("#tab_stock")
        b.click("#dlg_confirm_yes")
        b.el("#stock_find")
        self.assertEqual(self.jxc(g, book, "get_table_count", ("tablename", "libio")), "0")
        # A form left as drawn, or once saved, goes without a question.
        b.click("#tab_in")
        b.el("#bill_head")
        b.click("#tab_out")
        self.line(b, 0, "A001", "2")
        self.save(b, "单号 1")
        b.click("#dlg_info_ok")
        b.click("#tab_bills")
        b.wait_text(".bill_row", "销售出库单 1")
        self.assertEqual(b.els(".dlg"), [])
        # An opened bill changed and left through its own 返回列表 asks too.
        b.els(".bill_row")[0].click()
        b.wait_text("#bill_no", "1")
        b.type("#bl_num_0", "4")
        b.click("input[value='返回列表']")
        b.wait_text("#dlg_confirm_msg", "还没有保存")
        b.click("#dlg_confirm_no")
        self.assertEqual(b.el("#bl_num_0").get_attribute("value"), "4")
        self.assertNoScriptErrors(b)

    def test_summaries_and_stock_name_unit_and_price(self):
        b, g, book = self.phone(), "j3", "汇总"
        self.jxc_book(g, book)
        self.goods(g, book)
        # Bills saved by another client, without the unit on their lines.
        for kind, qty, price in (("进货入库单", "100", "12.5"), ("进货入库单", "50", "13.4"), ("销售出库单", "30", "15")):
            txt = ["bill_action=Add", "bill_main_table=libio", "bill_detail_table=lib", "bill_name_field=i_btype",
                   "bill_no_field=i_bno", "bill_name=" + kind, "bill_no=", "main=i_date=%s-3-1" % YEAR,
                   "main=i_inlib=总仓", "F=i_no\ti_num\ti_price\ti_total",
                   "V=A001\t%s\t%s\t%s" % (qty, price, float(qty) * float(price))]
            self.assertTrue(self.jxc(g, book, "save_bill", *[("txt", t) for t in txt]).startswith("BNo="))
        self.assertEqual(self.jxc(g, book, "rec_bill"), "R=OK")
        self.login(b, g, book)
        b.wait_text("#jxc_power", "管理员")
        b.click("#tab_stock")
        row = b.wait_text("#stock_table .stock_row", "啤酒")[0]
        self.assertEqual([c.text for c in row.find_elements("css selector", "td")],
                         ["A001 啤酒", "总仓", "120", "瓶", "12.80", "1,536.00"])
        b.shot("jxc_stock_375.png")
        b.click("#tab_rep")
        self.assertTrue(b.el("#rep_title").text.startswith("进销存汇总（"))
        self.assertEqual(b.el("#rep_year").get_attribute("value"), YEAR)
        head = ["编号", "名称规格", "单位", "数量", "单价", "金额"]
        cases = [("stock", ["120", "12.80", "1,536.00"], head), ("in", ["150", "12.80", "1,920.00"], head),
                 # Sales at what they sold for, their cost and the margin beside it.
                 ("out", ["30", "15.00", "450.00", "384.00", "66.00"], head[:5] + ["销售额", "成本", "毛利"])]
        for which, figures, columns in cases:
            with self.subTest(which):
                b.click("#rep_tab_" + which)
                b.wait_text("#rep_tab_%s.on" % which, "")
                rows = b.wait_text("#rep_table tr", "A001")
                self.assertEqual([c.text for c in rows[1].find_elements("css selector", "td")],
                                 ["A001", "啤酒 500ml", "瓶"] + figures)
                self.assertEqual([c.text for c in b.els("#rep_table th")], columns)
                b.shot("jxc_report_%s.png" % which)
                self.assertFitsWidth(b, suite.PHONE_WIDTH)
        # A summary tapped while the one before is still being read shows its own figures only:
        # the 库存 answer that comes after 进货 was opened is never drawn under 进货.
        b.d.execute_script("""
            window.drawn_under_in = [];
            new MutationObserver(function () {
              var t = document.getElementById("rep_table");
              if (t && t.rows[1] && document.querySelector("#rep_tab_in.on")) drawn_under_in.push(t.rows[1].cells[3].textContent);
            }).observe(document.getElementById("jxc_view"), {childList: true, subtree: true});
            document.getElementById("rep_tab_stock").click();
            document.getElementById("rep_tab_in").click();""")
        self.until(lambda: b.d.execute_script("return drawn_under_in.length"), "no purchases drawn")
        self.assertEqual(set(b.d.execute_script("return drawn_under_in")), {"150"})
        self.assertNoScriptErrors(b)

    def test_stock_search_by_a_character_or_by_initials(self):
        b, g, book = self.phone(), "j5", "搜索"
        self.three_goods_in_stock(g, book)
        self.login(b, g, book)
        b.wait_text("#jxc_power", "管理员")
        b.click("#tab_stock")
        b.wait_text("#stock_table .stock_row", "插座")
        # A Chinese character finds the names that hold it; Latin letters are pinyin initials.
        for key, found in (("天", ["W01 天线"]), ("台", ["W09 台灯"]), ("cz", ["T02 插座"]), ("T", ["T02 插座", "W01 天线", "W09 台灯"])):
            with self.subTest(key):
                b.type("#stock_key", key)
                b.click("#stock_key + input")
                self.until(lambda: [r.find_element("css selector", "td").text for r in b.els("#stock_table .stock_row")] == found,
                           "%s finds %s" % (key, found))
        b.type("#stock_key", "灯泡")
        b.click("#stock_key + input")
        b.wait_text("#stock_none", "没有找到“灯泡”")
        self.assertFitsWidth(b, suite.PHONE_WIDTH)
        b.shot("jxc_stock_search.png")
        self.assertNoScriptErrors(b)

    def until(self, test, what, timeout=wc.WAIT):
        deadline = time.time() + timeout
        while True:
            try:
                if test():
                    return
            except Exception:  # a table drawn anew meanwhile
                pass
            if time.time() > deadline:
                raise AssertionError(what)
            time.sleep(0.1)

    def test_book_list_and_a_wrong_password(self):
        b, g = self.phone(), "j4"
        self.jxc_book(g, "店一")
        b.d.get(self.s.url(self.s.p8009, "/jxc/wx/WX_Ledger_jxc?GPName=%s&id=guest" % g))
        b.wait_text(".book_item", "店一")
        self.assertEqual(b.d.title, "云进销存 · 选择帐套")
        logo = b.el(".vesk_logo img")
        deadline = time.time() + wc.WAIT
        while not b.d.execute_script("return arguments[0].naturalWidth", logo) and time.time() < deadline:
            time.sleep(0.1)
        # The inventory's own picture: its name is a word longer than the accounting one's.
        self.assertEqual(b.d.execute_script("return [arguments[0].naturalWidth, arguments[0].naturalHeight]", logo), [140, 40])
        b.shot("jxc_book_list.png")
        [e for e in b.els(".book_item") if e.text == "店一"][0].click()
        b.type("#pass", "wrong")
        b.click(".bn_login")
        said = b.wait_text("#login_wrong", "重新输入密码")[0].text
        self.assertIn("操作员或密码不正确", said)
        self.assertIn("帐套“店一”的操作员“管理员”", said)
        b.shot("jxc_wrong_password.png")
        self.assertNoScriptErrors(b)
        b.click("#login_again")
        self.assertEqual(b.el("#op").get_attribute("value"), "管理员")
        b.type("#pass", "mima1")
        b.click(".bn_login")
        b.wait_text("#jxc_power", "管理员")
        self.assertNoScriptErrors(b)


class InventoryFigures(InventoryHelpers, suite.Pages):
    """Stock, summaries and the day's master data at 375 and at 1366 pixels."""

    def figures_book(self, g, book):
        """W02 bought into 总仓 and 门市, 5 moved at a new price of 22 and a lending returned;
        W02 and W03 sold: the ledger holds W02 36 @ 20 = 720 in 总仓 and 16 = 330 in 门市."""
        self.jxc_book(g, book)
        self.assertEqual(self.jxc(g, book, "table_add", ("tablename", "libname"), ("keyfield", "i_lib"),
                                  ("txt", "i_lib=门市")), "R=OK")
        self.goods(g, book, "W02", "雨伞", "长柄加大号晴雨两用", "把", "20", "35")
        self.goods(g, book, "W03", "手套", "", "双", "3.5", "8")
        day = YEAR + "-3-"
        self.bill(g, book, "进货入库单", day + "2", [("i_inlib", "总仓")], [("W02", "50", "20", "1000", "把"), ("W03", "60", "3.5", "210", "双")])
        self.bill(g, book, "进货入库单", day + "2", [("i_inlib", "门市")], [("W02", "11", "20", "220", "把")])
        self.bill(g, book, "变价调拨单", day + "5", [("i_inlib", "门市"), ("i_outlib", "总仓")], [("W02", "5", "22", "110", "把")])
        self.bill(g, book, "借出单", day + "6", [("i_inlib", "门市")], [("W02", "3", "", "", "把")])
        self.bill(g, book, "退还单", day + "9", [("i_inlib", "门市")], [("W02", "3", "", "", "把")])
        self.bill(g, book, "销售出库单", day + "10", [("i_inlib", "总仓")], [("W02", "9", "35", "315", "把"), ("W03", "50", "8", "400", "双")])
        self.assertEqual(self.jxc(g, book, "rec_bill"), "R=OK")

    def cells(self, row):
        return [c.text for c in row.find_elements("css selector", "td")]

    def test_stock_and_summaries_give_the_ledgers_figures(self):
        g, book = "f1", "两店"
        self.figures_book(g, book)
        for kind in ("phone", "desktop"):
            with self.subTest(kind):
                b, width = self.road(kind)
                self.login(b, g, book)
                b.wait_text("#jxc_power", "管理员")
                # 库存: each store at the ledger's balance, the price as the book has it.
                b.click("#tab_stock")
                rows = b.wait_text("#stock_table .stock_row", "门市")
                self.assertEqual(sorted(self.cells(r) for r in rows if "W02" in r.text),
                                 [["W02 雨伞", "总仓", "36", "把", "20.00", "720.00"],
                                  ["W02 雨伞", "门市", "16", "把", "20.625", "330.00"]])
                self.assertFitsWidth(b, width)
                b.shot("jxc_%s_stock_figures.png" % kind)
                # 汇总 库存: over the stores, with a column per store that stays inside the page.
                b.click("#tab_rep")
                rows = b.wait_text("#rep_table tr", "W02")
                head = [c.text for c in b.els("#rep_table th")]
                self.assertEqual(head, ["编号", "名称规格", "单位", "数量", "单价", "金额", "门市", "总仓"])
                w02 = [self.cells(r) for r in rows if r.text.startswith("W02")][0]
                self.assertEqual(w02, ["W02", "雨伞 长柄加大号晴雨两用", "把", "52", "20.1923", "1,050.00", "16", "36"])
                self.assertFitsWidth(b, width)
                box = b.el("#rep_out .scroll")
                self.assertLessEqual(box.rect["x"] + box.rect["width"], width)
                if kind == "phone":  # wider than the phone: it scrolls inside its box
                    self.assertGreater(b.d.execute_script("return arguments[0].scrollWidth - arguments[0].clientWidth", box), 0)
                # The last column can be scrolled to and lies inside the page once it is.
                b.d.execute_script("arguments[0].scrollLeft = arguments[0].scrollWidth", box)
                last = b.els("#rep_table th")[-1]
                self.assertLessEqual(last.rect["x"] + last.rect["width"], width + 1)
                b.shot("jxc_%s_report_stock.png" % kind)
                # 汇总 销售: the sales value, the cost and the margin beside it.
                b.click("#rep_tab_out")
                b.wait_text("#rep_tab_out.on", "")
                rows = b.wait_text("#rep_table tr", "W03")
                self.assertEqual([c.text for c in b.els("#rep_table th")],
                                 ["编号", "名称规格", "单位", "数量", "单价", "销售额", "成本", "毛利"])
                got = {r.text.split(" ")[0]: self.cells(r) for r in rows[1:]}
                self.assertEqual(got["W02"], ["W02", "雨伞 长柄加大号晴雨两用", "把", "9", "35.00", "315.00", "180.00", "135.00"])
                self.assertEqual(got["W03"], ["W03", "手套", "双", "50", "8.00", "400.00", "175.00", "225.00"])
                self.assertEqual(self.cells(rows[-1])[5:], ["715.00", "355.00", "360.00"])
                self.assertFitsWidth(b, width)
                b.shot("jxc_%s_report_sales.png" % kind)
                self.assertNoScriptErrors(b)

    def test_a_day_of_master_data_and_the_bill_list(self):
        g, book = "f2", "资料"
        self.figures_book(g, book)
        self.goods(g, book, "X09", "样品", "", "个", "1", "2")
        for kind in ("phone", "desktop"):
            with self.subTest(kind):
                b, width = self.road(kind)
                self.login(b, g, book)
                b.wait_text("#jxc_power", "管理员")
                # The bill list tells each bill's amount.
                b.click("#tab_bills")
                rows = b.wait_text(".bill_row", "销售出库单 1")
                amounts = {r.find_element("css selector", "b").text: r.find_element("css selector", ".bill_amt").text for r in rows}
                self.assertEqual(amounts["销售出库单 1"], "715.00")
                self.assertEqual(amounts["变价调拨单 1"], "110.00")
                self.assertEqual(amounts["进货入库单 1"], "1,210.00")
                self.assertFitsWidth(b, width)
                b.shot("jxc_%s_bill_amounts.png" % kind)

                # Goods: changed (name and price); a goods in use cannot be deleted, an unused one can.
                b.click("#tab_ware")
                b.wait_text("#ware_table .ware_row", "W03")[0]
                [r for r in b.els(".ware_row") if r.text.startswith("W03")][0].click()
                self.assertEqual(b.el("#ware_no").get_attribute("readonly"), "true")
                b.type("#ware_name", "手套（棉）")
                b.type("#ware_out", "9" if kind == "phone" else "9.5")
                b.click("#ware_save")
                b.wait_text("#dlg_info_msg", "商品 W03 已修改。")
                b.click("#dlg_info_ok")
                row = [r for r in b.wait_text(".ware_row", "手套（棉）") if r.text.startswith("W03")][0]
                self.assertEqual(self.cells(row)[1], "手套（棉）")
                b.shot("jxc_%s_goods.png" % kind)
                row.click()
                b.click("#ware_del")
                b.click("#dlg_confirm_yes")
                b.wait_text("#ware_msg", "不能删除")
                self.assertIn("进销存单据已使用", b.el("#ware_msg").text)
                if kind == "phone":
                    [r for r in b.els(".ware_row") if r.text.startswith("X09")][0].click()
                    b.click("#ware_del")
                    b.click("#dlg_confirm_yes")
                    b.wait_text("#dlg_info_msg", "商品 X09 已删除。")
                    b.click("#dlg_info_ok")
                    b.wait_text(".ware_row", "W03")
                    self.assertFalse([r for r in b.els(".ware_row") if r.text.startswith("X09")])
                self.assertFitsWidth(b, width)

                # Customers and suppliers: added, then one changed.
                for which, no, name in (("client", "K%s" % kind[0], "客户" + kind), ("provider", "G%s" % kind[0], "供货商" + kind)):
                    b.click("#data_tab_" + which)
                    b.el("#partner_form")
                    b.type("#pt_i_no", no)
                    b.type("#pt_i_name", name)
                    b.type("#pt_i_mobile", "13800000000")
                    b.click("#partner_add")
                    b.wait_text("#dlg_info_msg", no + " 已添加。")
                    b.click("#dlg_info_ok")
                    row = b.wait_text("#partner_table .partner_row", name)[0]
                    row.click()
                    self.assertEqual(b.el("#pt_i_name").get_attribute("value"), name)
                    b.type("#pt_i_man", "老王")
                    b.click("#partner_save")
                    b.wait_text("#dlg_info_msg", no + " 已修改。")
                    b.click("#dlg_info_ok")
                    row = b.wait_text("#partner_table .partner_row", "老王")[0]
                    self.assertEqual(self.cells(row), [no, name, "老王", "13800000000"])
                    self.assertFitsWidth(b, width)
                    b.shot("jxc_%s_%s.png" % (kind, which))
                # A new customer is offered on a sale's form.
                b.click("#tab_out")
                from selenium.webdriver.support.ui import Select
                labels = {e.text: e.get_attribute("for") for e in b.wait_text("#bill_head .field label", "客户")}
                customer = [v for k, v in labels.items() if "客户" in k][0]
                self.assertIn("K%s 客户%s" % (kind[0], kind), [o.text for o in Select(b.el("#" + customer)).options])
                self.assertNoScriptErrors(b)
        ware = self.jxc(g, book, "get_table_Text", ("tablename", "wareno"))
        self.assertIn("手套（棉）", ware)
        self.assertNotIn("X09", ware)


class InventoryOutage(InventoryHelpers, suite.Pages):
    """The server goes away while the page is open, and comes back (a server of its own)."""

    def test_stock_and_summaries_say_the_server_could_not_be_reached(self):
        g, book = "o1", "断网"
        self.jxc_book(g, book)
        self.goods(g, book)
        self.bill(g, book, "进货入库单", YEAR + "-3-2", [("i_inlib", "总仓")], [("A001", "120", "12.8", "1536", "瓶")])
        self.assertEqual(self.jxc(g, book, "rec_bill"), "R=OK")
        pages = [self.road(kind) for kind in ("phone", "desktop")]
        for b, width in pages:
            self.login(b, g, book)
            b.wait_text("#jxc_power", "管理员")
            b.click("#tab_stock")
            b.wait_text("#stock_table .stock_row", "啤酒")
        self.restart(down=True)
        for (b, width), kind in zip(pages, ("phone", "desktop")):
            # 库存 read again: no "没有库存" when the server was never reached.
            b.click("#tab_stock")
            said = b.wait_text("#net_msg", "连不上服务器")[0].text
            self.assertIn("没有查到库存", said)
            self.assertNotIn("没有库存", b.body_text().replace("没有查到库存", ""))
            self.assertFitsWidth(b, width)
            b.shot("jxc_%s_stock_unreached.png" % kind)
            b.click("#tab_rep")
            self.assertIn("没有读到汇总", b.wait_text("#net_msg", "连不上服务器")[0].text)
            self.assertFalse(b.els("#rep_table"))
            self.assertFitsWidth(b, width)
            b.click("#tab_stock")
            b.wait_text("#net_msg", "没有查到库存")
            # A bill saved meanwhile: it says the bill was not saved, and the bill stays.
            b.click("#tab_in")
            self.line(b, 0, "A001", "7", "12")
            b.click("#bill_save")
            said = b.wait_text("#dlg_info_msg", "没有保存")[0].text
            self.assertIn("服务器没有回答", said)
            b.click("#dlg_info_ok")
            self.assertIn("单据没有保存", b.el("#bill_msg").text)
            self.assertEqual(b.el("#bl_num_0").get_attribute("value"), "7")
            self.assertFitsWidth(b, width)
            b.shot("jxc_%s_bill_not_saved.png" % kind)
            b.click("#tab_stock")
            b.click("#dlg_confirm_yes")  # the bill not saved is let go
            b.wait_text("#net_msg", "没有查到库存")
        # Back again: one tap on "再试一次" shows the stock.
        self.restart()
        for b, width in pages:
            b.click("#stock_retry")
            row = b.wait_text("#stock_table .stock_row", "啤酒")[0]
            self.assertEqual([c.text for c in row.find_elements("css selector", "td")][2], "120")
            self.assertFalse(b.els("#net_msg"))
            self.assertNoScriptErrorsButTheRestart(b)

if __name__ == "__main__":
    sys.exit(suite.run(__name__))
