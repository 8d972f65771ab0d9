#!/usr/bin/env bash
# What the machine itself adds when N processors draw at once: N copies of a frame benchmark on
# one draw thread, each kept on a processor of its own, run side by side, against each copy run
# alone on the same processor. Their whole-process CPU time per frame (cpu_ms), side by side over
# alone, is the part of a threaded frame's extra CPU time that comes from sharing the memory, the
# caches and, on a virtual machine, the host's cores, and not from handing tiles over.
#
#   bench/lone_frames_side_by_side.sh build/bench/battle_frame_bench 'threads:1/height:1080' 8
#
# The processors are the first N that this script may run on (taskset chooses them).
set -euo pipefail

if [ $# -lt 3 ]; then
    echo "usage: $0 BENCHMARK FILTER N [SECONDS]" >&2
    exit 2
fi
bench=$1 filter=$2 count=$3 seconds=${4:-2}

mapfile -t cpus < <(python3 -c 'import os; print("\n".join(map(str, sorted(os.sched_getaffinity(0)))))')
if [ "$count" -gt "${#cpus[@]}" ]; then
    echo "only ${#cpus[@]} processors here" >&2
    exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpu_ms() { grep -o 'cpu_ms=[0-9.]*' "$1" | head -n1 | cut -d= -f2; }
run() { taskset -c "$1" "$bench" --benchmark_filter="$filter" --benchmark_min_time="$seconds" > "$2" 2>/dev/null; }

for ((i = 0; i < count; ++i)); do run "${cpus[i]}" "$work/side$i" & done
wait
for ((i = 0; i < count; ++i)); do run "${cpus[i]}" "$work/alone$i"; done

for ((i = 0; i < count; ++i)); do
    echo "${cpus[i]} $(cpu_ms "$work/alone$i") $(cpu_ms "$work/side$i")"
done | awk '{ printf "processor %s: alone %.3f ms, side by side %.3f ms\n", $1, $2, $3; a += $2; s += $3 }
            END { printf "cpu_ms side by side / alone: %.3f\n", s / a }'
