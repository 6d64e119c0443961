"""What the end-to-end suites share: the demo vendor (keys and installers), its update
server on 127.0.0.1, and a throw-away machine (home, temp, state and program folders) with
every endpoint of the installer pointed at that server."""

import fcntl
import hashlib
import json
import os
import secrets
import shutil
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.request

SOURCE_DIR = os.environ.get("WEBINSTALLER_SOURCE_DIR") or os.path.abspath(
    os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY_DIR = os.environ.get("WEBINSTALLER_BINARY_DIR") or os.path.join(SOURCE_DIR, "build")
BIN = os.path.join(BINARY_DIR, "bin")
DEMO_TOOLS = os.path.join(SOURCE_DIR, "tools", "demo")
PRODUCT_VERSION = "1.0.0.0"
DOWNLOADER_ID = 148
ENDPOINTS = ("UPDATE_HOST", "UPDATE_HOST_REGIONAL", "EXCEPTION_HOST", "VENDOR_WEB_HOST",
             "USER_SERVICE_URL", "GEO_HOST", "UA_HOST", "GA4_HOST", "REPORT_HOST",
             "REPORT_TEST_HOST")
UNINSTALL_KEYS = (
    "software\\wow6432node\\microsoft\\windows\\currentversion\\uninstall\\{corvane vantor}_is1",
    "software\\microsoft\\windows\\currentversion\\uninstall\\{corvane vantor}_is1",
)


def run(command, **kwargs):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          **kwargs)


class Vendor:
    """Keys and the product installers, made once per test process in a temporary folder."""

    _made = None

    @classmethod
    def get(cls):
        if cls._made is None:
            cls._made = Vendor()
        return cls._made

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="wi_e2e_vendor_")
        self.pki = os.path.join(self.root, "pki")
        run(["bash", os.path.join(DEMO_TOOLS, "make_pki.sh"), self.pki])
        self.tls_root = os.path.join(self.pki, "tls-root.pem")
        with open(os.path.join(self.pki, "codesign-root.sha256")) as f:
            self.publisher_pin = f.read().strip()
        # Another publisher whose root the machine trusts as well: a signature that verifies,
        # but not the vendor's.
        self.foreign_pki = os.path.join(self.root, "foreign-pki")
        run(["bash", os.path.join(DEMO_TOOLS, "make_pki.sh"), self.foreign_pki])
        self.codesign_root = os.path.join(self.root, "codesign-roots.pem")
        with open(self.codesign_root, "w") as out:
            for pki in (self.pki, self.foreign_pki):
                with open(os.path.join(pki, "codesign-root.pem")) as f:
                    out.write(f.read())
        self.installers = {}
        self.add_installer("good")
        self.add_installer("unsigned", sign=False)
        self.add_installer("failing", make_args=["--exit-status", "1"])
        self.add_installer("foreign", pki=self.foreign_pki)

    def md5(self, name):
        """The MD5 of an installer, as an update server's reply names it."""
        with open(self.installers[name], "rb") as f:
            return hashlib.md5(f.read()).hexdigest()

    def add_installer(self, name, sign=True, make_args=(), product=None, pki=None):
        plain = os.path.join(self.root, name + ".run")
        run(["bash", os.path.join(DEMO_TOOLS, "make_installer.sh"),
             product or os.path.join(BIN, "corvane-vantor"), PRODUCT_VERSION, plain] +
            list(make_args))
        path = os.path.join(self.root, name + "_setup_64.exe")
        if sign:
            pki = pki or self.pki
            run([os.path.join(BIN, "webinstaller-sign"), "--key",
                 os.path.join(pki, "codesign-leaf.key"), "--cert",
                 os.path.join(pki, "codesign-leaf.pem"), plain, path])
        else:
            shutil.copyfile(plain, path)
        self.installers[name] = path
        return path


