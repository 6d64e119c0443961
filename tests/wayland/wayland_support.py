"""A headless Wayland desktop for the window suites: sway with its headless back end and the
pixman renderer, no XWayland, run as an ordinary user (sway refuses to run as root) in a
private runtime folder under its own session bus. Screenshots with grim, keys with wtype,
the window tree with swaymsg."""

import json
import os
import pwd
import shutil
import subprocess
import tempfile
import time

# An account without a login: sway runs as it. Root (the installer under test) may still use
# its sockets.
COMPOSITOR_USER = "nobody"

SWAY_CONFIG = """xwayland disable
output HEADLESS-1 resolution {width}x{height} scale {scale}
focus_on_window_activation focus
default_border none
default_floating_border none
"""


def have_tools():
    return all(shutil.which(tool) for tool in ("sway", "swaymsg", "grim", "wtype",
                                                "dbus-run-session", "setpriv"))


class Compositor:
    """One headless sway; stop() ends it and removes its folder."""

    def __init__(self, width=1280, height=720, scale=1):
        self.folder = tempfile.mkdtemp(prefix="wi_wayland_")
        os.chmod(self.folder, 0o755)
        user = pwd.getpwnam(COMPOSITOR_USER)
        self.runtime = os.path.join(self.folder, "runtime")
        home = os.path.join(self.folder, "home")
        for path in (self.runtime, home):
            os.makedirs(path, mode=0o700)
            os.chown(path, user.pw_uid, user.pw_gid)
        config = os.path.join(self.folder, "sway.conf")
        with open(config, "w") as f:
            f.write(SWAY_CONFIG.format(width=width, height=height, scale=scale))
        os.chmod(config, 0o644)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
               "XDG_RUNTIME_DIR": self.runtime, "WLR_BACKENDS": "headless",
               "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        self.log = open(os.path.join(self.folder, "sway.log"), "w")
        self.process = subprocess.Popen(
            ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
             "--clear-groups", "dbus-run-session", "--", "sway", "-c", config],
            env=env, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.monotonic() + 20
        self.socket = os.path.join(self.runtime, "wayland-1")
        self.ipc = None
        while time.monotonic() < deadline:
            ipc = [n for n in os.listdir(self.runtime) if n.startswith("sway-ipc.")]
            if os.path.exists(self.socket) and ipc:
                self.ipc = os.path.join(self.runtime, ipc[0])
                break
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        if not self.ipc:
            self.stop()
            raise RuntimeError("sway did not start")

    def env(self):
        """What a client of this compositor needs: the socket by its full path."""
        return {"WAYLAND_DISPLAY": self.socket, "SWAYSOCK": self.ipc}

    def client_env(self, base):
        env = {k: v for k, v in base.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(self.env())
        return env

    def swaymsg(self, *args):
        result = subprocess.run(["swaymsg", "-s", self.ipc] + list(args), capture_output=True,
                                text=True, timeout=30)
        return result.stdout

    def tree(self):
        return json.loads(self.swaymsg("-t", "get_tree", "-r"))

    def windows(self, pid=None):
        """Every mapped window (views with a shell) of the tree, optionally of one process."""
        found = []

        def walk(node):
            if node.get("shell") and (pid is None or node.get("pid") == pid):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.tree())
        return found

    def set_scale(self, scale):
        self.swaymsg("output", "HEADLESS-1", "scale", str(scale))

    def screenshot(self, path, rect=None, kind="png", factor=None):
        """grim of the output, or of a rectangle in logical coordinates (x, y, w, h); at the
        output's scale unless factor says otherwise."""
        args = ["grim", "-t", kind] + (["-s", str(factor)] if factor else [])
        if rect:
            args += ["-g", "%d,%d %dx%d" % tuple(rect)]
        subprocess.run(args + [path], env=dict(os.environ, **self.env()), check=True,
                       timeout=30, capture_output=True)

    def keys(self, *args):
        """wtype into the focused window: ("-k", "Tab"), ("text",)... Each wtype brings a new
        virtual keyboard; its keys wait until the client has taken the keyboard's keymap."""
        subprocess.run(["wtype", "-s", "200"] + list(args), env=dict(os.environ, **self.env()), check=True,
                       timeout=30, capture_output=True)
        time.sleep(0.3)

    def stop(self):
        if self.process and self.process.poll() is None:
            try:
                os.killpg(self.process.pid, 15)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, 9)
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def read_ppm(path):
    """(width, height, rows of (r, g, b) tuples) of a binary PPM (grim -t ppm)."""
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    position += 1
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    width, height = int(fields[1]), int(fields[2])
    pixels = data[position:position + width * height * 3]
    rows = [[tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
            for y in range(height)]
    return width, height, rows


# The main button ("Install Now", later "Start") in the window's own coordinates.
MAIN_BUTTON = (226, 212, 424, 250)


def ring_around(rows, box):
    """Whether the focus ring (a blue line just outside the control, blended into what lies
    below it) runs along the top and bottom of box (left, top, right, bottom)."""
    left, top, right, bottom = box

    def blue(pixel):
        r, g, b = pixel
        return b - g > 30 and b - r > 70

    def line(y):
        return sum(1 for p in rows[y][left:right] if blue(p)) > 0.6 * (right - left)

    return (any(line(y) for y in range(top - 4, top + 1)) and
            any(line(y) for y in range(bottom, bottom + 5)))


def focus_main_button(compositor, rect, attempts=30, keep=None):
    """Tabs until the keyboard focus is on the main button of the window at rect (logical x,
    y, width, height), wherever it starts; False when it never gets there (the screen is then
    kept at `keep`). Keys sent while the window starts up may be lost, so each Tab is followed
    by a look."""
    folder = tempfile.mkdtemp(prefix="wi_wayland_focus_")
    try:
        picture = os.path.join(folder, "focus.ppm")
        for _ in range(attempts):
            compositor.screenshot(picture, (rect["x"], rect["y"], rect["width"], rect["height"]),
                                  kind="ppm", factor=1)
            if ring_around(read_ppm(picture)[2], MAIN_BUTTON):
                return True
            compositor.keys("-k", "Tab")
        if keep:
            compositor.screenshot(keep)
        return False
    finally:
        shutil.rmtree(folder, ignore_errors=True)
