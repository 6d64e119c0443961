"""The installer window behind a company proxy, end to end on a virtual display: the proxy is
set only in the desktop's settings, as a PAC URL (GNOME's settings through GSettings' keyfile
back end in the test's home); the PAC sends every request through squid, which asks for a
sign-in. The sign-in window is answered with xdotool, first wrongly (it comes back saying so),
then rightly; the installation finishes and the password is found nowhere afterwards."""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest

from e2e_support import (BIN, Machine, Server, Vendor, VirtualDisplay, WindowDriver,
                         processes_running, wait_until)
from proxy_support import PacServer, Squid, set_desktop_pac

MAIN_BUTTON = (325, 231)  # "Install Now" in the main window
CUSTOMIZE = (591, 311)
FOLDER_EDIT = (300, 454)
# The sign-in window's fields, in its own coordinates; a refused sign-in's line moves them down.
USER_FIELD = (320, 110)
PASSWORD_FIELD = (320, 144)
REFUSED_SHIFT = 26
PASSWORD = "Wn-5rTz8qK"


class WindowBehindAProxy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.vendor = Vendor.get()

    def setUp(self):
        self.display = VirtualDisplay()
        self.addCleanup(self.display.stop)
        self.driver = WindowDriver(self.display.display)
        self.machine = Machine()
        self.addCleanup(self.machine.remove)
        self.server = Server(self.vendor)
        self.addCleanup(self.server.stop)
        self.squid = Squid({"ann": PASSWORD})
        self.addCleanup(self.squid.stop)
        self.pac = PacServer.through(self.squid, self.server.port)
        self.addCleanup(self.pac.stop)
        self.pictures = tempfile.mkdtemp(prefix="wi_e2e_pictures_")
        self.addCleanup(shutil.rmtree, self.pictures, True)
        # Where the sign-in window's pictures go; WEBINSTALLER_TEST_PICTURES keeps them.
        self.shots = os.environ.get("WEBINSTALLER_TEST_PICTURES") or self.pictures
        set_desktop_pac(self.machine, self.pac.url)

    def start_installer(self):
        extra = {"DISPLAY": self.display.display, "GSETTINGS_BACKEND": "keyfile",
                 "XDG_CURRENT_DESKTOP": "GNOME"}
        # WEBINSTALLER_TEST_LANG runs the window in another language, for its pictures.
        if os.environ.get("WEBINSTALLER_TEST_LANG"):
            extra["LANG"] = os.environ["WEBINSTALLER_TEST_LANG"]
        env = self.machine.env(self.server, self.vendor, extra)
        self.app_output = os.path.join(self.pictures, "installer-output.txt")
        with open(self.app_output, "w") as output:
            self.app = subprocess.Popen([os.path.join(BIN, "webinstaller")], env=env,
                                        stdout=output, stderr=subprocess.STDOUT)
        self.addCleanup(self.stop_installer)
        self.window = wait_until(
            lambda: (self.driver.windows(self.app.pid, "^Corvane Vantor$") or [None])[0], 30,
            "installer window")
        self.driver.open_settings(self.window, CUSTOMIZE)
        self.driver.replace_text(self.window, *FOLDER_EDIT, self.machine.programs)

    def stop_installer(self):
        if self.app.poll() is None:
            self.app.kill()
        self.app.wait()
        for pid in processes_running(self.machine.product_program() or "/nonexistent"):
            os.kill(pid, 9)

    def picture(self, name, window):
        """The window's picture for the eye; sanitizer builds have no screenshot tool."""
        if os.path.exists(os.path.join(BIN, "demo-screenshot")):
            self.driver.screenshot(os.path.join(self.shots, name), window)

    def sign_in_window(self, not_this=None):
        def find():
            for window in self.driver.windows(self.app.pid):
                if window in (self.window, not_this):
                    continue
                if self.driver.geometry(window)[2:] == (500, 280):
                    return window
            return None
        return wait_until(find, 120, "proxy sign-in window")

    def log_text(self):
        text = ""
        for log in glob.glob(os.path.join(self.machine.logs, "**", "*.log"), recursive=True):
            with open(log, errors="replace") as f:
                text += f.read()
        return text

    def test_pac_in_the_desktop_settings_sign_in_refused_then_given_installs(self):
        self.start_installer()
        self.driver.click(self.window, *MAIN_BUTTON)

        box = self.sign_in_window()
        self.picture("sign-in-x11.png", box)
        self.driver.click(box, *USER_FIELD)
        self.driver.xdotool("type", "--delay", "5", "ann")
        self.driver.xdotool("key", "--clearmodifiers", "Tab")
        self.driver.xdotool("type", "--delay", "5", "not-the-password")
        self.driver.xdotool("key", "--clearmodifiers", "Return")
        wait_until(lambda: box not in self.driver.windows(self.app.pid), 30, "box closed")

        # Asked again, saying the last answer was refused; the user name stays.
        again = self.sign_in_window()
        self.picture("sign-in-refused-x11.png", again)
        self.driver.click(again, PASSWORD_FIELD[0], PASSWORD_FIELD[1] + REFUSED_SHIFT)
        self.driver.xdotool("type", "--delay", "5", PASSWORD)
        self.driver.xdotool("key", "--clearmodifiers", "Return")

        wait_until(lambda: "DownloaderInfo00 | InstallFinish001 | " in
                   self.server.analytics_events(), 180, "installation finished")
        self.assertIsNotNone(self.machine.product_program())
        log = self.log_text()
        self.assertEqual(log.count(" Proxy sign-in asked for %s" % self.squid.address), 2, log)
        self.assertEqual(log.count(" Proxy sign-in asked for %s (again)" % self.squid.address), 1)
        self.assertIn("(GNOME settings, script)", log)
        self.assertIn("Proxy info1: " + self.pac.url, log)
        connect = "CONNECT 127.0.0.1:%d ann " % self.server.port
        access = self.squid.access_log_with(connect)
        self.assertIn(connect, access)

        # The password is nowhere: no file of the machine, not at the server, not in squid's log.
        for folder, _, files in os.walk(self.machine.root):
            for name in files:
                path = os.path.join(folder, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                with open(path, "rb") as f:
                    self.assertNotIn(PASSWORD.encode(), f.read(), path)
        with open(self.server.events_file, "rb") as f:
            self.assertNotIn(PASSWORD.encode(), f.read())
        self.assertNotIn(PASSWORD, access)


if __name__ == "__main__":
    unittest.main(verbosity=2)
