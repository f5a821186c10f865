#!/usr/bin/python3
"""Runs a server daemon (sshd, vsftpd, apache2, s3rver) for a test.

Picks a free port on 127.0.0.1, writes --config from --template with every
"{port}" replaced (and "{port}" in the command's arguments too), starts the
command in a process group of its own, waits until the port accepts
connections and prints "PORT <n>". It stops the daemon's whole group when
its stdin reaches end of file or when it gets SIGTERM, so nothing outlives
the test.

SIGUSR1 kills the daemon's sessions (every process below the daemon, the
daemon itself left running), as a dropped connection would end them, and
then prints "DROPPED". With --restart-on-drop (a daemon that serves every
connection in its one process, as s3rver does) it kills the daemon itself
and starts it again on the same port, so its connections end the same way.
"""

import argparse
import os
import signal
import socket
import subprocess
import sys
import threading
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                found.append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    return found


def descendants_of(pid):
    result = []
    for child in children_of(pid):
        result.append(child)
        result.extend(descendants_of(child))
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--template", default="")
    parser.add_argument("--config", default="")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--restart-on-drop", action="store_true")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command and args.command[0] == "--" else args.command
    port = args.port or free_port()
    if args.template:
        with open(args.template) as template:
            text = template.read().replace("{port}", str(port))
        with open(args.config, "w") as config:
            config.write(text)
    command = [part.replace("{port}", str(port)) for part in command]
    running = {"daemon": subprocess.Popen(command, stdin=subprocess.DEVNULL, start_new_session=True)}

    def kill_daemon():
        daemon = running["daemon"]
        try:
            os.killpg(daemon.pid, signal.SIGKILL)
        except OSError:
            pass
        for pid in descendants_of(daemon.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        daemon.wait()

    def stop(*_):
        kill_daemon()
        os._exit(0)

    def wait_listening():
        deadline = time.time() + 60
        while time.time() < deadline:
            if running["daemon"].poll() is not None:
                print("the daemon ended with %d" % running["daemon"].returncode, file=sys.stderr)
                return False
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                    return True
            except OSError:
                time.sleep(0.05)
        print("the daemon did not listen in time", file=sys.stderr)
        return False

    def drop(*_):
        if args.restart_on_drop:
            kill_daemon()
            running["daemon"] = subprocess.Popen(command, stdin=subprocess.DEVNULL, start_new_session=True)
            if not wait_listening():
                stop()
        else:
            for pid in descendants_of(running["daemon"].pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
        print("DROPPED", flush=True)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGUSR1, drop)

    if not wait_listening():
        if running["daemon"].poll() is not None:
            sys.exit(1)
        stop()

    def watch_stdin():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        finally:
            stop()

    threading.Thread(target=watch_stdin, daemon=True).start()
    # One write, so that the daemon's own output, which goes to the same
    # place, cannot land in the middle of the line.
    sys.stdout.flush()
    os.write(sys.stdout.fileno(), b"PORT %d\n" % port)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
