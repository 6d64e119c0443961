"""Silent installations end to end: the installer program against the demo vendor's server
on 127.0.0.1, with the product's real signed installer."""

import glob
import os
import pwd
import shutil
import signal
import subprocess
import time
import unittest
import xml.etree.ElementTree as ElementTree

from e2e_support import BIN, DOWNLOADER_ID, Machine, Server, Vendor, in_order, wait_until

HOST = os.path.join(BIN, "webinstaller-e2e-host")
RUN_LIMIT = 180


class SilentInstall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.vendor = Vendor.get()

    def setUp(self):
        self.machine = Machine()
        self.addCleanup(self.machine.remove)

    def server(self, **kwargs):
        server = Server(self.vendor, **kwargs)
        self.addCleanup(server.stop)
        return server

    def install(self, server, *args, program=HOST, env=None, preexec_fn=None):
        command = [program, "--silent", "--dir", self.machine.programs] + list(args)
        environment = self.machine.env(server, self.vendor, env)
        environment.pop("DISPLAY", None)
        environment.pop("WAYLAND_DISPLAY", None)
        return subprocess.run(command, env=environment, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=RUN_LIMIT,
                              preexec_fn=preexec_fn)

    def test_success_installs_sets_the_language_reports_and_starts_the_product(self):
        server = self.server()
        result = self.install(server, "--lang", "4", "--start")
        self.assertEqual(result.returncode, 0, result.stderr)

        program = self.machine.product_program()
        self.assertIsNotNone(program, "product not installed")
        self.assertTrue(os.access(program, os.X_OK))
        self.assertEqual(self.machine.language_in_store(), "de")
        logs = self.machine.installer_logs()
        self.assertEqual(len(logs), 1, logs)
        with open(logs[0]) as f:
            log = f.read()
        self.assertIn("Language: de", log)
        self.assertIn("Installation process succeeded.", log)
        # Logs and downloads stay in the user's own folders, private to the user; nothing goes
        # to the shared temporary folder, and the installed download is not kept.
        self.assertEqual(self.machine.files_under(self.machine.tmp), [])
        self.assertEqual(self.machine.files_under(self.machine.cache), [])
        for folder, _, _ in os.walk(self.machine.logs):
            if folder != self.machine.logs:
                self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700, folder)

        events = server.analytics_events()
        self.assertTrue(in_order(events, [
            "CrashRate | Start | ",
            "DownloaderInfo00 | ClickInstall001 | ",
            "DownloaderInfo | BeginDownload001 | ",
            "DownloaderInfo00 | DownloadSuccess001 | ",
            "Download | 5.ProgramInstall | First",
            "DownloaderInfo00 | InstallFinish001 | ",
            "Download | 6.ProgramFinsh | First",
        ]), "\n".join(events))
        self.assertIn("Other | SetLanguage | German", events)
        self.assertTrue(server.events("query"), "the download-info query never came")

        # --start: the product ran, in the language the installer chose. It runs on its own: the
        # installer may have ended before the product wrote its record.
        launches = wait_until(self.machine.launches, 30, "product start")
        self.assertEqual(len(launches), 1, launches)
        self.assertIn("language=de", launches[0])
        if self.machine.user:
            # Run through sudo: the product ran as the user, not as root.
            record = os.path.join(self.machine.home, ".local", "state", "corvane-vantor",
                                  "launches.log")
            self.assertEqual(os.stat(record).st_uid, self.machine.user.uid)
        # Without a terminal the progress is one line per 10 %.
        self.assertIn("80% download", result.stderr)
        self.assertNotIn("\r", result.stderr)

    def test_failures_end_with_their_exit_status(self):
        cases = [
            # name, server arguments, installer, extra installer arguments, status
            ("download server down", ["--download-base", "https://127.0.0.1:9"], "good", [], 1),
            ("stalled server", ["--download-mode", "stall"], "good", ["--no-data-ms", "3000"], 3),
            ("unsigned installer", [], "unsigned", [], 5),
            # Validly signed, but not the build the server named: an older signed build
            # served from a download URL must not install.
            ("another build than the reply names", ["--reply-md5", "0" * 32], "good", [], 5),
            ("signed by another trusted publisher", [], "foreign", [], 5),
            ("installer exits 1", [], "failing", [], 6),
            ("not enough space", [], "good", ["--free-bytes", "1048576"], 7),
        ]
        for name, server_args, installer, args, status in cases:
            with self.subTest(name):
                machine = Machine()
                self.addCleanup(machine.remove)
                self.machine = machine
                server = self.server(installer=installer, args=server_args)
                result = self.install(server, *args)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIsNone(machine.product_program())
                if status == 5:
                    # The unchecked program never ran: no installer log, and the vendor heard
                    # about the failed check.
                    self.assertEqual(machine.installer_logs(), [])
                    self.assertTrue(server.events("exception"))
                    self.assertIn("DownloaderInfo00 | DownloaderFailed | -5",
                                  server.analytics_events())
                    # Answered with "Confirm": the damaged download is gone.
                    self.assertEqual(glob.glob(os.path.join(machine.cache, "**", "*.exe"),
                                               recursive=True), [])

    def test_a_product_name_with_terminal_controls_reaches_stderr_as_text_only(self):
        # Raw 8-bit CSI (0x9B), a bidi override (U+202E) and bytes that are not UTF-8.
        name = b"Vantor\x9b2J\xe2\x80\xaeevil\xff\xc3"
        server = self.server(args=[b"--software-name", name])
        command = [HOST, "--silent", "--dir", self.machine.programs]
        environment = self.machine.env(server, self.vendor)
        environment.pop("DISPLAY", None)
        environment.pop("WAYLAND_DISPLAY", None)
        result = subprocess.run(command, env=environment, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=RUN_LIMIT)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"Vantor2Jevil\xef\xbf\xbd\xef\xbf\xbd is installed in", result.stderr)
        for piece in (b"\x9b", b"\xe2\x80\xae", b"\xff", b"\x1b"):
            self.assertNotIn(piece, result.stderr)
        result.stderr.decode("utf-8")  # nothing but UTF-8

    def test_an_installation_folder_another_user_may_change_is_refused(self):
        if os.geteuid() != 0:
            self.skipTest("giving a folder to another account needs root")
        # Another user's folder open to everybody: that user could replace the product after
        # the installation, and Start would run their program.
        nobody = pwd.getpwnam("nobody")
        shared = os.path.join(self.machine.root, "shared")
        os.mkdir(shared)
        os.chown(shared, nobody.pw_uid, nobody.pw_gid)
        os.chmod(shared, 0o777)
        self.machine.programs = shared
        result = self.install(self.server())
        self.assertEqual(result.returncode, 7, result.stderr)
        self.assertEqual(os.listdir(shared), [])

    def test_the_running_product_is_the_users_own_named_by_the_reply(self):
        # The reply names the process (corvane-vantor); the embedded configuration names
        # another one (Start.exe), so a check that ran before the reply was known could not
        # find it.
        program = os.path.join(self.machine.root, "corvane-vantor")
        shutil.copyfile("/bin/sleep", program)
        os.chmod(program, 0o755)
        cases = [
            # name, run as another user, status
            ("our own process of the reply's name", False, 7),
            ("another user's process of that name", True, 0),
        ]
        for case, as_other, status in cases:
            with self.subTest(case):
                if as_other and os.geteuid() != 0:
                    continue
                machine = Machine()
                self.addCleanup(machine.remove)
                self.machine = machine
                nobody = pwd.getpwnam("nobody")

                def become_other():
                    os.setgid(nobody.pw_gid)
                    os.setuid(nobody.pw_uid)

                running = subprocess.Popen([program, "120"],
                                           preexec_fn=become_other if as_other else None)
                try:
                    server = self.server()
                    result = self.install(server)
                finally:
                    running.kill()
                    running.wait()
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(machine.product_program() is not None, status == 0)

    def test_second_instance_of_the_same_product_is_refused(self):
        server = self.server()
        lock = self.machine.hold_instance_lock()
        self.addCleanup(lock.close)
        result = self.install(server)
        self.assertEqual(result.returncode, 8, result.stderr)
        self.assertEqual(server.events("download"), [])
        self.assertIsNone(self.machine.product_program())

    def test_a_lock_that_cannot_be_taken_stops_the_run(self):
        # Not held by anyone, but unusable: a folder where the lock file belongs.
        server = self.server()
        os.mkdir(os.path.join(self.machine.runtime, "QZN_Downloader_%d" % DOWNLOADER_ID))
        result = self.install(server)
        self.assertEqual(result.returncode, 8, result.stderr)
        self.assertIn("could not be taken", result.stderr)
        self.assertEqual(server.events("download"), [])
        self.assertIsNone(self.machine.product_program())

    def test_ctrl_c_stops_the_product_installer_and_what_it_started(self):
        slow = self.vendor.installers.get("slow") or self.vendor.add_installer(
            "slow", make_args=["--sleep", "120"])
        self.assertTrue(slow)
        server = self.server(installer="slow")
        environment = self.machine.env(server, self.vendor)
        environment.pop("DISPLAY", None)
        run = subprocess.Popen([HOST, "--silent", "--dir", self.machine.programs],
                               env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: run.poll() is None and run.kill())
        deadline = time.monotonic() + 120
        running = []
        while time.monotonic() < deadline and len(running) < 2:
            time.sleep(0.2)
            running = installer_processes(self.machine.programs)
        self.assertGreaterEqual(len(running), 2, "the installer and its sleep")
        # A group of its own: the terminal's Ctrl-C reaches only the program.
        self.assertNotIn(process_group(run.pid), {process_group(pid) for pid in running})

        run.send_signal(signal.SIGINT)
        _, stderr = run.communicate(timeout=60)
        self.assertEqual(run.returncode, -signal.SIGINT, stderr)
        self.assertIn("Interrupted; nothing is left running.", stderr)
        self.assertEqual([pid for pid in running if process_group(pid) is not None], [])
        self.assertIsNone(self.machine.product_program())

    def test_download_killed_midway_resumes_on_the_next_run(self):
        # Under the umask most desktops use (002), as a real user would run it.
        big = self.vendor.installers.get("big") or self.vendor.add_installer(
            "big", make_args=["--filler-mib", "12"])
        self.assertTrue(big)
        server = self.server(installer="big", args=["--download-mode", "slow",
                                                    "--slow-rate", str(128 * 1024)])
        environment = self.machine.env(server, self.vendor)
        environment.pop("DISPLAY", None)
        first = subprocess.Popen([HOST, "--silent", "--dir", self.machine.programs],
                                 env=environment, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, preexec_fn=desktop_umask)
        # Kill it once every worker is busy and the task file records bytes that arrived.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and len(server.events("download")) < 10:
            time.sleep(0.1)
        wait_until(lambda: saved_progress(self.machine.cache) > 0, 60, "progress saved")
        first.send_signal(signal.SIGKILL)
        first.wait()
        served_before = len(server.events("download"))
        self.assertGreaterEqual(served_before, 10)

        server.set_mode(download="ok")
        result = self.install(server, preexec_fn=desktop_umask)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNotNone(self.machine.product_program())
        # The second run asked only for what the first had not got.
        size = os.path.getsize(big)
        asked = sum(requested_bytes(text) for _, text in server.events("download")[served_before:])
        self.assertGreater(asked, 0)
        self.assertLess(asked, size)
        # Neither run left the installer behind.
        self.assertEqual(self.machine.files_under(self.machine.cache), [])
        self.assertEqual(self.machine.files_under(self.machine.tmp), [])


