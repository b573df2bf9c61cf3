#!/usr/bin/env python3
"""Figures of the whole game process, measured on the release build in a private Xvfb.

app_bench.py <rumblefield> [ignored benchmark options...]

- start-up: from starting the process to its first drawn frame, median of 5 runs (the game
  logs the time since its entry; the time until the line appears, seen from outside, is
  printed beside it);
- resident memory of the host during a 10-tank match: the host with 3 bots and 6 clients
  that join it over loopback;
- processor time per drawn frame of a local match against 3 bots, over ten seconds.
"""

import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


WITH_XVFB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                         "scripts", "with-xvfb")


class Game:
    def __init__(self, binary, work, name, args, own_display=False):
        home = os.path.join(work, name)
        env = dict(os.environ)
        for folder in ("config", "cache", "state", "runtime"):
            os.makedirs(os.path.join(home, folder), mode=0o700, exist_ok=True)
        env.update(XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"),
                   XDG_STATE_HOME=os.path.join(home, "state"),
                   XDG_RUNTIME_DIR=os.path.join(home, "runtime"),
                   SDL_AUDIODRIVER="dummy")
        # A private X server has no session bus: nothing may autolaunch one, as on a desktop
        # where the session's bus is already there.
        env.setdefault("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent")
        self.log_path = os.path.join(work, name + ".log")
        self.log = open(self.log_path, "wb")
        self.started = time.monotonic()
        # A display of its own, as on another machine: on a shared one without a window
        # manager the newest window takes the keyboard and the others pause.
        command = ([WITH_XVFB] if own_display else []) + [binary] + args
        self.process = subprocess.Popen(command, stdout=self.log, stderr=subprocess.STDOUT,
                                        env=env)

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

    def game_pid(self):
        """The game's own process: the wrapper's child when it runs on its own display."""
        try:
            children = subprocess.run(["pgrep", "-P", str(self.process.pid), "-x", "rumblefield"],
                                      capture_output=True, text=True).stdout.split()
        except OSError:
            children = []
        return int(children[0]) if children else self.process.pid

    def resident_bytes(self):
        with open("/proc/%d/statm" % self.game_pid()) as statm:
            return int(statm.read().split()[1]) * PAGE

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.game_pid(), signal.SIGTERM)
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_up(binary, work):
    inside, outside = [], []
    for run in range(5):
        game = Game(binary, work, "start%d" % run, [])
        found = game.wait_for(r"First frame drawn (\d+) ms after launch", 30)
        outside.append((time.monotonic() - game.started) * 1000.0)
        inside.append(float(found[0]))
        game.stop()
    return statistics.median(inside), statistics.median(outside)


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
                               "--name", "CLIENT%d" % index], own_display=True))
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


def cpu_per_frame(binary, work):
    game = Game(binary, work, "local", ["--play", "--bots", "3"])
    try:
        game.wait_for(r"First frame drawn", 30)
        cpu_before = game.cpu_seconds()
        time.sleep(10.0)
        cpu_after = game.cpu_seconds()
    finally:
        game.stop()
    frames = int(re.findall(r"Window closed after (\d+) frames", game.text())[0])
    return cpu_after - cpu_before, frames


def main():
    binary = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="rf-app-bench-")
    try:
        inside, outside = start_up(binary, work)
        print("start-up to first drawn frame: %.0f ms (median of 5, from the entry; %.0f ms "
              "seen from outside, process start included; limit 500 ms)" % (inside, outside))
        host, client = ten_tank_match(binary, work)
        print("resident memory, 10-tank match: host %.0f MB, largest client %.0f MB "
              "(limit 200 MB)" % (host / 2**20, client / 2**20))
        cpu, frames = cpu_per_frame(binary, work)
        # From the first frame to the stop: the frames counted are the ones measured.
        print("processor time per frame, local match with 3 bots: %.2f ms "
              "(%.1f s of processor time, all threads, over 10 s and %d frames)"
              % (cpu * 1000.0 / max(frames, 1), cpu, frames))
        # A figure over its limit is reported, not fatal: scripts/bench runs the other
        # benchmarks after this one.
        if inside > 500.0:
            print("start-up is OVER its limit")
        if host > 200 * 2**20:
            print("resident memory is OVER its limit")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
