#!/usr/bin/env bash
# Keeps the layers calling down only: each directory of src/ may reach
# headers from the directories listed for it, and nothing else of the
# program, whether it includes them itself or through another header.
# Usage: layers.sh SRC_DIR
set -u
src=${1:?usage: layers.sh SRC_DIR}
status=0

# layer: the directories (or single headers) it may include from. Of the
# platform, the layers above the library reach only in_view.h, what the
# library's inline record reads need, and installed.h, where each layer
# finds the state of the run under way.
declare -A allowed=(
  [platform]="platform"
  [ufile]="ufile platform"
  [sort]="sort ufile platform/heap.h platform/in_view.h platform/installed.h"
  [famdb]="famdb ufile platform/in_view.h platform/installed.h"
  [checks]="checks famdb sort ufile platform/in_view.h platform/installed.h"
  [repair]="repair checks famdb ufile platform"
  [driver]="driver repair checks famdb sort ufile platform"
)

# The program's headers that `file` includes, as paths below src/.
direct_includes() {
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$1"
}

# Every header of the program that `file` reaches through its includes,
# each once, with the chain that reaches it: "header<TAB>a.h -> b.h".
reached() {
  local -A seen=()
  local queue=() chains=() i=0 inc
  while IFS= read -r inc; do
    queue+=("$inc")
    chains+=("$inc")
  done < <(direct_includes "$1")
  while [ $i -lt ${#queue[@]} ]; do
    inc=${queue[$i]}
    local chain=${chains[$i]}
    i=$((i + 1))
    [ -n "${seen[$inc]:-}" ] && continue
    seen[$inc]=1
    printf '%s\t%s\n' "$inc" "$chain"
    [ -f "$src/$inc" ] || continue
    local next
    while IFS= read -r next; do
      queue+=("$next")
      chains+=("$chain -> $next")
    done < <(direct_includes "$src/$inc")
  done
}

for layer in "${!allowed[@]}"; do
  for file in "$src/$layer"/*.h "$src/$layer"/*.cpp; do
    [ -e "$file" ] || continue
    while IFS=$'\t' read -r inc chain; do
      ok=0
      for a in ${allowed[$layer]}; do
        case "$inc" in
          "$a" | "$a"/*) ok=1 ;;
        esac
      done
      if [ $ok -eq 0 ]; then
        echo "${file#"$src"/}: reaches \"$inc\" ($chain), which $layer may not use"
        status=1
      fi
    done < <(reached "$file")
  done
done

[ $status -eq 0 ] && echo "every include calls down"
exit $status
