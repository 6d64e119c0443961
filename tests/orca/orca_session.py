"""A desktop with a screen reader of its own, for listening to the installer: Xvfb, a window
manager, a session bus with the accessibility bus on it, speech-dispatcher speaking through
espeak-ng into a file (there is no sound card), and Orca writing each utterance to its debug
file. What Orca says is read back from the "SPEECH OUTPUT" lines of that file."""

import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from e2e_support import wait_until  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = ("Xvfb", "openbox", "dbus-daemon", "speech-dispatcher", "orca", "xdotool")
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# Orca and its at-spi binding are the system's.
SYSTEM_PYTHON = "/usr/bin/python3"


def missing_tools():
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if not os.path.exists(BUS_LAUNCHER):
        missing.append(BUS_LAUNCHER)
    return missing


def _die_with_parent():
    """Runs in each child before exec: it gets SIGTERM when the test process dies, so a killed
    test leaves no desktop behind."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def stop_process(process, seconds=10):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


# "12:00:00.000000 - SPEECH OUTPUT: 'text'" with, in some versions, the voice after it.
SPEECH_LINE = re.compile(r"SPEECH OUTPUT: '(.*?)'(\{[^{}]*\})?\s*$")


class Desktop:
    """Everything runs with a home of its own under one temporary folder, removed by stop()."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="wi_orca_")
        self.processes = []
        try:
            self._start()
        except Exception:
            self.stop()
            raise

    # ---- start-up ----

    def _start(self):
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.home, ".config")
        self.runtime = os.path.join(self.root, "runtime")
        for folder in (self.home, self.config, self.runtime):
            os.makedirs(folder, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self.audio_file = os.path.join(self.root, "speech.raw")

        self.env = dict(os.environ)
        for name in ("NO_AT_BRIDGE", "WAYLAND_DISPLAY", "SPEECHD_ADDRESS", "AT_SPI_BUS_ADDRESS"):
            self.env.pop(name, None)
        self.env.update({
            "DISPLAY": self._start_display(), "HOME": self.home, "XDG_CONFIG_HOME": self.config,
            "XDG_RUNTIME_DIR": self.runtime, "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "GSETTINGS_BACKEND": "keyfile", "GDK_BACKEND": "x11", "LANG": "C.UTF-8",
        })
        self._start_bus()
        self._spawn(["openbox", "--sm-disable"])
        self._start_speech()
        self._start_orca()

    def _start_display(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten",
             "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=_die_with_parent)
        self.processes.append(xvfb)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        return ":" + number

    def _spawn(self, command, **kwargs):
        log = open(os.path.join(self.root, os.path.basename(command[0]) + ".log"), "a")
        process = subprocess.Popen(command, env=kwargs.pop("env", self.env), stdin=subprocess.DEVNULL,
                                   stdout=log, stderr=subprocess.STDOUT,
                                   preexec_fn=_die_with_parent, **kwargs)
        log.close()
        self.processes.append(process)
        return process

    def _start_bus(self):
        session = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            preexec_fn=_die_with_parent)
        self.processes.append(session)
        address = session.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("no session bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        # Toolkits look this setting up before they talk to the accessibility bus.
        subprocess.run(["gsettings", "set", "org.gnome.desktop.interface",
                        "toolkit-accessibility", "true"], env=self.env, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._spawn([BUS_LAUNCHER, "--launch-immediately"])
        # Every client is given the accessibility bus by address: a program that starts a bus
        # of its own (a product started with an environment of its own) would otherwise leave
        # its address on the display for the next one.
        self.env["AT_SPI_BUS_ADDRESS"] = wait_until(self._accessibility_bus, 20,
                                                    "the accessibility bus")

    def _accessibility_bus(self):
        reply = subprocess.run(
            ["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
             "/org/a11y/bus", "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True,
            text=True, timeout=10)
        return reply.stdout.strip() if reply.returncode == 0 else None

    def _start_speech(self):
        # speech-dispatcher's own configuration with the ALSA output; ALSA writes to a file.
        target = os.path.join(self.config, "speech-dispatcher")
        shutil.copytree("/etc/speech-dispatcher", target)
        with open(os.path.join(target, "speechd.conf"), "a") as conf:
            conf.write('\nAudioOutputMethod "alsa"\n'
                       'AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"\n'
                       'DefaultModule espeak-ng\n')
        with open(os.path.join(self.home, ".asoundrc"), "w") as asound:
            asound.write('pcm.!default {\n  type file\n  slave.pcm "null"\n  file "%s"\n'
                         '  format "raw"\n}\n' % self.audio_file)
        self._spawn(["speech-dispatcher", "-s", "-t", "0"])
        socket = os.path.join(self.runtime, "speech-dispatcher", "speechd.sock")
        wait_until(lambda: os.path.exists(socket), 20, "speech-dispatcher's socket")

    def restart_orca(self):
        """A fresh Orca: one that heard a program end takes a new window of the same name and
        focus for the same window and says nothing."""
        stop_process(self.orca, 5)
        self.processes.remove(self.orca)
        self._start_orca()

    def _start_orca(self):
        self.runs = getattr(self, "runs", 0) + 1
        self.debug_file = os.path.join(self.root, "orca-debug-%d.txt" % self.runs)
        prefs = os.path.join(self.root, "orca-prefs")
        os.makedirs(prefs, exist_ok=True)
        self.orca = self._spawn([SYSTEM_PYTHON, os.path.join(HERE, "orca_launcher.py"),
                                 self.debug_file, "--disable", "braille", "--user-prefs", prefs])
        # Orca says that it is on once its speech works.
        wait_until(lambda: self.speech(), 60, "Orca's first words")
        time.sleep(1.0)
        self.mark()

    # ---- speech ----

    def speech(self):
        """Every utterance so far, in order."""
        said = []
        try:
            with open(self.debug_file, errors="replace") as f:
                for line in f:
                    match = SPEECH_LINE.search(line.rstrip("\n"))
                    if match:
                        said.append(match.group(1).strip())
        except OSError:
            pass
        return said

    def speech_text(self):
        return " | ".join(self.speech())

    def mark(self):
        """Starts a new stretch of listening: heard() returns what was said after this."""
        self._mark = len(self.speech())

    def heard(self):
        return self.speech()[self._mark:]

    def listen(self, seconds=1.5, quiet=0.8, limit=20, first=8):
        """What is said since the mark: once something is said, until Orca has been quiet for
        `quiet` seconds (at least `seconds` in all, at most `limit`); nothing when nothing is
        said within `first` seconds (a loaded machine makes Orca slow to start speaking)."""
        start = time.monotonic()
        count = self._mark  # what was said since the mark counts (a key's answer comes fast)
        spoke = False
        changed = start
        while time.monotonic() - start < limit:
            time.sleep(0.1)
            now = len(self.speech())
            if now != count:
                count, changed, spoke = now, time.monotonic(), True
            elapsed = time.monotonic() - start
            if not spoke and elapsed >= first:
                break
            if spoke and elapsed >= seconds and time.monotonic() - changed >= quiet:
                break
        return self.heard()

    def wait_to_hear(self, pattern, seconds=30):
        """The first utterance since the mark that matches the regular expression."""
        expression = re.compile(pattern)

        def found():
            for said in self.heard():
                if expression.search(said):
                    return said
            return None
        return wait_until(found, seconds, "speech matching %r (heard %r)" % (pattern,
                                                                              self.heard()[-12:]))

    # ---- keys ----

    def key(self, *keys, pause=0.6, first=8):
        """Real X key events, one key (or chord) after another, then what Orca says."""
        self.mark()
        for key in keys:
            subprocess.run(["xdotool", "key", "--clearmodifiers", key], env=self.env, check=True,
                           timeout=30)
            time.sleep(0.15)
        return self.listen(pause, first=first)

    def screenshot(self, path, binary_dir):
        subprocess.run([os.path.join(binary_dir, "demo-screenshot"), path], env=self.env,
                       check=False, timeout=30)

    # ---- end ----

    def stop(self):
        for process in reversed(self.processes):
            stop_process(process, 5)
        if os.environ.get("WEBINSTALLER_ORCA_KEEP"):
            print("orca session kept in", self.root, file=sys.stderr)
        else:
            shutil.rmtree(self.root, ignore_errors=True)
