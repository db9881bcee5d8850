# Two drives on the bus at once, each on its own controller of dummy_hcd, the second
# at full speed (64-byte bulk pipes): the kernel gives each its own nodes, `sva`
# lists both with their own letters, and each runs a password life cycle without
# touching the other.
. "$TREE/tests/kernel/lib.sh"
KT_UDC=dummy_udc.0 drive_up KTPAIRHS --mode 7 --capacity 64M
KT_UDC=dummy_udc.1 KT_GADGET_ARGS=--full-speed drive_up KTPAIRFS --mode 7 --capacity 64M \
    --full-speed
for pair in KTPAIRHS:480 KTPAIRFS:12; do
    serial=${pair%:*}
    d=$(usb_dir "$serial") || fail "$serial is not on the bus"
    [ "$(cat "$d/speed")" = "${pair#*:}" ] || fail "$serial runs at $(cat "$d/speed") Mbit/s"
done
list=$(sva_as "" list --json) || fail "sva list failed: $list"
[ "$(echo "$list" | jq length)" = 2 ] || fail "sva list does not show two drives: $list"
for serial in KTPAIRHS KTPAIRFS; do
    drive=$(echo "$list" | jq -c ".[] | select(.serial == \"$serial\")")
    [ -n "$drive" ] || fail "sva list misses $serial: $list"
    units=$(echo "$drive" | jq -r '.units[].disk' | sort | tr '\n' ' ')
    [ "$units" = "$(disk_nodes "$serial" | sort | tr '\n' ' ')" ] ||
        fail "$serial: sva lists disks $units, the kernel gave it $(disk_nodes "$serial" | tr '\n' ' ')"
    eval "secure_$serial=$(echo "$drive" | jq -r .secure)"
done
life_cycle "" "$secure_KTPAIRFS"
must sva_pw "" 'pair1\npair1\n' set-password "$secure_KTPAIRHS"
must sva_pw "" 'pair1\n' logout "$secure_KTPAIRHS"
expect_state "" "$secure_KTPAIRHS" locked "the high-speed drive after its logout"
expect_state "" "$secure_KTPAIRFS" "no password" "the full-speed drive after the other's logout"
# What the pipes' packet size costs a whole info read: a figure for each drive.
for serial in KTPAIRHS KTPAIRFS; do
    eval "s=\$secure_$serial"
    timed must sva_as "" info "$s"
    figure "sva info ($serial): $MS ms"
done
