#!/usr/bin/env python3
# The cloud office pages on a phone 375 pixels wide and on a desktop, driven in headless Chromium
# against the real program: a wrong password on the login page, the hall chat with its times,
# files with Chinese names and one uploaded twice, folders, clock-in and business entries; the
# manager's staff editor; a staff member's own picture. Screenshots go to the given folder.
# Run as: office_pages_test.py <qirnsrv> <screenshot folder>. Skips (exit 77) without Chromium.
import os
import shutil
import socket
import subprocess
import sys
import time

import suite

DESKTOP_WIDTH = suite.DESKTOP_WIDTH
RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")


class OfficeLogin:
    """Signing in to the office pages by name and password."""

    def login(self, b, name, password=""):
        b.d.get(self.s.url(self.s.p80, "/"))
        b.type("#username", name)
        b.type("input[name=password]", password)
        b.click("input[type=submit]")


class OfficePages(OfficeLogin, suite.Pages):

    def office_file(self, *parts):
        return os.path.join(self.s.root, "办公", *parts)

    def scratch(self, name, data):
        """A file of that name to upload; removed after the case."""
        folder = os.path.join(self.s.root, "..", "qirn_office_%d" % os.getpid())
        os.makedirs(folder, exist_ok=True)
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.abspath(os.path.join(folder, name))
        with open(path, "wb") as f:
            f.write(data)
        return path

    @staticmethod
    def settled(b, timeout=suite.base.WAIT):
        """The page's requests have all been answered and its pictures loaded."""
        deadline = time.time() + timeout
        while b.d.execute_script("return jQuery.active || [].some.call(document.images, function (i) { return !i.complete; })"):
            if time.time() > deadline:
                raise AssertionError("the page is still loading")
            time.sleep(0.1)

    def message(self, b, text):
        """The page's message box says text; it is closed."""
        said = b.wait_text("#msg_text", text)[0].text
        b.click("#msg_ok")
        return said

    def test_a_working_day_on_a_phone_and_a_desktop(self):
        roads = [("phone", suite.PHONE_WIDTH, "员工一"), ("desktop", DESKTOP_WIDTH, "员工二")]
        for kind, width, me in roads:
            with self.subTest(kind):
                b = self.phone() if kind == "phone" else self.wide_desktop()
                # A wrong password is told on the login page, which stays for the next try.
                self.login(b, me, "nope")
                b.wait_text("#login_msg", "名称或密码不对")
                self.assertTrue(b.els("#form1"))
                b.shot("office_%s_login.png" % kind)
                self.login(b, me)
                b.wait_text("#me", me)
                b.wait_text("#users", "管理员")
                self.assertFitsWidth(b, width)
                if kind == "phone":  # colleagues above the hall, not beside it
                    left, main = b.el("#left").rect, b.el("#main").rect
                    self.assertLessEqual(left["y"] + left["height"], main["y"] + 1)

                # The hall: a message whose time reads as a clock does.
                b.type("#chat_text", "下午三点开会")
                b.click("#chat_send")
                b.wait_text("#chat .dlgr", "下午三点开会")
                stamp = b.with_text("#chat .dlg_time", "", lambda e: e.text)
                self.assertRegex(stamp, r"^%s \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$" % me)
                self.assertFitsWidth(b, width)
                b.shot("office_%s_hall.png" % kind)

                # My folder: a sub-folder, a file with a Chinese name, and the same name again.
                b.click("#tab_mine")
                b.click("#bn_new_folder")
                b.type("#in_name", "合同")
                b.click("#in_ok")
                b.wait_text("#files", "合同")
                first = "第一版".encode("gbk") * 50
                b.d.find_element("css selector", "#up_file").send_keys(self.scratch("报价单.xls", first))
                b.wait_text("#files", "报价单.xls")
                b.d.find_element("css selector", "#up_file").send_keys(self.scratch("报价单.xls", b"second"))
                said = b.wait_text("#msg_text", "文件已存在")[0].text
                self.assertIn("报价单.xls", said)
                b.shot("office_%s_file_exists.png" % kind)
                b.click("#msg_ok")
                with open(self.office_file(me, "报价单.xls"), "rb") as f:
                    self.assertEqual(f.read(), first)
                self.assertFitsWidth(b, width)
                b.shot("office_%s_folder.png" % kind)
                if kind == "phone":  # no double tap on a phone: a second tap opens the folder
                    box = [e for e in b.els("#files .file") if e.text == "合同"][0]
                    box.click()
                    box.click()
                    b.wait_text("#folder_sub", "合同")

                # Clock-in and a business entry, both told in the hall.
                b.click("#tab_hall")
                b.click("#bn_card")
                self.message(b, "打卡成功")
                b.click("#bn_business")
                b.type("#in_out", "25")
                b.type("#in_memo", "快递费")
                self.assertFitsWidth(b, width)
                b.shot("office_%s_business.png" % kind)
                b.click("#in_ok")
                self.message(b, "已记上")
                b.wait_text("#chat", me + "业务")
                self.assertNoScriptErrors(b)
        lines = self.office_lines("business")
        self.assertIn("员工一=-25=快递费", lines)
        self.assertIn("员工二=-25=快递费", lines)

    def test_a_business_amount_is_read_as_typed_or_refused_with_the_dialog_kept(self):
        b = self.phone()
        self.login(b, "员工三")
        b.wait_text("#me", "员工三")
        b.click("#tab_hall")
        # Refused amounts: the dialog comes back with what was typed and says why.
        for box, typed, why in (("#in_in", "12OO", "收入不是数字"), ("#in_out", "-50", "支出不能是负数")):
            b.click("#bn_business")
            b.type(box, typed)
            b.type("#in_memo", "试一下")
            b.click("#in_ok")
            said = b.wait_text("#business_refused", why)[0].text
            self.assertIn("没有记上", said)
            self.assertEqual(b.el(box).get_attribute("value"), typed)
            self.assertEqual(b.el("#in_memo").get_attribute("value"), "试一下")
            b.click("#in_cancel")
        # Full-width digits and group commas are read as the number typed.
        b.click("#bn_business")
        b.type("#in_in", "８８.５")
        b.type("#in_out", "1,200")
        b.type("#in_memo", "对账")
        b.click("#in_ok")
        self.message(b, "已记上")
        b.wait_text("#chat", "收入 88.5；支出 1200，对账")
        self.assertNoScriptErrors(b)
        self.assertIn("员工三=88.5=对账,-1200=对账", self.office_lines("business"))

    def test_back_after_signing_out_shows_no_ones_data(self):
        b = self.phone()
        self.login(b, "员工二")
        b.wait_text("#me", "员工二")
        b.type("#chat_text", "只给同事看的话")
        b.click("#chat_send")
        b.wait_text("#chat .dlgr", "只给同事看的话")
        b.click("#bn_logout")
        b.wait_text("#login_out", "你已退出登录")
        b.d.back()
        # The page of before is not shown again from the browser's memory: the login page comes.
        b.el("#form1")
        self.assertEqual(b.els("#me"), [])
        self.assertNotIn("只给同事看的话", b.body_text())
        self.assertFitsWidth(b, suite.PHONE_WIDTH)
        b.shot("office_phone_back_after_sign_out.png")

    def test_own_picture(self):
        b = self.phone()
        self.login(b, "员工三")
        b.wait_text("#me", "员工三")
        b.click("img[title='员工设置']")
        b.el("#set_my_ico")
        self.settled(b)
        self.assertEqual(b.els("#set_staff"), [])  # the staff editor is the manager's
        b.shot("office_phone_settings.png")
        # A password the staff file cannot keep is named, and nothing is sent.
        b.d.execute_script("arguments[0].value = arguments[1]", b.el("#set_pass"), "pw\U0001F600")
        b.click("#set_pass_ok")
        self.message(b, "密码里有不能保存的字符：\U0001F600")
        with open(os.path.join(RESOURCES, "set.png"), "rb") as f:
            b.d.find_element("css selector", "#up_ico").send_keys(self.scratch("me.png", f.read()))
        self.message(b, "不是jpg格式文件(png)")
        with open(os.path.join(RESOURCES, "img_bk_jpg.jpg"), "rb") as f:
            b.d.find_element("css selector", "#up_ico").send_keys(self.scratch("me.jpg", f.read()))
        deadline = time.time() + suite.base.WAIT
        while "__myico__" not in (b.el("#me_ico").get_attribute("src") or "") and time.time() < deadline:
            time.sleep(0.1)
        icon = b.el("#me_ico")
        while not b.d.execute_script("return arguments[0].complete && arguments[0].naturalWidth", icon) and time.time() < deadline:
            time.sleep(0.1)
        self.assertEqual(b.d.execute_script("return [arguments[0].naturalWidth, arguments[0].naturalHeight]", icon), [56, 56])
        self.assertTrue(os.path.exists(self.office_file("员工三", "__myico__.jpg")))
        self.assertNoScriptErrors(b)


