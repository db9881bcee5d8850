# Sourced by each guest test of the kernel test bed. A test exits 0 when it passed,
# 77 with the reason on its last output line when it cannot run here, and anything
# else (after a line "FAIL: why") when it failed.
set -eu
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
unset SVA_SIM SVA_SIM_TIMESCALE
SVA=$BUILD/tools/sva/sva
SVASIM=$BUILD/tools/svasim/svasim
GADGET=$BUILD/tools/usbgadget/usbgadget
TEST=$(basename "$0" .sh)
KT_PIDS=""
KT_RULE=/etc/udev/rules.d/71-kt-no-scsi.rules

fail() {
    echo "FAIL: $*"
    exit 1
}
skip() {
    echo "$*"
    exit 77
}
# Runs a command, failing the test with its output when it does not exit 0.
must() {
    rc=0
    out=$("$@" 2>&1) || rc=$?
    [ "$rc" = 0 ] || { echo "$out"; fail "$* exited $rc"; }
    [ -z "$out" ] || echo "$out"
}
# Runs a command as a user without privileges ("tester": group strongbox; "outsider":
# none of ours), with that user's own home and environment.
as_user() {
    u=$1
    shift
    setpriv --reuid="$u" --regid="$u" --init-groups --inh-caps=-all \
        env -i PATH="$PATH" HOME="/home/$u" LANG=C.UTF-8 USER="$u" "$@"
}
# Waits until a condition (a shell command) holds; fails after SECONDS.
wait_for() {
    secs=$1
    shift
    end=$(($(date +%s) + secs))
    until eval "$*"; do
        [ "$(date +%s)" -lt "$end" ] || fail "waited ${secs} s for: $*"
        sleep 0.1
    done
}
cleanup() {
    if [ -f "$KT_RULE" ]; then rm -f "$KT_RULE" && udevadm control --reload; fi
    for p in $KT_PIDS; do kill "$p" 2> /dev/null || true; done
    for p in $KT_PIDS; do wait "$p" 2> /dev/null || true; done
}
trap cleanup EXIT

# The USB device directory in sysfs of the drive whose USB serial is $1.
usb_dir() {
    for d in /sys/bus/usb/devices/*; do
        [ -f "$d/serial" ] && [ "$(cat "$d/serial")" = "$1" ] && { echo "$d"; return 0; }
    done
    return 1
}
# The block and sg nodes of the drive's units (serial $1), one per line, LUN order.
disk_nodes() {
    d=$(usb_dir "$1") || return 1
    for b in $(find "$d"/ -path '*/block/sd*' -maxdepth 8 -name 'sd*' -prune 2> /dev/null | sort); do
        echo "/dev/$(basename "$b")"
    done
}
sg_nodes() {
    d=$(usb_dir "$1") || return 1
    for s in $(find "$d"/ -path '*/scsi_generic/sg*' -maxdepth 8 -name 'sg*' -prune 2> /dev/null | sort); do
        echo "/dev/$(basename "$s")"
    done
}
hidraw_node() {
    d=$(usb_dir "$1") || return 1
    h=$(find "$d"/ -path '*/hidraw/hidraw*' -maxdepth 6 -name 'hidraw*' -prune 2> /dev/null | head -1)
    [ -n "$h" ] && echo "/dev/$(basename "$h")"
}
usb_node() {
    d=$(usb_dir "$1") || return 1
    printf '/dev/bus/usb/%03d/%03d\n' "$(cat "$d/busnum")" "$(cat "$d/devnum")"
}

