"""The shipped file on users' machines: dist/webinstaller copied alone into fresh minimal Debian
roots (debootstrap), run there as an ordinary user against the demo vendor's server on this
machine's 127.0.0.1, with TLS through the test CA and a signed native installer.

- Debian 11 and 13, minbase plus ca-certificates: --version, and a whole --silent install.
- The same without any CA certificate: the message and the no-network exit.
- The same roots without GTK: a window start says what is missing and exits 1 at once.
- Debian 11 and 13 with libgtk-3-0 and a font added: the window opens on this machine's Xvfb,
  Install installs and Start starts the product.
- The same roots under a headless sway without XWayland: the window is a native Wayland client
  with the product's id, and installs by keyboard.

Needs root (debootstrap, chroot); skips with one line where the Debian archive cannot be reached.
"""

import atexit
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "wayland"))
from e2e_support import (SOURCE_DIR, Machine, Server, Vendor, VirtualDisplay,  # noqa: E402
                         WindowDriver, wait_until)
from wayland_support import Compositor, focus_main_button, have_tools  # noqa: E402

SKIP = 77
# The screen of a window case that fails; removed at the end unless WEBINSTALLER_KEEP_PICTURES.
PICTURES = tempfile.mkdtemp(prefix="wi_portable_pictures_")
if not os.environ.get("WEBINSTALLER_KEEP_PICTURES"):
    atexit.register(shutil.rmtree, PICTURES, True)
# The machine's own tools by absolute path: the program's environment has the root's PATH.
TOOLS = {name: shutil.which(name) or name for name in ("unshare", "sh", "mount", "mkdir", "chroot")}
RELEASE_FILE = os.path.join(SOURCE_DIR, "dist", "webinstaller")
CACHE = os.environ.get("WEBINSTALLER_RELEASE_CACHE", "/var/cache/webinstaller-release")
ROOT_SCRIPT = os.path.join(SOURCE_DIR, "tools", "release", "debian_root.sh")
USER = 65534  # nobody: the installer runs as an ordinary user of the root
SUITES = {"debian11": "bullseye", "debian13": "trixie"}
WINDOW_PACKAGES = ["ca-certificates", "libgtk-3-0", "fonts-dejavu-core"]
# Places in the main window (its own coordinates), as the window suite clicks them.
CUSTOMIZE = (591, 311)
FOLDER_EDIT = (300, 454)
MAIN_BUTTON = (325, 231)

# The product inside the roots: the demo product is built for this machine's C library, so the
# roots get a script in its place, recording each start as the demo product does.
PRODUCT_SCRIPT = """#!/bin/sh
state="${XDG_STATE_HOME:-$HOME/.local/state}/corvane-vantor"
mkdir -p "$state" && echo "started $*" >>"$state/launches.log"
"""


def finished(server):
    """The installation's end, as the usage events report it."""
    return any(text == "DownloaderInfo00 | InstallFinish001 | " for _, text in server.events())


