# quick
# The package's udev rule on the real kernel: it tags the drive's sg, disk and USB
# device nodes, and nothing else (not the partitions, not the root hub); the guest's
# group variant lets "tester" open them read-write, and "outsider" cannot.
. "$TREE/tests/kernel/lib.sh"
drive_up KTRULE01 --mode 7 --capacity 64M
tagged() { udevadm info --query=property --name="$1" | grep -q '^TAGS=.*:uaccess:'; }
nodes="$(sg_nodes KTRULE01) $(disk_nodes KTRULE01) $(usb_node KTRULE01)"
[ "$(echo $nodes | wc -w)" -ge 3 ] || fail "drive nodes missing: $nodes"
for n in $nodes; do
    tagged "$n" || fail "$n is not tagged uaccess"
    [ "$(stat -c %G "$n")" = strongbox ] || fail "$n is not group strongbox"
    as_user tester sh -c "exec 3<>$n" || fail "tester cannot open $n read-write"
    if as_user outsider sh -c "exec 3<>$n" 2> /dev/null; then fail "outsider opened $n"; fi
done
for n in /dev/sd*[0-9] /dev/bus/usb/001/001; do
    [ -e "$n" ] || continue
    if tagged "$n"; then fail "$n is tagged but is not one of the drive's nodes"; fi
done
# The tags must come from our rule, matched through the kernel's INQUIRY attributes.
for s in $(sg_nodes KTRULE01); do
    udevadm info --attribute-walk --name="$s" | grep -q 'ATTRS{model}=="PMAP' ||
        udevadm info --attribute-walk --name="$s" | grep -q 'ATTRS{model}==".....*PMAP1234' ||
        fail "$s: the kernel's model attribute is not what the rule matches"
done
