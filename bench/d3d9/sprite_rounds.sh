#!/usr/bin/env bash
# The sprite frame against pixman on each processor level of the device's pixel kernels: ROUNDS
# runs of BM_SpriteFrame720p on one thread per level (TW_D3D9_KERNEL lowers the level the
# processor has), the levels taking turns within a round so that a busy stretch of the machine
# falls on all of them alike. Prints, per level, the time per pixel over pixman's, tinted and
# plain: the least, the median and the most, and in how many rounds it was at most 1 (ahead).
#
#   bench/d3d9/sprite_rounds.sh build/bench/d3d9_raster_bench 20
#
# A level the processor lacks runs a lower one; its label in the benchmark's output says which,
# and such rounds are left out. Every level must draw the same frame (its checksum, also printed).
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 BENCHMARK [ROUNDS] [SECONDS] [LEVELS...]" >&2
    exit 2
fi
bench=$1 rounds=${2:-20} seconds=${3:-0.5}
shift $(($# < 3 ? $# : 3))
levels=("$@")
[ ${#levels[@]} -gt 0 ] || levels=(avx512 avx2 baseline)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for ((r = 0; r < rounds; ++r)); do
    for level in "${levels[@]}"; do
        line=$(TW_D3D9_KERNEL=$level "$bench" --benchmark_filter='SpriteFrame720p/threads:1/fixed:1' \
                   --benchmark_min_time="$seconds" 2>/dev/null | grep 'BM_SpriteFrame720p' | tail -n 1)
        ran=$(grep -o 'threads=1 [a-z0-9]*' <<< "$line" | cut -d' ' -f2)
        [ "$ran" = "$level" ] || continue
        tinted=$(grep -o 'per_pixel_vs_pixman=[0-9.]*' <<< "$line" | cut -d= -f2)
        plain=$(grep -o 'per_pixel_vs_pixman_plain=[0-9.]*' <<< "$line" | cut -d= -f2)
        frame=$(grep -o 'frame [0-9a-f]*' <<< "$line" | cut -d' ' -f2)
        echo "$tinted $plain $frame" >> "$work/$level"
    done
done

echo "processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), family $(grep -m1 'cpu family' /proc/cpuinfo | cut -d: -f2 | tr -d ' ')"
printf '%-9s %-7s %6s %6s %6s %9s  %s\n' level ratio min median max '<=1.0' frame
for level in "${levels[@]}"; do
    if [ ! -s "$work/$level" ]; then
        echo "$level: not on this processor"
        continue
    fi
    for column in 1 2; do
        name=$([ $column = 1 ] && echo tinted || echo plain)
        cut -d' ' -f$column "$work/$level" | sort -g | awk -v level="$level" -v name="$name" \
            -v frame="$(cut -d' ' -f3 "$work/$level" | sort -u | tr '\n' ' ')" '
            { v[NR] = $1; if ($1 <= 1.0) ahead++ }
            END {
                median = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                printf "%-9s %-7s %6.2f %6.2f %6.2f %5d/%-3d  %s\n", level, name, v[1], median, v[NR], ahead, NR, frame
            }'
    done
done
