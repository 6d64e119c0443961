#!/usr/bin/env python3
"""The demo vendor's update server, on 127.0.0.1 over TLS (Python standard library only).

It answers everything the web installer asks for:
  /queryDownloader             the product's <Downloader> block (URL, MD5, version, program)
  /download/<installer>.exe    the signed product installer, with byte ranges
  /download/checkCross         the tracking-id check
  /api/exception/send          the exception report
  /collect, /g/collect         the analytics collectors (UA, GA4) and the data report
  /collector                   the data report's test collector
  /downloads/service/softwarelog.txt, /QueryUser, /AddUserLog, /csv
                               the user service and the location lookup
Every event it receives becomes one readable line in the events file.

A few switches make it misbehave on purpose (tests): --download-mode missing|stall|slow,
changeable while it runs with a GET of /_demo/mode?download=ok (or missing, stall, slow);
/_demo/mode?installer=spare serves the --spare-installer from then on.
"""

import argparse
import datetime
import hashlib
import http.server
import os
import signal
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

DOWNLOAD_MODES = ("ok", "missing", "stall", "slow")
BODY_LIMIT = 1 << 20
CHUNK = 64 * 1024


class DemoState:
    """What the server serves and how; shared by the request threads."""

    def __init__(self, args):
        self.args = args
        self.installer_name = args.installer_name
        self.installers = {"main": self.describe(args.installer)}
        if args.spare_installer:
            self.installers["spare"] = self.describe(args.spare_installer)
        self.current_installer = "main"
        self.download_mode = args.download_mode
        self.port = 0
        self.stopping = threading.Event()
        self.events_lock = threading.Lock()
        self.events = open(args.events, "a", buffering=1, encoding="utf-8")

    @staticmethod
    def describe(path):
        digest = hashlib.md5()
        size = 0
        with open(path, "rb") as f:
            for piece in iter(lambda: f.read(1 << 20), b""):
                digest.update(piece)
                size += len(piece)
        return {"path": path, "size": size, "md5": digest.hexdigest()}

    def installer(self):
        return self.installers[self.current_installer]

    def base_url(self):
        return "https://127.0.0.1:%d" % self.port

    def record(self, kind, text):
        stamp = datetime.datetime.now().strftime("%H:%M:%S.%f")[:-3]
        line = "%s %-9s %s" % (stamp, kind, text)
        with self.events_lock:
            self.events.write(line + "\n")
        if self.args.echo:
            print(line, flush=True)

    def downloader_block(self):
        base = self.args.download_base or self.base_url()
        url = "%s/download/%s" % (base, self.installer_name)
        a = self.args
        fields = [
            ("Downloader_id", a.downloader_id),
            ("Software_id", "0"),
            ("Site_id", a.site_id),
            ("Software_name", a.software_name),
            ("Software_version", a.version),
            ("Process_name", a.process_name),
            ("Download_url", url),
            ("Extra_download_url", url),
            ("Md5", a.reply_md5 or self.installer()["md5"]),
            ("Filesize", str(self.installer()["size"])),
            ("Md5_extra", ""),
            ("Downloader_type", "1"),
        ]
        inner = "".join("<%s>%s</%s>" % (k, xml_escape(v), k) for k, v in fields)
        return "<Downloader>%s</Downloader>" % inner


