#!/usr/bin/env bash
# The whole print path, PDF page to the printer's command stream, against two peers on the same
# pages, and the peak memory of a short and a long label.
#
#   bench/whole_path.sh [--runs N] [--mode compare|length|all] [--work DIR]
#
# compare: pages 4 (text and diagrams) and 19 (colour photographs) of Ghostscript's colour
#   management guide and our sample label, fitted onto a 4 x 6 in label, at 600 and 1200 dpi,
#   colour and monochrome, printed by
#     ours        tlx print through the print host and the driver, to a file;
#     stcolor     Ghostscript's Epson Stylus Color device at the same resolution;
#     Gutenprint  cupsfilter to CUPS raster, then rastertogutenprint for the Epson R3000, at its
#                 nearest square resolution (720 and 1440 dpi; it has no 600 or 1200).
#   The three take turns within each run (the order rotates from run to run), and every figure
#   is the median of N runs. Before timing, each peer's resolution is checked from what it
#   produced: a wrong resolution stops the script rather than giving a figure.
# length: a 100 mm and the longest label the printer takes (300 mm) at 1200 dpi, alternating;
#   the median peak resident memory of each and their ratio.
#
# Wall time comes from the shell's microsecond clock around each run, memory and CPU time from
# /usr/bin/time -v ("Maximum resident set size"; for a pipeline of processes that is the largest
# process, not their sum). Results go to stdout as
# markdown and to DIR/results.md; every single run to DIR/runs.tsv.
set -euo pipefail

BUILD=${BUILD:-build}
RUNS=5
MODE=all
WORK=out/whole-path
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) RUNS=$2; shift 2 ;;
    --mode) MODE=$2; shift 2 ;;
    --work) WORK=$2; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--mode compare|length|all] [--work DIR]" >&2; exit 2 ;;
  esac
done
case "$MODE" in compare|length|all) ;; *) echo "--mode takes compare, length or all" >&2; exit 2 ;; esac

TLX="$PWD/$BUILD/bin/tlx"
GUIDE=/usr/share/doc/ghostscript/GS9_Color_Management.pdf
LABEL="$PWD/$BUILD/samples/label.pdf"
GP_DRIVER=/usr/lib/cups/driver/gutenprint.5.3
GP_FILTER=/usr/lib/cups/filter/rastertogutenprint.5.3
GP_MODEL=gutenprint.5.3://escp2-r3000/expert
for f in "$TLX" "$LABEL" "$GUIDE" /usr/bin/time "$GP_DRIVER" "$GP_FILTER"; do
  [ -e "$f" ] || { echo "$f is missing: run make bench-path (it installs and builds what is needed)" >&2; exit 1; }
done
for c in gs cupsfilter; do
  command -v "$c" > /dev/null || { echo "$c is missing: run scripts/install-bench-deps.sh" >&2; exit 1; }
done

rm -rf "$WORK"
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
export TLX_STORE="$WORK/printers.db"
PRINTER="Bench TLX-7200K"
"$TLX" printer add "$PRINTER" --port "file:$WORK/port.prn" > /dev/null
PPD="$WORK/r3000.ppd"
"$GP_DRIVER" cat "$GP_MODEL" > "$PPD"

RUNLOG="$WORK/runs.tsv"
printf 'config\ttool\trun\tseconds\tmax_rss_kb\tcpu_seconds\n' > "$RUNLOG"
RESULTS="$WORK/results.md"
: > "$RESULTS"
say() { printf '%s\n' "$*" | tee -a "$RESULTS"; }
fail() { echo "whole_path: $*" >&2; exit 1; }

# measure CONFIG TOOL RUN COMMAND...: one timed run, appended to the run log.
measure() {
  local config=$1 tool=$2 run=$3
  shift 3
  local log="$WORK/time.txt"
  # Wall time from the shell's microsecond clock: time -v gives hundredths of a second, a tenth
  # of a page that takes 0.1 s.
  local start=$EPOCHREALTIME
  /usr/bin/time -v -o "$log" "$@" > /dev/null 2>> "$WORK/$tool.stderr" || fail "$tool failed on $config (see $WORK/$tool.stderr)"
  local end=$EPOCHREALTIME
  local seconds rss cpu
  seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
  rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$log")
  # User and system time of the process and all it waited for: less sensitive to the load.
  cpu=$(awk -F': ' '/(User|System) time \(seconds\)/ { s += $2 } END { print s }' "$log")
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$config" "$tool" "$run" "$seconds" "$rss" "$cpu" >> "$RUNLOG"
}

