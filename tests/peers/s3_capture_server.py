#!/usr/bin/python3
"""An HTTP server that records every request as it arrived, for checking
request signatures the test computes itself, on 127.0.0.1 and a port the
system picks.

Prints "PORT <n>" once it listens; ends when its standard input closes.
Each request is appended to --log as one JSON line: the method, the path
with its query exactly as sent, the headers (names in lower case) and the
SHA-256 of the body. It answers as object storage would, just enough for a
client to go on: an upload id for "?uploads=", an ETag for every PUT, the
size of what was PUT for a HEAD, an empty listing, 204 for DELETE.
"""

import argparse
import hashlib
import http.server
import json
import sys
import threading

UPLOAD_ID = "up/1+2=x"


def make_handler(log_path, sizes):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def record(self, body):
            entry = {
                "method": self.command,
                "path": self.path,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "body_sha256": hashlib.sha256(body).hexdigest(),
            }
            with open(log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry) + "\n")

        def answer(self, status, body=b"", headers=()):
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        def handle_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            self.record(body)
            path, _, query = self.path.partition("?")
            if self.command == "POST" and query == "uploads=":
                xml = "<InitiateMultipartUploadResult><UploadId>%s</UploadId></InitiateMultipartUploadResult>" % UPLOAD_ID
                self.answer(200, xml.encode())
            elif self.command == "POST":
                sizes[path] = sizes.pop(path + "?parts", 0)
                self.answer(200, b"<CompleteMultipartUploadResult><ETag>\"all\"</ETag></CompleteMultipartUploadResult>")
            elif self.command == "PUT":
                if not query:
                    sizes[path] = length
                else:
                    sizes[path + "?parts"] = sizes.get(path + "?parts", 0) + length
                self.answer(200, b"", [("ETag", '"%s"' % hashlib.md5(body).hexdigest())])
            elif self.command == "HEAD":
                if path in sizes:
                    self.send_response(200)
                    self.send_header("Content-Length", str(sizes[path]))
                    self.end_headers()
                else:
                    self.answer(404)
            elif self.command == "DELETE":
                self.answer(204)
            else:
                self.answer(200, b"<ListBucketResult><IsTruncated>false</IsTruncated></ListBucketResult>")

        do_GET = do_PUT = do_POST = do_HEAD = do_DELETE = handle_any

        def log_message(self, format, *args):
            pass

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(args.log, {}))
    server.daemon_threads = True

    def watch_stdin():
        sys.stdin.read()
        threading.Thread(target=server.shutdown, daemon=True).start()

    threading.Thread(target=watch_stdin, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()
    server.server_close()


if __name__ == "__main__":
    main()
