# quick
# Resize on drives of modes 7 and 8 through pass-through, then the kernel's own vfat
# driver mounts both partitions, a file written comes back equal after a remount,
# and fsck.fat agrees. Mode 8 shows one partition at a time on its only unit (the
# public one while locked or without password, the secure one while open), so its
# secure partition is reached after setting a password. Nothing here asks the
# kernel to read a disk again: it must know each unit's new size by itself.
. "$TREE/tests/kernel/lib.sh"
head -c 300000 /dev/urandom > /tmp/payload
mkdir -p /mnt/kt
# Mounts each volume the drive $1 shows now and round-trips a file through it;
# adds the volume labels to SEEN.
check_volumes() {
    udevadm settle --timeout=30
    for d in $(disk_nodes "$1"); do
        size=$(cat "/sys/class/block/${d#/dev/}/size")
        [ "$size" -gt 0 ] || continue
        blocks=$(unit_sectors "$d")
        [ "$size" = "$blocks" ] || fail "$1: the kernel holds $size sectors for $d, the unit has $blocks"
        n=$(fs_node "$d")
        [ "$(blkid -o value -s TYPE "$n")" = vfat ] || fail "$1: $n holds no vfat"
        must mount -t vfat "$n" /mnt/kt
        cp /tmp/payload /mnt/kt/payload.bin
        umount /mnt/kt
        echo 3 > /proc/sys/vm/drop_caches
        must mount -t vfat "$n" /mnt/kt
        cmp /tmp/payload /mnt/kt/payload.bin || fail "$1: $n gave back another file"
        rm /mnt/kt/payload.bin
        umount /mnt/kt
        fsck_agrees "$n"
        SEEN="$SEEN $(blkid -o value -s LABEL "$n")"
    done
}
for mode in 7 8; do
    serial=KTSIZE0$mode
    drive_up "$serial" --mode "$mode" --capacity 128M
    read_letters ""
    must sva_as "" resize "$SECURE" --public-mb 40 --yes
    [ "$(info_field "" "$SECURE" publicSize.mib)" = 40 ] || fail "mode $mode: public size not 40 MiB"
    SEEN=""
    check_volumes "$serial"
    if [ "$mode" = 8 ]; then
        must sva_pw "" 'pw8\npw8\n' set-password "$SECURE"
        [ "$(info_field "" "$SECURE" state)" = open ] || must sva_pw "" 'pw8\n' login "$SECURE"
        check_volumes "$serial"
    fi
    echo "mode $mode: volumes seen:$SEEN"
    echo "$SEEN" | grep -qw PUBLIC || fail "mode $mode: the public volume was not mounted"
    echo "$SEEN" | grep -qw SECURE || fail "mode $mode: the secure volume was not mounted"
    gadget_stop
done
