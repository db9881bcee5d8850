#!/bin/sh
# PID 1 of the kernel test bed's guest after switch_root: brings up udev, the system
# bus, polkit and udisks2, installs the package's udev rule, runs each test of
# /results/list and writes /results/NAME.result ("PASS", "FAIL why" or "SKIP why")
# and /results/NAME.log, then powers the machine off. The host reads only those.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8
. /results/env
export TREE BUILD KVER
exec > /results/guest.log 2>&1
set -x
start=$(cut -d' ' -f1 /proc/uptime)
# One line per stage with the guest's uptime, for the host's timings.
stage() { echo "$(cut -d' ' -f1 /proc/uptime) $*" >> /results/stages; }
stage switch_root

finish() {
    sync
    echo o > /proc/sysrq-trigger
    sleep 30
}
trap finish EXIT

mkdir -p /dev/pts /dev/shm /run/lock /run/dbus /run/udev
mount -t devpts devpts /dev/pts
mount -t tmpfs -o mode=1777 shm /dev/shm
mount -t tmpfs -o mode=0755 run /run
mkdir -p /run/lock /run/dbus /run/udev /run/user
mount -t debugfs debugfs /sys/kernel/debug 2>/dev/null
hostname strongbox-testbed

# Users: "tester" is in group strongbox, which the guest's variant of the rule grants
# the drive's nodes; "outsider" is in no group of ours. Neither is in disk.
echo 'strongbox:x:1400:tester' >> /etc/group
echo 'tester:x:1401:' >> /etc/group
echo 'outsider:x:1402:' >> /etc/group
echo 'tester:x:1401:1401:tester:/home/tester:/bin/sh' >> /etc/passwd
echo 'outsider:x:1402:1402:outsider:/home/outsider:/bin/sh' >> /etc/passwd
mkdir -p /home/tester /home/outsider
chown 1401:1401 /home/tester
chown 1402:1402 /home/outsider

# The package's rule, with the group grant beside uaccess: the guest has no login seat,
# so uaccess alone would give the test user nothing.
[ ! -f /results/70-strongbox.rules ] ||
    sed 's/TAG+="uaccess"/&, GROUP="strongbox", MODE="0660"/' /results/70-strongbox.rules \
        > /etc/udev/rules.d/70-strongbox.rules

# polkit: what the desktop gives the user at the seat ("allow_active"), the guest
# gives group strongbox, for udisks2's mount, unmount and format.
mkdir -p /etc/polkit-1/rules.d
cat > /etc/polkit-1/rules.d/50-strongbox-testbed.rules << 'RULES'
polkit.addRule(function(action, subject) {
    if (action.id.indexOf("org.freedesktop.udisks2.") == 0 && subject.isInGroup("strongbox"))
        return polkit.Result.YES;
});
RULES

stage modules
/usr/lib/systemd/systemd-udevd --daemon
# Coldplug only what the tests look at: the rest of the machine's devices would cost
# many seconds of module look-ups over 9p and change nothing.
for s in usb udc block scsi scsi_generic hid hidraw; do
    udevadm trigger --action=add --subsystem-match=$s
done
# The block module too, as a desktop's coldplug does: udev's 60-block.rules then turns
# on the kernel's media poll, which notices a unit's medium change by itself.
udevadm trigger --type=subsystems --action=add --subsystem-match=module --sysname-match=block
udevadm settle --timeout=60
stage udev
dbus-daemon --system --fork
/usr/lib/polkit-1/polkitd --no-debug > /results/polkitd.log 2>&1 &
udisksd=$(ls /usr/libexec/udisks2/udisksd /usr/lib/udisks2/udisksd 2>/dev/null | head -1)
"$udisksd" --no-debug > /results/udisksd.log 2>&1 &
on_bus() {
    dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2> /dev/null | grep -q 'boolean true'
}
for _ in $(seq 600); do
    on_bus org.freedesktop.UDisks2 && break
    sleep 0.1
done
stage udisks2
ready=$(cut -d' ' -f1 /proc/uptime)
echo "booted $start $ready" > /results/booted

while read -r name limit; do
    t0=$(cut -d' ' -f1 /proc/uptime)
    rm -f /tmp/skip-reason
    ( cd /tmp && timeout -k 5 "$limit" sh "$TREE/tests/kernel/$name.sh" ) > "/results/$name.log" 2>&1
    rc=$?
    t1=$(cut -d' ' -f1 /proc/uptime)
    secs=$(awk "BEGIN{printf \"%.1f\", $t1-$t0}")
    case $rc in
    0) echo "PASS (${secs} s)" ;;
    77) echo "SKIP $(tail -1 "/results/$name.log")" ;;
    124|137) echo "FAIL time-out after ${secs} s" ;;
    *) echo "FAIL exit $rc: $(grep -m1 '^FAIL' "/results/$name.log" || tail -1 "/results/$name.log")" ;;
    esac > "/results/$name.result"
done < /results/list
touch /results/done