# Makes a simulated machine with one drive (serial $1, add-drive's other options
# after it) and plugs that drive into the guest's USB bus through the gadget; waits
# until udev has settled its nodes. MACHINE names the machine's directory.
drive_up() {
    serial=$1
    shift
    [ -x "$GADGET" ] || fail "no $GADGET: the USB gadget was not built"
    MACHINE=/tmp/machine-$serial
    rm -rf "$MACHINE"
    must "$SVASIM" init "$MACHINE"
    must "$SVASIM" add-drive "$MACHINE" --serial "$serial" "$@"
    gadget_start "$serial"
}
gadget_start() {
    # KT_UDC: the controller of dummy_hcd to plug into (the guest has two);
    # KT_GADGET_ARGS: more options of the gadget (--full-speed).
    SVA_SIM_TIMESCALE="${KT_TIMESCALE-0}" "$GADGET" --machine "$MACHINE" --drive "$1" \
        --udc "${KT_UDC-dummy_udc.0}" ${KT_GADGET_ARGS-} --log "/results/$TEST.$1.gadget.log" &
    GADGET_PID=$!
    KT_PIDS="$KT_PIDS $GADGET_PID"
    KT_SERIAL=$1
    wait_for 30 '[ -n "$(sg_nodes "$KT_SERIAL")" ] || [ -n "$(hidraw_node "$KT_SERIAL")" ]'
    udevadm settle --timeout=30
}
# Unplugs the drive: the gadget closes its raw_gadget device.
gadget_stop() {
    kill "$GADGET_PID" 2> /dev/null || true
    wait "$GADGET_PID" 2> /dev/null || true
    udevadm settle --timeout=30
}
# Elapsed wall time in milliseconds of a command, into variable MS (output kept).
timed() {
    t0=$(date +%s%N)
    "$@"
    rc=$?
    MS=$((($(date +%s%N) - t0) / 1000000))
    return $rc
}
# A line for the host's figures table.
figure() {
    echo "$TEST: $*" >> /results/figures
}

