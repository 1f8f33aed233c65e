#!/usr/bin/env bash
# Builds the programs of an earlier commit beside the current tree, so that
# the benchmark runner can measure both in one run:
#
#   bench/build_baseline.sh COMMIT DIR
#
# exports COMMIT with git archive into DIR/src (replacing an earlier export
# there) and builds its select_mid, select_miq and (where it has one) mrmr in
# Release into DIR/build, without its tests and benchmark tools. Then pass --baseline DIR/build to bench/run_benchmarks.py.
set -euo pipefail

if [ "$#" -ne 2 ]; then
  echo "usage: $0 COMMIT DIR" >&2
  exit 2
fi
commit=$1
dir=$2

repo=$(git -C "$(dirname "${BASH_SOURCE[0]}")" rev-parse --show-toplevel)
git -C "$repo" rev-parse --verify --quiet "$commit^{commit}" >/dev/null ||
  { echo "$commit: not a commit of $repo" >&2; exit 1; }

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
rm -rf "$dir/src"
mkdir -p "$dir/src"
git -C "$repo" archive --format=tar "$commit" | tar -x -C "$dir/src"

# Options the commit's CMake knows of; older commits lack some of them.
options=(-DCMAKE_BUILD_TYPE=Release)
for option in MRMR_BUILD_TESTS MRMR_BUILD_BENCH; do
  if grep -q "option($option" "$dir/src/CMakeLists.txt"; then
    options+=("-D$option=OFF")
  fi
done

# The mrmr command too, where the commit has it.
targets=(select_mid select_miq)
if grep -q "add_executable(mrmr\b" "$dir/src/CMakeLists.txt"; then
  targets+=(mrmr)
fi

cmake -S "$dir/src" -B "$dir/build" "${options[@]}"
cmake --build "$dir/build" -j "$(nproc)" --target "${targets[@]}"
echo "Built $(git -C "$repo" rev-parse --short "$commit") into $dir/build"
