#!/usr/bin/env python3
"""Figures of the whole game process, measured on the release build, each game in an X server
of its own (Xvfb, Mesa's llvmpipe) at 1280x800.

app_bench.py <rumblefield> [--only NAME[,NAME...]] [--against OTHER] [ignored benchmark options...]

Measurements (NAME in brackets):
- [start-up] from starting the process to its first presented frame, median of 5 runs (the
  game logs the time since its entry; the time until the line appears, seen from outside, is
  printed beside it); with --against OTHER, 5 starts of each build, alternating, each build
  with its own user's caches;
- [memory] resident memory of the host during a 10-tank match: the host with 3 bots and 6
  clients that join it over loopback;
- [match2] a local match against 3 bots on the two quietest cores with LP_NUM_THREADS=2,
  played: a click into the window has taken the pointer, as a player's first click does;
- [hint2] the same match before that click, under the "click to take control" hint;
- [match8] the played match with 8 rasteriser threads on every core;
- [menu2] the main menu over the arena on two cores;
- [pause2] the pause screen over a running match on two cores;
- [sheet-pairs] the main menu and the account and support sheet over it (opened by a click on
  its button, where the main menu at 1280x800 shows it) on two cores, in alternating pairs;
  prints each pair and the ratio of the sheet's processor time per frame to the menu's;
- [sheet-texts] the account and support sheet at rest on two cores, its description holding 3000
  Latin letters (words of three to nine, apart by spaces) or 3000 distinct ideographs, pasted
  into it as a player pastes (a middle click with the text in the primary selection), in
  alternating pairs; prints each pair's processor time as a share of a core over the span after
  the text came, and the ratio of the ideographs' to the letters';
- [hint-pairs] the local match on two cores under its hint and played, in alternating pairs;
  with --against OTHER, each pair also runs OTHER (another build of the game, an earlier
  commit's) under the hint; prints each pair, the ratio of the hint to the played match and
  of this build's hint to OTHER's;
- [host-cards] a hosted match against 3 bots on two cores, played (the pointer taken), with
  no join request and with five pending (joiners that said hello and wait for the host's
  answer), in alternating pairs; prints each pair, the spread and the ratio of five to none,
  whose median the verdict takes.
Runs in pairs (RF_BENCH_PAIRS of them, default 3) take for each pair the two cores quietest at
its start and run the X server on the third quietest, each frame waiting for it to take the
picture; where the bench may use only two cores there is no third, and the X server shares
the game's two, as each pair's line says. Every other pair runs its sides in the opposite order.
Frame rates come from the game's own frame counter (logged when the window closes) over the
wall time since the first frame; processor time is the whole process's (the rasteriser's
threads included) over the same span, per drawn frame.

The bench runs under scripts/with-loopback-only (it starts itself there): its games talk to a
stand-in for the account service, and a run that reaches past the loopback fails.

Every game and X server started here runs in a process group of its own and goes with the
bench: on a normal end, an exception, Ctrl+C, SIGTERM or SIGHUP, and (through the parent-death
signal) even when the bench itself is killed outright.
"""

import contextlib
import ctypes
import os
import random
import re
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")
WIDTH, HEIGHT = 1280, 800
MEASURE_SECONDS = float(os.environ.get("RF_BENCH_SECONDS", "10"))
PR_SET_PDEATHSIG = 1

_libc = ctypes.CDLL(None, use_errno=True)
# Everything still running; stopped newest first on the way out.
_running = []


class Stopped(Exception):
    """A termination signal reached the bench."""


def _on_signal(number, _frame):
    raise Stopped("signal %d" % number)


def _child_setup(cores):
    def setup():
        # Dies with the bench even when the bench is killed without a chance to clean up.
        _libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
        if cores:
            os.sched_setaffinity(0, cores)
    return setup


def _stop_group(process, timeout):
    if process.poll() is not None:
        return
    for sig, wait in ((signal.SIGTERM, timeout), (signal.SIGKILL, 5)):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout=wait)
            return
        except subprocess.TimeoutExpired:
            continue


