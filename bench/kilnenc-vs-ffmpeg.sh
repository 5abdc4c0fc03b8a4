#!/usr/bin/env bash
# kilnenc against the ffmpeg command line doing the same work.
#
#   bench/kilnenc-vs-ffmpeg.sh [RUNS] [SIZE] [SECONDS] [BUILD]
#       RUNS     rounds, each timing both once, in alternating order [5]
#       SIZE     picture size of the clip [1280x720]
#       SECONDS  length of the clip [20]
#       BUILD    build tree with bin/kilnenc and bin/kvcinfo [build]
#
# Makes a 30 fps H.264 + AAC clip, then times, alternating,
# kilnenc with its defaults (Balanced: VP8 at the good deadline, 5000 kbit/s;
# Vorbis quality 0.5, 48 kHz stereo) and ffmpeg with the same settings: VP8
# constrained quality at the same target bit rate with libvpx's default CQ
# level (10), quantizer 8..40, key frames at most 32 apart, error resilient,
# 4 threads, deadline good, cpu-used 0 (libvpx's default, which the compressor
# keeps; ffmpeg's wrapper would otherwise pick 1), no lag; Vorbis quality 5
# (libvorbis 0.5), 48 kHz stereo. Prints the median wall time and peak memory
# of each, and their ratios. The memory target compares kilnenc's peak with
# ffmpeg's plus the Vorbis audio block, which kilnenc holds whole in memory
# until it is written (ffmpeg writes its audio as it goes).
#
# Each round's ratio kilnenc/ffmpeg is printed too, and their median (the
# figure to quote: pairs taken close together see the same machine), with
# the CPU seconds (user + system) of each side. IMPORTER=quicktime in the
# environment has kilnenc read the clip through the QuickTime importer
# (default: DirectShow).
#
# With ROUND_TRIP=1 in the environment, ffmpeg also makes the RGB round trip
# the program's importers and encoder stage make: each decoded picture to
# 24-bit RGB (libswscale, nearest-neighbour: point sampling) and back to I420 (bicubic with
# accurate rounding). That is the equal work the design asks of kilnenc.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
size=${2:-1280x720}
seconds=${3:-20}
build=${4:-$root/build}
work=$(mktemp -d /tmp/kiln-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

kilnenc=$build/bin/kilnenc
kvcinfo=$build/bin/kvcinfo
[ -x "$kilnenc" ] && [ -x "$kvcinfo" ] || { echo "build first: cmake --build $build" >&2; exit 1; }
. "$root/bench/paired.sh"

export clip=$work/clip.mp4 work kilnenc
make_clip "$size" "$seconds" "$clip"

export IMPORTER=${IMPORTER:-directshow}
run_kilnenc() {
    rm -f "$work/clip.kvc"
    "$kilnenc" --importer "$IMPORTER" "$clip"
}
export FILTER=
if [ "${ROUND_TRIP:-0}" = 1 ]; then
    FILTER="scale=flags=neighbor,format=bgr24,scale=flags=bicubic+accurate_rnd,format=yuv420p"
fi
run_ffmpeg() {
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$clip" ${FILTER:+-vf "$FILTER"} \
        -c:v libvpx -b:v 5000k -crf 10 -qmin 8 -qmax 40 -g 32 -keyint_min 0 \
        -error-resilient 1 -threads 4 -deadline good -cpu-used 0 -lag-in-frames 0 \
        -c:a libvorbis -q:a 5 -ar 48000 -ac 2 "$work/ffmpeg.webm"
}

echo "$(date -u +%FT%TZ), $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg), kilnenc --importer $IMPORTER"
paired_rounds "$runs" kilnenc ffmpeg

k_time=$(column kilnenc 1 | median)
f_time=$(column ffmpeg 1 | median)
k_mem=$(column kilnenc 2 | sort -n | tail -1)
f_mem=$(column ffmpeg 2 | sort -n | tail -1)
echo
printf 'kilnenc: median %.2f s, peak %d KiB\n' "$k_time" "$k_mem"
printf 'ffmpeg:  median %.2f s, peak %d KiB\n' "$f_time" "$f_mem"
audio=$("$kvcinfo" "$work/clip.kvc" | awk '/bytes of Ogg/ { print $2; exit }')
k_cpu=$(column kilnenc 3 | median)
f_cpu=$(column ffmpeg 3 | median)
printf 'CPU median: kilnenc %.2f s, ffmpeg %.2f s\n' "$k_cpu" "$f_cpu"
awk -v k="$k_time" -v f="$f_time" 'BEGIN { printf "wall time kilnenc/ffmpeg, of the medians: %.3f\n", k / f }'
printf 'wall time kilnenc/ffmpeg, median of the rounds: %.3f (target <= 0.97)\n' "$(median < "$work/ratio")"

awk -v k="$k_mem" -v f="$f_mem" -v a="${audio:-0}" 'BEGIN {
    printf "peak memory kilnenc/(ffmpeg + audio block of %d bytes): %.3f (target <= 1.20)\n", a, k / (f + a / 1024) }'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
ls -l "$work/clip.kvc" "$work/ffmpeg.webm" | awk '{ print "  output", $NF, $5, "bytes" }'