class StaffEditor(suite.Pages):
    """The manager's staff settings (a server of its own: they rewrite the staff file)."""

    def test_the_manager_keeps_the_staff_file(self):
        b = self.phone()
        OfficePages.login(self, b, "管理员")
        b.wait_text("#me", "管理员")
        b.click("img[title='员工设置']")
        b.click("#set_staff")
        b.el("#emp_org").clear()
        b.type("#emp_org", "南京Vesk公司")
        rows = b.els(".staff_row")
        self.assertEqual([r.find_element("css selector", ".emp_name").get_attribute("value") for r in rows],
                         ["管理员", "员工一", "员工二", "员工三", "员工四", "员工五"])
        rows[5].find_element("css selector", ".emp_del").click()
        b.click("#emp_add")
        names = b.els(".emp_name")
        # Names the staff file cannot keep are refused in the page, the characters named.
        for bad, why in (("大厅", "系统用的名称"), ("员工一", "重复了"), ("a,b", "不能用的字符：,"),
                         ('实习生"小周"&Co', '不能用的字符："（'), ("小周\U0001F600", "不能保存的字符：\U0001F600"),
                         ("a..b", "不能有“..”")):
            b.d.execute_script("arguments[0].value = arguments[1]", names[-1], bad)
            b.click("#emp_ok")
            self.assertIn("“%s”" % bad, b.wait_text("#emp_msg", why)[0].text)
        b.d.execute_script("arguments[0].value = arguments[1]", b.el("#emp_org"), "南京Vesk公司\U0001F600")
        b.click("#emp_ok")
        b.wait_text("#emp_msg", "单位名称里有不能保存的字符：\U0001F600")
        b.el("#emp_org").clear()
        b.type("#emp_org", "南京Vesk公司")
        names[-1].clear()
        names[-1].send_keys("员工六")
        b.els(".emp_pass")[-1].send_keys("liu6")
        from selenium.webdriver.support.ui import Select
        b.el("#emp_org").click()  # leaving the name field: the manager list follows the names
        self.assertIn("员工六", [o.text for o in Select(b.el("#emp_manager")).options])
        self.assertNotIn("员工五", [o.text for o in Select(b.el("#emp_manager")).options])
        self.assertEqual(Select(b.el("#emp_manager")).first_selected_option.text, "管理员")
        b.shot("office_phone_staff.png")
        self.assertFitsWidth(b, suite.PHONE_WIDTH)
        b.click("#emp_ok")
        OfficePages.message(self, b, "已保存")
        self.assertEqual(b.el("#org").text, "南京Vesk公司")
        b.wait_text("#users", "员工六")
        with open(os.path.join(self.s.root, "办公", "user.txt"), "rb") as f:
            self.assertEqual(f.read().decode("gbk").split("\r\n"),
                             ["org=南京Vesk公司", "user=管理员=", "user=员工一=", "user=员工二=", "user=员工三=",
                              "user=员工四=", "user=员工六=liu6", "manager=管理员", ""])
        self.assertNoScriptErrors(b)
        other = self.desktop()
        OfficePages.login(self, other, "员工六", "liu6")
        other.wait_text("#me", "员工六")
        other.click("img[title='员工设置']")
        other.el("#set_my_ico")
        OfficePages.settled(other)
        self.assertEqual(other.els("#set_staff"), [])


