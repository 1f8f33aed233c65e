#!/usr/bin/env bash
# Fails on an include from a lower layer to a higher one. The layers, from the
# bottom (a folder may include its own layer and the ones below it):
#   0  the library's vocabulary: include/mrmr/ but mrmr.h
#   1  base/, threads/, output/, plot/: small helpers that know nothing of datasets
#   2  estimate/: bit rows, datasets, label codes, the estimator
#   3  select/: the selection engine
#   4  files/, formats/: readers and writers of the file forms
#   5  library/ and its facade include/mrmr/mrmr.h
#   6  front/, cli/, distributed/: the programs
# The Python module (python/) sees the public headers only. A folder of src/
# that is not listed here fails the check until it is given its layer.
#   tests/check_layers.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "${BASH_SOURCE[0]}")/..}"

layer_of_folder() {
  case "$1" in
    base | threads | output | plot) echo 1 ;;
    estimate) echo 2 ;;
    select) echo 3 ;;
    files | formats) echo 4 ;;
    library) echo 5 ;;
    front | cli | distributed) echo 6 ;;
    *) echo unknown ;;
  esac
}

# The layer of an included path ("select/worker_pool.h", "mrmr/limits.h").
layer_of_include() {
  case "$1" in
    mrmr/mrmr.h) echo 5 ;;
    mrmr/*) echo 0 ;;
    */*) layer_of_folder "${1%%/*}" ;;
    *) echo unknown ;;
  esac
}

faults=0
report() {
  echo "$1"
  faults=$((faults + 1))
}

while IFS= read -r file; do
  case "$file" in
    include/mrmr/mrmr.h) own=5 ;;
    include/*) own=0 ;;
    python/*) own=public ;;
    src/*)
      folder=${file#src/}
      folder=${folder%%/*}
      own=$(layer_of_folder "$folder")
      if [ "$own" = unknown ]; then
        report "$file: the folder src/$folder has no layer in tests/check_layers.sh"
        continue
      fi
      ;;
  esac
  while IFS= read -r line; do
    number=${line%%:*}
    included=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' <<<"$line")
    # A file beside the including one, named without a folder.
    [[ $included == */* ]] || continue
    target=$(layer_of_include "$included")
    if [ "$own" = public ]; then
      [ "$target" = 0 ] || [ "$included" = mrmr/mrmr.h ] ||
        report "$file:$number: includes \"$included\"; the Python module sees only include/mrmr/"
    elif [ "$target" = unknown ]; then
      report "$file:$number: includes \"$included\" from a folder without a layer"
    elif [ "$target" -gt "$own" ]; then
      report "$file:$number: includes \"$included\" (layer $target) from layer $own"
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find include src python -name '*.h' -o -name '*.cpp' | sort)

if [ "$faults" -gt 0 ]; then
  echo "$faults include(s) against the layers." >&2
  exit 1
fi
echo "Every include goes to the same layer or a lower one."
