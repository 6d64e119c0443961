"""The installer as a blind user hears it: the real program on a desktop of its own with Orca
running, driven by X key events alone (xdotool), against the demo vendor's update server on
127.0.0.1. What Orca says is read from its debug file. The checks are on the words that
matter (role, name, value, state), not on whole utterances, which differ between versions.

WEBINSTALLER_ORCA_KEEP=1 keeps the session folder (Orca's debug file, the logs) for a look."""

import os
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from orca_session import Desktop, missing_tools, stop_process, wait_until

from e2e_support import BIN, SOURCE_DIR, Machine, Server, Vendor, processes_running


def language_texts(file_name):
    """The install_page and message_page texts of a language file, markup removed."""
    root = ElementTree.parse(os.path.join(SOURCE_DIR, "skin", "language", file_name)).getroot()
    texts = {}
    for label in root.iter("Label"):
        text = re.sub(r"\{/?[a-z]( [^}]*)?\}", "", label.get("text", ""))
        texts[label.get("name")] = text.strip()
    return texts


ENGLISH = language_texts("language_english.xml")
ARABIC = language_texts("language_arabic.xml")
GERMAN = language_texts("language_german.xml")


def said(utterances, *words):
    """The utterances (joined, as Orca says them one after another) hold every word."""
    text = " ".join(utterances)
    return all(word in text for word in words)


@unittest.skipIf(missing_tools(), "the screen reader suite needs %s (scripts/bootstrap.sh "
                 "installs them)" % ", ".join(missing_tools()))
