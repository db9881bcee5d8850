# quick
# `sva` on the native backend (root, SCSI pass-through over the real sg driver):
# it lists the drive with the kernel's nodes and its letters, and runs the whole
# password life cycle and a reset.
. "$TREE/tests/kernel/lib.sh"
drive_up KTLIFE01 --mode 7 --capacity 64M
read_letters ""
units=$(echo "$list" | jq -r '.[0].units[] | "\(.disk) \(.sg)"' | sort)
for d in $(disk_nodes KTLIFE01); do
    echo "$units" | grep -q "^$d /dev/sg" || fail "sva list misses $d: $units"
done
for s in $(sg_nodes KTLIFE01); do
    echo "$units" | grep -q " $s\$" || fail "sva list misses $s: $units"
done
[ "$(echo "$list" | jq -r '.[0].serial')" = KTLIFE01 ] || fail "serial: $list"
life_cycle "" "$SECURE"
# A page read through our stack against a bare SG_IO of the same CDB, with the
# drive's own busy time scaled to nothing: what the kernel path and our layers cost.
if [ -x "$BUILD/bench/linux/bench_kernel_pageread" ]; then
    r=$("$BUILD/bench/linux/bench_kernel_pageread" 200) || fail "bench_kernel_pageread failed"
    figure "page read, drive busy time 0: $r"
fi