def stop_everything():
    while _running:
        _running.pop().stop()


class Display:
    """A private X server without a TCP listener, on a display number it picks itself."""

    def __init__(self, work, name, cores=None):
        read_end, write_end = os.pipe()
        self.log = open(os.path.join(work, name + ".xvfb.log"), "wb")
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset",
             "-screen", "0", "%dx%dx24" % (WIDTH, HEIGHT)],
            stdout=self.log, stderr=subprocess.STDOUT, pass_fds=(write_end,),
            start_new_session=True, preexec_fn=_child_setup(cores))
        _running.append(self)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number

    def stop(self):
        _stop_group(self.process, 5)
        if self in _running:
            _running.remove(self)
        self.log.close()


class Game:
    def __init__(self, binary, work, name, args, cores=None, threads=None, home=None,
                 display_cores=None):
        home = os.path.join(work, home or name)
        env = dict(os.environ)
        for folder in ("config", "cache", "state", "runtime"):
            os.makedirs(os.path.join(home, folder), mode=0o700, exist_ok=True)
        # A display of its own, as on another machine: on a shared one without a window
        # manager the newest window takes the keyboard and the others pause.
        self.display = Display(work, name, display_cores)
        env.update(DISPLAY=self.display.name,
                   LIBGL_ALWAYS_SOFTWARE="1",
                   XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"),
                   XDG_STATE_HOME=os.path.join(home, "state"),
                   XDG_RUNTIME_DIR=os.path.join(home, "runtime"),
                   SDL_AUDIODRIVER="dummy")
        if threads is not None:
            env["LP_NUM_THREADS"] = str(threads)
        # A private X server has no session bus: nothing may autolaunch one, as on a desktop
        # where the session's bus is already there.
        env.setdefault("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent")
        # Nor may a shared game reach the system's Avahi, which would announce it on the
        # machine's real network: the games find each other by address.
        env.setdefault("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent")
        self.log_path = os.path.join(work, name + ".log")
        self.log = open(self.log_path, "wb")
        self.started = time.monotonic()
        self.process = subprocess.Popen([binary] + args, stdout=self.log,
                                        stderr=subprocess.STDOUT, env=env,
                                        start_new_session=True,
                                        preexec_fn=_child_setup(cores))
        _running.append(self)

    def text(self):
        with open(self.log_path, "r", errors="replace") as log:
            return log.read()

    def wait_for(self, pattern, limit, count=1):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            found = re.findall(pattern, self.text())
            if len(found) >= count:
                return found
            if self.process.poll() is not None:
                break
            time.sleep(0.002)
        raise RuntimeError("never logged %r:\n%s" % (pattern, self.text()[-3000:]))

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.process.pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS

    def resident_bytes(self):
        with open("/proc/%d/statm" % self.process.pid) as statm:
            return int(statm.read().split()[1]) * PAGE

    def stop(self):
        if self.process.poll() is None:
            # The game's own end: closes the window and logs its frame count.
            try:
                os.kill(self.process.pid, signal.SIGTERM)
                self.process.wait(timeout=20)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                pass
        _stop_group(self.process, 5)
        if self in _running:
            _running.remove(self)
        self.log.close()
        self.display.stop()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PendingJoiners:
    """Peers that say hello to a host and then only keep their stream alive, so their join
    requests stay pending: the cards the host's player has not answered yet. Each connects from
    an address of its own on the loopback network (127.0.0.2, 127.0.0.3, ...), as players on
    other machines do: the host keeps only four unanswered channels from one address."""

    MAGIC, VERSION, HELLO, PING = 18002, 2, 0x01, 0x0A

    def __init__(self, port, count):
        self.sockets = []
        self.stopping = threading.Event()
        _running.append(self)
        for index in range(count):
            peer = socket.socket()
            peer.bind(("127.0.0.%d" % (2 + index), 0))
            peer.connect(("127.0.0.1", port))
            name = ("JOINER%d" % (index + 1)).encode()
            peer.sendall(self._framed(self.HELLO, bytes([len(name)]) + name))
            peer.setblocking(False)
            self.sockets.append(peer)
        # The host drops a pending peer whose stream stays silent for 5 s: a ping a second, as
        # the game's own client sends; what the host says back is read and dropped.
        self.pinger = threading.Thread(target=self._keep_alive, daemon=True)
        self.pinger.start()

    @classmethod
    def _framed(cls, kind, body):
        # Little-endian: length u32, then the header (magic u16, version u8, kind u8).
        payload = struct.pack("<HBB", cls.MAGIC, cls.VERSION, kind) + body
        return struct.pack("<I", len(payload)) + payload

    def _keep_alive(self):
        value = 0
        while not self.stopping.wait(0.5):
            value += 1
            for peer in self.sockets:
                try:
                    while peer.recv(65536):
                        pass
                except (BlockingIOError, InterruptedError):
                    pass
                except OSError:
                    continue
                try:
                    peer.sendall(self._framed(self.PING, struct.pack("<I", value)))
                except OSError:
                    pass

    def stop(self):
        self.stopping.set()
        self.pinger.join(timeout=5)
        for peer in self.sockets:
            peer.close()
        self.sockets = []
        if self in _running:
            _running.remove(self)