# median CONFIG TOOL COLUMN: the median of one column (4 seconds, 5 peak kB, 6 CPU seconds) of the
# run log.
median() {
  awk -F'\t' -v c="$1" -v t="$2" -v k="$3" '$1 == c && $2 == t { print $k }' "$RUNLOG" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Four bytes of a file at an offset as a native unsigned number (CUPS raster headers are
# written in the host's byte order).
u32_at() { od -An -t u4 -j "$2" -N 4 "$1" | tr -d ' '; }

# The ESC/P2 stream of stcolor: its unit, page length, the resolution of its raster commands,
# how many there are, the rightmost dot and the last line they reach, and the dots of each ink
# (C M Y K). Knows the commands stcolor writes and stops at any other.
escp2_geometry() {
  od -An -v -t u1 "$1" | tr -s ' ' '\n' | grep -v '^$' | awk '
    BEGIN { for (x = 0; x < 256; x++) { c = 0; for (y = x; y; y = int(y / 2)) c += y % 2; bits[x] = c } }
    { b[NR - 1] = $1 }
    END {
      n = NR; i = 0; unit = 0; len = 0; v = 0; h = 0; rasters = 0; right = 0; y = 0; last = 0; ink = 0
      while (i < n) {
        if (b[i] != 27) { i++; continue }
        k = b[i + 1]
        if (k == 64) i += 2                                   # ESC @
        else if (k == 40) {                                   # ESC ( x nL nH data
          c = sprintf("%c", b[i + 2]); l = b[i + 3] + 256 * b[i + 4]
          if (c == "U") unit = b[i + 5]
          if (c == "C") len = b[i + 5] + 256 * b[i + 6]
          if (c == "V") y = b[i + 5] + 256 * b[i + 6]
          i += 5 + l
        } else if (k == 46) {                                 # ESC . c v h m nL nH data
          comp = b[i + 2]; v = b[i + 3]; h = b[i + 4]; m = b[i + 5]; w = b[i + 6] + 256 * b[i + 7]
          bytes = m * int((w + 7) / 8); i += 8; rasters++
          if (w > right) right = w
          if (y + m > last) last = y + m
          if (comp == 1) {
            got = 0
            while (got < bytes) {
              r = b[i]
              if (r < 128) { for (j = 1; j <= r + 1; j++) dots[ink] += bits[b[i + j]]; got += r + 1; i += r + 2 }
              else { dots[ink] += (257 - r) * bits[b[i + 1]]; got += 257 - r; i += 2 }
            }
          } else { for (j = 0; j < bytes; j++) dots[ink] += bits[b[i + j]]; i += bytes }
        } else if (k == 114) { ink = b[i + 2]; i += 3 }      # ESC r n: 0 black, 1 magenta, 2 cyan, 4 yellow
        else if (k == 85) i += 3                              # ESC U n
        else if (k == 36 || k == 92) i += 4                   # ESC $ nL nH, ESC \ nL nH
        else { printf "unknown ESC %d at byte %d\n", k, i; exit 1 }
      }
      # Units are 1/3600 in: the dpi of the unit and of the raster lines.
      printf "%d %d %d %d %d %d %d %d/%d/%d/%d\n", unit ? 3600 / unit : 0, len, v ? 3600 / v : 0, h ? 3600 / h : 0,
        rasters, right, last, dots[2], dots[1], dots[4], dots[0]
    }'
}

# Device megapixels of a 4 x 6 in page at X x Y dpi.
page_mpx() { awk -v x="$1" -v y="$2" 'BEGIN { printf "%.3f", 4 * x * 6 * y / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
per_second() { awk -v a="$1" -v s="$2" 'BEGIN { printf (a / s >= 10 ? "%.0f" : "%.2f"), a / s }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

SETTINGS() {
  say "Machine: $(nproc) cores ($(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)); load average at $1: $(cut -d' ' -f1-3 /proc/loadavg)"
}

compare() {
  local docs=("guide-p4|$GUIDE|4" "guide-p19|$GUIDE|19" "label|$LABEL|1")
  local gs_common=(-q -dSAFER -dBATCH -dNOPAUSE -dDEVICEWIDTHPOINTS=288 -dDEVICEHEIGHTPOINTS=432 -dFIXEDMEDIA -dPDFFitPage)
  local rows_st=() rows_gp=() rows_cpu=() checks=()
  local doc name file page dpi mode
  for doc in "${docs[@]}"; do
    IFS='|' read -r name file page <<< "$doc"
    for dpi in 600 1200; do
      # Gutenprint's nearest square resolutions. Its Resolution and StpQuality options both set
      # the raster resolution and StpQuality wins, so both are given and agree.
      local gdpi quality resolution
      if [ "$dpi" = 600 ]; then gdpi=720; quality=High; resolution=720dpi
      else gdpi=1440; quality=HighPhoto; resolution=1441x720dpi; fi
      for mode in colour mono; do
        local config="$name/$dpi/$mode"
        local mono=() dither=fscmyk model=RGB
        if [ "$mode" = mono ]; then mono=(--mono); dither=fsmono; model=Gray; fi
        local ours=("$TLX" print --printer "$PRINTER" --paper "4 x 6 in Label" --fit --resolution "$dpi" "${mono[@]}"
          --pages "$page" --output "$WORK/ours.prn" "$file")
        local stcolor=(gs "${gs_common[@]}" -sDEVICE=stcolor -sDithering="$dither" -r"$dpi"
          -dFirstPage="$page" -dLastPage="$page" -sOutputFile="$WORK/stcolor.prn" "$file")
        local gp_options="PageSize=w288h432 StpQuality=$quality Resolution=$resolution ColorModel=$model"
        local gutenprint=(sh -c 'cupsfilter -p "$1" -m application/vnd.cups-raster -o PageSize=w288h432 -o fit-to-page \
            -o page-ranges="$2" -o StpQuality="$3" -o Resolution="$4" -o ColorModel="$5" "$6" > "$7/gutenprint.ras" &&
          PPD="$1" "$8" 1 bench whole-path 1 "$9" < "$7/gutenprint.ras" > "$7/gutenprint.prn"'
          gutenprint "$PPD" "$page" "$quality" "$resolution" "$model" "$file" "$WORK" "$GP_FILTER" "$gp_options")

        # One untimed run of each (it also fills the caches), and what it really produced.
        measure "$config" warm-ours 0 "${ours[@]}"
        measure "$config" warm-stcolor 0 "${stcolor[@]}"
        measure "$config" warm-gutenprint 0 "${gutenprint[@]}"
        local json
        "$TLX" stream render "$WORK/ours.prn" -o "$WORK/ours" > "$WORK/ours.txt"
        json=$(tr -d ' \n' < "$WORK/ours-1.json")
        [[ "$json" == *"\"resolution\":[$dpi,$dpi]"* ]] || fail "ours did not print $config at $dpi dpi: $json"
        local gx gy gw gh
        gx=$(u32_at "$WORK/gutenprint.ras" 280); gy=$(u32_at "$WORK/gutenprint.ras" 284)
        gw=$(u32_at "$WORK/gutenprint.ras" 376); gh=$(u32_at "$WORK/gutenprint.ras" 380)
        [ "$gx x $gy" = "$gdpi x $gdpi" ] || fail "Gutenprint rendered $config at $gx x $gy dpi, not $gdpi"
        [ "$gw x $gh" = "$((4 * gdpi)) x $((6 * gdpi))" ] || fail "Gutenprint's raster of $config is $gw x $gh"
        local unit len sv sh rasters right last sdots odots
        read -r unit len sv sh rasters right last sdots < <(escp2_geometry "$WORK/stcolor.prn") || fail "stcolor stream of $config"
        [ "$unit $len $sv $sh" = "$dpi $((6 * dpi)) $dpi $dpi" ] ||
          fail "stcolor's stream of $config: unit 1/$unit in, page $len units, raster $sh x $sv dpi"
        [ "$rasters" -gt 0 ] || fail "stcolor printed nothing of $config"
        odots=$(grep -o '"[CMYK]":[0-9]*' <<< "$json" | awk -F: '{ d[substr($1, 2, 1)] = $2 }
          END { printf "%d/%d/%d/%d", d["C"], d["M"], d["Y"], d["K"] }')
        checks+=("| $config | $(grep -o 'page 1: [^,]*, [0-9]* x [0-9]* dots' "$WORK/ours.txt" | cut -d' ' -f4-) at $dpi dpi (printable area); dots C/M/Y/K $odots | raster ${gx} x ${gy} dpi, ${gw} x ${gh} | unit 1/$unit in, page length $len, $rasters raster lines at $sh x $sv dpi, rightmost dot $right, last line $last; dots C/M/Y/K $sdots |")

        local run t order
        for ((run = 1; run <= RUNS; run++)); do
          order=(ours stcolor gutenprint ours stcolor)
          for t in "${order[@]:$((run % 3)):3}"; do
            case "$t" in
              ours) measure "$config" ours "$run" "${ours[@]}" ;;
              stcolor) measure "$config" stcolor "$run" "${stcolor[@]}" ;;
              gutenprint) measure "$config" gutenprint "$run" "${gutenprint[@]}" ;;
            esac
          done
        done

        local mpx gmpx os ss gs_ ok sk gk
        mpx=$(page_mpx "$dpi" "$dpi"); gmpx=$(page_mpx "$gdpi" "$gdpi")
        os=$(median "$config" ours 4); ss=$(median "$config" stcolor 4); gs_=$(median "$config" gutenprint 4)
        ok=$(median "$config" ours 5); sk=$(median "$config" stcolor 5); gk=$(median "$config" gutenprint 5)
        rows_st+=("| $name | $dpi | $mode | $(per_second 1 "$os") | $(per_second "$mpx" "$os") | $(mib "$ok") | $(per_second 1 "$ss") | $(per_second "$mpx" "$ss") | $(mib "$sk") | $(ratio "$ss" "$os") | $(ratio "$ok" "$sk") |")
        rows_gp+=("| $name | $dpi / $gdpi | $mode | $(per_second 1 "$os") | $(per_second "$mpx" "$os") | $(mib "$ok") | $(per_second 1 "$gs_") | $(per_second "$gmpx" "$gs_") | $(mib "$gk") | $(ratio "$(awk -v a="$mpx" -v b="$gs_" 'BEGIN { print a * b }')" "$(awk -v a="$gmpx" -v b="$os" 'BEGIN { print a * b }')") | $(ratio "$gs_" "$os") | $(ratio "$ok" "$gk") |")
        local oc sc gc
        oc=$(median "$config" ours 6); sc=$(median "$config" stcolor 6); gc=$(median "$config" gutenprint 6)
        rows_cpu+=("| $name | $dpi / $gdpi | $mode | $oc | $sc | $gc | $(ratio "$sc" "$oc") | $(ratio "$(awk -v a="$mpx" -v b="$gc" 'BEGIN { print a * b }')" "$(awk -v a="$gmpx" -v b="$oc" 'BEGIN { print a * b }')") |")
        echo "done: $config" >&2
      done
    done
  done

  say ""
  say "Against Ghostscript's stcolor at the same resolution (medians of $RUNS runs; a 4 x 6 in page is 8.64 Mpx at 600 dpi, 34.56 Mpx at 1200 dpi):"
  say ""
  say "| Document | dpi | Mode | Ours pages/s | Ours Mpx/s | Ours peak MiB | stcolor pages/s | stcolor Mpx/s | stcolor peak MiB | Speed ours/stcolor | Memory ours/stcolor |"
  say "|---|---|---|---|---|---|---|---|---|---|---|"
  local r
  for r in "${rows_st[@]}"; do say "$r"; done
  say ""
  say "Against Gutenprint (Epson R3000) at its nearest resolution, compared in device megapixels per second (720 dpi: 12.44 Mpx, 1440 dpi: 49.77 Mpx a page):"
  say ""
  say "| Document | dpi ours / Gutenprint | Mode | Ours pages/s | Ours Mpx/s | Ours peak MiB | Gutenprint pages/s | Gutenprint Mpx/s | Gutenprint peak MiB | Mpx/s ours/Gutenprint | Pages/s ours/Gutenprint | Memory ours/Gutenprint |"
  say "|---|---|---|---|---|---|---|---|---|---|---|---|"
  for r in "${rows_gp[@]}"; do say "$r"; done
  say ""
  say "CPU seconds (user + system, all processes of the conversion) of one page, medians; the speed ratios from CPU time (for Gutenprint per device megapixel):"
  say ""
  say "| Document | dpi ours (stcolor) / Gutenprint | Mode | Ours CPU s | stcolor CPU s | Gutenprint CPU s | Speed ours/stcolor | Mpx/s ours/Gutenprint |"
  say "|---|---|---|---|---|---|---|---|"
  for r in "${rows_cpu[@]}"; do say "$r"; done
  say ""
  say "What each produced (checked before timing):"
  say ""
  say "| Case | Ours (decoded stream) | Gutenprint (CUPS raster header) | stcolor (ESC/P2 stream) |"
  say "|---|---|---|---|"
  for r in "${checks[@]}"; do say "$r"; done
  # The stream alone cannot show the blank margins that stcolor rasterised: the same options on
  # a raster device show the size of the page it renders.
  local dpi2 size
  for dpi2 in 600 1200; do
    gs "${gs_common[@]}" -sDEVICE=pnmraw -r"$dpi2" -dFirstPage=19 -dLastPage=19 -sOutputFile="$WORK/check.pnm" "$GUIDE"
    size=$(head -c 200 "$WORK/check.pnm" | sed -n 3p)
    [ "$size" = "$((4 * dpi2)) $((6 * dpi2))" ] || fail "Ghostscript rendered the page at $size pixels at $dpi2 dpi"
    say ""
    say "The same Ghostscript options with -sDEVICE=pnmraw -r$dpi2: a page of $size pixels."
  done
}

length() {
  local file=$GUIDE page=4 refused lengths=(100 300) l run
  # The longest label the printer takes is 300 mm; ask for 1 m first to show the limit.
  if refused=$("$TLX" print --printer "$PRINTER" --paper 100x1000mm --resolution 1200 --pages "$page" \
      --output "$WORK/long.prn" "$file" 2>&1); then
    lengths+=(1000)
  fi
  for ((run = 0; run <= RUNS; run++)); do
    for l in "${lengths[@]}"; do
      # Run 0 warms the caches and is left out of the medians.
      measure "length-$l" "$([ "$run" = 0 ] && echo warm-ours || echo ours)" "$run" "$TLX" print --printer "$PRINTER" \
        --paper "100x${l}mm" --resolution 1200 --pages "$page" --output "$WORK/length-$l.prn" "$file"
    done
  done
  say ""
  say "Page $page of the guide at actual size, 1200 dpi, colour, on a 100 mm wide custom label (medians of $RUNS runs):"
  say ""
  [ ${#lengths[@]} = 2 ] && say "A 1 m label is refused: \`${refused}\`; the longest allowed is 300 mm."
  say ""
  say "| Label length | Printed lines | Seconds | Peak resident MiB |"
  say "|---|---|---|---|"
  local first_kb="" kb lines
  for l in "${lengths[@]}"; do
    "$TLX" stream render "$WORK/length-$l.prn" -o "$WORK/length-$l" > "$WORK/length-$l.txt"
    lines=$(tr -d ' \n' < "$WORK/length-$l-1.json" | grep -o '"lines":[0-9]*' | cut -d: -f2)
    kb=$(median "length-$l" ours 5)
    [ -n "$first_kb" ] || first_kb=$kb
    say "| $l mm | $lines | $(median "length-$l" ours 4) | $(mib "$kb") |"
  done
  say ""
  say "Peak memory ${lengths[-1]} mm / 100 mm: $(ratio "$kb" "$first_kb") (goal: at most 1.2)."
}

say "### Run of $(date -u '+%Y-%m-%d %H:%M UTC')"
say ""
SETTINGS start
say "Versions: $(dpkg-query -W -f='${Package} ${Version}, ' ghostscript printer-driver-gutenprint cups-filters cups | sed 's/, $//')"
case "$MODE" in
  compare) compare ;;
  length) length ;;
  all) compare; length ;;
esac
say ""
SETTINGS end
echo "Single runs: $RUNLOG" >&2
