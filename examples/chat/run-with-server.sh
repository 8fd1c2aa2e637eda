#!/bin/sh
# Plays the chat example against the loopback test server: starts the server, puts its
# ports into the movie, assembles and plays it, and compares the trace. With "tunnel" the
# streaming URLs name no port and every standard direct port is routed to one nobody
# listens on, so the player reaches the server only by falling back to the HTTP tunnel;
# the trace must be the same.
# Usage: run-with-server.sh QVMASM HEADLESS SERVER SOURCE-DIR OUT-DIR [tunnel]
set -e
qvmasm=$1 headless=$2 server=$3 source=$4 out=$5 mode=${6:-direct}
mkdir -p "$out"
data=$(mktemp -d)
fifo="$data/stdin"
mkfifo "$fifo"
python3 "$server" "$data" < "$fifo" > "$data/ports" &
server_pid=$!
exec 3> "$fifo"
# The run's own status is kept: the stopped server's must not become the script's.
trap 'status=$?; exec 3>&-; kill $server_pid 2>/dev/null; wait $server_pid 2>/dev/null || true; rm -rf "$data"; exit $status' EXIT
for i in $(seq 100); do [ -s "$data/ports" ] && break; sleep 0.1; done
ports=$(cat "$data/ports")
kvsp=$(echo "$ports" | python3 -c 'import json,sys; print(json.load(sys.stdin)["kvsp"])')
gateway=$(echo "$ports" | python3 -c 'import json,sys; print(json.load(sys.stdin)["tunnel"])')
set --
if [ "$mode" = tunnel ]; then
  refused=$(echo "$ports" | python3 -c 'import json,sys; print(json.load(sys.stdin)["refused"])')
  sed -e "s/127.0.0.1:@KVSP@/127.0.0.1/g" -e "s/@GATEWAY@/$gateway/g" "$source/chat.qasm" > "$out/chat.qasm"
  set -- --route direct:1935=$refused --route direct:443=$refused --route direct:80=$refused --route tunnel:80=$gateway
else
  sed -e "s/@KVSP@/$kvsp/g" -e "s/@GATEWAY@/$gateway/g" "$source/chat.qasm" > "$out/chat.qasm"
fi
"$qvmasm" "$out/chat.qasm" "$out/chat.qvm"
XDG_DATA_HOME="$data" HOME="$data" "$headless" --trace --frames 10 "$@" "$out/chat.qvm" > "$out/chat.trace"
if [ -n "$VX_UPDATE_EXAMPLES" ] && [ "$mode" != tunnel ]; then cp "$out/chat.trace" "$source/chat.trace"; exit 0; fi
diff -u "$source/chat.trace" "$out/chat.trace"