class Server:
    """The demo update server for one test; stopped when the test ends."""

    def __init__(self, vendor, installer="good", args=()):
        self.vendor = vendor
        self.folder = tempfile.mkdtemp(prefix="wi_e2e_server_")
        self.events_file = os.path.join(self.folder, "events.log")
        port_file = os.path.join(self.folder, "port")
        self.stderr_file = open(os.path.join(self.folder, "stderr"), "w")
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(DEMO_TOOLS, "demo_server.py"),
             "--cert", os.path.join(vendor.pki, "server.pem"),
             "--key", os.path.join(vendor.pki, "server.key"),
             "--installer", vendor.installers[installer],
             "--events", self.events_file, "--port-file", port_file] + list(args),
            stdout=subprocess.DEVNULL, stderr=self.stderr_file)
        deadline = time.monotonic() + 20
        while not os.path.exists(port_file):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("demo server did not start: " + self.stderr())
            time.sleep(0.05)
        with open(port_file) as f:
            self.port = int(f.read())
        self.url = "https://127.0.0.1:%d" % self.port

    def stderr(self):
        with open(os.path.join(self.folder, "stderr")) as f:
            return f.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.stderr_file.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def set_mode(self, download=None, installer=None):
        """Changes what the running server does: the download mode, the installer served."""
        query = "&".join("%s=%s" % (k, v) for k, v in
                         (("download", download), ("installer", installer)) if v)
        context = ssl.create_default_context(cafile=self.vendor.tls_root)
        with urllib.request.urlopen(self.url + "/_demo/mode?" + query, context=context,
                                    timeout=10) as reply:
            reply.read()

    def events(self, kind=None):
        """(kind, text) of every line the server wrote, optionally of one kind only."""
        if not os.path.exists(self.events_file):
            return []
        out = []
        with open(self.events_file, encoding="utf-8") as f:
            for line in f:
                parts = line.rstrip("\n").split(None, 2)
                if len(parts) >= 2 and (kind is None or parts[1] == kind):
                    out.append((parts[1], parts[2] if len(parts) > 2 else ""))
        return out

    def analytics_events(self):
        """"category | action | label" of every UA hit, in arrival order."""
        return [text for _, text in self.events("event")]