class OfficeDay(suite.Pages):
    """A day's work at 375 and at 1366 pixels: the login page, chat with an emoji, uploads whose
    names hold "&", the hall's business line, clock-in records and the labelled tools."""

    def test_login_page_chat_uploads_and_records(self):
        for kind, me in (("phone", "员工一"), ("desktop", "员工二")):
            with self.subTest(kind):
                b, width = self.road(kind)
                b.d.get(self.s.url(self.s.p80, "/"))
                # The login page names the organisation; the name box and the name list lie apart,
                # and a name picked from the list lands in the box.
                self.assertEqual(b.el("#login_org").text, "北京Vesk公司")
                box, names = b.el("#username").rect, b.el("#sel_name").rect
                apart = box["y"] + box["height"] <= names["y"] or names["y"] + names["height"] <= box["y"]
                self.assertTrue(apart, (box, names))
                from selenium.webdriver.support.ui import Select
                Select(b.el("#sel_name")).select_by_visible_text(me)
                self.assertEqual(b.el("#username").get_attribute("value"), me)
                self.assertFitsWidth(b, width)
                b.shot("office_%s_login_page.png" % kind)
                b.click("input[type=submit]")
                b.wait_text("#me", me)

                # The tools of the hall say what they do.
                b.with_text("#chat .cell_label", "员工设置", lambda e: e.click())
                b.el("#set_my_ico")
                b.click("#set_close")

                # An emoji comes back as typed.
                text = "收到\U0001F600 & <b>好</b>"
                b.d.execute_script("arguments[0].value = arguments[1]", b.el("#chat_text"), text)
                b.click("#chat_send")
                said = b.with_text("#chat .dlgr", "收到", lambda e: e.text)
                self.assertIn(text, said)
                self.assertEqual(b.el("#chat_text").get_attribute("value"), "")

                # An upload whose name holds "&" keeps it; one whose name must change says to what.
                b.click("#tab_mine")
                b.el("#files")
                b.d.find_element("css selector", "#up_file").send_keys(OfficePages.scratch(self, "合同&预算+.txt", b"budget"))
                b.wait_text("#files", "合同&预算+.txt")
                b.d.find_element("css selector", "#up_file").send_keys(OfficePages.scratch(self, "a=b.txt", b"ab"))
                said = OfficePages.message(self, b, "存为")
                self.assertIn("“a-b.txt”", said)
                b.wait_text("#files", "a-b.txt")
                # A name no file here can hold is not stored under another: the page asks for a new name.
                b.d.find_element("css selector", "#up_file").send_keys(OfficePages.scratch(self, "周报?.txt", b"q"))
                said = OfficePages.message(self, b, "没有上传")
                self.assertIn("“周报?.txt”", said)
                self.assertIn("改个名称", said)
                self.assertNotIn("周报", b.el("#files").text)
                with open(OfficePages.office_file(self, me, "合同&预算+.txt"), "rb") as f:
                    self.assertEqual(f.read(), b"budget")

                # A business entry's amount and memo stand in the hall line; clock-in records of
                # the day and of the month.
                b.click("#tab_hall")
                b.click("#bn_business")
                b.type("#in_out", "25")
                b.type("#in_memo", "快递费")
                b.click("#in_ok")
                OfficePages.message(self, b, "已记上")
                b.wait_text("#chat", "支出 25，快递费")
                self.assertFitsWidth(b, width)
                b.shot("office_%s_hall_emoji_business.png" % kind)
                b.click("#bn_card")
                OfficePages.message(self, b, "打卡成功")
                today = time.strftime("%Y-%m-%d")
                b.click("#tab_card")
                row = b.wait_text("#card_table .card_row", me)[0]
                self.assertRegex(row.text, r"^%s \d\d:\d\d 1$" % me)
                self.assertIn(b.el("#card_title").text, [d + " 的考勤" for d in (today, time.strftime("%Y-%m-%d"))])
                b.shot("office_%s_cards_day.png" % kind)
                b.click("#bn_card_month")
                b.wait_text("#card_title", "月的考勤")
                rows = b.els("#card_table .card_row")
                self.assertEqual([r.text.split(" ")[1] for r in rows], [me])  # only one's own
                self.assertIn(me + " 1 天", b.body_text())
                self.assertFitsWidth(b, width)
                b.shot("office_%s_cards_month.png" % kind)
                self.assertNoScriptErrors(b)
        # The manager reads everybody's.
        b, width = self.road("phone")
        OfficePages.login(self, b, "管理员")
        b.wait_text("#me", "管理员")
        b.click("#tab_card")
        rows = b.wait_text("#card_table .card_row", "员工二")
        self.assertEqual(sorted(r.text.split(" ")[0] for r in rows), ["员工一", "员工二"])
        self.assertFitsWidth(b, width)


