# Bad cases on the real bus: a HID exchange without status report (time-out), a
# short status report, and the drive leaving the bus in the middle of a command.
# Each gives the caller a failed result at once and leaves nothing held: the next
# command runs, and the drive is still open.
. "$TREE/tests/kernel/lib.sh"
# The program's own pauses at full length: its waits for the drive to leave and
# come back on the bus are counted in them, and the real bus takes real time.
export KT_TIMESCALE=""
drive_up KTFAULT1 --mode 7 --capacity 64M
read_letters ""
must sva_pw "" 'pw1\npw1\n' set-password "$SECURE"
lock_down_scsi KTFAULT1
read_letters "as_user tester"
hidraw_node KTFAULT1 > /dev/null || fail "the drive did not switch to HID"
for kind in hid-no-answer hid-short-status; do
    must "$SVASIM" fault "$MACHINE" KTFAULT1 "$kind" --every
    if timed sva_pw "as_user tester" 'pw1\n' logout "$SECURE" > /tmp/out 2>&1; then
        fail "$kind: logout succeeded"
    fi
    echo "$kind: sva answered after $MS ms: $(cat /tmp/out)"
    grep -q '^sva: ' /tmp/out || fail "$kind: no result text"
    must "$SVASIM" fault "$MACHINE" KTFAULT1 clear
    expect_state "as_user tester" "$SECURE" open "after $kind"
done
# Unplugged mid-command: the second command of the logout finds the bus empty.
must "$SVASIM" fault "$MACHINE" KTFAULT1 unplug --nth 2
if sva_pw "as_user tester" 'pw1\n' logout "$SECURE" > /tmp/out 2>&1; then
    fail "logout succeeded across an unplug"
fi
cat /tmp/out
grep -q '^sva: ' /tmp/out || fail "unplug: no result text"
must "$SVASIM" fault "$MACHINE" KTFAULT1 clear
"$SVASIM" plug "$MACHINE" KTFAULT1 || true
if kill -0 "$GADGET_PID" 2> /dev/null; then gadget_stop; fi
gadget_start KTFAULT1
read_letters "as_user tester"
state=$(info_field "as_user tester" "$SECURE" state)
case "$state" in open | locked) ;; *) fail "after unplug the drive says \"$state\"" ;; esac
# Nothing was left held: an operation that takes the drive runs at once.
timed sva_pw "as_user tester" 'pw1\n' logout "$SECURE" > /dev/null 2>&1 || [ "$state" = locked ] ||
    fail "logout after the unplug failed"
[ "$MS" -lt 20000 ] || fail "logout after the unplug waited $MS ms for the drive"
