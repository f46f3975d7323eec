#!/usr/bin/env bash
# Keeps the layers calling down only: each directory of src/ may include
# headers from the directories listed for it, and nothing else of the program.
# Usage: layers.sh SRC_DIR
set -u
src=${1:?usage: layers.sh SRC_DIR}
status=0

# layer: the directories (or single headers) it may include from
declare -A allowed=(
  [platform]="platform"
  [ufile]="ufile platform"
  [sort]="sort ufile platform/heap.h"
  [famdb]="famdb ufile"
  [checks]="checks famdb sort ufile"
  [repair]="repair checks famdb ufile platform"
  [driver]="driver repair checks famdb sort ufile platform"
)

for layer in "${!allowed[@]}"; do
  for file in "$src/$layer"/*.h "$src/$layer"/*.cpp; do
    [ -e "$file" ] || continue
    while IFS= read -r inc; do
      ok=0
      for a in ${allowed[$layer]}; do
        case "$inc" in
          "$a" | "$a"/*) ok=1 ;;
        esac
      done
      if [ $ok -eq 0 ]; then
        echo "${file#$src/}: includes \"$inc\", which $layer may not use"
        status=1
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done
done

[ $status -eq 0 ] && echo "every include calls down"
exit $status
