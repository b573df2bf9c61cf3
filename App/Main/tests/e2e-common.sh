# Shared by the end-to-end tests of the `rumblefield` executable: each game process gets its
# own temporary XDG folders and SDL's dummy audio driver, and its log is checked for sanitizer
# reports that involve the game's own code.

# The games talk to a stand-in for the account service on the loopback, never to the service
# the build names: the tests run under scripts/with-loopback-only, which points them at its
# stand-in and fails a run that reaches past the loopback.
if [ -z "${RUMBLEFIELD_SERVICE_URL:-}" ]; then
  echo "FAIL: no stand-in for the account service: run the test under scripts/with-loopback-only" >&2
  exit 1
fi

work=$(mktemp -d)
pids=()
cleanup() {
  # Games first, politely, so a display wrapper still stops its own X server; then anything
  # left.
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}" 2>/dev/null || true
    sleep 0.2
  done
  local deadline=$((SECONDS + 10))
  for pid in "${pids[@]}"; do
    while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Sanitizer builds: the report goes into the log, the exit status stays the game's own, and
# leaks of system libraries (D-Bus, the GL driver unloaded at exit) are judged by check_log.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=86"
export LSAN_OPTIONS="exitcode=0:suppressions=$(dirname "${BASH_SOURCE[0]}")/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1"

# A private X server has no session bus, and each game has a runtime folder of its own: the
# games start as on a bare X server, where they must launch no bus (daemons_left checks).
unset DBUS_SESSION_BUS_ADDRESS

fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.log; do
    [ -f "$log" ] || continue
    echo "---- $(basename "$log")" >&2
    tail -n 40 "$log" >&2
  done
  exit 1
}

with_xvfb="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/scripts/with-xvfb"

# start <name> <args...>: starts the game in the background on the current display; its pid
# lands in pid_<name>.
start() {
  launch "$1" "" "${@:2}"
}

# start_elsewhere <name> <args...>: the same on a display of its own, as on another machine.
start_elsewhere() {
  launch "$1" "$with_xvfb" "${@:2}"
}

launch() {
  local name=$1 wrapper=$2
  shift 2
  local home="$work/$name"
  mkdir -p "$home/config" "$home/cache" "$home/state" "$home/runtime"
  chmod 700 "$home/runtime"
  XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_STATE_HOME="$home/state" \
    XDG_RUNTIME_DIR="$home/runtime" SDL_AUDIODRIVER=dummy \
    $wrapper "$game" "$@" >"$work/$name.log" 2>&1 &
  local pid=$!
  pids+=("$pid")
  # The wrapper ends with the game's own status.
  printf -v "waited_$name" '%s' "$pid"
  if [ -n "$wrapper" ]; then
    # The game is the wrapper's child; signals go to the game itself.
    local wrapper_pid=$pid deadline=$((SECONDS + 20))
    pid=""
    until pid=$(pgrep -P "$wrapper_pid" -x "$(basename "$game")"); do
      [ "$SECONDS" -lt "$deadline" ] || fail "$name did not start"
      sleep 0.1
    done
    pids+=("$pid")
  fi
  printf -v "pid_$name" '%s' "$pid"
}

# wait_for <name> <fixed text> <seconds>
wait_for() {
  local name=$1 text=$2 limit=$3
  local deadline=$((SECONDS + limit))
  while ! grep -qF -- "$text" "$work/$name.log" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$name never logged: $text"
    sleep 0.2
  done
}

# stop <name>: SIGTERM, then the game must end by itself with status 0.
stop() {
  local pid_var="pid_$1"
  kill -TERM "${!pid_var}"
  ended "$1" "after SIGTERM"
}

# How long a game may take to end once asked. Its own part (the window closed, the threads
# joined) takes a few seconds at most; a sanitizer build then checks for leaks on its way out,
# and naming the frames of what it finds reads the debug information of the game and of every
# library it loaded: on two cores shared with a load that alone took over 20 seconds. Only a
# game that never ends takes longer.
end_limit=120

# ended <name> <how>: the game ends by itself, with status 0, within end_limit seconds.
ended() {
  local name=$1 how=$2 status=0
  local pid_var="pid_$name" waited_var="waited_$name"
  local pid=${!pid_var} waited=${!waited_var}
  local deadline=$((SECONDS + end_limit))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$name did not end $how within $end_limit s"
    sleep 0.1
  done
  wait "$waited" || status=$?
  [ "$status" -eq 0 ] || fail "$name ended with status $status"
  check_log "$name"
  daemons_left "$name"
}

# daemons_left <name>: no D-Bus or keyring daemon started by the game outlives it; they carry
# its environment, and so its folders. Each is found by the name the kernel keeps for it, its
# first 15 characters ("gnome-keyring-daemon" is "gnome-keyring-d"), one name at a time.
daemons_left() {
  local name pid
  for name in dbus-daemon dbus-launch gnome-keyring-d; do
    for pid in $(pgrep -x "$name" || true); do
      if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" |
        grep -qxF "XDG_RUNTIME_DIR=$work/$1/runtime"; then
        fail "$1 left $(tr '\0' ' ' <"/proc/$pid/cmdline") running"
      fi
    done
  done
}

# No sanitizer error, and no leak whose stack passes through the game's own code.
check_log() {
  local log="$work/$1.log"
  if grep -qE 'ERROR: AddressSanitizer|runtime error:' "$log"; then
    fail "$1: sanitizer error"
  fi
  if awk '/^(Direct|Indirect) leak/ {block=1; ours=0; next}
          block && /^$/ {if (ours) found=1; block=0; next}
          block && / in rf::|\/App\/|\/Tank|\/Bots\/|\/Logging\/|\/WireframeRenderer\// {ours=1}
          END {if (block && ours) found=1; exit found ? 0 : 1}' "$log"; then
    fail "$1: leak in the game's own code"
  fi
}
