"""The installer window as a native Wayland client, under a headless sway without XWayland,
against the demo vendor's update server on 127.0.0.1:

- the compositor's tree shows an xdg_shell window with the application's id and the product's
  title, in the language the desktop asks for (LANG, LANGUAGE);
- an installation by keyboard (wtype): Install, the "cancel?" box centred on the window and
  closed by the end of the installation, Start;
- at output scale 2 the window is drawn at device resolution: its edges are not doubled pixels;
- a second start with an activation token raises the first window; without one it does not
  steal the focus.
"""

import atexit
import os
import subprocess
import sys
import tempfile
import shutil
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, HERE)
from e2e_support import (BIN, Machine, Server, Vendor, process_idle,  # noqa: E402
                         processes_running, wait_until)
from wayland_support import (Compositor, focus_main_button, have_tools,  # noqa: E402
                             read_ppm)

SKIP = 77
APP_ID = "CorvaneVantorSetup"
TITLE = "Corvane Vantor"
FINISHED = "DownloaderInfo00 | InstallFinish001 | "
# The screens a case takes; kept where WEBINSTALLER_WAYLAND_PICTURES says, else removed at the
# end.
PICTURES = os.environ.get("WEBINSTALLER_WAYLAND_PICTURES") or tempfile.mkdtemp(
    prefix="wi_wayland_pictures_")
if not os.environ.get("WEBINSTALLER_WAYLAND_PICTURES"):
    atexit.register(shutil.rmtree, PICTURES, True)


def doubled_share(rows):
    """Of the horizontal colour changes inside the picture, the share that falls between
    columns 2k+1 and 2k+2. A picture magnified from half its resolution changes colour only
    there (share 1.0); one drawn at full resolution about half the time."""
    at_pair_edges = inside_pairs = 0
    for row in rows:
        for x in range(len(row) - 1):
            if row[x] != row[x + 1]:
                if x % 2 == 1:
                    at_pair_edges += 1
                else:
                    inside_pairs += 1
    total = at_pair_edges + inside_pairs
    return at_pair_edges / total if total else 1.0


class WaylandWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.vendor = Vendor.get()

    def setUp(self):
        self.machine = Machine()
        self.addCleanup(self.machine.remove)
        self.server = Server(self.vendor)
        self.addCleanup(self.server.stop)
        self.apps = []

    def compositor(self, scale=1):
        compositor = Compositor(scale=scale)
        self.addCleanup(compositor.stop)
        return compositor

    def start(self, compositor, extra=None, args=(), runtime=None):
        extra = dict(extra or {}, WEBINSTALLER_TRACE_STARTUP="1")
        env = compositor.client_env(self.machine.env(self.server, self.vendor, extra))
        if runtime:
            env["XDG_RUNTIME_DIR"] = runtime
        output = tempfile.NamedTemporaryFile(prefix="wi_wayland_out_", delete=False)
        self.addCleanup(os.unlink, output.name)
        app = subprocess.Popen([os.path.join(BIN, "webinstaller")] + list(args), env=env,
                               stdout=output, stderr=subprocess.STDOUT)
        app.output_path = output.name
        self.apps.append(app)
        self.addCleanup(self.stop_app, app)
        return app

    def stop_app(self, app):
        if app.poll() is None:
            app.kill()
        app.wait()
        for pid in processes_running(self.machine.product_program() or "/nonexistent"):
            os.kill(pid, 9)

    def output_of(self, app):
        with open(app.output_path, errors="replace") as f:
            return f.read()

    def main_window(self, compositor, app, seconds=30):
        def shown():
            found = [w for w in compositor.windows(app.pid) if w.get("name") == TITLE]
            return found[0] if found else None
        try:
            wait_until(lambda: "first frame" in self.output_of(app), seconds, "first frame")
            return wait_until(shown, seconds, "installer window")
        except AssertionError as e:
            raise AssertionError("%s (exit %s)\n%s" % (e, app.poll(), self.output_of(app)))

    def focus_main_button(self, compositor, window):
        if not focus_main_button(compositor, window["rect"]):
            self.fail("Tab never reached the main button")

    def wait_for_event(self, text, seconds=120):
        wait_until(lambda: text in self.server.analytics_events(), seconds, text)

    def test_native_window_named_and_in_the_desktops_language(self):
        compositor = self.compositor()
        cases = [
            ({"LANG": "ja_JP.UTF-8"}, "Japanese"),
            ({"LANG": "ar_EG.UTF-8"}, "Arabic"),
            ({"LANGUAGE": "de", "LANG": "en_US.UTF-8"}, "German"),
            ({"LANGUAGE": "pl:fr", "LANG": "en_US.UTF-8"}, "French"),
            ({"LANG": "fr_MC.UTF-8"}, "French"),
        ]
        for extra, language in cases:
            with self.subTest(environment=extra):
                self.server.stop()
                self.server = Server(self.vendor)
                self.addCleanup(self.server.stop)
                app = self.start(compositor, extra, ["--dir", self.machine.programs])
                window = self.main_window(compositor, app)
                self.assertEqual(window["shell"], "xdg_shell")
                self.assertEqual(window["app_id"], APP_ID)
                self.assertTrue(window["focused"])
                self.focus_main_button(compositor, window)
                compositor.keys("-k", "Return")  # Install Now
                self.wait_for_event("Other | SetLanguage | " + language, 30)
                self.stop_app(app)

    def test_installation_by_keyboard(self):
        # A slow download: the installation is still running when the box is asked for.
        self.server.stop()
        self.server = Server(self.vendor, args=["--download-mode", "slow", "--slow-rate", "2000"])
        self.addCleanup(self.server.stop)
        compositor = self.compositor()
        app = self.start(compositor, {"LANG": "ja_JP.UTF-8"}, ["--dir", self.machine.programs])
        window = self.main_window(compositor, app)
        compositor.screenshot(os.path.join(PICTURES, "keyboard-start.png"))
        self.focus_main_button(compositor, window)
        compositor.keys("-k", "Return")  # Install Now
        self.wait_for_event("Download | 2.DownStart | ", 30)
        # Closing asks whether to cancel; the box sits on the window.
        compositor.keys("-M", "alt", "-k", "F4", "-m", "alt")
        box = wait_until(lambda: [w for w in compositor.windows(app.pid)
                                  if w["id"] != window["id"]], 30, "message box")[0]
        compositor.screenshot(os.path.join(PICTURES, "keyboard-cancel-box.png"))
        self.assertEqual(box["shell"], "xdg_shell")
        self.assertEqual(box["app_id"], APP_ID)
        self.assertEqual(box["name"], TITLE)
        main = [w for w in compositor.windows(app.pid) if w["id"] == window["id"]][0]
        centre = lambda r: (r["x"] + r["width"] / 2, r["y"] + r["height"] / 2)  # noqa: E731
        for got, wanted in zip(centre(box["rect"]), centre(main["rect"])):
            self.assertLessEqual(abs(got - wanted), 2, (box["rect"], main["rect"]))
        # The installation ends meanwhile: the question is answered "No" and goes.
        self.wait_for_event(FINISHED)
        wait_until(lambda: len(compositor.windows(app.pid)) == 1, 30, "box closed at the end")
        self.assertIsNotNone(self.machine.product_program())
        compositor.screenshot(os.path.join(PICTURES, "keyboard-finish.png"))
        self.focus_main_button(compositor, window)
        compositor.keys("-k", "Return")  # Start
        wait_until(lambda: self.machine.launches(), 30, "product start")
        self.assertEqual(app.wait(30), 0, self.output_of(app))

    def test_sharp_at_scale_two(self):
        compositor = self.compositor(scale=2)
        app = self.start(compositor, {"LANG": "en_US.UTF-8"})
        window = self.main_window(compositor, app)
        time.sleep(1)
        rect = window["rect"]
        picture = os.path.join(PICTURES, "scale2.ppm")
        compositor.screenshot(picture, (rect["x"], rect["y"], rect["width"], rect["height"]),
                              kind="ppm")
        width, height, rows = read_ppm(picture)
        self.assertEqual((width, height), (rect["width"] * 2, rect["height"] * 2))
        share = doubled_share(rows)
        self.assertLess(share, 0.75, "edges of the scale-2 picture fall on pixel pairs: %.2f"
                        % share)

    def test_second_start_raises_the_first(self):
        compositor = self.compositor()
        first = self.start(compositor)
        window = self.main_window(compositor, first)
        # The launcher takes the focus; the user's key gives it a token to hand out.
        launcher = subprocess.Popen(
            [os.path.join(BIN, "activation-token-client")], env=dict(os.environ,
                                                                      **compositor.env()),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (launcher.stdin.close(), launcher.wait(10)))
        wait_until(lambda: [w for w in compositor.windows(launcher.pid) if w["focused"]], 20,
                   "launcher focused")
        env = compositor.client_env(self.machine.env(self.server, self.vendor))

        # Without a token the running window is not raised over the user's work.
        second = subprocess.run([os.path.join(BIN, "webinstaller")], env=env, timeout=30,
                                capture_output=True, text=True)
        self.assertEqual(second.returncode, 0, second.stderr)
        # The first instance got the request before the second ended; once it is idle again it
        # has handled it (and would have asked the compositor for the focus by then).
        wait_until(lambda: process_idle(first.pid), 20, "first instance idle")
        self.assertTrue([w for w in compositor.windows(launcher.pid) if w["focused"]])

        compositor.keys("-s", "800", "-k", "space")
        token = launcher.stdout.readline().strip()
        self.assertTrue(token, launcher.stderr.read() if launcher.poll() is not None else "")
        second = subprocess.run([os.path.join(BIN, "webinstaller")],
                                env=dict(env, XDG_ACTIVATION_TOKEN=token), timeout=30,
                                capture_output=True, text=True)
        self.assertEqual(second.returncode, 0, second.stderr)
        wait_until(lambda: [w for w in compositor.windows(first.pid)
                            if w["id"] == window["id"] and w["focused"]], 10, "first raised")
        self.assertEqual(len([w for w in compositor.windows(first.pid)]), 1)


if __name__ == "__main__":
    if not have_tools():
        print("wayland: skipped, sway, grim or wtype missing (scripts/bootstrap.sh installs them)")
        sys.exit(SKIP)
    if os.geteuid() != 0:
        print("wayland: skipped, needs root (the compositor runs as an account of its own)")
        sys.exit(SKIP)
    unittest.main(verbosity=2)
