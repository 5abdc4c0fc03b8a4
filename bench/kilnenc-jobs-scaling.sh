#!/usr/bin/env bash
# How a batch of short movies scales with kilnenc --jobs N on this machine.
#
#   bench/kilnenc-jobs-scaling.sh [MOVIES] [SECONDS] [RUNS] [BUILD]
#       MOVIES   movies in the batch [8]
#       SECONDS  length of each, 640x360 30 fps H.264 + AAC [5]
#       RUNS     paired runs for each N [5]
#       BUILD    build tree with bin/kilnenc [build]
#
# For each N from 2 up to twice the processors, farm-bench times kilnenc
# --jobs N on the whole batch against --jobs 1 on the same batch, in turn
# (A B A B ...), and prints the median wall time of each and the median of
# the ratios pair by pair (below 1: faster than one movie at a time). The
# encoder's options are kilnenc's defaults. Needs farm-bench; run it on a
# quiet machine: other work on it moves the figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
movies=${1:-8}
seconds=${2:-5}
runs=${3:-5}
build=${4:-$root/build}
kilnenc=$build/bin/kilnenc
[ -x "$kilnenc" ] || { echo "build first: cmake --build $build --target kilnenc" >&2; exit 1; }
command -v farm-bench >/dev/null || { echo "needs farm-bench" >&2; exit 1; }

work=$(mktemp -d /tmp/kiln-jobs-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
echo "making $movies movies of $seconds s..."
ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=s=640x360:r=30:d=$seconds" -f lavfi -i "sine=frequency=440:sample_rate=48000:d=$seconds" \
    -c:v libx264 -preset fast -pix_fmt yuv420p -c:a aac "$work/m0.mp4"
for i in $(seq 1 $((movies - 1))); do
    cp "$work/m0.mp4" "$work/m$i.mp4"
done

cores=$(nproc)
echo "$(date -u +%FT%TZ), $cores processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%6s  %s\n' "--jobs" "farm-bench: A = --jobs N, B = --jobs 1"
n=2
while [ "$n" -le $((cores * 2)) ]; do
    echo "--- N = $n"
    farm-bench -n "$runs" --timeout 3600 --vs "$kilnenc --jobs 1 $work" -- "$kilnenc" --jobs "$n" "$work"
    n=$((n * 2))
done
