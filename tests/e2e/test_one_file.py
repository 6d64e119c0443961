"""The installer is one file: copied alone into an empty folder it runs, installs and starts
the product, with nothing of the build tree beside it."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from e2e_support import BIN, Machine, Server, Vendor, wait_until


def network_interface_up():
    """The program's own network check wants an interface other than loopback."""
    for name in os.listdir("/sys/class/net"):
        if name == "lo":
            continue
        try:
            with open("/sys/class/net/%s/operstate" % name) as f:
                if f.read().strip() in ("up", "unknown"):
                    return True
        except OSError:
            pass
    return False


class OneFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="wi_e2e_onefile_")
        # A downloaded installer carries a campaign's tracking id in its name.
        cls.program = os.path.join(cls.folder, "CorvaneVantorSetup_e2e42.run")
        shutil.copy2(os.path.join(BIN, "webinstaller"), cls.program)
        assert os.listdir(cls.folder) == ["CorvaneVantorSetup_e2e42.run"]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def clean_env(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("LD_")}
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def local_vendor(self):
        """The vendor, its update server on 127.0.0.1 and a throw-away machine, all removed
        when the test ends."""
        vendor = Vendor.get()
        server = Server(vendor)
        self.addCleanup(server.stop)
        machine = Machine()
        self.addCleanup(machine.remove)
        return vendor, server, machine

    def install_silently(self, env, machine, *extra):
        """The copied program's silent install into the machine's programs folder, run from
        the program's own folder."""
        return subprocess.run([self.program, "--silent", "--dir", machine.programs, *extra],
                              cwd=self.folder, env=env, capture_output=True, text=True,
                              timeout=180)

    def test_runs_alone_and_needs_only_system_libraries(self):
        version = subprocess.run([self.program, "--version"], cwd=self.folder,
                                 env=self.clean_env(), capture_output=True, text=True, timeout=30)
        self.assertEqual(version.returncode, 0, version.stderr)
        self.assertRegex(version.stdout, r"^webinstaller \d+\.\d+\.\d+\.\d+\n$")

        needed = subprocess.run(["readelf", "-d", self.program], capture_output=True, text=True,
                                check=True).stdout
        self.assertNotIn("libwebinstaller", needed)
        self.assertNotIn("easylogging", needed)
        resolved = subprocess.run(["ldd", self.program], capture_output=True, text=True,
                                  env=self.clean_env()).stdout
        self.assertNotIn("not found", resolved)
        self.assertNotIn(os.path.realpath(os.path.dirname(BIN)), resolved)

        usage = subprocess.run([self.program, "--help"], env=self.clean_env(),
                               capture_output=True, text=True, timeout=30)
        self.assertEqual(usage.returncode, 0)
        for line in ("--silent", "8   another installer of the same product is running"):
            self.assertIn(line, usage.stdout)
        bad = subprocess.run([self.program, "--silent", "--lang", "20"], env=self.clean_env(),
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(bad.returncode, 64)

    @unittest.skipUnless(network_interface_up(),
                         "the program sees no network without an interface other than loopback")
    def test_copied_program_installs_silently_from_a_local_server(self):
        vendor, server, machine = self.local_vendor()
        env = machine.env(server, vendor)
        env.pop("DISPLAY", None)
        result = self.install_silently(env, machine, "--start")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNotNone(machine.product_program())
        self.assertEqual(len(wait_until(machine.launches, 30, "product start")), 1)
        # The tracking id of the program's name reached the vendor, and its installer.
        self.assertIn("'e2e42' is valid", " ".join(text for _, text in server.events("tracking")))
        with open(os.path.join(os.path.dirname(machine.product_program()), "install.ini")) as f:
            self.assertIn("tracking=CorvaneVantorSetup_e2e42.run", f.read())

    @unittest.skipUnless(network_interface_up(),
                         "the program sees no network without an interface other than loopback")
    def test_silent_install_leaves_only_the_product_and_the_programs_own_folders(self):
        vendor, server, machine = self.local_vendor()
        # The program's own folders ours alone, also when the test runs as root (whose runs
        # refuse folders in the desktop user's home).
        env = machine.env(server, vendor, {
            "XDG_STATE_HOME": os.path.join(machine.root, "xdg-state"),
            "XDG_CACHE_HOME": os.path.join(machine.root, "xdg-cache")})
        env.pop("DISPLAY", None)
        # A download of an earlier run, untouched for eight days, waits in the cache.
        cache = os.path.join(env["XDG_CACHE_HOME"], "webinstaller")
        stale = os.path.join(cache, "Earlier", "Earlier_0.9.run")
        os.makedirs(os.path.dirname(stale), mode=0o700)
        os.chmod(env["XDG_CACHE_HOME"], 0o700)
        os.chmod(cache, 0o700)
        with open(stale, "w") as f:
            f.write("old")
        eight_days_ago = time.time() - 8 * 24 * 3600
        os.utime(stale, (eight_days_ago, eight_days_ago))
        program_folder = sorted(os.listdir(self.folder))
        before = files_below(machine.root)

        result = self.install_silently(env, machine)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNotNone(machine.product_program())
        # Standard output stays empty: progress and messages go to stderr.
        self.assertEqual(result.stdout, "")
        # Nothing beside the program, nothing in the current folder.
        self.assertEqual(sorted(os.listdir(self.folder)), program_folder)
        # New files only in the product's folder, the state folder and the program's own log
        # and download folders; the old download is gone.
        # (and the single-instance lock in the session's runtime folder, which the system
        # empties at logout).
        ours = (machine.programs, machine.state,
                os.path.join(env["XDG_STATE_HOME"], "webinstaller"), cache, machine.runtime)
        left = [path for path in files_below(machine.root) - before
                if not any(path.startswith(folder + os.sep) for folder in ours)]
        # As root, the desktop's proxy settings are read as the desktop user, whose settings
        # library keeps its flag file in the user's cache when the user has no runtime folder
        # (a test account has none): the user's own file, never root's.
        if machine.user:
            flag = os.path.join(machine.home, ".cache", "dconf", "user")
            if flag in left:
                self.assertEqual(os.stat(flag).st_uid, machine.user.uid)
                left.remove(flag)
        self.assertEqual(left, [])
        self.assertFalse(os.path.exists(stale))

    @unittest.skipUnless(network_interface_up(),
                         "the program sees no network without an interface other than loopback")
    def test_cache_folder_others_can_write_leaves_no_folder_in_the_temporary_folder(self):
        vendor, server, machine = self.local_vendor()
        # A cache folder anyone may write to is not used: the run downloads into folders made
        # fresh in the temporary folder, which must be gone when it ends.
        open_cache = os.path.join(machine.root, "open-cache")
        os.makedirs(open_cache)
        os.chmod(open_cache, 0o777)
        env = machine.env(server, vendor, {
            "XDG_STATE_HOME": os.path.join(machine.root, "xdg-state"),
            "XDG_CACHE_HOME": open_cache})
        temporary = env["TMPDIR"]
        before = os.listdir(temporary)
        env.pop("DISPLAY", None)
        result = self.install_silently(env, machine)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNotNone(machine.product_program())
        self.assertEqual(sorted(os.listdir(temporary)), sorted(before))
        self.assertEqual(os.listdir(open_cache), [])


def files_below(root):
    """Every file and link below root (folders are implied by them)."""
    found = set()
    for folder, _, files in os.walk(root):
        found.update(os.path.join(folder, name) for name in files)
    return found


if __name__ == "__main__":
    unittest.main(verbosity=2)
