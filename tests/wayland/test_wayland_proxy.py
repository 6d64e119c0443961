"""The proxy sign-in window as a native Wayland client under a headless sway: the PAC URL is
set only in the desktop's settings and sends everything through squid, which asks for a
sign-in. In Japanese and in Arabic the window is answered by keyboard (wtype): first wrongly,
then rightly, and the installation finishes. The screens are kept where
WEBINSTALLER_WAYLAND_PICTURES says."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, HERE)
from e2e_support import BIN, Machine, Server, Vendor, processes_running, wait_until  # noqa: E402
from proxy_support import PacServer, Squid, set_desktop_pac  # noqa: E402
from wayland_support import Compositor, focus_main_button, have_tools  # noqa: E402

SKIP = 77
TITLE = "Corvane Vantor"
FINISHED = "DownloaderInfo00 | InstallFinish001 | "
PASSWORD = "Wl-3kPq7Zs"


class WaylandSignIn(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.vendor = Vendor.get()
        cls.pictures = os.environ.get("WEBINSTALLER_WAYLAND_PICTURES") or tempfile.mkdtemp(
            prefix="wi_wayland_pictures_")

    @classmethod
    def tearDownClass(cls):
        if not os.environ.get("WEBINSTALLER_WAYLAND_PICTURES"):
            shutil.rmtree(cls.pictures, True)

    def run_case(self, lang, tag):
        machine = Machine()
        self.addCleanup(machine.remove)
        server = Server(self.vendor)
        self.addCleanup(server.stop)
        squid = Squid({"ann": PASSWORD})
        self.addCleanup(squid.stop)
        pac = PacServer.through(squid, server.port)
        self.addCleanup(pac.stop)
        set_desktop_pac(machine, pac.url)
        compositor = Compositor()
        self.addCleanup(compositor.stop)
        env = compositor.client_env(machine.env(server, self.vendor, {
            "LANG": lang, "GSETTINGS_BACKEND": "keyfile", "XDG_CURRENT_DESKTOP": "GNOME"}))
        output = tempfile.NamedTemporaryFile(prefix="wi_wayland_out_", delete=False)
        self.addCleanup(os.unlink, output.name)
        app = subprocess.Popen([os.path.join(BIN, "webinstaller"), "--dir", machine.programs],
                               env=env, stdout=output, stderr=subprocess.STDOUT)

        def stop():
            if app.poll() is None:
                app.kill()
            app.wait()
            for pid in processes_running(machine.product_program() or "/nonexistent"):
                os.kill(pid, 9)
        self.addCleanup(stop)

        main = wait_until(lambda: ([w for w in compositor.windows(app.pid)
                                    if w.get("name") == TITLE] or [None])[0], 30, "window")
        if not focus_main_button(compositor, main["rect"]):
            self.fail("Tab never reached the main button")
        compositor.keys("-k", "Return")  # Install Now

        def sign_in_window(not_this=None):
            def find():
                for w in compositor.windows(app.pid):
                    if w["id"] not in (main["id"], not_this) and w["rect"]["width"] == 500:
                        return w
                return None
            return wait_until(find, 120, "proxy sign-in window")

        box = sign_in_window()
        self.assertEqual(box["shell"], "xdg_shell")
        self.assertTrue(box["focused"])
        # The user field has the focus: user name, Tab, password, Return.
        compositor.keys("ann")
        compositor.keys("-k", "Tab")
        compositor.keys("not-it")
        compositor.screenshot(os.path.join(self.pictures, "sign-in-wayland-%s.png" % tag),
                              (box["rect"]["x"], box["rect"]["y"], 500, 280))
        compositor.keys("-k", "Return")
        wait_until(lambda: box["id"] not in [w["id"] for w in compositor.windows(app.pid)], 30,
                   "box closed")
        # Asked again, saying so; the user name stays and the password has the focus.
        again = sign_in_window(box["id"])
        compositor.keys(PASSWORD)
        compositor.screenshot(
            os.path.join(self.pictures, "sign-in-refused-wayland-%s.png" % tag),
            (again["rect"]["x"], again["rect"]["y"], 500, 280))
        compositor.keys("-k", "Return")
        wait_until(lambda: FINISHED in server.analytics_events(), 180, "installation finished")
        self.assertIsNotNone(machine.product_program())
        connect = "CONNECT 127.0.0.1:%d ann " % server.port
        self.assertIn(connect, squid.access_log_with(connect))

    def test_japanese(self):
        self.run_case("ja_JP.UTF-8", "ja")

    def test_arabic(self):
        self.run_case("ar_EG.UTF-8", "ar")


if __name__ == "__main__":
    if not have_tools():
        print("sway, grim or wtype missing: skipped")
        sys.exit(SKIP)
    unittest.main(verbosity=2)