class OfficeOutage(suite.Pages):
    """The server goes away, then comes back with every login ended (a server of its own)."""

    def test_a_message_is_kept_while_the_server_is_gone_and_after_the_login_ended(self):
        pages = []
        for kind, me in (("phone", "员工三"), ("desktop", "员工四")):
            b, width = self.road(kind)
            OfficePages.login(self, b, me)
            b.wait_text("#me", me)
            b.type("#chat_text", "开会前 " + kind)
            b.click("#chat_send")
            b.wait_text("#chat .dlgr", "开会前 " + kind)
            pages.append((kind, me, b, width))

        # The server does not answer: the page says so and the message stays where it was typed.
        self.restart(down=True)
        for kind, me, b, width in pages:
            b.type("#chat_text", "服务器停了也要留着 " + kind)
            b.click("#chat_send")
            said = b.wait_text("#net_msg", "服务器没有回答")[0].text
            self.assertIn("输入的内容都还在", said)
            self.assertEqual(b.el("#chat_text").get_attribute("value"), "服务器停了也要留着 " + kind)
            b.click("#tab_hall")  # the hall read again finds no server: what it showed stays
            b.wait_text("#net_msg", "服务器没有回答")
            self.assertIn("开会前 " + kind, b.el("#chat").text)
            self.assertNotIn("大厅里还没有消息", b.body_text())
            self.assertFitsWidth(b, width)
            b.shot("office_%s_no_answer.png" % kind)

        # Started again, the logins have ended: the page says so and leads back to the login; the
        # typed message comes back after it and is sent.
        self.restart()
        for kind, me, b, width in pages:
            b.click("#chat_send")
            said = b.wait_text("#net_msg", "登录已经结束")[0].text
            self.assertIn("重新登录", said)
            self.assertEqual(b.el("#chat_text").get_attribute("value"), "服务器停了也要留着 " + kind)
            b.shot("office_%s_login_ended.png" % kind)
            b.click("#net_login")
            b.el("#form1")
            b.type("#username", me)
            b.click("input[type=submit]")
            b.wait_text("#me", me)
            self.assertEqual(b.el("#chat_text").get_attribute("value"), "服务器停了也要留着 " + kind)
            b.click("#chat_send")
            b.wait_text("#chat .dlgr", "服务器停了也要留着 " + kind)
            self.assertEqual(b.el("#chat_text").get_attribute("value"), "")
            self.assertFalse(b.els("#net_msg"))


