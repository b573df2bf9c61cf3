#!/usr/bin/env python3
"""loopback_only_test.py <with-loopback-only>: what the wrapper the whole-game tests run under
catches and what it lets by, a row per rule: each command (a few lines of Python) runs under the
wrapper, and its status and the wrapper's lines must be as the row says. Needs root (the watch
is root's alone); exits 77 (skipped) without it."""

import os
import subprocess
import sys
import tempfile

WRAPPER = os.path.abspath(sys.argv[1])
CAUGHT = "tried to leave the loopback"

# Each row: why, the command's Python, the wrapper's status, texts its stderr holds, texts it
# must not hold.
ROWS = [
    ("a connection off the machine is caught",
     "import socket\n"
     "s = socket.socket(); s.settimeout(1)\n"
     "try: s.connect(('192.0.2.1', 443))\n"
     "except OSError: pass",
     1, ["caught TCP to 192.0.2.1:443", CAUGHT], []),
    ("a datagram off the machine over IPv6 is caught",
     "import socket\n"
     "socket.socket(socket.AF_INET6, socket.SOCK_DGRAM).sendto(b'x', ('2001:db8:ff::7', 9999))\n"
     "import time; time.sleep(0.5)",
     1, ["caught UDP to [2001:db8:ff::7]:9999", CAUGHT], []),
    ("a name looked up is caught by the name server on the loopback",
     "import socket\n"
     "try: socket.getaddrinfo('service.example', 443, socket.AF_INET)\n"
     "except socket.gaierror: pass",
     1, ["caught a DNS question for service.example (A)\n", CAUGHT], ["(A) to "]),
    ("a question to a name server off the machine is caught with its name",
     "import socket, struct\n"
     "query = struct.pack('!6H', 7, 0x0100, 1, 0, 0, 0) + b'\\x03far\\x07example\\x00' + "
     "struct.pack('!2H', 28, 1)\n"
     "socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(query, ('192.0.2.53', 53))\n"
     "import time; time.sleep(0.5)",
     1, ["caught a DNS question for far.example (AAAA) to 192.0.2.53", CAUGHT], []),
    ("the loopback is let by, the stand-in among it, which answers 503",
     "import os, socket, urllib.request, urllib.error\n"
     "s = socket.socket()\n"
     "try: s.connect(('127.0.0.1', 9))\n"
     "except OSError: pass\n"
     "url = os.environ['RUMBLEFIELD_SERVICE_URL']\n"
     "assert url.startswith('http://127.0.0.1:'), url\n"
     "try: urllib.request.urlopen(url + 'v1/devices/check-in', data=b'{}', timeout=5)\n"
     "except urllib.error.HTTPError as e: assert e.code == 503, e.code\n"
     "else: raise SystemExit('the stand-in answered')",
     0, ["the stand-in service answered 1 request"], [CAUGHT, "caught"]),
    ("the kernel asks for no router on its own while the command waits past its delay",
     "import time; time.sleep(4)",
     0, [], [CAUGHT]),
    ("the command's own failure is its status",
     "raise SystemExit(3)",
     3, [], [CAUGHT]),
    ("the command's failure stays its status when something was caught too",
     "import socket\n"
     "socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(b'x', ('192.0.2.9', 7))\n"
     "import time; time.sleep(0.5)\n"
     "raise SystemExit(3)",
     3, ["caught UDP to 192.0.2.9:7", CAUGHT], []),
    ("the command finds no system bus, and lookups through hosts and DNS alone",
     "import os\n"
     "assert 'nonexistent' in os.environ['DBUS_SYSTEM_BUS_ADDRESS']\n"
     "hosts = [l.split() for l in open('/etc/nsswitch.conf') if l.startswith('hosts:')]\n"
     "assert hosts == [['hosts:', 'files', 'dns']], hosts\n"
     "here = os.stat('/etc/nsswitch.conf')\n"
     "assert (here.st_dev, here.st_ino) != (%d, %d), 'the machine\\'s own'\n"
     % (os.stat("/etc/nsswitch.conf").st_dev, os.stat("/etc/nsswitch.conf").st_ino),
     0, [], [CAUGHT]),
]


def run(command, **options):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          timeout=120, **options)


def main():
    if os.geteuid() != 0:
        print("skipped: the wrapper watches only as root")
        return 77
    failures = []
    for why, code, status, present, absent in ROWS:
        result = run([WRAPPER, sys.executable, "-c", code])
        problems = []
        if result.returncode != status:
            problems.append("status %d, not %d" % (result.returncode, status))
        problems += ["no %r" % text for text in present if text not in result.stderr]
        problems += ["%r" % text for text in absent if text in result.stderr]
        if problems:
            failures.append("%s: %s\n%s" % (why, "; ".join(problems), result.stderr))
        print("%s: %s" % ("FAIL" if problems else "ok", why))

    # Its inside part changes nothing but a namespace of its own: in one already set up (its
    # loopback up), it refuses.
    result = run(["unshare", "--net", "sh", "-c",
                  'ip link set lo up && exec "$0" --inside true', WRAPPER])
    if result.returncode != 2 or "refusing" not in result.stderr:
        failures.append("the inside part in a namespace set up: status %d\n%s"
                        % (result.returncode, result.stderr))
    print("%s: the inside part refuses a namespace already set up"
          % ("ok" if result.returncode == 2 else "FAIL"))

    # Without root it watches nothing, says so, and still gives the stand-in.
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        result = run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", WRAPPER,
                      "/usr/bin/env", "python3", "-c",
                      "import os; assert os.environ['RUMBLEFIELD_SERVICE_URL']"
                      ".startswith('http://127.0.0.1:')"], cwd=folder)
    good = result.returncode == 0 and "not root" in result.stderr and "unwatched" in result.stderr
    if not good:
        failures.append("without root: status %d\n%s" % (result.returncode, result.stderr))
    print("%s: without root the stand-in, unwatched" % ("ok" if good else "FAIL"))

    for failure in failures:
        print("FAIL: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
