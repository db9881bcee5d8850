# quick
# udisks2 on the real stack, for "tester" (pass-through through the group variant of
# the rule, udisks2 through the guest's polkit rule): an operation that locks the
# drive's volumes unmounts what the user had mounted and mounts it again after; a
# logout unmounts the secure partition before the lock. (Mounting the secure
# partition after a login is the desktop's automounter's work, not ours.)
. "$TREE/tests/kernel/lib.sh"
divided_drive KTDISK01
mounted() { grep -q "^$1 " /proc/mounts; }
for p in "$secure_part" "$public_part"; do
    must as_user tester udisksctl mount --no-user-interaction -b "$p"
    mounted "$p" || fail "$p was not mounted by udisks2"
done
# The backend mounts again what the lock unmounted before sva ends, waiting for
# udisks2 to know the new partitions. That wait is one of the program's pauses,
# which the time scale would shrink to nothing: this one runs at real pauses, as
# a user runs it.
KT_TIMESCALE=1
must sva_as "as_user tester" resize "$SECURE" --public-mb 32 --yes
unset KT_TIMESCALE
for p in "$secure_part" "$public_part"; do
    if ! mounted "$p"; then
        disk=${p%[0-9]}
        echo "kernel: $(cat "/sys/class/block/${disk#/dev/}/size") sectors;" \
            "unit: $(unit_sectors "$disk")"
        lsblk -o NAME,SIZE,FSTYPE,LABEL "$disk" || true
        as_user tester udisksctl mount --no-user-interaction -b "$p" || true
        fail "$p not mounted again after the resize"
    fi
done
[ "$(info_field "as_user tester" "$SECURE" publicSize.mib)" = 32 ] || fail "public size not 32 MiB"
must sva_pw "as_user tester" 'pw1\npw1\n' set-password "$SECURE"
mounted "$secure_part" || must as_user tester udisksctl mount --no-user-interaction -b "$secure_part"
# A logout does not wait for the secure partition: its medium is gone.
timed must sva_pw "as_user tester" 'pw1\n' logout "$SECURE"
echo "logout: $MS ms"
if mounted "$secure_part"; then fail "$secure_part still mounted after logout"; fi
mounted "$public_part" || fail "the logout unmounted the public partition"
expect_state "as_user tester" "$SECURE" locked "after logout"
mount_try() { as_user tester udisksctl mount --no-user-interaction -b "$1" > /dev/null 2>&1; }
secure_disk=${secure_part%[0-9]}
sysblock=/sys/block/${secure_disk#/dev/}
echo "media poll: default $(cat /sys/module/block/parameters/events_dfl_poll_msecs) ms," \
    "$secure_disk $(cat "$sysblock/events_poll_msecs") ms, events: $(cat "$sysblock/events")"
echo "locked: $(sg_turs -v "$secure_disk" 2>&1 | tr '\n' ' ')"
must sva_pw "as_user tester" 'pw1\n' login "$SECURE"
# The kernel polls the unit for a medium change (udev's block rule sets the poll, as
# on a desktop) and reads it again: the partition comes back by itself.
wait_for 10 "[ -b $secure_part ]"
echo "open: $(sg_turs -v "$secure_disk" 2>&1 | tr '\n' ' ')"
wait_for 30 "mount_try $secure_part"
