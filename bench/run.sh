#!/usr/bin/env bash
# The checker's benchmark: builds a release kinlint and the database tools,
# makes the databases, and prints for each, measured side by side in one run
# with hyperfine: kinlint's full run, the time to read the six files once
# (cat of them to /dev/null), their ratio, and kinlint's peak memory
# (/usr/bin/time -v).
#
#   bench/run.sh [KINLINT...]
#
# With binaries given, each is measured in its own column group (to compare
# builds); KINLINT_DIRECT_IO=1 in the environment measures the direct disk.
# Needs hyperfine (Debian: hyperfine) and /usr/bin/time (Debian: time).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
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
make_db max-clean "$gen" --individuals 65535 --marriages 65535 --full
make_db max-faults "$gen" --individuals 65535 --marriages 65535 --full --faults all
dbs+=(max-clean max-faults)
for shape in freelist namechain siblings chains loops; do
  make_db "worst-$shape" "$worst" "$shape"
  dbs+=("worst-$shape")
done

printf '%-18s' database
for b in "${bins[@]}"; do printf ' | %10s %8s %7s %9s' "kinlint ms" "cat ms" ratio "peak KB"; done
printf '\n'
for db in "${dbs[@]}"; do
  files=()
  for f in indiv2.dat marr2.dat name2.dat notes2.dat namadd2.dat reptitl2.dat; do
    [ -e "$work/$db/$f" ] && files+=("$work/$db/$f")
  done
  printf '%-18s' "$db"
  for b in "${bins[@]}"; do
    hyperfine -N -i --warmup 3 --min-runs 10 --export-json "$work/h.json" \
      "$b $work/$db/ -s$work/scratch/ -q" "cat ${files[*]}" >/dev/null 2>&1 || true
    read -r run cat < <(python3 - "$work/h.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
print(f"{r[0]['mean'] * 1000:.1f} {r[1]['mean'] * 1000:.1f}")
PY
)
    peak=$( { /usr/bin/time -v "$b" "$work/$db/" "-s$work/scratch/" -q >/dev/null || true; } 2>&1 |
            awk -F': ' '/Maximum resident set size/ {print $2}')
    ratio=$(awk -v a="$run" -v b="$cat" 'BEGIN { printf "%.1f", a / b }')
    printf ' | %10s %8s %7s %9s' "$run" "$cat" "$ratio" "$peak"
  done
  printf '\n'
done
