"""The installer window end to end on a virtual display, driven with xdotool the way a user
clicks: Install, the finish page, Start; and a failed check with its message box, then
"Try again" once the vendor's server is fixed."""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest

from e2e_support import (BIN, Machine, Server, Vendor, VirtualDisplay, WindowDriver,
                         processes_running, wait_until)

# Places in the 650-pixel-wide main window (its own coordinates).
CUSTOMIZE = (591, 311)    # "Customize": opens the settings below the window
FOLDER_EDIT = (300, 454)  # the installation folder, on the settings
MAIN_BUTTON = (325, 231)  # "Install Now", later "Start" or "Try again" on the same spot
# The first button of the message box ("Confirm"), in the box's own coordinates.
MESSAGE_FIRST_BUTTON = (425, 158)


class InstallerWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.vendor = Vendor.get()

    def setUp(self):
        self.display = VirtualDisplay()
        self.addCleanup(self.display.stop)
        self.driver = WindowDriver(self.display.display)
        self.machine = Machine()
        self.addCleanup(self.machine.remove)
        self.pictures = tempfile.mkdtemp(prefix="wi_e2e_pictures_")
        self.addCleanup(shutil.rmtree, self.pictures, True)

    def start_installer(self, server):
        env = self.machine.env(server, self.vendor, {"DISPLAY": self.display.display})
        # The product the installer starts inherits its output: a file, not a pipe to wait on.
        self.app_output = os.path.join(self.pictures, "installer-output.txt")
        with open(self.app_output, "w") as output:
            self.app = subprocess.Popen([os.path.join(BIN, "webinstaller")], env=env,
                                        stdout=output, stderr=subprocess.STDOUT)
        self.addCleanup(self.stop_installer)
        self.window = wait_until(
            lambda: (self.driver.windows(self.app.pid, "^Corvane Vantor$") or [None])[0], 30,
            "installer window")
        # The folder of this throw-away machine, typed into the settings.
        self.driver.open_settings(self.window, CUSTOMIZE)
        self.driver.replace_text(self.window, *FOLDER_EDIT, self.machine.programs)

    def stop_installer(self):
        if self.app.poll() is None:
            self.app.kill()
        self.app.wait()
        for pid in processes_running(self.machine.product_program() or "/nonexistent"):
            os.kill(pid, 9)

    def explain(self, server):
        """What to look at when a step does not come."""
        picture = os.path.join(self.pictures, "screen.png")
        try:
            self.driver.screenshot(picture)
        except subprocess.SubprocessError:
            pass
        return "events: %s\nscreen: %s" % (server.analytics_events()[-8:], picture)

    def wait_for_event(self, server, text, seconds=120):
        try:
            wait_until(lambda: text in server.analytics_events(), seconds, text)
        except AssertionError as e:
            raise AssertionError("%s\n%s" % (e, self.explain(server)))

    def message_boxes_logged(self):
        kinds = []
        for log in glob.glob(os.path.join(self.machine.logs, "**", "*.log"), recursive=True):
            with open(log, errors="replace") as f:
                for line in f:
                    if " ShowMsgBox: " in line:
                        kinds.append(int(line.rsplit(" ShowMsgBox: ", 1)[1].split()[0]))
        return kinds

    def test_install_finish_and_start(self):
        server = Server(self.vendor)
        self.addCleanup(server.stop)
        self.start_installer(server)
        self.driver.click(self.window, *MAIN_BUTTON)
        self.wait_for_event(server, "DownloaderInfo00 | InstallFinish001 | ")
        program = self.machine.product_program()
        self.assertIsNotNone(program)

        self.driver.click(self.window, *MAIN_BUTTON)  # "Start" on the finish page
        wait_until(lambda: self.machine.launches(), 30, "product start")
        wait_until(lambda: processes_running(program), 30, "product process")
        status = self.app.wait(30)
        with open(self.app_output) as output:
            self.assertEqual(status, 0, output.read())
        self.assertIn("Download | 7.ProgramLaunch | ", server.analytics_events())

    def test_failed_check_shows_its_box_and_try_again_installs(self):
        # The reply names the good build from the start: the download URL served a broken
        # file, and the fix serves the build the reply named (another one is refused).
        server = Server(self.vendor, installer="unsigned",
                        args=["--spare-installer", self.vendor.installers["good"],
                              "--reply-md5", self.vendor.md5("good")])
        self.addCleanup(server.stop)
        self.start_installer(server)
        self.driver.click(self.window, *MAIN_BUTTON)

        box = wait_until(lambda: [w for w in self.driver.windows(self.app.pid)
                                  if w != self.window and self.driver.geometry(w)[2] > 100],
                         120, "message box")[0]
        self.assertIn(7, self.message_boxes_logged())
        self.assertIsNone(self.machine.product_program())
        self.driver.click(box, *MESSAGE_FIRST_BUTTON)
        wait_until(lambda: box not in self.driver.windows(self.app.pid), 30, "box closed")

        server.set_mode(installer="spare")  # the vendor fixes the server
        self.driver.click(self.window, *MAIN_BUTTON)  # "Try again"
        self.wait_for_event(server, "DownloaderInfo00 | InstallFinish001 | ")
        self.assertIsNotNone(self.machine.product_program())
        self.assertIn("Download | 8-1.ClickTryAgain | First", server.analytics_events())


if __name__ == "__main__":
    unittest.main(verbosity=2)
