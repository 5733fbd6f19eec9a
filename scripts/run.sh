#!/bin/sh
# Builds the program and starts it. Extra arguments go to the program.
#
# With no sync server given (no --sync-url argument, no VELMORA_SYNC_URL), it also builds the
# local server (velmora-local-server, loopback only), starts it in the background unless
# something already listens on its port (VELMORA_LOCAL_SERVER_PORT, default 47650), lets it
# create the demo account on its first start, and points the program at it: as the sync server
# and, unless an account host is given (--account-host, VELMORA_ACCOUNT_HOST), as the account
# host too, which serves the account's web calls and the real-time channel.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
export CCACHE_DIR="${CCACHE_DIR:-$PWD/.cache/ccache}"
export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

server_given=no
if [ -n "${VELMORA_SYNC_URL:-}" ]; then
    server_given=yes
fi
account_host_given=no
if [ -n "${VELMORA_ACCOUNT_HOST:-}" ]; then
    account_host_given=yes
fi
for arg in "$@"; do
    case "$arg" in
        --sync-url|--sync-url=*|-sync-url|-sync-url=*) server_given=yes ;;
        --account-host|--account-host=*|-account-host|-account-host=*) account_host_given=yes ;;
    esac
done
if [ "$server_given" = yes ]; then
    cmake --build "$BUILD_DIR" -j "$(nproc)" --target velmora
    exec "$BUILD_DIR/velmora" "$@"
fi

cmake --build "$BUILD_DIR" -j "$(nproc)" --target velmora velmora-local-server
PORT="${VELMORA_LOCAL_SERVER_PORT:-47650}"
SERVER="$BUILD_DIR/velmora-local-server"
if ! "$SERVER" --probe --port "$PORT"; then
    LOG="$BUILD_DIR/velmora-local-server.log"
    nohup "$SERVER" --port "$PORT" --demo >"$LOG" 2>&1 &
    pid=$!
    # The first start creates the demo account before it listens: wait for the port.
    tries=0
    until "$SERVER" --probe --port "$PORT"; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "the local server did not start; see $LOG" >&2
            exit 1
        fi
        tries=$((tries + 1))
        if [ "$tries" -gt 600 ]; then
            echo "the local server does not answer on port $PORT; see $LOG" >&2
            exit 1
        fi
        sleep 0.1
    done
    echo "local server started on http://127.0.0.1:$PORT/ (log: $LOG)"
fi
echo "demo account: demo@velmora.example, password demo-velmora"
if [ "$account_host_given" = yes ]; then
    exec "$BUILD_DIR/velmora" "--sync-url=http://127.0.0.1:$PORT/" "$@"
fi
exec "$BUILD_DIR/velmora" "--sync-url=http://127.0.0.1:$PORT/" \
    "--account-host=http://127.0.0.1:$PORT/" "$@"
