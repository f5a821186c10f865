#!/usr/bin/python3
"""A loopback FTP server for tests and benchmarks (pyftpdlib).

Listens on 127.0.0.1 on a free port, serves one user whose home is --root
(full rights), in passive and active mode alike, and prints "PORT <n>" on
stdout once it accepts connections. It ends when its stdin reaches end of
file, so it never outlives the process that started it.

--drop-after N makes every upload's data connection close abruptly after
N bytes have arrived (the client sees a transfer cut short); with
--drop-uploads K only the first K uploads are cut.
--send-limit N sends every download at no more than N bytes a second, so
a test can stop one half-way.
--command-log FILE appends every command the server receives to FILE, one
per line ("CWD /pub", "TYPE I", "EPRT ..."); a PASS line keeps only the word.
"""

import argparse
import logging
import os
import socket
import struct
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def make_dropping_dtp(drop_after, drop_uploads):
    dropped = [0]

    class DroppingDTPHandler(DTPHandler):
        def handle_read(self):
            super().handle_read()
            if drop_uploads and dropped[0] >= drop_uploads:
                return
            if self.receive and not self._closed and self.tot_bytes_received >= drop_after:
                dropped[0] += 1
                # Reset instead of an orderly close, and tell the client the
                # transfer failed, as a server that loses its disk would.
                try:
                    self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                           struct.pack("ii", 1, 0))
                except OSError:
                    pass
                self.transfer_finished = False
                self._resp = ("426 Connection closed; transfer aborted.", logging.debug)
                self.close()

        handle_read_event = handle_read

    return DroppingDTPHandler


def make_command_logger(path):
    original = FTPHandler.pre_process_command

    def pre_process_command(self, line, cmd, arg):
        with open(path, "a", encoding="utf-8", errors="surrogateescape") as log:
            log.write((cmd if cmd == "PASS" or not arg else cmd + " " + arg) + "\n")
        return original(self, line, cmd, arg)

    return pre_process_command


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="user")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--drop-after", type=int, default=0)
    parser.add_argument("--drop-uploads", type=int, default=0)
    parser.add_argument("--send-limit", type=int, default=0)
    parser.add_argument("--command-log", default="")
    args = parser.parse_args()

    logging.basicConfig(level=logging.ERROR)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, os.path.abspath(args.root), perm="elradfmwMT")

    handler = type("Handler", (FTPHandler,), {})
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0.05
    handler.banner = "loopback test server ready"
    if args.drop_after > 0:
        handler.dtp_handler = make_dropping_dtp(args.drop_after, args.drop_uploads)
    elif args.send_limit > 0:
        handler.dtp_handler = type("SlowDTPHandler", (ThrottledDTPHandler,), {"write_limit": args.send_limit})
    if args.command_log:
        handler.pre_process_command = make_command_logger(args.command_log)

    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]

    def watch_stdin():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        finally:
            os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    print("PORT %d" % port, flush=True)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
