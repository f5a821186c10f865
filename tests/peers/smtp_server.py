#!/usr/bin/python3
"""SMTP server for the tests, on 127.0.0.1 and a port the system picks.

Prints "PORT <n>" on its standard output once it listens, then serves until
it gets SIGTERM or its standard input closes (the test process went away).
Every accepted message is appended to --out as one JSON line: the envelope,
the log-in used, whether the session was encrypted, the decoded headers and
the decoded plain-text body.
"""

import argparse
import asyncio
import json
import signal
import socket
import ssl
import sys
from email import policy
from email.parser import BytesParser

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Recorder:
    def __init__(self, out_path):
        self.out_path = out_path

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        message = BytesParser(policy=policy.default).parsebytes(raw)
        body = message.get_body(preferencelist=("plain",))
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            "login": getattr(session, "arkwell_login", None),
            "mechanism": getattr(session, "arkwell_mechanism", None),
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "subject": str(message["Subject"]),
            "from": str(message["From"]),
            "to": str(message["To"]),
            "mime_version": str(message["MIME-Version"]),
            "content_type": body.get_content_type() if body else None,
            "charset": body.get_content_charset() if body else None,
            "body": body.get_content() if body else None,
            "raw": raw.decode("utf-8", "replace"),
        }
        with open(self.out_path, "a", encoding="utf-8") as out:
            out.write(json.dumps(record, ensure_ascii=False) + "\n")
        return "250 OK"


def make_authenticator(accounts):
    def authenticate(server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        login = auth_data.login.decode("utf-8")
        ok = login in accounts and accounts[login] == auth_data.password.decode("utf-8")
        if ok:
            session.arkwell_login = auth_data.login.decode("utf-8")
            session.arkwell_mechanism = mechanism
        return AuthResult(success=ok, handled=False)

    return authenticate


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True, help="file the received messages are appended to")
    parser.add_argument("--account", action="append", default=[],
                        help="user:password accepted by AUTH (repeatable)")
    parser.add_argument("--mode", choices=["plain", "starttls", "implicit"], default="plain")
    parser.add_argument("--cert", help="certificate (PEM) for the TLS modes")
    parser.add_argument("--key", help="private key (PEM) for the TLS modes")
    args = parser.parse_args()

    accounts = dict(item.split(":", 1) for item in args.account) or {"notice": "secret"}
    tls = None
    if args.mode != "plain":
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(args.cert, args.key)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    port = listener.getsockname()[1]

    def factory():
        return SMTP(
            Recorder(args.out),
            hostname="arkwell-test-peer",
            tls_context=tls if args.mode == "starttls" else None,
            auth_required=True,
            # In plain mode the log-in must work without encryption; with
            # STARTTLS offered it is refused until the session is encrypted.
            auth_require_tls=args.mode == "starttls",
            authenticator=make_authenticator(accounts),
            loop=loop,
        )

    server = loop.run_until_complete(
        loop.create_server(factory, sock=listener, ssl=tls if args.mode == "implicit" else None))

    def on_stdin():
        if not sys.stdin.buffer.read1(4096):
            loop.stop()

    loop.add_reader(sys.stdin.fileno(), on_stdin)
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    print(f"PORT {port}", flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()
        loop.run_until_complete(server.wait_closed())
        loop.close()


if __name__ == "__main__":
    main()
