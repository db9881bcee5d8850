# quick
# Resize on drives of modes 7 and 8 through pass-through, then the kernel's own vfat
# driver mounts both partitions, a file written comes back equal after a remount,
# and fsck.fat finds nothing to repair.
. "$TREE/tests/kernel/lib.sh"
head -c 300000 /dev/urandom > /tmp/payload
for mode in 7 8; do
    serial=KTSIZE0$mode
    drive_up "$serial" --mode "$mode" --capacity 128M
    read_letters ""
    must sva_as "" resize "$SECURE" --public-mb 40 --yes
    udevadm settle --timeout=30
    [ "$(info_field "" "$SECURE" publicSize.mib)" = 40 ] || fail "mode $mode: public size not 40 MiB"
    mounted=0
    for d in $(disk_nodes "$serial"); do
        [ "$(cat "/sys/class/block/${d#/dev/}/size")" -gt 0 ] || continue
        n=$(fs_node "$d")
        [ "$(blkid -o value -s TYPE "$n")" = vfat ] || fail "mode $mode: $n holds no vfat"
        mkdir -p /mnt/kt
        must mount -t vfat "$n" /mnt/kt
        cp /tmp/payload /mnt/kt/payload.bin
        umount /mnt/kt
        echo 3 > /proc/sys/vm/drop_caches
        must mount -t vfat "$n" /mnt/kt
        cmp /tmp/payload /mnt/kt/payload.bin || fail "mode $mode: $n gave back another file"
        umount /mnt/kt
        fsck_agrees "$n"
        mounted=$((mounted + 1))
    done
    [ "$mounted" -ge 2 ] || fail "mode $mode: $mounted partitions mounted, expected both"
    gadget_stop
done
