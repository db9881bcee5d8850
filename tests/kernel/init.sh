#!/bin/sh
# /init of the kernel test bed's initramfs (busybox): builds the guest's root from
# the host's /usr and /etc shared read-only over 9p, with a writable layer over /etc
# and the guest kernel's modules and extra packages layered over /usr, then hands
# over to guest.sh from the work tree as PID 1 of the new root. switch_root rather
# than chroot: udevadm refuses to trigger or monitor inside a chroot.
export PATH=/bin:/sbin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
# Loaded here from memory: from the 9p root it takes many times as long.
modules="virtio_pci 9pnet_virtio 9p overlay dummy_hcd raw_gadget usb_storage sg sd_mod usbhid hid_generic vfat nls_ascii nls_cp437 nls_utf8 nls_iso8859_1"
# Two controllers of dummy_hcd: two drives can be on the bus at once.
for m in $modules; do
    case $m in dummy_hcd) args=num=2 ;; *) args= ;; esac
    modprobe "$m" $args || echo "init: modprobe $m failed"
done

r=/newroot
ro="trans=virtio,version=9p2000.L,msize=512000,cache=loose,ro"
mount -t tmpfs -o mode=0755 root $r
mkdir -p $r/.host/usr $r/.host/etc $r/.host/layer $r/.rw/etc $r/.rw/work \
    $r/usr $r/etc $r/proc $r/sys $r/dev $r/run $r/tmp $r/var/lib $r/var/tmp $r/var/cache \
    $r/var/log $r/home $r/root $r/media $r/mnt $r/results $r/srv
mount -t 9p -o $ro hostusr $r/.host/usr || { echo "init: no hostusr share"; poweroff -f; }
mount -t 9p -o $ro hostetc $r/.host/etc
mount -t 9p -o $ro layer $r/.host/layer
mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000 results $r/results
mount -t overlay -o lowerdir=$r/.host/layer/usr:$r/.host/usr overlay $r/usr
mount -t overlay -o lowerdir=$r/.host/layer/etc:$r/.host/etc,upperdir=$r/.rw/etc,workdir=$r/.rw/work overlay $r/etc
for d in bin sbin lib lib64; do ln -s usr/$d $r/$d; done
ln -s /run $r/var/run
ln -s /run/lock $r/var/lock
chmod 1777 $r/tmp $r/var/tmp
. $r/results/env
mkdir -p "$r$TREE"
mount -t 9p -o $ro tree "$r$TREE"
mount --move /proc $r/proc
mount --move /sys $r/sys
mount --move /dev $r/dev
exec switch_root $r /bin/sh "$TREE/tests/kernel/guest.sh"
