#!/usr/bin/env bash
# kilnenc through the QuickTime importer against the DirectShow importer on
# the same clip.
#
#   bench/kilnenc-importers.sh [RUNS] [SIZE] [SECONDS] [BUILD]
#       RUNS     rounds, each timing both once, in alternating order [5]
#       SIZE     picture size of the clip [1280x720]
#       SECONDS  length of the clip [10]
#       BUILD    build tree with bin/kilnenc [build]
#
# Makes a 30 fps H.264 + AAC clip, then times kilnenc with its defaults and
# --importer directshow, then --importer quicktime (the other way round every
# second round). Prints each run's wall and CPU seconds and peak memory, the
# ratio QuickTime/DirectShow of each round and their median (target at most
# 1.05), and whether the two importers wrote the same video packets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
size=${2:-1280x720}
seconds=${3:-10}
build=${4:-$root/build}
work=$(mktemp -d /tmp/kiln-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

kilnenc=$build/bin/kilnenc
kvcinfo=$build/bin/kvcinfo
[ -x "$kilnenc" ] && [ -x "$kvcinfo" ] || { echo "build first: cmake --build $build" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package 'time')" >&2; exit 1; }

mkdir "$work/directshow" "$work/quicktime"
echo "making a $seconds s $size clip..."
ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=s=$size:r=30:d=$seconds" -f lavfi -i "sine=frequency=440:sample_rate=48000:d=$seconds" \
    -c:v libx264 -preset medium -pix_fmt yuv420p -b:v 4000k -c:a aac -b:a 128k "$work/directshow/clip.mp4"
cp "$work/directshow/clip.mp4" "$work/quicktime/clip.mp4"

# measure IMPORTER: one run, appending "seconds kilobytes cpu-seconds" to $work/IMPORTER.times.
measure() {
    local importer=$1
    rm -f "$work/$importer/clip.kvc"
    /usr/bin/time -f "%e %M %U %S" -o "$work/$importer.last" \
        "$kilnenc" --importer "$importer" "$work/$importer/clip.mp4" > /dev/null
    awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$work/$importer.last" >> "$work/$importer.times"
    printf '  %-10s %6.2f s  %7d KiB  %6.2f s CPU\n' "$importer" $(tail -1 "$work/$importer.times")
}

echo "$(date -u +%FT%TZ), $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
for i in $(seq 1 "$runs"); do
    echo "round $i of $runs"
    if [ $((i % 2)) -eq 1 ]; then measure directshow; measure quicktime; else measure quicktime; measure directshow; fi
    d=$(tail -1 "$work/directshow.times" | cut -d' ' -f1)
    q=$(tail -1 "$work/quicktime.times" | cut -d' ' -f1)
    awk -v q="$q" -v d="$d" 'BEGIN { printf "%.4f\n", q / d }' >> "$work/ratio"
    printf '  ratio      %.3f\n' "$(tail -1 "$work/ratio")"
done

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo
for importer in directshow quicktime; do
    printf '%-10s median %.2f s, CPU %.2f s, peak %d KiB\n' "$importer" \
        "$(cut -d' ' -f1 "$work/$importer.times" | median)" "$(cut -d' ' -f3 "$work/$importer.times" | median)" \
        "$(cut -d' ' -f2 "$work/$importer.times" | sort -n | tail -1)"
done
printf 'wall time QuickTime/DirectShow, median of the rounds: %.3f (target <= 1.05)\n' "$(median < "$work/ratio")"
"$kvcinfo" --extract "$work/directshow/x" "$work/directshow/clip.kvc" > /dev/null
"$kvcinfo" --extract "$work/quicktime/x" "$work/quicktime/clip.kvc" > /dev/null
if cmp -s "$work/directshow/x/clip.ivf" "$work/quicktime/x/clip.ivf"; then
    echo "video packets: the same from both importers"
else
    echo "video packets: differ between the importers"
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