def saved_progress(folder):
    """Bytes that the task files below folder record as downloaded."""
    total = 0
    for where, _, files in os.walk(folder):
        for name in files:
            if not name.endswith(".xml"):
                continue
            try:
                tasks = ElementTree.parse(os.path.join(where, name)).getroot().iter("Task")
                for task in tasks:
                    total += max(0, int(task.findtext("DownloadedPos") or 0)
                                 - int(task.findtext("StartPos") or 0))
            except (OSError, ValueError, ElementTree.ParseError):
                continue
    return total


def desktop_umask():
    os.umask(0o002)


def process_group(pid):
    """The process group of a live (not zombie) process, or None."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return None if fields[0] == "Z" else int(fields[2])


def installer_processes(folder):
    """Pids of the product installers installing into folder, and of what they started."""
    leaders = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if any(a.startswith(b"/DIR=" + folder.encode()) for a in args):
            leaders.append(int(pid))
    groups = {process_group(pid) for pid in leaders} - {None}
    return [int(pid) for pid in filter(str.isdigit, os.listdir("/proc"))
            if process_group(int(pid)) in groups]


def requested_bytes(text):
    """Length of one served range, from "main bytes 0-1048575 of 9000000 (206)"."""
    first, last = text.split()[2].split("-")
    return int(last) - int(first) + 1

if __name__ == "__main__":
    unittest.main(verbosity=2)
