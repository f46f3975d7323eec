#!/usr/bin/env bash
# The checker's benchmark: builds a release kinlint and the database tools,
# makes the databases, and prints for each: kinlint's full run, the time to
# read the six files once (cat of them to /dev/null), their ratio, and
# kinlint's peak memory (/usr/bin/time -v).
#
#   bench/run.sh [KINLINT...]
#
# The machine may be busy, so a ratio is not one mean over another: each
# database is measured in rounds, and each round runs every binary and, right
# after it, the cat (a pair); a ratio is the median of its pairs' ratios, and
# the times shown are the medians of their runs. With two binaries or more,
# each is measured in its own column group (to compare builds), numbered in
# the order given, and each after the first has a column "vs 1": the median,
# over the rounds, of its ratio divided by the first binary's in the same
# round (below 1: faster than the first).
#
# BENCH_PAIRS sets the rounds (default and least 21, after 3 not counted);
# KINLINT_DIRECT_IO=1 in the environment measures the direct disk. Needs
# python3 and /usr/bin/time (Debian: time).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
pairs=${BENCH_PAIRS:-21}
case $pairs in
  '' | *[!0-9]*)
    echo "BENCH_PAIRS must be a whole number, not \"$pairs\"" >&2
    exit 2
    ;;
esac
[ "$pairs" -ge 21 ] || pairs=21
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKINLINT_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target all kinworst >/dev/null
bins=("$@")
[ ${#bins[@]} -gt 0 ] || bins=("$build/kinlint")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scratch"
gen=$build/tools/kinlint-gen
worst=$build/tools/kinworst

# name: how to make it
make_db() {
  local name=$1
  shift
  "$@" "$work/$name" >/dev/null
}
dbs=()
for n in 1000 10000 30000; do
  make_db "clean-$n" "$gen" --individuals "$n"
  make_db "faults-$n" "$gen" --individuals "$n" --faults all
  dbs+=("clean-$n" "faults-$n")
done
# The largest databases, ordered as the family grew and spread over the
# files as years of editing leave them.
max=(--individuals 65535 --marriages 65535)
make_db max-clean "$gen" "${max[@]}" --full
make_db max-faults "$gen" "${max[@]}" --full --faults all
make_db max-nofull "$gen" "${max[@]}"
make_db spread-max-clean "$gen" "${max[@]}" --full --layout=spread
make_db spread-max-faults "$gen" "${max[@]}" --full --faults all --layout=spread
make_db spread-max-nofull "$gen" "${max[@]}" --layout=spread
dbs+=(max-clean max-faults max-nofull spread-max-clean spread-max-faults spread-max-nofull)
for shape in freelist namechain siblings chains loops; do
  make_db "worst-$shape" "$worst" "$shape"
  dbs+=("worst-$shape")
done

echo "medians of $pairs pairs (kinlint, then cat of the six files); peak memory of one run"
if [ ${#bins[@]} -gt 1 ]; then
  for i in "${!bins[@]}"; do echo "  $((i + 1)): ${bins[$i]}"; done
fi
printf '%-18s' database
for i in "${!bins[@]}"; do
  printf ' | %10s %7s %6s %8s' "kinlint ms" "cat ms" ratio "peak KB"
  [ "$i" -eq 0 ] || printf ' %6s' "vs 1"
done
printf '\n'
for db in "${dbs[@]}"; do
  files=()
  for f in indiv2.dat marr2.dat name2.dat notes2.dat namadd2.dat reptitl2.dat; do
    [ -e "$work/$db/$f" ] && files+=("$work/$db/$f")
  done
  # One line of medians per binary: kinlint ms, cat ms, ratio, ratio over
  # the first binary's.
  medians=()
  while IFS= read -r line; do medians+=("$line"); done < <(
    python3 - "$pairs" "$work/$db/" "-s$work/scratch/" "${#bins[@]}" "${bins[@]}" "${files[@]}" <<'PY'
import statistics, subprocess, sys, time

pairs, db, scratch, nbins = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
bins = sys.argv[5:5 + nbins]
cat = ["cat"] + sys.argv[5 + nbins:]


def ms(argv):
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.perf_counter() - start) * 1000


runs = [[] for _ in bins]
for rnd in range(3 + pairs):
    for b, rows in zip(bins, runs):
        k = ms([b, db, scratch, "-q"])
        c = ms(cat)
        if rnd >= 3:
            rows.append((k, c))
for rows in runs:
    ratios = [k / c for k, c in rows]
    versus = [k / c / (k1 / c1) for (k, c), (k1, c1) in zip(rows, runs[0])]
    print("%.1f %.1f %.2f %.3f" % (statistics.median(k for k, _ in rows),
                                   statistics.median(c for _, c in rows),
                                   statistics.median(ratios), statistics.median(versus)))
PY
  )
  printf '%-18s' "$db"
  for i in "${!bins[@]}"; do
    b=${bins[$i]}
    read -r run cat ratio versus <<<"${medians[$i]}"
    peak=$( { /usr/bin/time -v "$b" "$work/$db/" "-s$work/scratch/" -q >/dev/null || true; } 2>&1 |
            awk -F': ' '/Maximum resident set size/ {print $2}')
    printf ' | %10s %7s %6s %8s' "$run" "$cat" "$ratio" "$peak"
    [ "$i" -eq 0 ] || printf ' %6s' "$versus"
  done
  printf '\n'
done
