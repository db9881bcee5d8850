# quick
# Unplugging the drive (the gadget closes its device) while `strongbox` shows it:
# the kernel's remove events reach the program through its udev monitor and it
# takes the drive for removed. The "Device removed!" hint it then shows waits for
# a click that no one gives offscreen, so the test ends the program itself.
. "$TREE/tests/kernel/lib.sh"
[ -x "$BUILD/app/strongbox" ] || skip "strongbox was not built (STRONGBOX_BUILD_UI=OFF)"
drive_up KTPLUG01 --mode 7 --capacity 64M
read_letters ""
must sva_pw "" 'pw1\npw1\n' set-password "$SECURE"
must sva_pw "" 'pw1\n' logout "$SECURE"
sblog=/results/$TEST.strongbox.log
as_user tester QT_QPA_PLATFORM=offscreen SVA_SIM_TIMESCALE=0 "$BUILD/app/strongbox" \
    > "$sblog" 2>&1 &
app=$!
KT_PIDS="$KT_PIDS $app"
wait_for 120 "grep -q '_deviceCheckEnabled  1' $sblog"
if grep -q 'Device not found\|ERROR' "$sblog"; then fail "strongbox found no drive"; fi
timed gadget_stop
t0=$(date +%s%N)
wait_for 60 "grep -q _OnDeviceRemoved $sblog"
echo "strongbox took the drive for removed $((($(date +%s%N) - t0) / 1000000)) ms after the unplug"