def quiet_cores(count):
    """The `count` allowed cores with the most idle time over a short look."""
    def idle_times():
        times = {}
        with open("/proc/stat") as stat:
            for line in stat:
                match = re.match(r"cpu(\d+) (.*)", line)
                if match:
                    fields = [int(v) for v in match.group(2).split()]
                    times[int(match.group(1))] = fields[3] + fields[4]
        return times
    before = idle_times()
    time.sleep(0.5)
    after = idle_times()
    allowed = os.sched_getaffinity(0)
    ranked = sorted((c for c in after if c in allowed), key=lambda c: before[c] - after[c])
    return sorted(ranked[:count])


def load():
    with open("/proc/loadavg") as average:
        return " ".join(average.read().split()[:3])


def start_up(binary, work, other=None):
    """Five starts of one user: the first with empty caches, as on a first launch, the others
    with the settings and the driver's shader cache that the earlier runs left. With `other`,
    five starts of its user too, the two builds alternating (every other round the other
    first). For each build: the medians from the entry and from outside, and the first start."""
    builds = [binary] + ([other] if other else [])
    inside = {build: [] for build in builds}
    outside = {build: [] for build in builds}
    for run in range(5):
        for build in builds if run % 2 == 0 else reversed(builds):
            user = "start-%d" % builds.index(build)
            game = Game(build, work, "%s-%d" % (user, run), [], home=user)
            try:
                found = game.wait_for(r"First frame presented (\d+) ms after launch", 30)
                outside[build].append((time.monotonic() - game.started) * 1000.0)
                inside[build].append(float(found[0]))
            finally:
                game.stop()
    return [(build, statistics.median(inside[build]), statistics.median(outside[build]),
             inside[build][0], inside[build]) for build in builds]


def ten_tank_match(binary, work):
    port = free_port()
    host = Game(binary, work, "host", ["--play", "--share", "--auto-accept", "--bots", "3",
                                        "--port", str(port), "--name", "HOST"])
    games = [host]
    try:
        host.wait_for(r"Sharing on port %d" % port, 60)
        for index in range(6):
            games.append(Game(binary, work, "client%d" % index,
                              ["--join", "127.0.0.1:%d" % port, "--autoplay",
                               "--name", "CLIENT%d" % index]))
        host.wait_for(r"Player joined as tank", 90, count=6)
        host.wait_for(r"Datagram path established", 30, count=6)
        peak_host, peak_client = 0, 0
        for _ in range(25):
            peak_host = max(peak_host, host.resident_bytes())
            peak_client = max(peak_client, max(g.resident_bytes() for g in games[1:]))
            time.sleep(0.2)
        return peak_host, peak_client
    finally:
        for game in reversed(games):
            game.stop()