def make_root(name, suite, packages):
    path = os.path.join(CACHE, "roots", name)
    result = subprocess.run(["bash", ROOT_SCRIPT, path, suite] + packages,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode == 3:
        print("portable: skipped, debootstrap cannot reach the Debian archive")
        sys.exit(SKIP)
    if result.returncode != 0:
        raise RuntimeError("cannot make the %s root:\n%s" % (name, result.stdout))
    return path


class RootMachine(Machine):
    """A throw-away user inside a root: its folders live below the root's /tmp, owned by USER."""

    def __init__(self, root):
        self.chroot = root
        self.user = None  # already an ordinary user: no sudo to play
        self.root = tempfile.mkdtemp(prefix="wi_portable_", dir=os.path.join(root, "tmp"))
        os.chmod(self.root, 0o755)
        self.home = os.path.join(self.root, "home")
        self.tmp = os.path.join(self.root, "tmp")
        self.state = os.path.join(self.root, "state")
        self.runtime = os.path.join(self.root, "runtime")
        self.programs = os.path.join(self.root, "programs")
        self.cache_home = os.path.join(self.home, ".cache")
        self.state_home = os.path.join(self.home, ".local", "state")
        for folder in (self.home, self.tmp, self.state, self.runtime, self.programs):
            os.makedirs(folder)
            os.chown(folder, USER, USER)
        os.chmod(self.runtime, 0o700)
        self.program = os.path.join(self.root, "webinstaller")
        shutil.copyfile(RELEASE_FILE, self.program)
        os.chmod(self.program, 0o755)

    def inside(self, path):
        return "/" + os.path.relpath(path, self.chroot)

    def env(self, server, vendor, extra=None):
        # Copies of the vendor's roots inside the root, then every host path made a root path.
        pki = os.path.join(self.root, "pki")
        os.makedirs(pki, exist_ok=True)
        for name in ("tls-root.pem", "codesign-root.pem"):
            shutil.copyfile(os.path.join(vendor.pki, name), os.path.join(pki, name))
        env = Machine.env(self, server, vendor, extra)
        env["WEBINSTALLER_CA_FILE"] = self.inside(os.path.join(pki, "tls-root.pem"))
        env["WEBINSTALLER_CODESIGN_CA_FILE"] = self.inside(os.path.join(pki, "codesign-root.pem"))
        for name, value in list(env.items()):
            if value.startswith(self.root):
                env[name] = self.inside(value)
        env["PATH"] = "/usr/local/bin:/usr/bin:/bin"
        return env

    def wayland_socket(self):
        """Where a compositor's socket appears inside the root (see command)."""
        return os.path.join(self.root, "wayland-0")

    def command(self, args, hide_certificates=False, display=False, wayland=None):
        """The program run inside the root as USER, in a mount namespace of its own that has
        /proc, /dev (and the X socket, or the Wayland socket at wayland_socket()) bound in;
        nothing stays mounted afterwards."""
        binds = ["/proc", "/dev"] + (["/tmp/.X11-unix"] if display else [])
        script = "set -e\n"
        for path in binds:
            script += '%s -p "%s%s"; %s --bind "%s" "%s%s"\n' % (
                TOOLS["mkdir"], self.chroot, path, TOOLS["mount"], path, self.chroot, path)
        if wayland:
            open(self.wayland_socket(), "w").close()
            script += '%s --bind "%s" "%s"\n' % (TOOLS["mount"], wayland, self.wayland_socket())
        if hide_certificates:
            script += '%s -t tmpfs none "%s/etc/ssl"\n' % (TOOLS["mount"], self.chroot)
        script += 'exec %s --userspec=%d:%d "%s" "$@"\n' % (TOOLS["chroot"], USER, USER,
                                                           self.chroot)
        return [TOOLS["unshare"], "--mount", "--propagation", "private", TOOLS["sh"], "-c",
                script, "sh", self.inside(self.program)] + list(args)


class PortableFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.vendor = Vendor.get()
        script = os.path.join(cls.vendor.root, "corvane-vantor")
        with open(script, "w") as f:
            f.write(PRODUCT_SCRIPT)
        os.chmod(script, 0o755)
        cls.vendor.add_installer("portable", product=script)
        cls.roots = {}
        for name, suite in SUITES.items():
            cls.roots[name] = make_root("test-" + name, suite, ["ca-certificates"])
            cls.roots[name + "-gtk"] = make_root("test-%s-gtk" % name, suite, WINDOW_PACKAGES)

    def machine(self, root):
        machine = RootMachine(self.roots[root])
        self.addCleanup(machine.remove)
        return machine

    def server(self):
        server = Server(self.vendor, installer="portable")
        self.addCleanup(server.stop)
        return server

    def run_inside(self, machine, args, env, timeout=300, **options):
        return subprocess.run(machine.command(args, **options), env=env, timeout=timeout,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def test_dependencies_are_the_c_library_only(self):
        subprocess.run(["bash", os.path.join(SOURCE_DIR, "tools", "release",
                                             "check_dependencies.sh"), RELEASE_FILE], check=True)

    def test_version_and_silent_install(self):
        for root in SUITES:
            with self.subTest(root=root):
                machine = self.machine(root)
                server = self.server()
                env = machine.env(server, self.vendor)
                version = self.run_inside(machine, ["--version"], env)
                self.assertEqual(version.returncode, 0, version.stderr)
                self.assertTrue(version.stdout.startswith("webinstaller "), version.stdout)

                install = self.run_inside(machine, ["--silent", "--dir",
                                                    machine.inside(machine.programs)], env)
                self.assertEqual(install.returncode, 0, install.stderr)
                program = machine.product_program()
                self.assertIsNotNone(program, install.stderr)
                self.assertTrue(finished(server), server.events())

    def test_without_certificate_authorities_says_so(self):
        for root in SUITES:
            with self.subTest(root=root):
                machine = self.machine(root)
                server = self.server()
                env = machine.env(server, self.vendor)
                del env["WEBINSTALLER_CA_FILE"]
                result = self.run_inside(machine, ["--silent", "--dir",
                                                   machine.inside(machine.programs)], env,
                                         hide_certificates=True)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("no trusted certificate authorities found; install ca-certificates",
                              result.stderr)
                self.assertIsNone(machine.product_program())

    def test_window_without_gtk_says_what_is_missing(self):
        display = VirtualDisplay()
        self.addCleanup(display.stop)
        for root in SUITES:
            with self.subTest(root=root):
                machine = self.machine(root)
                server = self.server()
                env = machine.env(server, self.vendor, {"DISPLAY": display.display})
                result = self.run_inside(machine, [], env, timeout=30, display=True)
                self.assertEqual(result.returncode, 1, result.stderr)
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertIn("libgtk-3.so.0", lines[0])
                self.assertIn("libgtk-3-0", lines[0])
                self.assertIn("--silent", lines[0])
                self.assertEqual(server.events(), [])

    def test_window_installs_and_starts(self):
        display = VirtualDisplay()
        self.addCleanup(display.stop)
        driver = WindowDriver(display.display)
        for root in SUITES:
            with self.subTest(root=root):
                machine = self.machine(root + "-gtk")
                server = self.server()
                env = machine.env(server, self.vendor, {"DISPLAY": display.display})
                output = open(os.path.join(machine.root, "output.txt"), "w+")
                self.addCleanup(output.close)
                app = subprocess.Popen(machine.command([], display=True), env=env,
                                       stdout=output, stderr=subprocess.STDOUT)
                self.addCleanup(lambda app=app: app.poll() is None and app.kill())

                def fail(what):
                    output.seek(0)
                    return "%s\noutput: %s\nevents: %s" % (what, output.read(),
                                                           server.events()[-8:])
                try:
                    window = wait_until(
                        lambda: (driver.windows(app.pid, "^Corvane Vantor$") or [None])[0], 60,
                        "installer window")
                except AssertionError as e:
                    self.fail(fail(e))
                self.assertEqual(driver.geometry(window)[2:], (650, 360))
                self.assertIn(window,
                              driver.xdotool("search", "--classname", "CV_UI_Frame_").split())
                self.assertIn(window,
                              driver.xdotool("search", "--class", "^CorvaneVantorSetup$").split())

                driver.click(window, *CUSTOMIZE)
                driver.replace_text(window, *FOLDER_EDIT, machine.inside(machine.programs))
                driver.click(window, *MAIN_BUTTON)  # Install Now
                try:
                    wait_until(lambda: finished(server), 180, "finish page")
                except AssertionError as e:
                    self.fail(fail(e))
                self.assertIsNotNone(machine.product_program())
                driver.click(window, *MAIN_BUTTON)  # Start
                wait_until(machine.launches, 30, "product start")
                self.assertEqual(app.wait(30), 0, fail("exit status"))


    def test_window_native_on_wayland(self):
        if not have_tools():
            self.fail("sway, grim or wtype missing although scripts/bootstrap.sh installs them")
        compositor = Compositor()
        self.addCleanup(compositor.stop)
        for root in SUITES:
            with self.subTest(root=root):
                machine = self.machine(root + "-gtk")
                server = self.server()
                env = machine.env(server, self.vendor,
                                  {"WAYLAND_DISPLAY": machine.inside(machine.wayland_socket())})
                env.pop("DISPLAY", None)
                output = open(os.path.join(machine.root, "output.txt"), "w+")
                self.addCleanup(output.close)
                app = subprocess.Popen(
                    machine.command(["--dir", machine.inside(machine.programs)],
                                    wayland=compositor.socket),
                    env=env, stdout=output, stderr=subprocess.STDOUT)
                self.addCleanup(lambda app=app: app.poll() is None and app.kill())

                def fail(what):
                    output.seek(0)
                    return "%s\noutput: %s\nevents: %s" % (what, output.read(),
                                                           server.events()[-8:])

                def main_window():
                    found = [w for w in compositor.windows(app.pid)
                             if w.get("name") == "Corvane Vantor"]
                    return found[0] if found else None
                try:
                    window = wait_until(main_window, 60, "installer window")
                except AssertionError as e:
                    self.fail(fail(e))
                self.assertEqual(window["shell"], "xdg_shell")
                self.assertEqual(window["app_id"], "CorvaneVantorSetup")
                self.assertEqual((window["rect"]["width"], window["rect"]["height"]), (650, 360))
                seen = os.path.join(PICTURES, "wayland-%s-start.png" % root)
                self.assertTrue(focus_main_button(compositor, window["rect"], keep=seen),
                                fail("focus (screen: %s)" % seen))
                compositor.keys("-k", "Return")  # Install Now
                try:
                    wait_until(lambda: finished(server), 180, "finish page")
                except AssertionError as e:
                    self.fail(fail(e))
                self.assertIsNotNone(machine.product_program())
                seen = os.path.join(PICTURES, "wayland-%s-finish.png" % root)
                self.assertTrue(focus_main_button(compositor, window["rect"], keep=seen),
                                fail("focus (screen: %s)" % seen))
                compositor.keys("-k", "Return")  # Start
                wait_until(machine.launches, 30, "product start")
                self.assertEqual(app.wait(30), 0, fail("exit status"))


if __name__ == "__main__":
    if os.geteuid() != 0:
        print("portable: skipped, making Debian roots and running in them needs root")
        sys.exit(SKIP)
    if not os.path.exists(RELEASE_FILE):
        print("portable: dist/webinstaller is missing; run scripts/release.sh first")
        sys.exit(1)
    unittest.main(verbosity=2)
