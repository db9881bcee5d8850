# on request
# time-out 2700
# memory 4096
# The 32-bit Windows build's tests (scripts/windows --target i686) under wine, for
# hosts whose own kernel cannot start 32-bit programs: this guest's Debian kernel
# can. scripts/windows starts it; it reads build-windows/i686 of the work tree and
# leaves CTest's output in /results/windows-i686.log.
. "$TREE/tests/kernel/lib.sh"
build=$TREE/build-windows/i686
[ -f "$build/CTestTestfile.cmake" ] || skip "no i686 Windows build in $build (scripts/windows makes it)"
[ -x /usr/lib/wine/wine ] || skip "wine32 is not installed on the host"
export SVA_SIM_TIMESCALE=0 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=/tmp/wineprefix
# CTest writes its logs and the test lists it discovers into the build folder,
# which the guest sees read-only: a layer in memory takes them. The wine prefix
# (about 1.3 GB: wine copies its DLLs into it) gets a memory file system of its
# own, as the root's holds only half the guest's memory.
mkdir -p /tmp/layer/upper /tmp/layer/work "$WINEPREFIX"
must mount -t overlay -o "lowerdir=$build,upperdir=/tmp/layer/upper,workdir=/tmp/layer/work" \
    overlay "$build"
must mount -t tmpfs -o size=3g wineprefix "$WINEPREFIX"
rc=0
xvfb-run -a bash "$TREE/scripts/with-wine-prefix" \
    ctest --test-dir "$build" --parallel 2 --output-on-failure --timeout 300 \
    > /results/windows-i686.log 2>&1 || rc=$?
tail -3 /results/windows-i686.log
[ "$rc" = 0 ] || fail "ctest exited $rc: $(grep -c '\*\*\*Failed\|\*\*\*Timeout\|\*\*\*Exception' /results/windows-i686.log) tests failed"
