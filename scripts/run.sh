#!/usr/bin/env bash
# Sets up this machine, builds the plug-in and its stand-ins, and runs the
# plug-in's main job until Ctrl-C:
#   - vc-host, the remote-desktop client, loads the plug-in from a run folder
#     that also holds its config.ini;
#   - the plug-in starts its local WebSocket server and launches media-app,
#     the local media application, with the server's port;
#   - desktop-peer plays the desktop side of the virtual channel, and a
#     WebSocket client (tools/ws-peer) is the application inside the desktop.
# Once the channel is up, every few seconds media-app sends a message towards
# the desktop and the desktop's client sends one back; each crossing shows as
# the lines of the programs it passes, each line prefixed with the program's
# name.
#
# With --rdp the same runs through the real remote-desktop stack instead
# (tools/rdp-stack, as root): xfreerdp loads the plug-in, xrdp carries the
# channel into a session of a test user, and rdp-desktop-peer plays the
# desktop side there.
set -euo pipefail

rdp=0
if [ "${1:-}" = "--rdp" ]; then rdp=1; fi

root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root_dir/scripts/setup.sh"

build_dir="$root_dir/build"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root_dir}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
cmake -S "$root_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMSGPACK_INCLUDE_DIR="$root_dir/.deps/msgpack/usr/include" >/dev/null
targets=(ZevVMwarePlugin vc-host desktop-peer media-app)
if [ "$rdp" = 1 ]; then targets+=(rdp-stack rdp-desktop-peer); fi
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}" --target "${targets[@]}"

run_dir=$(mktemp -d /tmp/zev-plugin-run.XXXXXX)
pids=()
stop() {
  trap - EXIT INT TERM
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$run_dir"
  echo "run: stopped"
}
trap stop EXIT INT TERM

plugin=$(find "$build_dir/src" -name 'libZevVMwarePlugin.so' | head -n 1)
cp "$plugin" "$run_dir/"
cat >"$run_dir/config.ini" <<CFG
OrvVdiJsExe = $build_dir/tools/media-app/media-app
CFG
# The media application's steps: it waits until the plug-in says that the
# channel is up (the first "transport_state" it gets says connected: none
# comes while the channel is down), then sends a message to the desktop every
# 3 s. The desktop side may take a while to come up.
{
  echo 'expect transport_state'
  for i in $(seq 1 1000); do printf 'send hello from the media application #%d\nwait 3000\n' "$i"; done
} >"$run_dir/media-app.script"
export MEDIA_APP_SCRIPT="$run_dir/media-app.script" MEDIA_APP_WAIT_MS=600000

prefix() { sed -u "s/^/$1 | /"; }

if [ "$rdp" = 1 ]; then
  # The client's output (the plug-in logs to it) is followed from the
  # stack's run folder.
  echo "LogToCout = true" >>"$run_dir/config.ini"
  mkfifo "$run_dir/stack.out"
  "$build_dir/tools/rdp-stack/rdp-stack" --plugin "$run_dir/libZevVMwarePlugin.so" \
    --env "MEDIA_APP_SCRIPT=$MEDIA_APP_SCRIPT" --env "MEDIA_APP_WAIT_MS=$MEDIA_APP_WAIT_MS" \
    >"$run_dir/stack.out" 2>&1 &
  pids+=($!)
  exec 3<"$run_dir/stack.out"
  while read -r -u 3 line; do
    echo "rdp-stack | $line"
    case "$line" in
      "rdp-stack run "*) stack_dir=${line##* } ;;
      "rdp-stack session "*) display=${line##* }; break ;;
    esac
  done
  prefix rdp-stack <&3 &
  pids+=($!)
  tail -n +1 -F "$stack_dir/client.out" 2>/dev/null | prefix xfreerdp &
  pids+=($!)
  peer=("$build_dir/tools/rdp-desktop-peer/rdp-desktop-peer")
  peer_name=rdp-desktop-peer
  export DISPLAY="$display"
else
  mkfifo "$run_dir/host.out"
  "$build_dir/tools/vc-host/vc-host" --plugin "$run_dir/libZevVMwarePlugin.so" --no-stdin \
    >"$run_dir/host.out" 2>&1 &
  pids+=($!)
  exec 3<"$run_dir/host.out"
  read -r -u 3 first
  wire_port=${first##* }
  echo "vc-host | $first"
  prefix vc-host <&3 &
  pids+=($!)
  peer=("$build_dir/tools/desktop-peer/desktop-peer" --host-port "$wire_port")
  peer_name=desktop-peer
fi

mkfifo "$run_dir/peer.out"
"${peer[@]}" >"$run_dir/peer.out" 2>&1 &
pids+=($!)
exec 4<"$run_dir/peer.out"
while read -r -u 4 line; do
  echo "$peer_name | $line"
  case "$line" in "$peer_name ws-port "*) ws_port=${line##* }; break ;; esac
done
prefix "$peer_name" <&4 &
pids+=($!)

# The application inside the desktop: a message to the user's machine every
# 3 s, and every message it receives shown.
(
  n=0
  while sleep 3; do
    n=$((n + 1))
    printf '{"cmd":"send","binary":false,"text":"{\\"ver\\":\\"1.1\\",\\"type\\":\\"send\\",\\"id\\":%d,\\"data\\":\\"hello from the desktop #%d\\"}"}\n' "$n" "$n"
  done
) | node "$root_dir/tools/ws-peer/peer.js" client "ws://127.0.0.1:$ws_port" 2>&1 | prefix desktop-app &
pids+=($!)

wait "${pids[0]}"