def xml_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def form(text):
    return {k: v[0] for k, v in urllib.parse.parse_qs(text, keep_blank_values=True).items()}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "CorvaneDemo/1.0"
    state = None  # set by main
    # Headers and body leave in separate writes: with Nagle's algorithm on, the body waits for
    # the client's delayed acknowledgement (40 ms a reply), which no real server costs.
    disable_nagle_algorithm = True

    def log_message(self, fmt, *args):
        if self.state.args.verbose:
            sys.stderr.write("demo server: %s\n" % (fmt % args))

    # -- plumbing -------------------------------------------------------------------------
    def reply(self, status, body=b"", content_type="text/plain; charset=utf-8", headers=()):
        if isinstance(body, str):
            # A test's server texts may hold bytes that are not UTF-8 (arguments given as bytes).
            body = body.encode("utf-8", "surrogateescape")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length < 0 or length > BODY_LIMIT:
            self.close_connection = True
            return None
        return self.rfile.read(length).decode("utf-8", "replace")

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = form(url.query)
        routes = {
            "/queryDownloader": self.query_downloader,
            "/download/checkCross": self.check_cross,
            "/downloads/service/softwarelog.txt": self.service_discovery,
            "/QueryUser": self.query_user,
            "/AddUserLog": self.add_user_log,
            "/csv": self.location,
            "/_demo/mode": self.change_mode,
        }
        if url.path in routes:
            return routes[url.path](query)
        if url.path == "/download/" + self.state.installer_name:
            return self.send_installer()
        if url.path in ("/collect", "/g/collect", "/collector"):
            return self.collect(url.path, url.query, "")
        self.reply(404, "not found\n")

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        body = self.read_body()
        if body is None:
            return self.reply(413, "too large\n")
        if url.path == "/api/exception/send":
            self.state.record("exception", body)
            return self.reply(200, '{"code":0,"msg":"received"}', "application/json")
        if url.path in ("/collect", "/g/collect", "/collector"):
            return self.collect(url.path, url.query, body)
        self.reply(404, "not found\n")

    # -- update server --------------------------------------------------------------------
    def query_downloader(self, query):
        self.state.record(
            "query",
            "download info for SoftWareID=%s SiteID=%s LanguageId=%s%s"
            % (query.get("SoftWareID", "?"), query.get("SiteID", "?"), query.get("LanguageId", "?"),
               " (64-bit)" if query.get("package_type") == "2" else ""))
        self.reply(200, "<?xml version=\"1.0\"?><Reply>%s</Reply>\n" % self.state.downloader_block(),
                   "text/xml; charset=utf-8")

    def check_cross(self, query):
        cross_id = query.get("cross_end_id", "")
        valid = bool(cross_id)
        self.state.record("tracking", "cross-end id %r is %s" % (cross_id, "valid" if valid else "unknown"))
        status = 200 if valid else 404
        self.reply(200, '{"code":1,"status":%d,"msg":"%s"}' % (status, "ok" if valid else "unknown"),
                   "application/json")

    def change_mode(self, query):
        mode = query.get("download", self.state.download_mode)
        installer = query.get("installer", self.state.current_installer)
        if mode not in DOWNLOAD_MODES or installer not in self.state.installers:
            return self.reply(400, "download: %s; installer: %s\n"
                              % (", ".join(DOWNLOAD_MODES), ", ".join(self.state.installers)))
        self.state.download_mode = mode
        self.state.current_installer = installer
        self.reply(200, "download mode %s, installer %s\n" % (mode, installer))

    def send_installer(self):
        state = self.state
        mode = state.download_mode
        if mode == "missing":
            return self.reply(404, "no such installer\n")
        installer = state.installer()
        size = installer["size"]
        start, end = 0, size - 1
        status = 200
        wanted = self.headers.get("Range")
        if wanted:
            parsed = parse_range(wanted, size)
            if parsed is None:
                return self.reply(416, "", headers=[("Content-Range", "bytes */%d" % size)])
            start, end = parsed
            status = 206
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(end - start + 1))
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        self.end_headers()
        if self.command == "HEAD":
            return
        state.record("download", "%s bytes %d-%d of %d (%d)" % (state.current_installer, start, end,
                                                               size, status))
        if mode == "stall":
            # Headers, then silence: the client must notice that no data comes.
            self.close_connection = True
            state.stopping.wait()
            return
        rate = state.args.slow_rate if mode == "slow" else 0
        with open(installer["path"], "rb") as f:
            f.seek(start)
            left = end - start + 1
            while left > 0 and not state.stopping.is_set():
                piece = f.read(min(CHUNK, left, rate or CHUNK))
                if not piece:
                    break
                self.wfile.write(piece)
                left -= len(piece)
                if rate:
                    time.sleep(len(piece) / rate)
        if left:
            self.close_connection = True

    # -- analytics and user service -------------------------------------------------------
    def collect(self, path, query, body):
        state = self.state
        if path == "/g/collect":
            q = form(query)
            state.record("ga4", "%s | %s | %s" % (q.get("ep.cv_category", ""), q.get("en", ""),
                                                  q.get("ep.cv_label", "")))
            return self.reply(204, "")
        content_type = self.headers.get("Content-Type", "")
        if path == "/collect" and "json" not in content_type and body.startswith("v=1"):
            f = form(body)
            state.record("event", "%s | %s | %s" % (f.get("ec", ""), f.get("ea", ""), f.get("el", "")))
            return self.reply(200, b"GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9"
                              b"\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02"
                              b"\x02D\x01\x00;", "image/gif")
        state.record("report", "%s%s" % ("(test collector) " if path == "/collector" else "",
                                         " ".join(body.split())[:300]))
        self.reply(200, '{"code":0}', "application/json")

    def service_discovery(self, query):
        self.reply(200, self.state.base_url() + "\n")

    def query_user(self, query):
        self.state.record("user", "known user %s" % query.get("guid", ""))
        self.reply(200, "demo-user-1")

    def add_user_log(self, query):
        self.state.record("user", "usage log OP_ID=%s Result=%s" % (query.get("OP_ID", ""),
                                                                    query.get("Result", "")))
        self.reply(200, "ok")

    def location(self, query):
        self.reply(200, "success,Demoland,DL,Loopback,LB,Localhost,00000,0,0,UTC,Demo,Demo,Demo,127.0.0.1")


