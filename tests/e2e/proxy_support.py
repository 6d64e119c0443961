"""What the end-to-end proxy suites share: a real squid from Debian on 127.0.0.1 (its
configuration, password file and logs in a folder of its own, Basic sign-in for the users
given), a proxy script served over http, and the desktop's setting that names it."""

import http.server
import os
import shutil
import socket
import subprocess
import tempfile
import threading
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

    def access_log_with(self, part, timeout=10):
        """The log once it holds part, or as it stands after timeout: squid writes a request's
        line when the request has ended on its side (a tunnel when it closes), which may be a
        moment after the client is gone."""
        deadline = time.monotonic() + timeout
        log = self.access_log()
        while part not in log and time.monotonic() < deadline:
            time.sleep(0.05)
            log = self.access_log()
        return log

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


class PacServer:
    """Serves one proxy script on 127.0.0.1 over http (libproxy fetches scripts over http)."""

    def __init__(self, script):
        body = script.encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "application/x-ns-proxy-autoconfig")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/proxy.pac" % self.httpd.server_port
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    @classmethod
    def through(cls, squid, port):
        """A script that sends the requests for 127.0.0.1:port through squid, others direct."""
        return cls("function FindProxyForURL(url, host) {\n"
                   "  if (shExpMatch(url, '*:%d/*')) return 'PROXY %s';\n"
                   "  return 'DIRECT';\n"
                   "}\n" % (port, squid.address))

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def set_desktop_pac(machine, url):
    """The desktop's proxy setting of the machine's user: GNOME's, as a PAC URL and nothing
    else, in the keyfile GSettings reads with GSETTINGS_BACKEND=keyfile."""
    settings = os.path.join(machine.home, ".config", "glib-2.0", "settings")
    os.makedirs(settings, exist_ok=True)
    with open(os.path.join(settings, "keyfile"), "w") as f:
        f.write("[system/proxy]\nmode='auto'\nautoconfig-url='%s'\nignore-hosts=@as []\n" % url)
    if machine.user:
        for folder, _, files in os.walk(os.path.join(machine.home, ".config")):
            os.chown(folder, machine.user.uid, machine.user.gid)
            for name in files:
                os.chown(os.path.join(folder, name), machine.user.uid, machine.user.gid)
