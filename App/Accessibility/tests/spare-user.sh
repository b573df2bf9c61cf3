# Sourced by the tests that run an Orca, or a stand-in for one. Orca and scripts/orca-speech
# count a process named orca of the same user as that user's own screen reader, on the whole
# machine and in any namespace below it, so these tests run theirs, and the script under test,
# as a user id that no account has and no process holds, one for each run: no player's check
# ever sees the test's Orca, and a player's Orca never stops the test. That user is root in a
# user namespace, so the tools that look themselves up in the password database (a D-Bus
# daemon) find an entry; it reads what any user may, so the build and the sources must be
# readable by all, as a checkout is, and writes only in folders given to it (chown). Needs root:
# a test that sources this exits 77 (skipped) without it.
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: a user id of its own for the test's Orca needs root"
  exit 77
fi
spare_uid=$((2100000000 + $$))
while getent passwd "$spare_uid" >/dev/null || getent group "$spare_uid" >/dev/null ||
  pgrep -u "$spare_uid" >/dev/null; do
  spare_uid=$((spare_uid + 1))
done

# A user namespace whose root is that user, held open by a process that the test ends in its
# cleanup (spare_user_end), and that ends by itself with the test in any case.
unshare --user tail --pid=$$ -f /dev/null &
spare_holder=$!
for _ in $(seq 500); do
  [ "$(readlink "/proc/$spare_holder/ns/user")" != "$(readlink /proc/$$/ns/user)" ] && break
  sleep 0.01
done
echo "0 $spare_uid 1" >"/proc/$spare_holder/uid_map" &&
  echo "0 $spare_uid 1" >"/proc/$spare_holder/gid_map" ||
  { echo "spare-user.sh: no user namespace for the test's Orca" >&2; exit 1; }
# "${as_spare_user[@]}" <command> [args...] runs the command as that user, in that namespace.
# An array, not a function, so that a command started in the background is itself $!.
as_spare_user=(nsenter --user --target "$spare_holder" --setuid 0 --setgid 0)
spare_user_end() {
  kill "$spare_holder" 2>/dev/null || true
  wait "$spare_holder" 2>/dev/null || true
}
