# The backend's NTFS format on the real stack, for "tester": the format
# the settings window asks for after dividing a drive becomes a udisks2
# Block.Format of the secure partition (mkntfs underneath) and a mount, and the
# kernel then finds NTFS there. The public partition keeps its FAT.
. "$TREE/tests/kernel/lib.sh"
command -v mkntfs > /dev/null || skip "no mkntfs in the guest"
FORMAT=$BUILD/bench/linux/format_volume
[ -x "$FORMAT" ] || fail "format_volume was not built"
divided_drive KTNTFS01
timed must as_user tester env SVA_SIM_TIMESCALE=0 "$FORMAT" "$SECURE" SECURE
echo "ntfs format and mount: $MS ms"
udevadm settle --timeout=30
[ "$(blkid -o value -s TYPE "$secure_part")" = ntfs ] ||
    fail "$secure_part holds $(blkid -o value -s TYPE "$secure_part"), not ntfs"
[ "$(blkid -o value -s LABEL "$secure_part")" = SECURE ] || fail "$secure_part lost its label"
grep -q "^$secure_part " /proc/mounts || fail "$secure_part was not mounted after the format"
[ "$(blkid -o value -s TYPE "$public_part")" = vfat ] || fail "the public partition lost its FAT"
