#!/bin/sh
# Builds and runs bench_whole_program as its figures are read: first pinned to two cores (a small
# machine, where Qt's global thread pool has two threads and every stall shows), then on every
# core. Each run goes under a real X server (Xvfb with the openbox window manager) when neither
# DISPLAY nor QT_QPA_PLATFORM is set and both programs are installed; else on the display given,
# or offscreen.
#
#   sh scripts/bench-whole-program.sh
#   VELMORA_BENCH_CORES="0,1 0-5" sh scripts/bench-whole-program.sh
#
# VELMORA_BENCH_CORES: one run per core list, as taskset takes it ("all": not pinned; default
# "0,1 all"). VELMORA_BENCH_DISPLAY: the display number Xvfb is started on (default 99). The
# benchmark's own variables (VELMORA_BENCH_ROUNDS, VELMORA_BENCH_PORT, VELMORA_BENCH_TRACE, ...)
# pass through; bench/whole_program.cpp lists them.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
export CCACHE_DIR="${CCACHE_DIR:-$PWD/.cache/ccache}"
export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_BENCH=ON \
      >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}" --target bench_whole_program velmora-local-server

xvfb_pid=
wm_pid=
stop_display() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap stop_display EXIT INT TERM

if [ -z "${DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ] \
    && command -v Xvfb >/dev/null && command -v openbox >/dev/null; then
    number="${VELMORA_BENCH_DISPLAY:-99}"
    Xvfb ":$number" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    tries=0
    until [ -S "/tmp/.X11-unix/X$number" ]; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
            echo "Xvfb did not start on :$number (VELMORA_BENCH_DISPLAY picks another)" >&2
            exit 1
        fi
        sleep 0.1
    done
    export DISPLAY=":$number"
    openbox >/dev/null 2>&1 &
    wm_pid=$!
    export QT_QPA_PLATFORM=xcb
fi

# The X server and the window manager we started share the benchmark's cores: on a machine of
# that many cores they would, and every block the planner shows asks the server where the pointer
# is, so a server running free on other cores made a small machine look faster than it is.
pin_display() {
    for pid in $xvfb_pid $wm_pid; do
        taskset -a -p -c "$1" "$pid" >/dev/null
    done
}

for cores in ${VELMORA_BENCH_CORES:-0,1 all}; do
    echo
    if [ "$cores" = all ]; then
        pin_display "0-$(($(nproc --all) - 1))"
        echo "== bench_whole_program, not pinned"
        "$BUILD_DIR/bench/bench_whole_program"
    else
        pin_display "$cores"
        echo "== bench_whole_program pinned to cores $cores (taskset -c $cores)"
        taskset -c "$cores" "$BUILD_DIR/bench/bench_whole_program"
    fi
done
