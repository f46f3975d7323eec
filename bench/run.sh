#!/usr/bin/env bash
# The checker's benchmark: builds a release kinlint and the database tools,
# makes the databases, and prints for each: kinlint's full run, the time to
# read the six files once (cat of them to /dev/null), their ratio, and
# kinlint's peak memory (/usr/bin/time -v); CPU time (user + system, of the
# process and its threads) stands beside each wall time. Then the batch case,
# many maximal databases checked at once with xargs -P (the default number
# of checks at once against KINLINT_JOBS=1), on every processor and pinned
# to two, and the repair of each maximal shape against its check (a dry
# run, and a copy written).
#
#   bench/run.sh [--quick] [KINLINT...]
#
# --quick measures the maximal shapes only, in fewer rounds (5 pairs, a
# batch of 30), for a look in a minute or two rather than a measurement.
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
# BENCH_PAIRS sets the rounds (default and least 21, after 3 not counted),
# BENCH_BATCH the databases of the batch (default 200), BENCH_JOBS the
# build's jobs (default: one for each processor); KINLINT_DIRECT_IO=1 in the environment measures the direct disk. Needs
# python3 and /usr/bin/time (Debian: time).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
quick=0
if [ "${1:-}" = --quick ]; then
  quick=1
  shift
fi
pairs=${BENCH_PAIRS:-21}
case $pairs in
  '' | *[!0-9]*)
    echo "BENCH_PAIRS must be a whole number, not \"$pairs\"" >&2
    exit 2
    ;;
