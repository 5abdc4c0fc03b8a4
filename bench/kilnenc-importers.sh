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
# --importer quicktime, then --importer directshow (the other way round every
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
. "$root/bench/paired.sh"

mkdir "$work/directshow" "$work/quicktime"
make_clip "$size" "$seconds" "$work/directshow/clip.mp4"
cp "$work/directshow/clip.mp4" "$work/quicktime/clip.mp4"

export work kilnenc
run_directshow() {
    rm -f "$work/directshow/clip.kvc"
    "$kilnenc" --importer directshow "$work/directshow/clip.mp4"
}
run_quicktime() {
    rm -f "$work/quicktime/clip.kvc"
    "$kilnenc" --importer quicktime "$work/quicktime/clip.mp4"
}

echo "$(date -u +%FT%TZ), $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
paired_rounds "$runs" quicktime directshow

echo
for importer in directshow quicktime; do
    printf '%-10s median %.2f s, CPU %.2f s, peak %d KiB\n' "$importer" \
        "$(column "$importer" 1 | median)" "$(column "$importer" 3 | median)" \
        "$(column "$importer" 2 | sort -n | tail -1)"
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
