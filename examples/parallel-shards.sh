#!/usr/bin/env bash
# Encodes one batch with K kilnenc workers run by GNU Parallel: worker I runs
#
#   kilnenc --shard I/K [KILNENC OPTIONS] INPUT...
#
# on the same inputs, so the K shards together encode every movie once.
#
#   examples/parallel-shards.sh K [KILNENC OPTIONS] INPUT...
#
#   # four workers on this machine
#   examples/parallel-shards.sh 4 --quality fast ~/Films/week.kbl
#
#   # eight workers over two machines (four each), by ssh
#   SSHLOGIN=4/alice@render1,4/alice@render2 \
#       examples/parallel-shards.sh 8 --quality fast /shared/films/week.kbl
#
# Over ssh every machine must see the inputs at the same paths (a shared file
# system: each output is written next to its input) and have kilnenc on its
# PATH. The line this script runs is, for two machines and eight workers:
#
#   parallel -q --tag --line-buffer --sshlogin 4/alice@render1,4/alice@render2 \
#       kilnenc --shard {}/8 --quality fast /shared/films/week.kbl ::: 0 1 2 3 4 5 6 7
#
# Each output line is tagged with its shard number. Environment: KILNENC, the
# kilnenc to run [kilnenc]; SSHLOGIN, GNU Parallel's --sshlogin [this machine
# only, K workers at once].
#
# Exit status: 0 when every shard encoded all its movies; 1 when a shard
# failed, refused a file or was stopped; 2 wrong usage.
set -uo pipefail

usage() {
    echo "usage: $0 K [KILNENC OPTIONS] INPUT..." >&2
    exit 2
}

[ $# -ge 2 ] || usage
workers=$1
shift
case $workers in
'' | *[!0-9]* | 0*) usage ;;
esac
if ! command -v parallel >/dev/null; then
    echo "$0: GNU Parallel is not installed (Debian package 'parallel')" >&2
    exit 2
fi

kilnenc=${KILNENC:-kilnenc}
where=(--jobs "$workers")
if [ -n "${SSHLOGIN:-}" ]; then
    where=(--sshlogin "$SSHLOGIN")
fi

# -q passes every argument to kilnenc as it is, spaces and all, here and over
# ssh; {} is the shard number.
parallel -q --will-cite --tag --line-buffer "${where[@]}" \
    "$kilnenc" --shard "{}/$workers" "$@" ::: $(seq 0 $((workers - 1)))
status=$?
[ $status -eq 0 ] && exit 0
exit 1
