#!/usr/bin/env python3
# What the browser suites of the web clients share beyond web_clients_test's server and browser:
# a phone 375 CSS pixels wide, a book made over HTTP, and the runner of one suite file.
import os
import sys
import unittest
import urllib.parse

import web_clients_test as base

PHONE_WIDTH = 375
DESKTOP_WIDTH = 1366


class Pages(base.WebClients):
    """One server for the cases of a class; each case a browser of its own."""

    def phone(self):
        # Headless Chromium keeps its window at least 500 pixels wide: the page is given a
        # phone's viewport instead.
        b = base.Browser(PHONE_WIDTH, 812)
        self.addCleanup(b.quit)
        b.d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": PHONE_WIDTH, "height": 812, "deviceScaleFactor": 1, "mobile": True})
        return b

    def wide_desktop(self):
        b = base.Browser(DESKTOP_WIDTH, 900)
        self.addCleanup(b.quit)
        return b

    def road(self, kind):
        """A browser for a road: "phone" (375 pixels) or "desktop" (1366 pixels); its width."""
        return (self.phone(), PHONE_WIDTH) if kind == "phone" else (self.wide_desktop(), DESKTOP_WIDTH)

    def restart(self, down=False):
        """Stops the program; with down False starts it again on its ports and data folder."""
        s = self.s
        s.proc.terminate()
        s.proc.wait(base.WAIT)  # it ends its requests and closes its books first: slow on a loaded machine
        if down:
            return
        why = s.start()
        if why:
            raise RuntimeError("the server did not start again (%s)" % why)

    def assertNoScriptErrorsButTheRestart(self, b):
        """No script errors but the page's requests that found the server away while it restarted."""
        away = ("net::ERR_CONNECTION_REFUSED", "net::ERR_CONNECTION_RESET", "net::ERR_EMPTY_RESPONSE")
        self.assertEqual([e for e in b.errors() if not any(a in e for a in away)], [])

    def assertFitsWidth(self, b, width):
        """Nothing on the page reaches past the screen's right edge."""
        self.assertLessEqual(b.d.execute_script("return document.documentElement.scrollWidth"), width)

    def jxc(self, group, book, proc, *pairs):
        return self.s.jxc_reply([("GPName", group), ("DBName", book), ("proc", proc)] + list(pairs))

    def jxc_book(self, group, book, org="丙商行"):
        """A new inventory book (operator 管理员, password mima1) with the store 总仓."""
        reply = self.s.post(self.s.p8009, "/wxjxc_newData",
                            [("GPName", group), ("DBName", book), ("txt", "op_name=管理员"),
                             ("txt", "op_pass=mima1"), ("txt", "org=" + org)])
        self.assertEqual(urllib.parse.unquote_plus(reply.decode()), "R=OK")
        self.assertEqual(self.jxc(group, book, "table_add", ("tablename", "libname"),
                                  ("keyfield", "i_lib"), ("txt", "i_lib=总仓")), "R=OK")


def run(module_name):
    if len(sys.argv) < 3:
        print("usage: %s <qirnsrv> <screenshot folder>" % os.path.basename(sys.argv[0]))
        return 2
    base.EXE, base.SHOTS = sys.argv[1], sys.argv[2]
    why = base.missing_browser()
    if why:
        print("SKIPPED: the browser suite needs Chromium (%s); scripts/deps.sh installs it" % why)
        return base.SKIP
    os.makedirs(base.SHOTS, exist_ok=True)
    tests = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[module_name])
    result = unittest.TextTestRunner(verbosity=2).run(tests)
    return 0 if result.wasSuccessful() else 1
