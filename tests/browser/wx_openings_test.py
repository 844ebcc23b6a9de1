#!/usr/bin/env python3
# Openings of accounts kept with a quantity or a foreign currency on the WeChat openings page, on
# a phone 375 pixels wide, in headless Chromium against the real program: the quantity and the
# foreign amount are entered beside the balance, read as the balance is read or refused with
# their reason, and give the quantity ledger its opening price; a row changed elsewhere meanwhile
# is held back with the quantity typed kept.
# Run as: wx_openings_test.py <qirnsrv> <screenshot folder>. Skips (exit 77) without Chromium.
import sys

import suite
import wx_pages


class Openings(wx_pages.WidePages):

    def book(self, g, book):
        """A book whose 1405 is kept by quantity (件) and 100202 in USD."""
        self.create_book(g, book)
        self.flags(g, book, {"1405": ["i_blnum=1", "i_unit=件"], "100202": ["i_blwb=1", "i_wb=USD"]})
        self.insert(g, book, "InsertWB", "i_no=USD", "i_name=美元", "i_x=7.1")

    def openings(self, g, book):
        """{account: (side, amount, foreign, quantity)} of the book's openings of period 1."""
        rows = [l.split("\t") for l in self.proc(g, book, "Rep_Bg", [("period", "1")]).split("\r\n") if l]
        return {r[0]: (r[3], float(r[4]), float(r[5] or 0), float(r[6] or 0)) for r in rows}

    def save(self, b, expect):
        """The page's save, going on past the warning that the openings do not balance."""
        b.click("#bg_save")

        def answered():
            if b.els("#dlg_confirm_yes"):
                b.click("#dlg_confirm_yes")
            return b.els("#dlg_info_msg")
        self.until(answered, "no answer to the save")
        return b.wait_text("#dlg_info_msg", expect)[0].text

    def test_opening_quantity_gives_the_quantity_ledger_its_opening_price(self):
        b, g, book = self.phone(), "q1", "数量期初"
        self.book(g, book)
        main = self.login(b, g, book)
        b.click("#t_bgnum")
        b.el("#bg_v_1405")
        # The boxes stand on the rows of the accounts that keep them, and only there.
        self.assertEqual((len(b.els("#bg_n_1405")), len(b.els("#bg_w_1405"))), (1, 0))
        self.assertEqual((len(b.els("#bg_n_100202")), len(b.els("#bg_w_100202"))), (0, 1))
        self.assertEqual(b.els("#bg_n_1001") + b.els("#bg_w_1001"), [])
        self.assertIn("件", b.el("#bg_nline_1405").text)
        self.assertIn("USD", b.el("#bg_wline_100202").text)

        # A quantity that is no number is refused with its reason; nothing is saved, the typing stays.
        b.type("#bg_v_1405", "30,000")
        b.type("#bg_n_1405", "12OO")
        b.type("#bg_v_100202", "7100")
        b.type("#bg_w_100202", "1,000")
        b.type("#bg_v_2001", "37,100")
        b.click("#bg_save")
        said = b.wait_text("#bg_msg", "数量")[0].text
        self.assertIn("1405", said)
        self.assertIn("数量不是数字：“12OO”", said)
        self.assertEqual(self.proc(g, book, "Rep_Bg", [("period", "1")]), "")
        self.assertEqual(self.value(b, "#bg_n_1405"), "12OO")
        self.fits(b, suite.PHONE_WIDTH, "bgnum_quantity_refused")

        # Full-width digits and grouping commas are read as in the balance box.
        b.type("#bg_n_1405", "１００")
        self.save(b, "期初余额已保存")
        self.assertEqual(self.openings(g, book), {"1405": ("借", 30000, 0, 100), "100202": ("借", 7100, 1000, 0),
                                                  "2001": ("贷", 37100, 0, 0)})
        b.click("#dlg_info_ok")
        b.d.refresh()
        self.assertEqual((self.wait_value(b, "#bg_n_1405", "100"), self.value(b, "#bg_w_100202")), ("100", "1000"))
        self.fits(b, suite.PHONE_WIDTH, "bgnum_quantity")

        # The quantity ledger opens at 100 @ 300.00, and 200 in @ 45 leave 300 @ 130.00.
        self.save_voucher(g, book, [("进货", "1405", "9000", "", "200"), ("进货", "100201", "", "9000", "")],
                          fields="i_mem\ti_kmno\ti_j\ti_d\ti_num")
        b.d.get(main)
        b.click("#t_account")
        from selenium.webdriver.support.ui import Select
        self.until(lambda: b.els("#acc_km option[value='1405']"), "the chart read")
        Select(b.el("#acc_km")).select_by_value("1405")
        self.assertEqual(self.value(b, "#acc_fmt"), "sl")
        b.click("#acc_go")
        b.wait_text("#acc_table", "进货")
        opening = self.rows(b, "#acc_table tr.sum")[0]
        self.assertIn("期初余额", opening[2])
        self.assertEqual(opening[9:12], ["100.00", "300.00", "30,000.00"])
        self.assertEqual(self.rows(b, "#acc_table tr.acc_row")[0][9:12], ["300.00", "130.00", "39,000.00"])

    def test_quantity_changed_elsewhere_is_held_back_with_the_typing_kept(self):
        b, g, book = self.phone(), "q2", "数量两人"
        self.book(g, book)
        self.login(b, g, book)
        b.click("#t_bgnum")
        b.el("#bg_n_1405")
        # The desktop saves 1405 with 120 pieces while the phone's page is open.
        self.assertEqual(self.desktop_proc(g, book, "Rep_Bg_Save", [("period", "1"), ("txt", "1405\t0\t0\t借\t30000\t0\t120")]), "1")
        b.type("#bg_v_1405", "30000")
        b.type("#bg_n_1405", "100")
        said = self.save(b, "已在别处修改")
        self.assertIn("1405", said)
        self.assertEqual(self.openings(g, book), {"1405": ("借", 30000, 0, 120)})
        self.assertEqual((self.value(b, "#bg_v_1405"), self.value(b, "#bg_n_1405")), ("30000", "100"))
        self.assertIn("数量 120", b.el("tr.bg_clash").text)
        b.click("#dlg_info_ok")
        self.fits(b, suite.PHONE_WIDTH, "bgnum_quantity_held")
        # Seen, and saved again: the phone's quantity goes in.
        self.save(b, "期初余额已保存")
        self.assertEqual(self.openings(g, book), {"1405": ("借", 30000, 0, 100)})


if __name__ == "__main__":
    sys.exit(suite.run(__name__))
