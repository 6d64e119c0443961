#!/usr/bin/env python3
"""A struggling download server on 127.0.0.1 for bench/backoff.sh.

HEAD answers 200 with the length of a file, so a client sets its download up; every GET
then fails the way the MODE says, and is counted:
  503    answers 503 Service Unavailable
  short  answers 200 with a body shorter than the announced length (ranges ignored)
Prints the port on the first line, then on SIGTERM the number of GET requests.
"""
import http.server
import signal
import sys
import threading

LENGTH = 5 * 1048576 + 12345
MODE = sys.argv[1] if len(sys.argv) > 1 else "503"
count = 0
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self.send_response(200)
        self.send_header("Content-Length", str(LENGTH))
        self.send_header("Accept-Ranges", "bytes")
        self.end_headers()

    def do_GET(self):
        global count
        with lock:
            count += 1
        if MODE == "short":
            body = b"x" * 1000
            self.send_response(200)
        else:
            body = b"busy\n"
            self.send_response(503)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up mid-request are expected here


def main():
    server = Server(("127.0.0.1", 0), Handler)

    def stop(*_):
        threading.Thread(target=server.shutdown).start()

    signal.signal(signal.SIGTERM, stop)
    print(server.server_address[1], flush=True)
    server.serve_forever()
    with lock:
        print(count, flush=True)


if __name__ == "__main__":
    main()
