#!/usr/bin/env bash
# lensbend warp of one 4096x2160 half-float RGBA EXR frame, end to end,
# against what it replaces: lensbend map, then oiiotool --st_warp with that
# map and the same filter (half-float output, as the plate). Both directions,
# runs alternated in one session; the median of each. Prints the ratio and
# the share of warp's time in reading, the map, the warp and writing (from
# its summary line).
#   bash bench/warp_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
lensbend="$build/lensbend"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

W=4096 H=2160 filter=keys
lens=(--distortion 0.06 --quartic -0.01 --x-offset 0.3)
# A plate with detail at every scale, half float, ZIP as cameras' EXRs are.
oiiotool --pattern noise:type=gaussian:mean=0.4:stddev=0.15 ${W}x${H} 4 \
  --pattern fill:topleft=0.1,0.2,0.3,1:topright=0.9,0.5,0.1,1:bottomleft=0.2,0.8,0.4,1:bottomright=0.6,0.1,0.9,1 ${W}x${H} 4 \
  --add -d half --compression zip -o plate.exr

now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

for direction in undistort redistort; do
  : > warp.times; : > pair.times; : > shares
  for ((i = 0; i < runs; ++i)); do
    t0=$(now)
    line=$("$lensbend" warp --direction $direction "${lens[@]}" --filter $filter plate.exr -o warp.exr)
    t1=$(now)
    "$lensbend" map --direction $direction --width $W --height $H "${lens[@]}" -o map.exr > /dev/null
    oiiotool plate.exr map.exr --st_warp:filter=$filter:flip_t=1 -d half --compression zip -o oiio.exr
    t2=$(now)
    calc "$t1 - $t0" >> warp.times
    calc "$t2 - $t1" >> pair.times
    # "(read R, map M, warp X, write Y)"
    echo "$line" | sed -E 's/.*\(read ([0-9.]+), map ([0-9.]+), warp ([0-9.]+), write ([0-9.]+)\).*/\1 \2 \3 \4/' >> shares
  done
  warp=$(median < warp.times)
  pair=$(median < pair.times)
  read -r r m x w <<< "$(awk '{r+=$1; m+=$2; x+=$3; w+=$4} END {print r/NR, m/NR, x/NR, w/NR}' shares)"
  total=$(calc "$r + $m + $x + $w")
  printf '%s: warp %.3f s, map + oiiotool %.3f s, ratio %.2f; warp: read %.0f%%, map %.0f%%, warp %.0f%%, write %.0f%% (of %.3f s in its stages)\n' \
    $direction "$warp" "$pair" "$(calc "$warp / $pair")" "$(calc "100 * $r / $total")" \
    "$(calc "100 * $m / $total")" "$(calc "100 * $x / $total")" "$(calc "100 * $w / $total")" "$total"
done