@contextlib.contextmanager
def xtest(display):
    """Xlib and its test extension on the display, for the input a player's mouse and keyboard
    would give: yields (x11, xtst, connection) and flushes what was sent."""
    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    for function in (x11.XFlush, x11.XCloseDisplay):
        function.argtypes = [ctypes.c_void_p]
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p] + [ctypes.c_int] * 3 + [ctypes.c_ulong]
    for function in (xtst.XTestFakeButtonEvent, xtst.XTestFakeKeyEvent):
        function.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError("cannot open display %s" % display)
    try:
        yield x11, xtst, connection
        x11.XFlush(connection)
    finally:
        x11.XCloseDisplay(connection)


def click_at(display, x, y, button=1):
    """A click of `button` (1 the left, 2 the middle) at (x, y) of the screen through the XTest
    extension, as a player's."""
    with xtest(display) as (_, xtst, connection):
        xtst.XTestFakeMotionEvent(connection, -1, x, y, 0)
        xtst.XTestFakeButtonEvent(connection, button, 1, 0)
        xtst.XTestFakeButtonEvent(connection, button, 0, 0)


def click_window_centre(display):
    click_at(display, WIDTH // 2, HEIGHT // 2)


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def brightness(display, x0, y0, x1, y1):
    """The mean of the red, green and blue levels of the screen's pixels in [x0, x1) by
    [y0, y1), as the X server holds them (24-bit colour, 32 bits a pixel)."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(_XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise RuntimeError("cannot open display %s" % display)
    try:
        z_pixmap = 2
        image = x11.XGetImage(connection, x11.XDefaultRootWindow(connection), x0, y0, x1 - x0,
                              y1 - y0, 0xFFFFFFFF, z_pixmap)
        if not image:
            raise RuntimeError("cannot read the screen of %s" % display)
        try:
            data = ctypes.string_at(image.contents.data,
                                    image.contents.bytes_per_line * image.contents.height)
            total = 0
            for row in range(image.contents.height):
                line = data[row * image.contents.bytes_per_line:][:image.contents.width * 4]
                total += sum(line) - sum(line[3::4])
            return total / (3.0 * image.contents.width * image.contents.height)
        finally:
            x11.XFree(ctypes.c_void_p(image.contents.data))
            x11.XFree(image)
    finally:
        x11.XCloseDisplay(connection)


# Where the main menu shows ACCOUNT & SUPPORT in a window of WIDTH by HEIGHT, and the band left
# of the middle column that a modal sheet dims when it opens.
SHEET_BUTTON = (1018, 573)
DIMMED_BAND = (40, 250, 360, 600)


def open_sheet(display):
    """Opens the account and support sheet as a player does, with a click on its button, and
    waits until the screen around it is dimmed."""
    before = brightness(display, *DIMMED_BAND)
    click_at(display, *SHEET_BUTTON)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        time.sleep(0.1)
        if brightness(display, *DIMMED_BAND) < 0.7 * before:
            return
    raise RuntimeError("a click at %d,%d did not open the account and support sheet" %
                       SHEET_BUTTON)


# Where the account and support sheet, opened over the main menu at WIDTH by HEIGHT, shows its
# description field ("What happened?"): a point in it, and a band of its text that a pasted text
# lights.
DESCRIPTION_POINT = (640, 326)
DESCRIPTION_BAND = (390, 296, 890, 356)


class PrimarySelection:
    """The X primary selection of `display`, offering `text` as UTF-8 (xclip serves it, in a
    process group of its own) from the time this is made until it stops."""

    def __init__(self, display, text):
        env = dict(os.environ, DISPLAY=display)
        self.process = subprocess.Popen(
            ["xclip", "-quiet", "-selection", "primary", "-target", "UTF8_STRING", "-in"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
            start_new_session=True, preexec_fn=_child_setup(None))
        _running.append(self)
        self.process.stdin.write(text.encode())
        self.process.stdin.close()
        # It says so once it holds the selection.
        if b"Waiting for selection requests" not in self.process.stdout.readline():
            self.stop()
            raise RuntimeError("xclip did not take the primary selection of %s" % display)

    def stop(self):
        _stop_group(self.process, 5)
        if self in _running:
            _running.remove(self)
        self.process.stdout.close()


def paste_description(display, text):
    """Pastes `text` into the open sheet's description as a player does, with a middle click
    while it is the primary selection, and waits until the description shows it."""
    before = brightness(display, *DESCRIPTION_BAND)
    selection = PrimarySelection(display, text)
    try:
        click_at(display, *DESCRIPTION_POINT, button=2)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            time.sleep(0.1)
            if brightness(display, *DESCRIPTION_BAND) > before + 4:
                return
    finally:
        selection.stop()
    raise RuntimeError("a middle click at %d,%d pasted nothing into the description" %
                       DESCRIPTION_POINT)


def latin_letters(count):
    """`count` Latin letters in words of three to nine of them apart by spaces, the same every
    time: a description's prose, whose words are many and mostly distinct."""
    chosen = random.Random(3000)
    words, letters = [], 0
    while letters < count:
        length = min(chosen.randint(3, 9), count - letters)
        words.append("".join(chosen.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(length)))
        letters += length
    return " ".join(words)


def distinct_ideographs(count):
    """`count` ideographs, each another, without spaces: every one a place a line may break."""
    return "".join(chr(0x4E00 + i) for i in range(count))


def sheet_at_rest(binary, work, name, text, cores, display_cores):
    """The game's processor time as a share of one core over MEASURE_SECONDS while the account
    and support sheet stands still over the main menu with `text` in its description, from a
    second after the text came."""
    game = Game(binary, work, name, [], cores=cores, threads=2, display_cores=display_cores)
    try:
        game.wait_for(r"First frame presented", 60)
        open_sheet(game.display.name)
        paste_description(game.display.name, text)
        time.sleep(1)
        cpu_before = game.cpu_seconds()
        started = time.monotonic()
        time.sleep(MEASURE_SECONDS)
        return (game.cpu_seconds() - cpu_before) / (time.monotonic() - started)
    finally:
        game.stop()


def frame_rate(binary, work, name, args, shows, cores=None, threads=None, click=False,
               display_cores=None):
    """Frames a second and processor milliseconds per frame, as the game counts its frames,
    from its first presented frame on; `shows` is a log line the run must reach (the screen
    measured), within a fraction of a second of that frame; with `click`, a click into the
    window follows it at once, or `click(display)` where it is a function (the game counts
    frames only as a whole, at its end)."""
    game = Game(binary, work, name, args, cores=cores, threads=threads,
                display_cores=display_cores)
    try:
        game.wait_for(r"First frame presented", 60)
        started = time.monotonic()
        cpu_before = game.cpu_seconds()
        game.wait_for(shows, 10)
        if callable(click):
            click(game.display.name)
        elif click:
            click_window_centre(game.display.name)
        time.sleep(max(0.0, MEASURE_SECONDS - (time.monotonic() - started)))
        cpu_after = game.cpu_seconds()
        elapsed = time.monotonic() - started
    finally:
        game.stop()
    found = re.findall(r"Window closed after (\d+) frames", game.text())
    if not found:
        raise RuntimeError("%s: no frame count logged:\n%s" % (name, game.text()[-3000:]))
    # The first frame is presented before the span starts.
    frames = int(found[0]) - 1
    return frames / elapsed, (cpu_after - cpu_before) * 1000.0 / max(frames, 1), frames


def hosted_rate(binary, work, name, joiners, cores, threads, display_cores):
    """frame_rate's figures for a hosted match against 3 bots whose player has taken the pointer,
    with `joiners` join requests pending from the start of the span to its end."""
    port = free_port()
    game = Game(binary, work, name, ["--play", "--share", "--bots", "3", "--port", str(port),
                                     "--name", "HOST"], cores=cores, threads=threads,
                display_cores=display_cores)
    peers = None
    try:
        game.wait_for(r"First frame presented", 60)
        started = time.monotonic()
        cpu_before = game.cpu_seconds()
        game.wait_for(r"Sharing on port %d" % port, 10)
        if joiners:
            peers = PendingJoiners(port, joiners)
            game.wait_for(r"Join request \d+", 10, count=joiners)
        game.wait_for(r"Showing playing", 10)
        click_window_centre(game.display.name)
        time.sleep(max(0.0, MEASURE_SECONDS - (time.monotonic() - started)))
        cpu_after = game.cpu_seconds()
        elapsed = time.monotonic() - started
        pending = len(re.findall(r"Join request \d+", game.text()))
        answered = len(re.findall(r"(Accepted|Declined) request|Connection dropped",
                                  game.text()))
    finally:
        # The host first: the cards stay until its last frame.
        game.stop()
        if peers is not None:
            peers.stop()
    if pending != joiners or answered != 0:
        raise RuntimeError("%s: %d requests, %d answered or dropped, not %d pending:\n%s"
                           % (name, pending, answered, joiners, game.text()[-3000:]))
    found = re.findall(r"Window closed after (\d+) frames", game.text())
    if not found:
        raise RuntimeError("%s: no frame count logged:\n%s" % (name, game.text()[-3000:]))
    frames = int(found[0]) - 1
    return frames / elapsed, (cpu_after - cpu_before) * 1000.0 / max(frames, 1), frames


def pair_cores():
    """The cores for one pair of runs: the game's two quietest and the X server's third, or,
    where the bench may use only two, none of its own (it shares the game's), and a note that
    says which."""
    quiet = quiet_cores(3)
    cores, server = quiet[:2], quiet[2:]
    if server:
        where = "X server on %s" % ",".join(map(str, server))
    else:
        where = "the X server shares the game's cores: no third core"
    return cores, server or None, "on cores %s, %s (load %s)" % (",".join(map(str, cores)),
                                                                where, load())


def pairs():
    return int(os.environ.get("RF_BENCH_PAIRS", "3"))


def spread(ratios):
    return "%.2f to %.2f (median %.2f)" % (min(ratios), max(ratios), statistics.median(ratios))


def hint_pairs(binary, work, other):
    """Alternating pairs of the local match under its hint and played, and OTHER's hint."""
    match = ["--play", "--bots", "3"]
    played, against = [], []
    for pair in range(pairs()):
        cores, server, where = pair_cores()
        runs = [("hint", binary, False), ("played", binary, True)]
        if other:
            runs.append(("other's hint", other, False))
        figures = {}
        # Every other pair in the opposite order, so that neither side always runs first.
        for label, game, click in runs if pair % 2 == 0 else reversed(runs):
            figures[label] = frame_rate(game, work, "hint-%s-%d" % (label.split("'")[0], pair),
                                        match, r"Showing playing", cores, 2, click, server)
        played.append(figures["hint"][1] / figures["played"][1])
        row = ", ".join("%s %.2f ms %.1f frames/s (%d frames)"
                        % (label, figures[label][1], figures[label][0], figures[label][2])
                        for label, _, _ in runs)
        row += "; hint to played %.2f" % played[-1]
        if other:
            against.append(figures["hint"][1] / figures["other's hint"][1])
            row += ", hint to other's %.2f" % against[-1]
        print("pair %d %s: %s" % (pair + 1, where, row))
        sys.stdout.flush()
    print("local match under its hint, 2 cores, pair by pair: %s times the processor time per "
          "frame of the played match" % spread(played))
    if other:
        print("  and %s times that of %s under its hint" % (spread(against), other))
    sys.stdout.flush()


def sheet_pairs(binary, work):
    """Alternating pairs of the main menu and the account and support sheet over it."""
    ratios = []
    for pair in range(pairs()):
        cores, server, where = pair_cores()
        figures = {}
        runs = [("menu", False), ("sheet", open_sheet)]
        for label, click in runs if pair % 2 == 0 else reversed(runs):
            figures[label] = frame_rate(binary, work, "%s-%d" % (label, pair), [],
                                        r"First frame presented", cores, 2, click, server)
        ratios.append(figures["sheet"][1] / figures["menu"][1])
        print("pair %d %s: %s; sheet to menu %.2f" % (
            pair + 1, where, ", ".join("%s %.2f ms %.1f frames/s (%d frames)"
                                       % (label, figures[label][1], figures[label][0],
                                          figures[label][2]) for label, _ in runs),
            ratios[-1]))
        sys.stdout.flush()
    median = statistics.median(ratios)
    print("account and support sheet, 2 cores, pair by pair: %s times the processor time per "
          "frame of the main menu (target: a median of at most 1.5)" % spread(ratios))
    if median > 1.5:
        print("  the sheet is OVER its 1.5 target: median %.2f" % median)
    sys.stdout.flush()


def sheet_texts(binary, work):
    """Alternating pairs of the sheet at rest with Latin letters and with distinct ideographs."""
    texts = [("letters", latin_letters(3000)), ("ideographs", distinct_ideographs(3000))]
    ratios = []
    for pair in range(pairs()):
        cores, server, where = pair_cores()
        shares = {}
        for label, text in texts if pair % 2 == 0 else reversed(texts):
            shares[label] = sheet_at_rest(binary, work, "%s-%d" % (label, pair), text, cores,
                                          server)
        ratios.append(shares["ideographs"] / shares["letters"])
        print("pair %d %s: %s; ideographs to letters %.2f" % (
            pair + 1, where, ", ".join("%s %.0f %% of a core" % (label, 100 * shares[label])
                                       for label, _ in texts), ratios[-1]))
        sys.stdout.flush()
    median = statistics.median(ratios)
    print("account and support sheet at rest, 2 cores, pair by pair: 3000 distinct ideographs in "
          "its description cost %s times the processor time of 3000 Latin letters (target: a "
          "median of at most 1.5)" % spread(ratios))
    if median > 1.5:
        print("  the ideographs are OVER their 1.5 target: median %.2f" % median)
    sys.stdout.flush()


def host_cards(binary, work):
    """Alternating pairs of a hosted match with no join request and with five pending."""
    ratios = []
    figures = {0: [], 5: []}
    for pair in range(pairs()):
        # The X server on a quiet core of its own: each frame waits for it to take the picture,
        # and a server slowed by whatever shares the game's cores changes the frame rate, and
        # with it the share of each frame in the work done a second (the simulation's steps).
        cores, server, where = pair_cores()
        row = []
        for joiners in (0, 5) if pair % 2 == 0 else (5, 0):
            fps, cpu, frames = hosted_rate(binary, work, "cards%d-%d" % (joiners, pair), joiners,
                                           cores, 2, server)
            figures[joiners].append((fps, cpu))
            row.append("%d cards %.2f ms %.1f frames/s (%d frames)" % (joiners, cpu, fps, frames))
        row.sort()
        ratios.append(figures[5][-1][1] / figures[0][-1][1])
        print("pair %d %s: %s; ratio %.2f" % (pair + 1, where, ", ".join(row), ratios[-1]))
        sys.stdout.flush()
    for joiners in (0, 5):
        cpu = [c for _, c in figures[joiners]]
        fps = [f for f, _ in figures[joiners]]
        print("hosted match, %d cards, 2 cores: %.2f to %.2f ms processor time per frame, "
              "%.1f to %.1f frames/s" % (joiners, min(cpu), max(cpu), min(fps), max(fps)))
    median = statistics.median(ratios)
    print("five cards against none, pair by pair: %s times the processor time per frame "
          "(target: a median of at most 1.2)" % spread(ratios))
    if median > 1.2:
        print("  five cards are OVER their 1.2 target: median %.2f" % median)
    sys.stdout.flush()


def report_rate(label, figures, target_fps=None, target_cpu=None):
    fps, cpu, frames = figures
    line = "%s: %.1f frames/s, %.2f ms processor time per frame (%d frames)" % (
        label, fps, cpu, frames)
    print(line)
    if target_fps is not None and fps < target_fps:
        print("  %s is UNDER its %d frames/s target" % (label, target_fps))
    if target_cpu is not None and cpu > target_cpu:
        print("  %s is OVER its %.0f ms processor time target" % (label, target_cpu))
    sys.stdout.flush()


def under_loopback_only(script):
    """Starts `script` again under scripts/with-loopback-only, with the same arguments, unless
    it already runs there: its games then talk to a stand-in for the account service and reach
    nothing past the loopback, as the tests' games. Returns only when it already runs there."""
    if os.environ.get("RUMBLEFIELD_SERVICE_URL"):
        return
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))))
    wrapper = os.path.join(root, "scripts", "with-loopback-only")
    sys.stdout.flush()
    os.execv(wrapper, [wrapper, sys.executable, os.path.abspath(script)] + sys.argv[1:])


