#!/usr/bin/python3
"""HTTP server for the tests, on 127.0.0.1 and a port the system picks.

Prints "PORT <n>" on its standard output once it listens, then serves until
it gets SIGTERM or its standard input closes (the test process went away).
Answers GET requests from a route table given as JSON:
    --routes '{"/a/upgrade/arkwell.upgrade": [200, "3"], ...}'
Any other path gets 404 with a small HTML page. Every request path is
appended to --log (one line each) when given.
"""

import argparse
import http.server
import json
import signal
import sys
import threading


def make_handler(routes, log_path):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            if log_path:
                with open(log_path, "a", encoding="utf-8") as log:
                    log.write(self.path + "\n")
            status, body = routes.get(
                self.path, [404, "<html><body><h1>404 Not Found</h1></body></html>"])
            data = body.encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, format, *args):
            pass

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes", required=True)
    parser.add_argument("--log")
    args = parser.parse_args()
    routes = json.loads(args.routes)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(routes, args.log))
    server.daemon_threads = True

    def stop(*_):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)

    def watch_stdin():
        sys.stdin.read()
        stop()

    threading.Thread(target=watch_stdin, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()
    server.server_close()


if __name__ == "__main__":
    main()