class SpokenByOrca(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.vendor = Vendor.get()
        cls.desktop = Desktop()
        cls.desktop.installers_started = 0
        cls.shots = os.environ.get("WEBINSTALLER_ORCA_SHOTS")

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()

    def setUp(self):
        self.machine = Machine()
        self.addCleanup(self.machine.remove)
        self.app = None

    def start_installer(self, server, lang="C.UTF-8"):
        env = self.machine.env(server, self.vendor, {
            key: self.desktop.env[key] for key in
            ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "GDK_BACKEND")})
        env.pop("NO_AT_BRIDGE", None)  # this run listens
        env["LANG"] = lang
        if self.desktop.installers_started:
            self.desktop.restart_orca()
        self.desktop.installers_started += 1
        output = tempfile.NamedTemporaryFile(prefix="wi_orca_app_", delete=False)
        self.addCleanup(os.unlink, output.name)
        self.desktop.mark()
        self.app = subprocess.Popen([os.path.join(BIN, "webinstaller")], env=env,
                                    stdout=output, stderr=subprocess.STDOUT)
        output.close()
        self.addCleanup(self.stop_installer)
        return self.desktop.listen(3, 1.2, 30)

    def stop_installer(self):
        stop_process(self.app, 5)
        for pid in processes_running(self.machine.product_program() or "/nonexistent"):
            os.kill(pid, 9)

    def shot(self, name):
        if self.shots:
            self.desktop.screenshot(os.path.join(self.shots, name + ".png"), BIN)

    def keys(self, *keys, pause=0.8, first=8):
        return self.desktop.key(*keys, pause=pause, first=first)

    def test_start_page_settings_and_the_cancel_question_by_keyboard(self):
        heard = self.start_installer(None)
        self.shot("en-start")
        # The first focus is spoken with the window: frame, then the focused button.
        self.assertTrue(said(heard, "Corvane Vantor", "frame"), heard)
        self.assertTrue(said(heard, ENGLISH["install_btn"], "push button"), heard)

        heard = self.keys("Tab")
        self.assertTrue(said(heard, "check box", "checked"), heard)
        heard = self.keys("Tab")
        self.assertTrue(said(heard, "License Agreement", "link"), heard)
        self.assertFalse(said(heard, "I agree"), "a link is named by its own words: %r" % heard)

        # The licence, opened from its link, is read line by line.
        heard = self.keys("Return")
        self.assertTrue(said(heard, "expanded"), heard)
        # Drawn below Customize, the licence comes after it.
        heard = self.keys("Tab", "Tab")
        self.shot("en-licence")
        self.assertTrue(said(heard, "License Agreement", "text"), heard)
        self.keys("Down", first=1.5)  # an empty line
        heard = self.keys("Down")
        self.assertTrue(said(heard, "Please read this agreement carefully."), heard)
        self.assertFalse(said(heard, "1. License"), "one line, not the whole licence: %r" % heard)
        heard = self.keys("Escape")
        self.assertTrue(said(heard, "License Agreement", "link"),
                        "Escape closes the licence, the focus is back on its link: %r" % heard)
        heard = self.keys("shift+Tab", "shift+Tab")
        self.assertTrue(said(heard, ENGLISH["install_btn"], "push button"),
                        "Shift+Tab moves back: %r" % heard)

        # Customize, the language combo with its value, its open list item by item.
        self.keys("Tab", "Tab", "Tab")
        heard = self.keys("Return")
        self.assertTrue(said(heard, "expanded"), heard)
        self.shot("en-settings")
        heard = self.keys("Tab")
        self.assertTrue(said(heard, "Language:", "combo box", "English"), heard)
        self.keys("space", first=1.5)  # the list opens on the item just heard
        heard = self.keys("Down")
        self.assertTrue(said(heard, "日本語"), heard)
        heard = self.keys("Down")
        self.assertTrue(said(heard, "简体中文"), heard)
        self.assertFalse(said(heard, "notification"), heard)
        self.shot("en-language-list")
        heard = self.keys("Up", "Up")
        self.assertTrue(said(heard, "English"), heard)
        heard = self.keys("Escape")
        self.assertTrue(said(heard, "combo box", "English"),
                        "Escape closes the list only, the combo keeps the focus: %r" % heard)

        # The folder's text is read when the field gets the focus.
        heard = self.keys("Tab")
        self.assertTrue(said(heard, "Installation folder:", "/Corvane", "selected"), heard)

        # Escape in the settings closes them; the focus goes back to Customize.
        heard = self.keys("Escape")
        self.assertTrue(said(heard, "Customize", "collapsed"), heard)

        # Alt+F4 asks; the box is read once, as a dialog, with its focused safe answer.
        heard = self.keys("alt+F4", pause=1.5)
        self.shot("en-cancel-question")
        self.assertTrue(said(heard, "dialog", ENGLISH["CancelDesText"]), heard)
        self.assertEqual(sum(ENGLISH["CancelDesText"] in line for line in heard), 1, heard)
        self.assertTrue(said(heard, ENGLISH["NoText"], "push button"), heard)
        self.assertFalse(said(heard, "notification"), heard)
        # Return presses the focused No: the installer stays.
        heard = self.keys("Return", pause=1.5)
        self.assertTrue(said(heard, "Customize"), "the focus is back where it was: %r" % heard)
        # A later key is answered: the installer has handled the Return and still runs.
        heard = self.keys("Tab")
        self.assertTrue(heard, "the installer answers the next key")
        self.assertIsNone(self.app.poll(), "Return on No ended the installer")

    def test_a_failed_check_try_again_and_the_install_by_keyboard(self):
        server = Server(self.vendor, installer="unsigned", args=[
            "--spare-installer", self.vendor.installers["good"],
            "--reply-md5", self.vendor.md5("good"),
            "--download-mode", "slow", "--slow-rate", "3000"])
        self.addCleanup(server.stop)
        self.start_installer(server)
        # The folder typed into its field (Ctrl+A selects what is there), back to Install Now.
        self.keys("Tab", "Tab", "Tab", "Return", "Tab", "Tab", "ctrl+a")
        subprocess.run(["xdotool", "type", "--delay", "5", self.machine.programs],
                       env=self.desktop.env, check=True, timeout=60)
        heard = self.keys("Escape", "shift+Tab", "shift+Tab", "shift+Tab")
        self.assertTrue(said(heard, ENGLISH["install_btn"], "push button"), heard)
        heard = self.keys("Return", pause=1.5)
        self.assertTrue(said(heard, ENGLISH["install_minbtn"], "push button"),
                        "the running page gives the focus to its button: %r" % heard)
        self.desktop.wait_to_hear(r"\balert\b", 240)
        heard = self.desktop.listen(1.5, 1.0)
        self.shot("en-failure-box")
        self.assertTrue(said(heard, "alert", ENGLISH["ConfirmText"], "push button"), heard)
        self.assertFalse(said(heard, "notification"), heard)

        heard = self.keys("Return", pause=1.5)
        self.shot("en-failure-page")
        self.assertTrue(said(heard, ENGLISH["retry_btn"], "push button"),
                        "the failure page gives the focus to Try Again: %r" % heard)
        self.assertFalse(said(heard, "alert") or said(heard, "unfocused"), heard)

        # Try Again: a new run, which closing interrupts only after the question.
        server.set_mode(installer="spare")
        heard = self.keys("Return", pause=1.5)
        self.assertTrue(said(heard, ENGLISH["install_minbtn"]), heard)
        heard = self.keys("alt+F4", pause=1.5)
        self.assertTrue(said(heard, "dialog", ENGLISH["NoText"], "push button"),
                        "Alt+F4 during the retried run asks: %r" % heard)
        self.shot("en-retry-cancel-question")
        self.keys("Return")
        self.assertIsNone(self.app.poll(), "No keeps the installer")

        # Progress is heard as the bar's percentages only; the finish page focuses Start Now.
        start_now = self.desktop.wait_to_hear(re.escape(ENGLISH["start_app"]), 240)
        self.assertIn("push button", start_now)
        self.shot("en-finish")
        run = self.desktop.speech()  # all this Orca heard of this installer
        percentages = [line for line in run if re.search(r"\bpercent\b", line)]
        self.assertTrue(percentages, run)
        for line in percentages:
            self.assertRegex(line, r"^\d+ percent\.?$")
        self.assertFalse(said(run, "completed"), run)
        self.assertFalse(said(run, ENGLISH["finish_label"]), "no second announcement: %r" % run)

        heard = self.keys("Return", pause=2)
        wait_until(lambda: self.machine.launches(), 30, "product start")
        self.assertTrue(said(heard, "Corvane Vantor"), heard)
        self.assertEqual(self.app.wait(60), 0)

    def test_arabic_and_german_names_and_the_drawn_tab_order(self):
        for lang, texts in (("ar_SA.UTF-8", ARABIC), ("de_DE.UTF-8", GERMAN)):
            with self.subTest(lang=lang):
                heard = self.start_installer(None, lang)
                self.shot("%s-start" % lang[:2])
                self.assertTrue(said(heard, texts["install_btn"], "push button"), heard)
                # The window is drawn left to right in every language: Tab follows the drawing,
                # the window's own buttons last.
                order = [
                    ("", "check box"),
                    ("", "link"),
                    (texts["install_setting"], "push button"),
                    (texts["install_minbtn"], "push button"),
                    (texts["install_closebtn"], "push button"),
                    (texts["install_btn"], "push button"),
                ]
                for name, role in order:
                    heard = self.keys("Tab")
                    self.assertTrue(said(heard, name, role), "%s %s: %r" % (role, name, heard))
                self.stop_installer()


if __name__ == "__main__":
    unittest.main(verbosity=2)
