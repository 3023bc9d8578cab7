#!/bin/sh
# The real program where nobody can answer its windows (the offscreen
# platform), and beside a ZIVO.ini link that leads nowhere:
#   - a prototype ZIVO.ini: standard error says what waits for an answer and
#     how to go on, and the program ends with status 1 instead of waiting;
#   - ZIVO_U2 /Reset: the same, and ZIVO.ini is left as it was;
#   - a ZIVO.ini link to nothing beside the program: reported with its target,
#     status 1, and no per-user folder is made to take its place; where no
#     installed prototype would make a new ZIVO.ini, the way on is a copy of
#     one, not the link's removal alone;
#   - a configured IR-only ZIVO.ini: the program starts, removes what a
#     killed run left (and nothing else), and SIGTERM ends it as Quit does,
#     with status 143.
# A start that waited would be stopped by `timeout` after 60 s (status 124).
#
#   check_offscreen_start.sh <ZIVO_U2>
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "offscreen start: $*" >&2; exit 1; }

cp "$program" "$work/ZIVO_U2"
mkdir "$work/data"
run() {
  status=0
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$work/data" \
     timeout 60 ./ZIVO_U2 "$@" 2>"$work/err") || status=$?
}

printf 'PROTOTYPE\r\n[SYSTEM]\r\nVidrex Models = KTL8\r\nMax Ports = 4\r\n' >"$work/ZIVO.ini"
run
[ "$status" = 1 ] || fail "prototype: exit status $status, not 1"
grep -q "The INI file waits for its set-up" "$work/err" || fail "prototype: standard error says: $(cat "$work/err")"
grep -q "$work/ZIVO.ini is a prototype" "$work/err" || fail "prototype: the file is not named: $(cat "$work/err")"
grep -q "start ZIVO_U2 on the desktop" "$work/err" || fail "prototype: no way on is named: $(cat "$work/err")"

printf '[SYSTEM]\r\nModel = KTL8\r\nCurrent Firmware = 1.11\r\nOptions = SDI\r\n' >"$work/ZIVO.ini"
cp "$work/ZIVO.ini" "$work/configured"
run /Reset
[ "$status" = 1 ] || fail "/Reset: exit status $status, not 1"
grep -q 'ZIVO_U2 \\Reset cannot run here' "$work/err" || fail "/Reset: standard error says: $(cat "$work/err")"
cmp -s "$work/ZIVO.ini" "$work/configured" || fail "/Reset: ZIVO.ini was changed"
[ ! -e "$work/ZIVOold.ini" ] || fail "/Reset: a backup was written"

rm "$work/ZIVO.ini"
ln -s "$work/gone/ZIVO.ini" "$work/ZIVO.ini"
run
[ "$status" = 1 ] || fail "link to nothing: exit status $status, not 1"
grep -q "is a symbolic link to $work/gone/ZIVO.ini, which is not there" "$work/err" ||
  fail "link to nothing: standard error says: $(cat "$work/err")"
[ -L "$work/ZIVO.ini" ] || fail "link to nothing: the link was replaced"
[ ! -e "$work/data/ZIVO" ] || fail "link to nothing: the per-user folder was used instead"
grep -q "cp /path/to/ZIVO.ini" "$work/err" || fail "link to nothing: no copy is named: $(cat "$work/err")"
rm "$work/ZIVO.ini"

printf '[SYSTEM]\r\nModel = KTL8\r\nVidrex Connected = False\r\n[COMMANDS]\r\nInput = [1] 4C; (1)RGB, (3)YUV\r\n' \
  >"$work/ZIVO.ini"
printf 'the user'"'"'s own\r\n' >"$work/Temp\$\$.hex"
dead=$(sh -c 'echo $$')
leftover=".Settings.txt.zivo-$dead-1-k1"
: >"$work/$leftover"
# perl tells an exit with status 143 (the program's own end) from an end by
# the signal itself, which a shell reports alike.
(cd "$work" && exec env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$work/data" \
   perl -e 'my $p = fork; if (!$p) { exec @ARGV; exit 127 }
            open(my $f, ">", "pid.part"); print $f $p; close $f; rename("pid.part", "pid");
            waitpid($p, 0); print(($? & 127) ? "signal " . ($? & 127) : "exit " . ($? >> 8))' \
   ./ZIVO_U2 2>"$work/err" >"$work/end") &
waited=0
while { [ -e "$work/$leftover" ] || [ ! -e "$work/pid" ]; } && [ "$waited" -lt 300 ]; do sleep 0.1; waited=$((waited + 1)); done
[ -e "$work/pid" ] || fail "IR-only start: the program did not start"
[ ! -e "$work/$leftover" ] || { kill -KILL "$(cat "$work/pid")"; fail "IR-only start: a killed run's leftover stays"; }
# Its signal handling is in place before the sweep: the signal waits for
# the event loop if it comes earlier.
kill -TERM "$(cat "$work/pid")"
wait
[ "$(cat "$work/end")" = "exit 143" ] || fail "SIGTERM: $(cat "$work/end"), not exit 143 (128 + 15) from its own end"
[ -e "$work/Temp\$\$.hex" ] || fail "IR-only start: the user's Temp\$\$.hex was removed"
echo "offscreen start: prototype, /Reset and a link to nothing each end at once with their message; SIGTERM ends a running program"
