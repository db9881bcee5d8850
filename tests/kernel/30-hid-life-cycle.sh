# (full list only: at real pauses, about 3 minutes)
# A user who cannot open the sg node gets the HID path on the real kernel: strings
# over usbfs with usb-storage bound, the switch sequence, the drive leaving the bus
# and coming back in its HID identity (udev tags and grants its hidraw node), and
# the same password life cycle as hidraw reports.
. "$TREE/tests/kernel/lib.sh"
# The program's own pauses at full length: its waits for the drive to leave and
# come back on the bus are counted in them, and the real bus takes real time.
export KT_TIMESCALE=""
drive_up KTHID001 --mode 7 --capacity 64M
storage_pid=$(cat "$(usb_dir KTHID001)/idProduct")
lock_down_scsi KTHID001
read_letters "as_user tester"
hid=$(hidraw_node KTHID001) || fail "no hidraw node after sva list (the switch did not happen)"
echo "after the switch: $(usb_dir KTHID001): sg [$(sg_nodes KTHID001)] hidraw [$hid]"
[ "$(cat "$(usb_dir KTHID001)/idProduct")" != "$storage_pid" ] || fail "same product id after switch"
udevadm info --query=property --name="$hid" | grep -q '^TAGS=.*:uaccess:' || fail "$hid not tagged"
[ "$(stat -c %G "$hid")" = strongbox ] || fail "$hid is not group strongbox"
as_user tester "$SVA" --trace /tmp/hid.trace status "$SECURE" > /dev/null ||
    fail "sva status over HID failed"
grep -q 'hid' /tmp/hid.trace || { cat /tmp/hid.trace; fail "trace shows no HID exchange"; }
life_cycle "as_user tester" "$SECURE"