def main():
    if len(sys.argv) < 2 or sys.argv[1] in ("--help", "-h"):
        print(__doc__)
        return 0 if len(sys.argv) >= 2 else 2
    under_loopback_only(__file__)
    binary = os.path.abspath(sys.argv[1])
    only = None
    if "--only" in sys.argv:
        only = set(sys.argv[sys.argv.index("--only") + 1].split(","))
    other = None
    if "--against" in sys.argv:
        other = os.path.abspath(sys.argv[sys.argv.index("--against") + 1])
    if shutil.which("Xvfb") is None:
        print("app bench: Xvfb is not installed (run scripts/deps)")
        return 1
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, _on_signal)
    wanted = lambda name: only is None or name in only
    work = tempfile.mkdtemp(prefix="rf-app-bench-")
    try:
        print("load average before: %s; %d cores" % (load(), os.cpu_count()))
        if wanted("start-up"):
            for build, inside, outside, first, each in start_up(binary, work, other):
                print("start-up to first presented frame%s: %.0f ms (median of 5 starts of one "
                      "user, from the entry; %.0f ms seen from outside, process start included; "
                      "the first start, with empty caches, %.0f ms; limit 500 ms)%s"
                      % ("" if build == binary else " of " + build, inside, outside, first,
                         "; each: " + ", ".join("%.0f" % e for e in each) if other else ""))
                if build == binary and inside > 500.0:
                    print("  start-up is OVER its limit")
        if wanted("memory"):
            host, client = ten_tank_match(binary, work)
            print("resident memory, 10-tank match: host %.0f MB, largest client %.0f MB "
                  "(limit 200 MB)" % (host / 2**20, client / 2**20))
            if host > 200 * 2**20:
                print("  resident memory is OVER its limit")
        match = ["--play", "--bots", "3"]
        playing = r"Showing playing"
        two = None
        if any(wanted(n) for n in ("match2", "hint2", "menu2", "pause2")):
            two = quiet_cores(2)
            print("two-core runs on cores %s with LP_NUM_THREADS=2 (load %s)"
                  % (",".join(map(str, two)), load()))
        if wanted("match2"):
            report_rate("local match, 3 bots, 2 cores",
                        frame_rate(binary, work, "match2", match, playing, two, 2, click=True),
                        60, 15)
        if wanted("hint2"):
            report_rate("local match before the first click, under its hint, 2 cores",
                        frame_rate(binary, work, "hint2", match, playing, two, 2))
        if wanted("match8"):
            report_rate("local match, 3 bots, 8 threads",
                        frame_rate(binary, work, "match8", match, playing, None, 8, click=True),
                        120)
        if wanted("menu2"):
            report_rate("main menu over the arena, 2 cores",
                        frame_rate(binary, work, "menu2", [], r"First frame presented", two, 2),
                        60)
        if wanted("pause2"):
            report_rate("pause screen over the arena, 2 cores",
                        frame_rate(binary, work, "pause2", match + ["--pause-at", "0.1"],
                                   r"Showing paused", two, 2), 60)
        if wanted("hint-pairs"):
            hint_pairs(binary, work, other)
        if wanted("sheet-pairs"):
            sheet_pairs(binary, work)
        if wanted("sheet-texts"):
            sheet_texts(binary, work)
        if wanted("host-cards"):
            host_cards(binary, work)
        print("load average after: %s" % load())
        # A figure off its target is reported, not fatal: scripts/bench runs the other
        # benchmarks after this one.
        return 0
    except (KeyboardInterrupt, Stopped) as stop:
        print("app bench: stopped (%s)" % (stop or "interrupted"), file=sys.stderr)
        return 130
    finally:
        stop_everything()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