class DesktopUser:
    """As root, the installer starts the product only as the desktop user who ran it through
    sudo: a throw-away account whose home is the machine's home plays that user."""

    def __init__(self, home):
        self.name = "wie2e" + secrets.token_hex(5)
        run(["useradd", "--system", "--no-create-home", "--home-dir", home, "--shell",
             "/usr/sbin/nologin", "--user-group", self.name])
        self.uid = int(run(["id", "-u", self.name]).stdout)
        self.gid = int(run(["id", "-g", self.name]).stdout)

    def remove(self):
        subprocess.run(["userdel", self.name], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


class Machine:
    """A throw-away user account: every folder the installer and the product touch. Run as
    root, the installer plays a run through sudo by that account's user."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="wi_e2e_machine_")
        self.home = os.path.join(self.root, "home")
        self.tmp = os.path.join(self.root, "tmp")
        self.state = os.path.join(self.root, "state")
        self.runtime = os.path.join(self.root, "runtime")
        self.programs = os.path.join(self.root, "programs")
        # The program's own folders: downloads in the cache, logs in the state folder. Run as
        # root, they are root's own (under sudo, /var/cache and /var/log), never inside the
        # desktop user's home, which the program refuses.
        own = os.path.join(self.root, "root") if os.geteuid() == 0 else self.home
        self.cache_home = os.path.join(own, ".cache")
        self.state_home = os.path.join(own, ".local", "state")
        self.cache = os.path.join(self.cache_home, "webinstaller")
        self.logs = os.path.join(self.state_home, "webinstaller", "logs")
        for folder in (self.home, self.tmp, self.state, self.runtime, self.programs,
                       os.path.join(self.home, "Desktop")):
            os.makedirs(folder, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self.user = None
        if os.geteuid() == 0:
            self.user = DesktopUser(self.home)
            os.chmod(self.root, 0o755)
            # The product records its starts here, as the user.
            launches = os.path.join(self.home, ".local", "state", "corvane-vantor")
            os.makedirs(launches, exist_ok=True)
            for folder, _, _ in os.walk(self.home):
                os.chown(folder, self.user.uid, self.user.gid)

    def remove(self):
        if self.user:
            self.user.remove()
        shutil.rmtree(self.root, ignore_errors=True)

    def env(self, server, vendor, extra=None):
        env = {k: v for k, v in os.environ.items()
               if not k.lower().endswith("_proxy") and not k.startswith("WEBINSTALLER_")}
        env.update({
            "HOME": self.home, "TMPDIR": self.tmp, "WEBINSTALLER_STATE_DIR": self.state,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": self.cache_home,
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_STATE_HOME": self.state_home,
            "WEBINSTALLER_CA_FILE": vendor.tls_root,
            "WEBINSTALLER_CODESIGN_CA_FILE": vendor.codesign_root,
            "WEBINSTALLER_PUBLISHER_SHA256": vendor.publisher_pin,
            "GSETTINGS_BACKEND": "memory", "NO_AT_BRIDGE": "1", "LANG": "C.UTF-8",
        })
        env.pop("LC_ALL", None)
        env.pop("LC_MESSAGES", None)
        env.pop("PKEXEC_UID", None)
        env.pop("SUDO_UID", None)
        if self.user:
            env["SUDO_UID"] = str(self.user.uid)
        for name in ENDPOINTS:
            env["WEBINSTALLER_" + name] = server.url if server else "https://127.0.0.1:9"
        env.update(extra or {})
        return env

    def product_program(self):
        """Path of the installed corvane-vantor, or None."""
        for folder, _, files in os.walk(self.programs):
            if "corvane-vantor" in files:
                return os.path.join(folder, "corvane-vantor")
        return None

    def language_in_store(self):
        path = os.path.join(self.state, "HKEY_LOCAL_MACHINE.json")
        if not os.path.exists(path):
            return None
        with open(path) as f:
            store = json.load(f)
        for key in UNINSTALL_KEYS:
            value = store.get(key, {}).get("values", {}).get("Inno Setup: Language")
            if value:
                return value.get("data")
        return None

    def installer_logs(self):
        found = []
        for folder, _, files in os.walk(self.logs):
            found += [os.path.join(folder, f) for f in files if "_Setup_" in f and f.endswith(".log")]
        return found

    def files_under(self, folder):
        """Every file below folder, relative to it, sorted."""
        found = []
        for where, _, files in os.walk(folder):
            found += [os.path.relpath(os.path.join(where, f), folder) for f in files]
        return sorted(found)

    def launches(self):
        path = os.path.join(self.home, ".local", "state", "corvane-vantor", "launches.log")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return f.read().splitlines()

    def hold_instance_lock(self):
        """Plays another installer of the product: holds its single-instance lock."""
        handle = open(os.path.join(self.runtime, "QZN_Downloader_%d" % DOWNLOADER_ID), "w")
        fcntl.flock(handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return handle


def in_order(events, wanted):
    """True when every entry of wanted appears in events, in this order."""
    position = 0
    for item in wanted:
        try:
            position = events.index(item, position) + 1
        except ValueError:
            return False
    return True


class VirtualDisplay:
    """An Xvfb of our own; it picks a free display number and tells it on a pipe."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten",
             "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("no %s within %d s" % (what, seconds))


class WindowDriver:
    """xdotool on one display: finds a program's windows and clicks and types into them."""

    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True,
                              text=True, timeout=30).stdout

    def windows(self, pid, name=None):
        args = ["search", "--onlyvisible", "--pid", str(pid)]
        if name:
            args += ["--name", name]
        return self.xdotool(*args).split()

    def geometry(self, window):
        values = dict(line.split("=", 1) for line in
                      self.xdotool("getwindowgeometry", "--shell", window).split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def click(self, window, x, y):
        left, top, _, _ = self.geometry(window)
        self.xdotool("mousemove", "--sync", str(left + x), str(top + y), "click", "1")
        time.sleep(0.4)

    def open_settings(self, window, customize, expanded_height=560):
        """Clicks Customize at customize and waits until the settings have opened below the
        window (it has grown to expanded_height): a click meant for them must not come first."""
        self.click(window, *customize)
        wait_until(lambda: self.geometry(window)[3] == expanded_height, 30,
                   "settings opened below the window")

    def replace_text(self, window, x, y, text):
        """Clicks an edit, empties it and types text."""
        self.click(window, x, y)
        self.xdotool("key", "--clearmodifiers", "End")
        self.xdotool("key", "--clearmodifiers", "--repeat", "300", "--delay", "2", "BackSpace")
        self.xdotool("type", "--delay", "5", text)
        time.sleep(0.3)

    def screenshot(self, path, window=None):
        args = [os.path.join(BIN, "demo-screenshot"), path]
        if window:
            args += [str(v) for v in self.geometry(window)]
        subprocess.run(args, env=self.env, check=True, timeout=30)


def process_idle(pid):
    """Every thread of the process waits (asleep): it has done what it was asked so far."""
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return False
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, task)) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            continue
        if state not in ("S", "I"):
            return False
    return True


def processes_running(program):
    """Pids whose program file is program."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.path.realpath("/proc/%s/exe" % pid) == os.path.realpath(program):
                found.append(int(pid))
        except OSError:
            pass
    return found