esac
[ "$pairs" -ge 21 ] || pairs=21
[ "$quick" -eq 0 ] || pairs=5
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKINLINT_TESTS=OFF >/dev/null
cmake --build "$build" -j"${BENCH_JOBS:-$(nproc)}" --target all kinworst >/dev/null
if [ $# -gt 0 ]; then bins=("$@"); else bins=("$build/kinlint"); fi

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
[ "$quick" -eq 1 ] || for n in 1000 10000 30000; do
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
# Without --full there are no notes, and so no fault of theirs.
nofull_faults=--faults=indiv,marr,name,rinfree,mrinfree,sibling,spouse
make_db max-nofull-faults "$gen" "${max[@]}" "$nofull_faults"
make_db spread-max-nofull-faults "$gen" "${max[@]}" "$nofull_faults" --layout=spread
maxdbs=(max-clean max-faults max-nofull max-nofull-faults spread-max-clean spread-max-faults
        spread-max-nofull spread-max-nofull-faults)
dbs+=("${maxdbs[@]}")
[ "$quick" -eq 1 ] || for shape in freelist namechain siblings chains loops; do
  make_db "worst-$shape" "$worst" "$shape"
  dbs+=("worst-$shape")
done

echo "medians of $pairs pairs (kinlint, then cat of the six files); CPU is user + system;"
echo "peak memory of one run"
if [ ${#bins[@]} -gt 1 ]; then
  for i in "${!bins[@]}"; do echo "  $((i + 1)): ${bins[$i]}"; done
fi
printf '%-18s' database
for i in "${!bins[@]}"; do
  printf ' | %10s %7s %6s %7s %7s %6s %8s' "kinlint ms" "cat ms" ratio "cpu ms" "cat cpu" "cpu x" "peak KB"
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
import resource, statistics, subprocess, sys, time

pairs, db, scratch, nbins = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
bins = sys.argv[5:5 + nbins]
cat = ["cat"] + sys.argv[5 + nbins:]


# Wall and CPU (user + system of the child and its threads) milliseconds.
def ms(argv):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = (time.perf_counter() - start) * 1000
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1000
    return wall, cpu


runs = [[] for _ in bins]
for rnd in range(3 + pairs):
    for b, rows in zip(bins, runs):
        k = ms([b, db, scratch, "-q"])
        c = ms(cat)
        if rnd >= 3:
            rows.append((k, c))
for rows in runs:
    ratios = [k[0] / c[0] for k, c in rows]
    cpu_ratios = [k[1] / max(c[1], 0.001) for k, c in rows]
    versus = [k[0] / c[0] / (k1[0] / c1[0]) for (k, c), (k1, c1) in zip(rows, runs[0])]
    print("%.1f %.1f %.2f %.1f %.1f %.1f %.3f" % (
        statistics.median(k[0] for k, _ in rows), statistics.median(c[0] for _, c in rows),
        statistics.median(ratios), statistics.median(k[1] for k, _ in rows),
        statistics.median(c[1] for _, c in rows), statistics.median(cpu_ratios),
        statistics.median(versus)))
PY
  )
  printf '%-18s' "$db"
  for i in "${!bins[@]}"; do
    b=${bins[$i]}
    read -r run cat ratio cpu catcpu cpuratio versus <<<"${medians[$i]}"
    peak=$( { /usr/bin/time -v "$b" "$work/$db/" "-s$work/scratch/" -q >/dev/null || true; } 2>&1 |
            awk -F': ' '/Maximum resident set size/ {print $2}')
    printf ' | %10s %7s %6s %7s %7s %6s %8s' "$run" "$cat" "$ratio" "$cpu" "$catcpu" "$cpuratio" "$peak"
    [ "$i" -eq 0 ] || printf ' %6s' "$versus"
  done
  printf '\n'
done

# The batch: copies of the maximal shapes checked at once, one run for each
# processor (xargs -P), with the default number of checks at once and with
# KINLINT_JOBS=1, in alternation; databases a second, medians of the rounds.
copies=${BENCH_BATCH:-200}
[ "$quick" -eq 0 ] || copies=30
rounds=5
[ "$quick" -eq 0 ] || rounds=3
mkdir -p "$work/batch"
for ((k = 0; k < copies; k++)); do
  src=${maxdbs[$((k % ${#maxdbs[@]}))]}
  cp -r "$work/$src" "$work/batch/db$k"
done
# Then the same batch pinned to two processors (taskset on the whole xargs,
# xargs -P 2), as on a machine of two.
batch_pins=("")
if command -v taskset >/dev/null && [ "$(nproc)" -ge 2 ]; then
  two=$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')
  batch_pins+=("$two")
fi
for pin in "${batch_pins[@]}"; do
  echo
  if [ -z "$pin" ]; then
    procs=$(nproc)
    echo "batch: $copies maximal databases, xargs -P $procs, medians of $rounds rounds"
  else
    procs=2
    echo "batch: $copies maximal databases, pinned to processors $pin (taskset), xargs -P 2," \
      "medians of $rounds rounds"
  fi
  printf '%-12s %-40s %10s %10s %8s\n' setting binary "wall ms" "cpu ms" "dbs/s"
  for b in "${bins[@]}"; do
    python3 - "$rounds" "$work/batch" "$work/scratch/" "$procs" "$b" "$pin" <<'PY'
import os, resource, statistics, subprocess, sys, time

rounds, batch, scratch, procs, binary = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
pin = ["taskset", "-c", sys.argv[6]] if sys.argv[6] else []
dirs = "\n".join(os.path.join(batch, d) + "/" for d in sorted(os.listdir(batch))) + "\n"
settings = [("default", None), ("JOBS=1", "1")]
runs = {name: [] for name, _ in settings}
for rnd in range(rounds + 1):
    for name, jobs in (settings if rnd % 2 == 0 else settings[::-1]):
        env = dict(os.environ)
        env.pop("KINLINT_JOBS", None)
        if jobs:
            env["KINLINT_JOBS"] = jobs
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        subprocess.run(pin + ["xargs", "-P", procs, "-n", "1", "sh", "-c",
                        'exec "$0" "$1" "-s' + scratch + '" -q', binary],
                       input=dirs.encode(), env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        wall = (time.perf_counter() - start) * 1000
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1000
        if rnd > 0:
            runs[name].append((wall, cpu))
n = dirs.count("\n")
for name, _ in settings:
    wall = statistics.median(w for w, _ in runs[name])
    cpu = statistics.median(c for _, c in runs[name])
    print("%-12s %-40s %10.0f %10.0f %8.0f" % (name, binary[-40:], wall, cpu, n / wall * 1000))
PY
  done
done

# The repair of each maximal shape against its check: the check, a dry
# run, and a copy written (removed after each run), in alternation.
echo
echo "repair against its check: medians of $pairs rounds (wall ms, cpu ms, x the check)"
printf '%-26s %-40s %13s %19s %19s\n' database binary check "dry run" "written"
for db in "${maxdbs[@]}"; do
  for b in "${bins[@]}"; do
    python3 - "$pairs" "$work/$db/" "$work/scratch/" "$work/copy" "$b" "$db" <<'PY'
import resource, shutil, statistics, subprocess, sys, time

pairs, db, scratch, copy, binary, name = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6]
kinds = {
    "check": [binary, db, "-s" + scratch, "-q"],
    "dry": [binary, db, "-s" + scratch, "-q", "--repair", "--dry-run"],
    "written": [binary, db, "-s" + scratch, "-q", "--repair=" + copy],
}
runs = {k: [] for k in kinds}
for rnd in range(3 + pairs):
    for k, argv in kinds.items():
        shutil.rmtree(copy, ignore_errors=True)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wall = (time.perf_counter() - start) * 1000
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1000
        if rnd >= 3:
            runs[k].append((wall, cpu))
shutil.rmtree(copy, ignore_errors=True)
out = []
for k in kinds:
    wall = statistics.median(w for w, _ in runs[k])
    cpu = statistics.median(c for _, c in runs[k])
    times = statistics.median(w / c[0] for (w, _), c in zip(runs[k], runs["check"]))
    out.append("%5.1f %5.1f %4.2fx" % (wall, cpu, times) if k != "check" else "%6.1f %6.1f" % (wall, cpu))
print("%-26s %-40s %13s %19s %19s" % (name, binary[-40:], out[0], out[1], out[2]))
PY
  done
done
