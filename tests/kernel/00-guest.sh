# quick
# The guest itself: the kernel's USB, SCSI and HID parts, udev with the package's
# rule, the system bus and udisks2; and the build tree's binaries run.
. "$TREE/tests/kernel/lib.sh"
for m in dummy_hcd raw_gadget usb_storage sg sd_mod usbhid vfat; do
    grep -q "^$m " /proc/modules || fail "module $m is not loaded"
done
[ -c /dev/raw-gadget ] || fail "no /dev/raw-gadget"
ls /sys/class/udc | grep -q '^dummy_udc\.0$' || fail "no dummy_udc.0"
udevadm control --ping || fail "udevd does not answer"
grep -q 'GROUP="strongbox"' /etc/udev/rules.d/70-strongbox.rules || fail "rule not installed"
udisksctl status > /dev/null || fail "udisks2 does not answer"
as_user tester udisksctl status > /dev/null || fail "udisks2 does not answer tester"
must "$SVA" --version
as_user tester id | grep -q strongbox || fail "tester is not in group strongbox"
