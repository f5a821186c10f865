#!/usr/bin/python3
"""An HTTP server that records every request as it arrived, for checking
request signatures the test computes itself, on 127.0.0.1 and a port the
system picks.

Prints "PORT <n>" once it listens; ends when its standard input closes.
Each request is appended to --log as one JSON line: the method, the path
with its query exactly as sent, the headers (names in lower case) and the
SHA-256 of the body. It answers as object storage would, just enough for a
client to go on: an upload id for "?uploads=", an ETag for every PUT, a
copy for a PUT with "x-amz-copy-source", the size and time of what was
written for a HEAD (and that many zero bytes for a GET), the bucket's keys
two to a page with a continuation token that needs escaping, and 204 for
DELETE. The n-th object written (a PUT, a completed multipart upload or a
copy; n from 0) is dated 2026-12-14 10:00:00 UTC plus n hours.
"""

import argparse
import email.utils
import hashlib
import http.server
import json
import sys
import threading
import urllib.parse
from xml.sax.saxutils import escape

UPLOAD_ID = "up/1+2=x"
FIRST_TIME = 1797242400  # 2026-12-14 10:00:00 UTC
PAGE = 2


class Store:
    def __init__(self):
        self.lock = threading.Lock()
        self.objects = {}  # path as sent -> (size, time)
        self.parts = {}    # path as sent -> bytes of parts so far
        self.written = 0

    def put(self, path, size):
        with self.lock:
            self.objects[path] = (size, FIRST_TIME + 3600 * self.written)
            self.written += 1


def listing(store, bucket, query):
    fields = urllib.parse.parse_qs(query, keep_blank_values=True)
    prefix = fields.get("prefix", [""])[0]
    limit = min(PAGE, int(fields.get("max-keys", [str(PAGE)])[0]))
    token = fields.get("continuation-token", [""])[0]
    start = int(token.split("/")[1].rstrip("+=")) if token else 0
    with store.lock:
        keys = sorted(urllib.parse.unquote(path[len(bucket) + 1:])
                      for path in store.objects if path.startswith(bucket + "/"))
    keys = [key for key in keys if key.startswith(prefix)]
    page = keys[start:start + limit]
    xml = "<ListBucketResult>"
    for key in page:
        xml += "<Contents><Key>%s</Key></Contents>" % escape(key)
    if start + limit < len(keys):
        xml += "<IsTruncated>true</IsTruncated><NextContinuationToken>%s</NextContinuationToken>" % escape(
            "next/%d+=" % (start + limit))
    else:
        xml += "<IsTruncated>false</IsTruncated>"
    return (xml + "</ListBucketResult>").encode()


def make_handler(log_path, store):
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
            bucket = "/" + path.split("/")[1]
            if self.command == "POST" and query == "uploads=":
                xml = "<InitiateMultipartUploadResult><UploadId>%s</UploadId></InitiateMultipartUploadResult>" % UPLOAD_ID
                self.answer(200, xml.encode())
            elif self.command == "POST":
                store.put(path, store.parts.pop(path, 0))
                self.answer(200, b"<CompleteMultipartUploadResult><ETag>\"all\"</ETag></CompleteMultipartUploadResult>")
            elif self.command == "PUT" and self.headers.get("x-amz-copy-source"):
                source = store.objects.get(self.headers.get("x-amz-copy-source"))
                if source is None:
                    self.answer(404, b"<Error><Code>NoSuchKey</Code></Error>")
                    return
                store.put(path, source[0])
                self.answer(200, b"<CopyObjectResult><ETag>\"copy\"</ETag></CopyObjectResult>")
            elif self.command == "PUT":
                if not query:
                    store.put(path, length)
                else:
                    store.parts[path] = store.parts.get(path, 0) + length
                self.answer(200, b"", [("ETag", '"%s"' % hashlib.md5(body).hexdigest())])
            elif self.command in ("HEAD", "GET") and path in store.objects:
                size, time = store.objects[path]
                self.send_response(200)
                self.send_header("Content-Length", str(size))
                self.send_header("Last-Modified", email.utils.formatdate(time, usegmt=True))
                self.end_headers()
                if self.command == "GET":
                    self.wfile.write(b"\0" * size)
            elif self.command == "HEAD":
                self.answer(404)
            elif self.command == "DELETE":
                if not query:
                    with store.lock:
                        store.objects.pop(path, None)
                self.answer(204)
            elif path == bucket:
                self.answer(200, listing(store, bucket, query))
            else:
                self.answer(404, b"<Error><Code>NoSuchKey</Code></Error>")

        do_GET = do_PUT = do_POST = do_HEAD = do_DELETE = handle_any

        def log_message(self, format, *args):
            pass

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(args.log, Store()))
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