class StaffRename(suite.Pages):
    """A staff member renamed in the staff editor takes their folder along (a server of its own)."""

    def test_renaming_moves_the_folder(self):
        b, width = self.road("desktop")
        OfficePages.login(self, b, "员工五")
        b.wait_text("#me", "员工五")
        b.click("#tab_mine")
        b.d.find_element("css selector", "#up_file").send_keys(OfficePages.scratch(self, "周报.txt", b"weekly"))
        b.wait_text("#files", "周报.txt")
        for kind in ("phone", "desktop"):
            with self.subTest(kind):
                old, new = ("员工五", "赵五") if kind == "phone" else ("赵五", "钱五")
                m, mw = self.road(kind)
                OfficePages.login(self, m, "管理员")
                m.wait_text("#me", "管理员")
                m.with_text("#chat .cell_label", "员工设置", lambda e: e.click())
                m.click("#set_staff")
                m.el(".staff_row .emp_name")  # the staff list read
                row = [r for r in m.els(".staff_row") if r.find_element("css selector", ".emp_name").get_attribute("value") == old][0]
                name = row.find_element("css selector", ".emp_name")
                name.clear()
                name.send_keys(new)
                self.assertFitsWidth(m, mw)
                m.shot("office_%s_staff_rename.png" % kind)
                m.click("#emp_ok")
                OfficePages.message(self, m, "已保存")
                m.wait_text("#users", new)
                with open(OfficePages.office_file(self, new, "周报.txt"), "rb") as f:
                    self.assertEqual(f.read(), b"weekly")
                self.assertFalse(os.path.exists(OfficePages.office_file(self, old)))
                self.assertNoScriptErrors(m)


if __name__ == "__main__":
    sys.exit(suite.run(__name__))
