"""Silent installations behind squid asking for a sign-in: a 407 is its own ending (exit 2,
one line naming the proxy and how to give credentials), credentials from the proxy URL or our
variables let the installation through, and the password is found nowhere afterwards."""

import os
import subprocess
import unittest

from e2e_support import BIN, Machine, Server, Vendor
from proxy_support import Squid

HOST = os.path.join(BIN, "webinstaller-e2e-host")
PASSWORD = "Sq-9vTq4pL"


class SilentBehindAProxy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.vendor = Vendor.get()

    def setUp(self):
        self.machine = Machine()
        self.addCleanup(self.machine.remove)
        self.server = Server(self.vendor)
        self.addCleanup(self.server.stop)
        self.squid = Squid({"ann": PASSWORD})
        self.addCleanup(self.squid.stop)

    def install(self, env):
        environment = self.machine.env(self.server, self.vendor, env)
        environment.pop("DISPLAY", None)
        environment.pop("WAYLAND_DISPLAY", None)
        return subprocess.run([HOST, "--silent", "--dir", self.machine.programs], env=environment,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=180)

    def assert_password_nowhere(self):
        for folder, _, files in os.walk(self.machine.root):
            for name in files:
                path = os.path.join(folder, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                with open(path, "rb") as f:
                    self.assertNotIn(PASSWORD.encode(), f.read(), path)
        # The update server (and the analytics and report endpoints on it) never saw it.
        with open(self.server.events_file, "rb") as f:
            self.assertNotIn(PASSWORD.encode(), f.read())
        self.assertNotIn(PASSWORD, self.squid.access_log())

    def test_sign_in_asked_refused_and_given(self):
        proxy = "http://" + self.squid.address
        cases = [
            ("no credentials: asked", {"https_proxy": proxy}, 2, "asks for a user name"),
            ("wrong password: refused",
             {"https_proxy": proxy, "WEBINSTALLER_PROXY_USER": "ann",
              "WEBINSTALLER_PROXY_PASSWORD": "not-it"}, 2, "did not accept"),
            ("credentials in our variables",
             {"https_proxy": proxy, "WEBINSTALLER_PROXY_USER": "ann",
              "WEBINSTALLER_PROXY_PASSWORD": PASSWORD}, 0, None),
            ("credentials in the proxy URL",
             {"https_proxy": "http://ann:%s@%s" % (PASSWORD, self.squid.address)}, 0, None),
        ]
        for name, env, status, said in cases:
            with self.subTest(name):
                result = self.install(env)
                self.assertEqual(result.returncode, status, result.stderr)
                if status:
                    lines = [l for l in result.stderr.splitlines() if l.strip()]
                    last = lines[-1]
                    self.assertIn("exit status 2", last)
                    self.assertIn("the proxy %s %s" % (self.squid.address, said), last)
                    self.assertIn("WEBINSTALLER_PROXY_USER", last)
                    self.assertNotIn("cannot be reached", result.stderr)
                else:
                    self.assertIsNotNone(self.machine.product_program(), result.stderr)
                    connect = "CONNECT 127.0.0.1:%d" % self.server.port
                    self.assertIn(connect, self.squid.access_log_with(connect))
                self.assert_password_nowhere()


    def test_a_proxy_that_refuses_is_named(self):
        # Nothing listens on port 9. (No case here lets the installer go direct or look up a
        # name: with its servers unreachable it would try the product's built-in download host.)
        result = self.install({"https_proxy": "http://127.0.0.1:9"})
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("The proxy 127.0.0.1:9 refused the connection.", result.stderr)
        self.assertNotIn("cannot be reached", result.stderr)

if __name__ == "__main__":
    unittest.main(verbosity=2)
