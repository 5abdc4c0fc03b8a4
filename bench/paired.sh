# Sourced by the benchmark scripts that time two sides in rounds: the clip,
# the timing of one run, the alternating rounds and the median. The caller
# sets $work (a scratch folder) and defines run_NAME for each side; run_NAME
# runs in a shell of its own (under /usr/bin/time), so what it reads from the
# caller is exported.

# make_clip SIZE SECONDS FILE: a 30 fps H.264 + AAC clip with a moving
# picture and a tone.
make_clip() {
    echo "making a $2 s $1 clip..."
    ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "testsrc2=s=$1:r=30:d=$2" -f lavfi -i "sine=frequency=440:sample_rate=48000:d=$2" \
        -c:v libx264 -preset medium -pix_fmt yuv420p -b:v 4000k -c:a aac -b:a 128k "$3"
}

# measure NAME: one run of run_NAME, appending "seconds kilobytes
# cpu-seconds" to $work/NAME.times.
measure() {
    local name=$1
    [ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package 'time')" >&2; exit 1; }
    /usr/bin/time -f "%e %M %U %S" -o "$work/$name.last" bash -c "$(declare -f "run_$name"); run_$name" > /dev/null
    awk '{ printf "%s %s %.2f\n", $1, $2, $3 + $4 }' "$work/$name.last" >> "$work/$name.times"
    printf '  %-10s %6.2f s  %7d KiB  %6.2f s CPU\n' "$name" $(tail -1 "$work/$name.times")
}

# paired_rounds RUNS A B: RUNS rounds, each timing A and B once (B first in
# every second round), appending each round's wall-time ratio A/B to
# $work/ratio.
paired_rounds() {
    local runs=$1 a=$2 b=$3 i
    for i in $(seq 1 "$runs"); do
        echo "round $i of $runs"
        if [ $((i % 2)) -eq 1 ]; then measure "$a"; measure "$b"; else measure "$b"; measure "$a"; fi
        awk -v x="$(tail -1 "$work/$a.times" | cut -d' ' -f1)" -v y="$(tail -1 "$work/$b.times" | cut -d' ' -f1)" \
            'BEGIN { printf "%.4f\n", x / y }' >> "$work/ratio"
        printf '  ratio      %.3f\n' "$(tail -1 "$work/ratio")"
    done
}

# median: the median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# column NAME FIELD: field 1 (seconds), 2 (KiB) or 3 (CPU seconds) of every run of NAME.
column() { cut -d' ' -f"$2" "$work/$1.times"; }
