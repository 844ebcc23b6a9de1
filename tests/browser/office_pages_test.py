#!/usr/bin/env python3
# The cloud office pages on a phone 375 pixels wide and on a desktop, driven in headless Chromium
# against the real program: a wrong password on the login page, the hall chat with its times,
# files with Chinese names and one uploaded twice, folders, clock-in and business entries; the
# manager's staff editor; a staff member's own picture. Screenshots go to the given folder.
# Run as: office_pages_test.py <qirnsrv> <screenshot folder>. Skips (exit 77) without Chromium.
import os
import shutil
import sys
import time

import suite

DESKTOP_WIDTH = 1280
RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")


class OfficePages(suite.Pages):

    def login(self, b, name, password=""):
        b.d.get(self.s.url(self.s.p80, "/"))
        b.type("#username", name)
        b.type("input[name=password]", password)
        b.click("input[type=submit]")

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
    def settled(b):
        """The page's requests have all been answered."""
        deadline = time.time() + 10
        while b.d.execute_script("return jQuery.active") and time.time() < deadline:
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
                b = self.phone() if kind == "phone" else self.desktop()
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
                stamp = b.el("#chat .dlg_time").text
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
        day = time.strftime("%Y-%m-%d")
        with open(self.office_file("大厅", "business", day + ".txt"), "rb") as f:
            lines = f.read().decode("gbk").split("\r\n")
        self.assertIn("员工一=-25=快递费", lines)
        self.assertIn("员工二=-25=快递费", lines)

    def test_own_picture(self):
        b = self.phone()
        self.login(b, "员工三")
        b.wait_text("#me", "员工三")
        b.click("img[title='员工设置']")
        b.el("#set_my_ico")
        self.settled(b)
        self.assertEqual(b.els("#set_staff"), [])  # the staff editor is the manager's
        b.shot("office_phone_settings.png")
        with open(os.path.join(RESOURCES, "set.png"), "rb") as f:
            b.d.find_element("css selector", "#up_ico").send_keys(self.scratch("me.png", f.read()))
        self.message(b, "不是jpg格式文件(png)")
        with open(os.path.join(RESOURCES, "img_bk_jpg.jpg"), "rb") as f:
            b.d.find_element("css selector", "#up_ico").send_keys(self.scratch("me.jpg", f.read()))
        deadline = time.time() + 10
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
        # Names the staff file cannot keep are refused in the page.
        for bad, why in (("大厅", "系统用的名称"), ("员工一", "重复了"), ("a,b", "不能用")):
            names[-1].clear()
            names[-1].send_keys(bad)
            b.click("#emp_ok")
            b.wait_text("#emp_msg", why)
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


if __name__ == "__main__":
    sys.exit(suite.run(__name__))
