# quick
# udisks2 on the real stack: for "tester" (pass-through through the group variant of
# the rule, udisks2 through the guest's polkit rule) a lock unmounts the secure
# partition the user had mounted, and an unlock mounts it again.
. "$TREE/tests/kernel/lib.sh"
drive_up KTDISK01 --mode 7 --capacity 64M
read_letters "as_user tester"
# A fresh drive's secure partition holds no file system yet: the resize makes both.
must sva_as "as_user tester" resize "$SECURE" --public-mb 24 --yes
must sva_pw "as_user tester" 'pw1\npw1\n' set-password "$SECURE"
udevadm settle --timeout=30
secure_disk=$(sva_as "as_user tester" list --json |
    jq -r ".[0].units[] | select(.letter == \"$SECURE\") | .disk")
[ -b "$secure_disk" ] || fail "no disk node for $SECURE: $secure_disk"
part=$(fs_node "$secure_disk")
must as_user tester udisksctl mount --no-user-interaction -b "$part"
grep -q "^$part " /proc/mounts || fail "$part was not mounted by udisks2"
must sva_pw "as_user tester" 'pw1\n' logout "$SECURE"
if grep -q "^$part " /proc/mounts; then fail "$part still mounted after logout"; fi
expect_state "as_user tester" "$SECURE" locked "after logout"
must sva_pw "as_user tester" 'pw1\n' login "$SECURE"
wait_for 30 "grep -q '^$part ' /proc/mounts"