# `sva` as RUN says ("" for root, "as_user tester" for the test user), with the
# pauses of the program scaled to nothing unless a test asks for real ones. With
# KT_LOG set, sva also writes its debug log there (standard error) and its trace
# to KT_LOG.trace.
sva_as() {
    if [ -n "${KT_LOG-}" ]; then
        run=$1
        shift
        sva_run "$run" --log --trace "$KT_LOG.trace" "$@" 2>> "$KT_LOG"
    else
        sva_run "$@"
    fi
}
sva_run() {
    run=$1
    shift
    if [ -n "$run" ]; then
        $run SVA_SIM_TIMESCALE="${KT_TIMESCALE-0}" "$SVA" "$@"
    else
        SVA_SIM_TIMESCALE="${KT_TIMESCALE-0}" "$SVA" "$@"
    fi
}
# A field of `sva info LETTER --json`.
info_field() {
    sva_as "$1" info "$2" --json | jq -r ".$3"
}
expect_state() {
    got=$(info_field "$1" "$2" state)
    [ "$got" = "$3" ] || fail "$4: state is \"$got\", expected \"$3\""
}
# Feeds passwords (one a line) to sva --password-stdin; the exit status is sva's.
sva_pw() {
    run=$1
    pw=$2
    shift 2
    printf "$pw" | sva_as "$run" --password-stdin "$@"
}
# The passwords of the life cycle are canaries: none may show anywhere the guest
# keeps a trace of what happened. (The drive takes at most 16 characters.)
PW_FIRST=Canary1-4b7e19d2
PW_SECOND=Canary2-c0a85f31
PW_WRONG=CanaryX-77e2d90b
PW_THIRD=Canary3-e5d3186a
KT_CANARY_DIR=/tmp/kt-canary
# The whole password life cycle on the secure letter $2, as RUN ($1) says, with
# sva's debug log and trace on; then the canary search.
life_cycle() {
    run=$1
    s=$2
    mkdir -p "$KT_CANARY_DIR"
    KT_LOG=$KT_CANARY_DIR/$TEST.debug.log
    : > "$KT_LOG"
    : > "$KT_LOG.trace"
    chmod 0666 "$KT_LOG.trace"
    expect_state "$run" "$s" "no password" "fresh drive"
    must sva_pw "$run" "$PW_FIRST\n$PW_FIRST\n" set-password "$s" --hint "kt hint"
    [ "$(info_field "$run" "$s" havePassword)" = true ] || fail "set-password left no password"
    must sva_pw "$run" "$PW_FIRST\n" logout "$s"
    expect_state "$run" "$s" locked "after logout"
    [ "$(sva_as "$run" hint "$s")" = "kt hint" ] || fail "hint not kept"
    if sva_pw "$run" "$PW_WRONG\n" login "$s"; then fail "a wrong password logged in"; fi
    [ "$(info_field "$run" "$s" attempts)" = 1 ] || fail "the wrong password was not counted"
    expect_state "$run" "$s" locked "after a wrong password"
    must sva_pw "$run" "$PW_FIRST\n" login "$s"
    expect_state "$run" "$s" open "after login"
    change_watched "$run" "$s" "$PW_FIRST" "$PW_SECOND"
    must sva_pw "$run" "$PW_SECOND\n" logout "$s"
    if sva_pw "$run" "$PW_FIRST\n" login "$s"; then fail "the old password still logs in"; fi
    must sva_pw "$run" "$PW_SECOND\n" login "$s"
    must sva_pw "$run" "$PW_SECOND\n" disable-password "$s" --yes
    expect_state "$run" "$s" "no password" "after disable-password"
    must sva_pw "$run" "$PW_THIRD\n$PW_THIRD\n" set-password "$s"
    must sva_pw "$run" "$PW_THIRD\n" logout "$s"
    must sva_as "$run" reset "$s" --yes
    expect_state "$run" "$s" "no password" "after reset"
    [ -s "$KT_LOG" ] || fail "sva wrote no debug log"
    [ -s "$KT_LOG.trace" ] || fail "sva wrote no trace"
    KT_LOG=""
    no_canary_anywhere
}
# The process of the sva that runs now.
sva_pid() {
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/exe" 2> /dev/null)" = "$SVA" ] && { echo "${p#/proc/}"; return 0; }
    done
    return 1
}
# Process $1 waits in read() on its standard input: it has taken all it was given.
waits_on_stdin() {
    read -r nr fd _ < "/proc/$1/syscall" 2> /dev/null && [ "$nr" = 0 ] && [ "$fd" = 0x0 ]
}
bytes_read() {
    sed -n 's/^rchar: //p' "/proc/$1/io"
}
# change-password on letter $2 as RUN ($1) says, old password $3, new $4; while sva
# holds both with the repetition still to come, its command line and environment
# (what every local user may read of it) hold neither.
change_watched() {
    fifo=$KT_CANARY_DIR/stdin
    rm -f "$fifo" && mkfifo "$fifo"
    sva_as "$1" --password-stdin change-password "$2" < "$fifo" > "$KT_CANARY_DIR/live.out" &
    job=$!
    exec 3> "$fifo"
    live=""
    wait_for 60 'live=$(sva_pid) && waits_on_stdin "$live"'
    before=$(bytes_read "$live")
    printf '%s\n%s\n' "$3" "$4" >&3
    given=$((${#3} + ${#4} + 2))
    wait_for 120 '[ "$(bytes_read "$live")" -ge $((before + given)) ] && waits_on_stdin "$live"'
    tr '\0' '\n' < "/proc/$live/cmdline" > "$KT_CANARY_DIR/face"
    tr '\0' '\n' < "/proc/$live/environ" >> "$KT_CANARY_DIR/face"
    grep -qx change-password "$KT_CANARY_DIR/face" || fail "not sva's face: $(cat "$KT_CANARY_DIR/face")"
    ! grep -qF -e "$3" -e "$4" "$KT_CANARY_DIR/face" ||
        fail "sva's command line or environment holds a password"
    printf '%s\n' "$4" >&3
    exec 3>&-
    rc=0
    wait "$job" || rc=$?
    [ "$rc" = 0 ] || { cat "$KT_CANARY_DIR/live.out"; fail "change-password exited $rc"; }
}
# Fails when a password of the life cycle shows in the kernel's log or in any file
# the guest wrote: udev's database, udisks2's state, its and polkit's logs (the
# guest keeps no journal), the gadget's log, the machine with the drive's flash,
# sva's debug logs, traces and letter maps, every user's home and state, the lock
# files, any test's output so far.
no_canary_anywhere() {
    dmesg > "$KT_CANARY_DIR/dmesg"
    # The work tree is left out: it may lie under /tmp, and these scripts name the passwords.
    hits=$(find /tmp /var /run /home /root /dev/shm /.rw /results -path "$TREE" -prune \
        -o -type f -print0 2> /dev/null |
        xargs -0 grep -lsaF -D skip -e "$PW_FIRST" -e "$PW_SECOND" -e "$PW_WRONG" -e "$PW_THIRD" ||
        true)
    [ -z "$hits" ] || fail "a password shows in: $hits"
    echo "no password in the kernel log, the logs, the state or any file written"
}
# Letters of the only drive `sva list` shows: SECURE and PUBLIC.
read_letters() {
    list=$(sva_as "$1" list --json) || fail "sva list failed: $list"
    [ "$(echo "$list" | jq length)" = 1 ] || fail "sva list shows no single drive: $list"
    SECURE=$(echo "$list" | jq -r '.[0].secure')
    PUBLIC=$(echo "$list" | jq -r '.[0].public')
    [ -n "$SECURE" ] && [ -n "$PUBLIC" ] || fail "no secure or public letter: $list"
}
# The sectors the unit behind disk node $1 reports to READ CAPACITY.
unit_sectors() {
    sg_readcap "$1" | sed -n 's/.*Number of logical blocks=\([0-9]*\).*/\1/p'
}
# The node holding a file system on a disk: its first partition, else the disk.
fs_node() {
    if [ -b "${1}1" ]; then echo "${1}1"; else echo "$1"; fi
}
# Takes the sg and disk nodes of the drive $1 from everyone but root, now and when
# the drive comes back on the bus (in its HID identity it still shows its storage
# units), as on a machine whose rule grants only the USB identities: the user gets
# the HID path.
lock_down_scsi() {
    cat > "$KT_RULE" << 'RULE'
SUBSYSTEM=="scsi_generic", GROUP="root", MODE="0600"
SUBSYSTEM=="block", GROUP="root", MODE="0600"
RULE
    udevadm control --reload
    for n in $(sg_nodes "$1") $(disk_nodes "$1"); do
        chgrp root "$n"
        chmod 0600 "$n"
    done
}
# fsck.fat -n on a volume our formatter wrote finds nothing but what that formatter
# does on purpose: the boot sector's label field names the FAT type, the label
# proper is in the root directory, and the free-cluster summary is left unset.
fsck_agrees() {
    rc=0
    out=$(fsck.fat -n "$1" 2>&1) || rc=$?
    echo "$out"
    [ "$rc" -le 1 ] || fail "fsck.fat -n $1 exited $rc"
    other=$(echo "$out" | grep -Ev \
        -e '^fsck\.fat [^ ]+ \(.*\)$' \
        -e "^Volume label '.*' stored in root directory and label 'FAT(12|16|32)' stored in boot sector and different\.$" \
        -e '^  Auto-copying volume label from root directory to boot sector\.$' \
        -e "^Label in boot sector is 'FAT(12|16|32)', but there is no volume label in root directory\.$" \
        -e '^  Auto-removing label from boot sector\.$' \
        -e '^Free cluster summary uninitialized \(should be [0-9]+\)$' \
        -e '^Leaving filesystem unchanged\.$' \
        -e '^.*: [0-9]+ files, [0-9]+/[0-9]+ clusters$' -e '^$' || true)
    [ -z "$other" ] || fail "fsck.fat -n $1 found: $other"
}
# A mode-7 drive for "tester", divided once so that both partitions hold a file
# system (a fresh drive's secure partition has none): sets SECURE and PUBLIC, and
# secure_part and public_part to their file-system nodes.
divided_drive() {
    drive_up "$1" --mode 7 --capacity 64M
    read_letters "as_user tester"
    must sva_as "as_user tester" resize "$SECURE" --public-mb 24 --yes
    udevadm settle --timeout=30
    secure_part=$(fs_node "$(unit_disk "$SECURE")")
    public_part=$(fs_node "$(unit_disk "$PUBLIC")")
}
# The disk node of the unit behind letter $1, as "tester" sees it.
unit_disk() {
    sva_as "as_user tester" list --json | jq -r ".[0].units[] | select(.letter == \"$1\") | .disk"
}
