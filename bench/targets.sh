#!/usr/bin/env bash
# Every speed target of the program measured in one run, one after the other,
# on the clips the targets name. Takes about half an hour on 2 processors;
# run it with nothing else busy.
#
#   bench/targets.sh [BUILD]     BUILD: build tree with the benchmarks [build]
#
# 1. kilnenc / ffmpeg doing the same VP8 + Vorbis work, 5 rounds each on a
#    20 s 1280x720 clip and a 10 s 1920x1080 clip (target at most 0.97), with
#    peak memory against ffmpeg's plus the audio block (at most 1.2); then the
#    1080p clip with ffmpeg also making the program's RGB round trip.
# 2. The QuickTime importer against the DirectShow importer through kilnenc,
#    5 rounds on a 10 s 720p clip (within 5 %).
# 3. The window with both previews on against kilnenc, 5 runs on a 6 s 1080p
#    clip (at least 95 % of kilnenc's frames per second; longest event-loop
#    gap under 50 ms).
# Prints the lines of each that carry the figures; the whole output of each
# goes to the folder it names.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=$(mktemp -d /tmp/kiln-targets.XXXXXX)
echo "$(date -u +%FT%TZ), $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg); full output in $out"

step() {
    local name=$1
    shift
    echo "== $name"
    "$@" > "$out/$name.txt" 2>&1 || { echo "failed: see $out/$name.txt"; return 1; }
    grep -E 'median|ratio|memory|target|best|least|longest|load' "$out/$name.txt" | grep -v '^  ratio' || true
}

step kilnenc-ffmpeg-720p "$root/bench/kilnenc-vs-ffmpeg.sh" 5 1280x720 20 "$build"
step kilnenc-ffmpeg-1080p "$root/bench/kilnenc-vs-ffmpeg.sh" 5 1920x1080 10 "$build"
ROUND_TRIP=1 step kilnenc-ffmpeg-1080p-round-trip "$root/bench/kilnenc-vs-ffmpeg.sh" 3 1920x1080 10 "$build"
step importers-720p "$root/bench/kilnenc-importers.sh" 5 1280x720 10 "$build"
step window-1080p xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/gui_session_bench" 6 5
echo "$(date -u +%FT%TZ), load $(cut -d' ' -f1-3 /proc/loadavg)"
