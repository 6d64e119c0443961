"""The installer window as a screen reader sees it: the real program on a virtual display
with a session bus and an accessibility bus of its own, read and driven through at-spi only
(pyatspi). Roles, names and states in English and in Arabic; an installation by accessible
actions alone against the demo vendor's server; the failure message box read as an alert."""

import os
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from gi.repository import Gio, GLib

from e2e_support import (BIN, SOURCE_DIR, Machine, Server, Vendor, VirtualDisplay,
                         processes_running, wait_until)
from proxy_support import PacServer, Squid, set_desktop_pac

pyatspi = None  # imported once the buses of the test are up (it binds to them on import)


def language_texts(file_name):
    """The install_page and message_page texts of a language file, markup removed."""
    root = ElementTree.parse(os.path.join(SOURCE_DIR, "skin", "language", file_name)).getroot()
    texts = {}
    for label in root.iter("Label"):
        text = label.get("text", "")
        for tag in ("{a}", "{/a}", "{n}"):
            text = text.replace(tag, " " if tag == "{n}" else "")
        texts[label.get("name")] = text.strip()
    return texts


def link_words(file_name, name):
    """The words of the first link in a text of a language file."""
    root = ElementTree.parse(os.path.join(SOURCE_DIR, "skin", "language", file_name)).getroot()
    for label in root.iter("Label"):
        if label.get("name") == name:
            text = label.get("text", "")
            return text[text.index("{a}") + 3:text.index("{/a}")].strip()
    return None


ENGLISH = language_texts("language_english.xml")
ENGLISH["license_link_words"] = link_words("language_english.xml", "license_link")
ARABIC = language_texts("language_arabic.xml")
ARABIC["license_link_words"] = link_words("language_arabic.xml", "license_link")


