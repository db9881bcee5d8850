# Figures on the real stack at real pauses (nothing scaled, in the drive nor in the
# program): the wall time of each operation through sg, a page read through our
# stack against a bare SG_IO ioctl, and the hidraw reports written and read per
# command over HID. They go to /results/figures; the test fails only when an
# operation fails.
. "$TREE/tests/kernel/lib.sh"
export KT_TIMESCALE=""
drive_up KTFIG001 --mode 7 --capacity 128M
op() {
    name=$1
    shift
    timed must "$@" > /dev/null
    figure "$(printf '%-18s %6d ms' "$name" "$MS")"
}
op "sva list" sva_as "" list
read_letters ""
op "set-password" sva_pw "" 'pw1\npw1\n' set-password "$SECURE"
op "logout" sva_pw "" 'pw1\n' logout "$SECURE"
op "login" sva_pw "" 'pw1\n' login "$SECURE"
op "change-password" sva_pw "" 'pw1\npw2\npw2\n' change-password "$SECURE"
op "disable-password" sva_pw "" 'pw2\n' disable-password "$SECURE" --yes
op "resize (40 MiB)" sva_as "" resize "$SECURE" --public-mb 40 --yes
udevadm settle --timeout=30
must sva_pw "" 'pw3\npw3\n' set-password "$SECURE"
op "reset" sva_as "" reset "$SECURE" --yes
udevadm settle --timeout=30
if [ -x "$BUILD/bench/linux/bench_kernel_pageread" ]; then
    r=$("$BUILD/bench/linux/bench_kernel_pageread" 200) || fail "bench_kernel_pageread failed"
    figure "page read, 200 rounds: $r"
fi
# Over HID: the same drive for a user who cannot open its sg node.
lock_down_scsi KTFIG001
timed read_letters "as_user tester"
figure "$(printf '%-18s %6d ms' "switch to HID" "$MS")"
rm -f /tmp/fig.trace /tmp/fig.strace
as_user tester env SVA_TRACE=/tmp/fig.trace strace -f -y -e trace=read,write -o /tmp/fig.strace \
    "$SVA" info "$SECURE" > /dev/null || fail "sva info over HID failed"
commands=$(grep -c . /tmp/fig.trace)
writes=$(grep -c 'write([0-9]*</dev/hidraw' /tmp/fig.strace || true)
reads=$(grep -c 'read([0-9]*</dev/hidraw' /tmp/fig.strace || true)
figure "HID: $commands commands, $writes reports written, $reads reads on hidraw"
op "set-password (HID)" sva_pw "as_user tester" 'pw3\npw3\n' set-password "$SECURE"
op "logout (HID)" sva_pw "as_user tester" 'pw3\n' logout "$SECURE"
op "login (HID)" sva_pw "as_user tester" 'pw3\n' login "$SECURE"
cat /results/figures
