#!/usr/bin/env bash
# How many jobs a minute tlx-printer-app sustains, and its peak memory: CLIENTS ipptool clients
# submit JOBS jobs each at once (the sample label, 600 dpi, colour, fitted on a 4 x 6 in label) to
# one printer whose port is the printer emulator; the server runs under GNU time -v.
#
#   app/measure/throughput.sh [BUILD] [CLIENTS] [JOBS]      (defaults: build 4 5)
set -euo pipefail

BUILD=${1:-build}
CLIENTS=${2:-4}
JOBS=${3:-5}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BIN=$(cd "$BUILD/bin" && pwd)
LABEL=$(cd "$BUILD/samples" && pwd)/label.pdf
WORK=$(mktemp -d /tmp/tlx-app-measure-XXXXXX)
export TLX_STORE=$WORK/printers.db TMPDIR=$WORK SNAP_COMMON=$WORK

cleanup() {
  [ -n "${APP_PID:-}" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "${EMU_PID:-}" ] && kill "$EMU_PID" 2>/dev/null || true
}
trap cleanup EXIT

mkdir -p "$WORK/printed"
"$BIN/tlx-printer" --port 0 --out "$WORK/printed" > "$WORK/emulator.log" 2>&1 &
EMU_PID=$!
for _ in $(seq 100); do grep -q listening "$WORK/emulator.log" && break; sleep 0.1; done
EPORT=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$WORK/emulator.log" | head -1)
"$BIN/tlx" printer add Label --port "socket://127.0.0.1:$EPORT" > /dev/null

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
/usr/bin/time -v -o "$WORK/time.txt" "$BIN/tlx-printer-app" server -o server-port="$PORT" \
  -o state-directory="$WORK/state" -o log-file="$WORK/app.log" -o log-level=info &
APP_PID=$!
URI=ipp://localhost:$PORT/ipp/print/Label
for _ in $(seq 300); do ipptool -q -T 5 "$URI" get-printer-attributes.test 2>/dev/null && break; sleep 0.1; done

TEST=$WORK/submit.test
cat > "$TEST" <<'EOF'
{
	NAME "Submit"
	OPERATION Print-Job
	GROUP operation-attributes-tag
	ATTR charset attributes-charset utf-8
	ATTR language attributes-natural-language en
	ATTR uri printer-uri $uri
	ATTR name requesting-user-name $user
	ATTR mimeMediaType document-format application/pdf
	GROUP job-attributes-tag
	ATTR keyword media na_index-4x6_4x6in
	ATTR resolution printer-resolution 600dpi
	ATTR keyword print-scaling fit
	FILE $filename
	STATUS successful-ok
}
EOF

TOTAL=$((CLIENTS * JOBS))
START=$(date +%s.%N)
for c in $(seq "$CLIENTS"); do
  ( for _ in $(seq "$JOBS"); do ipptool -q -T 60 -f "$LABEL" "$URI" "$TEST" || echo "client $c: a submission failed"; done ) &
done
wait $(jobs -p | grep -v "^$APP_PID$" | grep -v "^$EMU_PID$") 2>/dev/null || true
# Done when the emulator has printed every job.
while [ "$(grep -c 'printed 1 page' "$WORK/emulator.log" || true)" -lt "$TOTAL" ]; do
  sleep 0.2
  if ! kill -0 "$APP_PID" 2>/dev/null; then echo "the application ended early"; exit 1; fi
done
END=$(date +%s.%N)
"$BIN/tlx-printer-app" shutdown > /dev/null
wait "$APP_PID" 2>/dev/null || true
APP_PID=

SECONDS_TAKEN=$(python3 -c "print(f'{$END - $START:.1f}')")
PER_MINUTE=$(python3 -c "print(f'{$TOTAL * 60 / ($END - $START):.1f}')")
PEAK=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
echo "clients $CLIENTS x jobs $JOBS = $TOTAL jobs of the sample label at 600 dpi in $SECONDS_TAKEN s:" \
     "$PER_MINUTE jobs a minute; peak memory of tlx-printer-app $((PEAK / 1024)) MiB ($PEAK kB)"
echo "files in $WORK"