class AccessibilityBuses:
    """A session bus and, on it, the accessibility bus with its registry."""

    def __init__(self, display):
        self.session = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.address = self.session.stdout.readline().decode().strip()
        if not self.address:
            self.session.kill()
            raise RuntimeError("no session bus")
        env = dict(os.environ, DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.launcher = subprocess.Popen(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.a11y_address = wait_until(self.ask_address, 20, "accessibility bus")

    def ask_address(self):
        try:
            connection = Gio.DBusConnection.new_for_address_sync(
                self.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
                Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
            reply = connection.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                         "GetAddress", None, GLib.VariantType("(s)"),
                                         Gio.DBusCallFlags.NONE, 2000, None)
            connection.close_sync(None)
            return reply.unpack()[0]
        except GLib.Error:
            return None

    def stop(self):
        for process in (self.launcher, self.session):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def states(accessible):
    return {pyatspi.stateToString(s) for s in accessible.getState().getStates()}


def children(accessible):
    """The children as they are now; none of an object that went away meanwhile (the window
    replaces objects as pages change)."""
    try:
        return [c for c in accessible if c is not None]
    except GLib.Error:
        return []


def find(accessible, role, name=None, showing=False):
    """The first descendant with the role (and name), depth first."""
    for child in children(accessible):
        try:
            if (child.getRoleName() == role and (name is None or child.name == name) and
                    (not showing or "showing" in states(child))):
                return child
        except GLib.Error:
            continue
        found = find(child, role, name, showing)
        if found is not None:
            return found
    return None


def click(accessible):
    action = accessible.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    index = names.index("press") if "press" in names else names.index("click")
    assert action.doAction(index)


class ScreenReaderView(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        global pyatspi
        cls.vendor = Vendor.get()
        cls.display = VirtualDisplay()
        try:
            cls.buses = AccessibilityBuses(cls.display.display)
        except Exception:
            cls.display.stop()
            raise
        os.environ["DISPLAY"] = cls.display.display
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = cls.buses.address
        os.environ["AT_SPI_BUS_ADDRESS"] = cls.buses.a11y_address
        import pyatspi as bound
        pyatspi = bound

    @classmethod
    def tearDownClass(cls):
        cls.buses.stop()
        cls.display.stop()

    def setUp(self):
        self.machine = Machine()
        self.addCleanup(self.machine.remove)
        self.output_folder = tempfile.mkdtemp(prefix="wi_a11y_")
        self.addCleanup(shutil.rmtree, self.output_folder, True)

    def start_installer(self, server, extra=None):
        env = self.machine.env(server, self.vendor, dict({
            "DISPLAY": self.display.display, "DBUS_SESSION_BUS_ADDRESS": self.buses.address},
            **(extra or {})))
        env.pop("NO_AT_BRIDGE", None)
        self.app_output = os.path.join(self.output_folder, "installer-output.txt")
        with open(self.app_output, "w") as output:
            self.app = subprocess.Popen([os.path.join(BIN, "webinstaller")], env=env,
                                        stdout=output, stderr=subprocess.STDOUT)
        self.addCleanup(self.stop_installer)
        self.application = wait_until(self.find_application, 30, "installer on the at-spi bus")
        self.frame = wait_until(lambda: self.window("frame", "Corvane Vantor"), 30, "main frame")

    def stop_installer(self):
        if self.app.poll() is None:
            self.app.kill()
        self.app.wait()
        for pid in processes_running(self.machine.product_program() or "/nonexistent"):
            os.kill(pid, 9)

    def find_application(self):
        for application in children(pyatspi.Registry.getDesktop(0)):
            try:
                if application.get_process_id() == self.app.pid:
                    return application
            except Exception:
                continue
        return None

    def window(self, role, name=None):
        self.application.clear_cache()
        for window in children(self.application):
            try:
                if window.getRoleName() == role and (name is None or window.name == name):
                    return window
            except GLib.Error:
                continue
        return None

    def fresh(self):
        self.application.clear_cache()
        return self.frame

    def wait_for(self, role, name=None, seconds=30, showing=True):
        return wait_until(lambda: find(self.fresh(), role, name, showing), seconds,
                          "%s %r" % (role, name))

    def check_main_page(self, texts):
        """Roles, names, states and actions of the controls of the main page and settings."""
        frame = self.fresh()
        rows = [
            ("push button", texts["install_minbtn"], {"focusable", "showing", "enabled"}),
            ("push button", texts["install_closebtn"], {"focusable", "showing"}),
            ("push button", texts["install_btn"], {"focusable", "showing", "enabled"}),
            ("check box", texts["license_link"], {"focusable", "checked", "checkable"}),
            ("link", texts["license_link_words"], {"focusable", "showing"}),
            ("push button", texts["install_setting"], {"focusable", "expandable", "expanded"}),
            ("combo box", texts["select_language_text"], {"focusable", "expandable", "showing"}),
            ("entry", texts["install_path_text"], {"editable", "single line", "showing"}),
            ("push button", texts["browser_btn"], {"focusable", "showing"}),
            ("check box", texts["agree_improvement"], {"checked", "focusable"}),
        ]
        for role, name, wanted in rows:
            control = find(frame, role, name)
            self.assertIsNotNone(control, "%s %r in %s" % (role, name, self.describe(frame)))
            self.assertLessEqual(wanted, states(control), "%s %r" % (role, name))
            if role in ("push button", "check box", "link", "combo box"):
                action = control.queryAction()
                self.assertEqual(action.getName(0), "press" if role == "combo box" else "click")
        for child in children(frame):
            self.assertNotEqual(child.getRoleName(), "unknown")
            self.assertNotEqual(child.getRoleName(), "notification")
            self.assertTrue(child.name, "a %s without a name" % child.getRoleName())
        # Extents in screen coordinates, inside the window.
        window = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        button = find(frame, "push button", texts["install_btn"]).queryComponent().getExtents(
            pyatspi.DESKTOP_COORDS)
        self.assertGreater(button.width, 0)
        self.assertTrue(window.x <= button.x and button.x + button.width <= window.x + window.width)
        self.assertTrue(window.y <= button.y and button.y + button.height <= window.y + window.height)

    def describe(self, frame):
        return [(c.getRoleName(), c.name) for c in children(frame)]

    def test_roles_names_and_states_in_english_and_arabic(self):
        self.start_installer(None)
        click(self.wait_for("push button", "Customize"))
        wait_until(lambda: "expanded" in states(find(self.fresh(), "push button", "Customize")),
                   20, "settings open")
        self.check_main_page(ENGLISH)

        # The folder through the text interface: read, replaced, selected, edited.
        entry = self.wait_for("entry", "Installation folder:")
        text = entry.queryText()
        self.assertTrue(text.getText(0, -1).endswith("/Corvane"), text.getText(0, -1))
        entry.queryEditableText().setTextContents("/tmp/Vantor")
        self.fresh()
        self.assertEqual(entry.queryText().getText(0, -1), "/tmp/Vantor")
        entry.queryEditableText().insertText(5, "my", 2)
        entry.queryEditableText().deleteText(0, 1)
        self.assertEqual(entry.queryText().getText(0, -1), "tmp/myVantor")
        self.assertTrue(entry.queryText().setSelection(0, 0, 3))
        self.assertEqual(entry.queryText().getSelection(0), (0, 3))
        self.assertTrue(entry.queryText().setCaretOffset(2))
        self.assertEqual(entry.queryText().caretOffset, 2)

        # Arabic chosen through the combo's list: every name follows, rows read right to left.
        combo = self.wait_for("combo box", "Language:")
        click(combo)
        # The open list is a menu of items, as GTK's own combos present theirs.
        item = wait_until(lambda: find(self.fresh(), "menu item", "العربية", showing=True), 20,
                          "Arabic in the open list")
        click(item)
        self.wait_for("push button", ARABIC["install_btn"])
        self.check_main_page(ARABIC)
        # The layout is drawn left to right in Arabic too: the order follows the drawing, the
        # window's own buttons last.
        names = [c.name for c in children(self.fresh())]
        self.assertEqual(names[-2:], [ARABIC["install_minbtn"], ARABIC["install_closebtn"]])
        self.assertLess(names.index(ARABIC["install_btn"]),
                        names.index(ARABIC["install_setting"]))

    def test_installs_by_accessible_actions_alone(self):
        server = Server(self.vendor)
        self.addCleanup(server.stop)
        self.start_installer(server)
        click(self.wait_for("push button", "Customize"))
        entry = self.wait_for("entry", "Installation folder:")
        entry.queryEditableText().setTextContents(self.machine.programs)
        click(self.wait_for("push button", "Install Now"))

        bar = self.wait_for("progress bar", seconds=60)
        value = bar.queryValue()
        self.assertEqual((value.minimumValue, value.maximumValue), (0.0, 100.0))
        self.assertEqual(bar.name, "Installing, please wait...")

        start = self.wait_for("push button", "Start Now", seconds=240)
        # The page change is told by the focus moving to its button, not by an announcement.
        wait_until(lambda: "focused" in states(find(self.fresh(), "push button", "Start Now")),
                   20, "Start Now focused")
        self.assertIsNone(find(self.fresh(), "notification"))
        self.assertIsNotNone(self.machine.product_program())
        click(start)
        wait_until(lambda: self.machine.launches(), 30, "product start")
        status = self.app.wait(30)
        with open(self.app_output) as output:
            self.assertEqual(status, 0, output.read())

    def test_failure_message_box_reads_as_an_alert(self):
        server = Server(self.vendor, installer="unsigned")
        self.addCleanup(server.stop)
        self.start_installer(server)
        # The throw-away machine's folder: as root the proposed one is the real /opt.
        click(self.wait_for("push button", "Customize"))
        entry = self.wait_for("entry", "Installation folder:")
        entry.queryEditableText().setTextContents(self.machine.programs)
        click(self.wait_for("push button", "Install Now"))
        alert = wait_until(lambda: self.window("alert"), 240, "message box")
        self.assertEqual(alert.name, "Corvane Vantor")
        # Read once: its texts are its labels, with no description or announcement repeating
        # them; the only button has the focus.
        self.assertEqual(alert.description, "")
        self.assertIsNone(find(alert, "notification"))
        self.assertIsNotNone(find(alert, "label", ENGLISH["MD5FailDesText"]))
        confirm = find(alert, "push button", ENGLISH["ConfirmText"])
        self.assertIn("focused", states(confirm))
        click(confirm)
        wait_until(lambda: self.window("alert") is None, 30, "box closed")
        failure = self.wait_for("label", ENGLISH["text_fail_retry"])
        self.assertIn("showing", states(failure))
        wait_until(lambda: "focused" in states(self.wait_for("push button", ENGLISH["retry_btn"])),
                   20, "Try Again focused")

    def test_proxy_sign_in_is_a_dialog_with_named_fields_and_a_password_that_stays_hidden(self):
        server = Server(self.vendor)
        self.addCleanup(server.stop)
        password = "Ax-8mQv2Lr"
        squid = Squid({"ann": password})
        self.addCleanup(squid.stop)
        pac = PacServer.through(squid, server.port)
        self.addCleanup(pac.stop)
        set_desktop_pac(self.machine, pac.url)
        self.start_installer(server, {"GSETTINGS_BACKEND": "keyfile",
                                      "XDG_CURRENT_DESKTOP": "GNOME"})
        click(self.wait_for("push button", "Customize"))
        entry = self.wait_for("entry", "Installation folder:")
        entry.queryEditableText().setTextContents(self.machine.programs)
        click(self.wait_for("push button", "Install Now"))
        dialog = wait_until(lambda: self.window("dialog", ENGLISH["ProxySignInTitleText"]), 120,
                            "proxy sign-in dialog")
        # Which proxy asks is the dialog's description; the fields are named by their labels,
        # the user name has the focus, the password is a password field.
        self.assertEqual(dialog.description,
                         ENGLISH["ProxySignInDesText"].replace("%s", squid.address))
        user = find(dialog, "entry", ENGLISH["ProxyUserText"])
        secret = find(dialog, "password text", ENGLISH["ProxyPasswordText"])
        self.assertIsNotNone(user)
        self.assertIsNotNone(secret)
        self.assertIn("focused", states(user))
        user.queryEditableText().setTextContents("ann")
        secret.queryEditableText().setTextContents(password)
        shown = secret.queryText().getText(0, -1)
        self.assertEqual(shown, "\u2022" * len(password))
        click(find(dialog, "push button", ENGLISH["OkButtonText"]))
        wait_until(lambda: "DownloaderInfo00 | InstallFinish001 | " in server.analytics_events(),
                   180, "installation finished")
        connect = "CONNECT 127.0.0.1:%d ann " % server.port
        self.assertIn(connect, squid.access_log_with(connect))


if __name__ == "__main__":
    unittest.main(verbosity=2)
