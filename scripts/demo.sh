#!/usr/bin/env bash
# The main job: print the sample label on the built-in default printer and show what came out.
# The demo keeps its printer store in out/ so that it never touches the user's own printers.
set -euo pipefail
BUILD=${BUILD:-build}
mkdir -p out
export TLX_STORE="${TLX_STORE:-$PWD/out/printers.db}"

"$BUILD/bin/tlx" print --output out/demo.prn "$BUILD/samples/label.pdf"
"$BUILD/bin/tlx" stream render out/demo.prn -o out/demo > out/demo.txt
mv -f out/demo-1.png out/demo.png
mv -f out/demo-1.json out/demo.json
cat out/demo.txt
echo
echo "The printer's command stream:  out/demo.prn ($(stat -c %s out/demo.prn) bytes)"
echo "What the printer prints:       out/demo.png (decoded from the stream)"
echo "Page summary:                  out/demo.json"
