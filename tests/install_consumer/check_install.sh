#!/usr/bin/env bash
# Installs the build into a fresh prefix, then checks what came there: the
# programs and their man pages, a consumer project built with
# find_package(mrmr) that ranks as select_mid does, and the Python package
# imported from the prefix by the system interpreter.
#   check_install.sh BUILD_DIR SOURCE_DIR PYTHON
set -euo pipefail
build=$1
source=$2
python=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/select_mid bin/select_miq bin/mrmr share/man/man1/select_mid.1 \
            share/man/man1/select_miq.1 share/man/man1/mrmr.1 \
            include/mrmr/mrmr.h include/mrmr/criterion.h include/mrmr/limits.h \
            include/mrmr/read_options.h include/mrmr/status.h share/doc/mrmr-rank/LICENSE \
            share/doc/mrmr-rank/copyright share/doc/mrmr-rank/CITATION.cff; do
  [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done

# Every symbol that the library defines for the programs linked with it lies
# in namespace mrmr; the only others are the compiler's weak copies of
# standard templates, which any object file may carry, and in a build with
# AddressSanitizer its marker of each of those globals (__odr_asan.NAME).
library=$(find "$prefix" -name libmrmr.a | head -n 1)
[ -n "$library" ] || { echo "not installed: libmrmr.a"; exit 1; }
foreign=$(nm -C --defined-only -g "$library" | awk 'NF >= 3 && $2 !~ /^[WVu]$/' |
            grep -v -e ' mrmr::' -e ' __odr_asan\._ZN4mrmr' || true)
[ -z "$foreign" ] || { echo "libmrmr.a defines symbols outside namespace mrmr:"; echo "$foreign"; exit 1; }

cmake -S "$source/tests/install_consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/consumer" >"$work/library.out"
# The same data for the installed program: 4 samples, 3 features.
printf '4 3\n1 0 1 0\n1 0 1 0\n0 0 1 1\n1 1 0 1\n' >"$work/data.txt"
"$prefix/bin/select_mid" "$work/data.txt" >"$work/program.out"
cmp "$work/library.out" "$work/program.out" || { echo "the consumer ranks otherwise"; exit 1; }
"$prefix/bin/mrmr" rank --format=text "$work/data.txt" >"$work/command.out"
cmp "$work/program.out" "$work/command.out" || { echo "the installed mrmr ranks otherwise"; exit 1; }

if [ -n "$python" ]; then
  package=$(find "$prefix" -name __init__.py -path '*/mrmr_rank/*' | head -n 1)
  [ -n "$package" ] || { echo "the Python package is not installed"; exit 1; }
  site=$(dirname "$(dirname "$package")")
  PYTHONPATH=$site "$python" -c "
import importlib.metadata, sys, mrmr_rank
assert mrmr_rank.__file__.startswith('$site'), mrmr_rank.__file__
# The dist-info beside it, as pip reads it, lists every installed file.
dist = importlib.metadata.distribution('mrmr-rank')
assert dist.version == mrmr_rank.__version__, (dist.version, mrmr_rank.__version__)
listed = {str(f) for f in dist.files}
assert any(f.startswith('mrmr_rank/_engine') for f in listed), listed
assert all((dist.locate_file(f)).exists() for f in dist.files), listed
ranking = mrmr_rank.rank([[1, 0, 1], [0, 0, 1], [1, 1, 0], [0, 1, 1]], [1, 0, 1, 0])
sys.stdout.write(''.join(f'{f + 1} {mrmr_rank.format_score(s)}\n' for f, s in zip(*ranking[:2])))
" >"$work/python.out"
  cmp "$work/python.out" "$work/program.out" || { echo "the installed module ranks otherwise"; exit 1; }
  # And the mrmr program that the package carries for its command line.
  PYTHONPATH=$site "$python" -m mrmr_rank rank --quiet --format=text "$work/data.txt" >"$work/package_command.out"
  cmp "$work/package_command.out" "$work/program.out" ||
    { echo "the installed package's mrmr ranks otherwise"; exit 1; }
fi
echo "installed and usable under a fresh prefix"