def parse_range(text, size):
    """(start, end) of a single "bytes=a-b", "bytes=a-" or "bytes=-n" range; None if unusable."""
    if not text.startswith("bytes=") or "," in text:
        return None
    first, _, last = text[6:].strip().partition("-")
    try:
        if first == "":
            count = int(last)
            if count <= 0:
                return None
            return max(0, size - count), size - 1
        start = int(first)
        end = int(last) if last else size - 1
    except ValueError:
        return None
    if start >= size or end < start:
        return None
    return start, min(end, size - 1)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--installer", required=True, help="the signed product installer to serve")
    p.add_argument("--spare-installer", help="a second installer, served after a GET of "
                   "/_demo/mode?installer=spare")
    p.add_argument("--installer-name", default="corvane_vantor_setup_64.exe")
    p.add_argument("--reply-md5", help="the Md5 the reply names instead of the served file's "
                   "(another build than the one served)")
    p.add_argument("--events", required=True, help="file that gets one line per event")
    p.add_argument("--port", type=int, default=0, help="0: any free port")
    p.add_argument("--port-file", help="written with the port once the server listens")
    p.add_argument("--downloader-id", default="148")
    p.add_argument("--site-id", default="2")
    p.add_argument("--software-name", default="Corvane Vantor")
    p.add_argument("--version", default="1.0.0.0")
    p.add_argument("--process-name", default="corvane-vantor")
    p.add_argument("--download-base", help="scheme://host:port the reply sends downloads to "
                   "(default: this server)")
    p.add_argument("--download-mode", choices=DOWNLOAD_MODES, default="ok")
    p.add_argument("--slow-rate", type=int, default=256 * 1024, help="bytes per second when slow")
    p.add_argument("--echo", action="store_true", help="also print events on stdout")
    p.add_argument("--verbose", action="store_true", help="log every request on stderr")
    args = p.parse_args()

    state = DemoState(args)
    Handler.state = state
    server = Server(("127.0.0.1", args.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    # The handshake runs in the request's thread, so a silent client cannot hold up others.
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    state.port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".part"
        with open(tmp, "w") as f:
            f.write("%d\n" % state.port)
        os.replace(tmp, args.port_file)

    def stop(signum, frame):
        state.stopping.set()
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    server.serve_forever(poll_interval=0.2)
    server.server_close()


if __name__ == "__main__":
    main()
