"""A real squid from Debian on 127.0.0.1 for the end-to-end proxy suites: its configuration,
password file and logs in a folder of its own, Basic sign-in for the users given."""

import os
import shutil
import socket
import subprocess
import tempfile
import time

SQUID = "/usr/sbin/squid"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepts(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


class Squid:
    def __init__(self, users=None):
        if not os.access(SQUID, os.X_OK):
            raise RuntimeError("squid is not installed (scripts/bootstrap.sh installs it)")
        self.folder = tempfile.mkdtemp(prefix="wi_e2e_squid_")
        # Started as root, squid works as the "proxy" user: it must write its logs here.
        os.chmod(self.folder, 0o777)
        passwords = os.path.join(self.folder, "basic.passwd")
        with open(passwords, "w") as f:
            for user, password in (users or {}).items():
                line = subprocess.run(["openssl", "passwd", "-apr1", "-stdin"], input=password,
                                      text=True, stdout=subprocess.PIPE, check=True).stdout
                f.write("%s:%s\n" % (user, line.strip()))
        os.chmod(passwords, 0o644)
        self.process = None
        for _ in range(5):
            self.port = free_port()
            config = os.path.join(self.folder, "squid.conf")
            with open(config, "w") as f:
                f.write("\n".join([
                    "http_port 127.0.0.1:%d" % self.port,
                    "pid_filename %s/squid.pid" % self.folder,
                    "cache_log %s/cache.log" % self.folder,
                    "access_log stdio:%s/access.log" % self.folder,
                    "cache_store_log none", "coredump_dir " + self.folder,
                    "netdb_filename none", "pinger_enable off", "shutdown_lifetime 0 seconds",
                    "cache deny all",
                    "acl loopback dstdom_regex ^127\\.0\\.0\\.1$",
                ] + (["cache_effective_user proxy"] if os.geteuid() == 0 else []) + ([
                    "auth_param basic program /usr/lib/squid/basic_ncsa_auth " + passwords,
                    "auth_param basic realm corp",
                    # Sign-in first, as a company's proxy asks it of every request.
                    "acl signedIn proxy_auth REQUIRED", "http_access deny !signedIn",
                ] if users else []) + [
                    # Nothing but the test's own servers, whatever the installer asks for.
                    "http_access deny !loopback", "http_access allow all", ""]))
            self.process = subprocess.Popen([SQUID, "-N", "-f", config],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and self.process.poll() is None:
                if accepts(self.port):
                    return
                time.sleep(0.05)
            self.stop_process()
        raise RuntimeError("squid did not start: " + self.cache_log())

    @property
    def address(self):
        return "127.0.0.1:%d" % self.port

    def read(self, name):
        path = os.path.join(self.folder, name)
        if not os.path.exists(path):
            return ""
        with open(path) as f:
            return f.read()

    def cache_log(self):
        return self.read("cache.log")

    def access_log(self):
        return self.read("access.log")

    def stop_process(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def stop(self):
        self.stop_process()
        shutil.rmtree(self.folder, ignore_errors=True)
