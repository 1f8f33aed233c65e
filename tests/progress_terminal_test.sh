#!/usr/bin/env bash
# mrmr's progress display in a real terminal, a tmux pane: while a ranking
# runs its line shows the picks done of K with the rate and the time left;
# at the end it is erased; the ranking is the same as without it, also when
# its lines go to the same terminal; --quiet, or standard error not being a
# terminal, shows none. While a slow input is read, the line says so. A run
# interrupted while writing --out leaves the target as it was.
#
#   progress_terminal_test.sh MRMR SELECT_MID [FEATURES]
#
# FEATURES (default 8000) sizes the dataset: fewer for the sanitizer builds,
# whose every pick is slower.
set -euo pipefail

mrmr=$1
select_mid=$2
features=${3:-8000}
quarter=$((features / 4))
small=$((features / 25))
if ! command -v tmux >/dev/null; then
  echo "tmux is not installed"
  exit 77
fi

work=$(mktemp -d)
socket="mrmr_progress_$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# 8000 features of 40000 random samples: a few seconds of ranking on one
# thread, long enough to see the line several times.
python3 - "$work" "$features" <<'PY'
import os, random, sys
work = sys.argv[1]
random.seed(7)
n, m = 40000, int(sys.argv[2])
with open(os.path.join(work, "labels.txt"), "w") as out:
    out.write(f"{n} {m}\n")
    out.write(" ".join(str(random.randrange(3)) for _ in range(n)) + "\n")
with open(os.path.join(work, "features.bin"), "wb") as out:
    out.write(random.randbytes((n * m + 7) // 8))
PY
data=("$work/labels.txt" "$work/features.bin")
"$select_mid" "${data[@]}" >"$work/expected.txt"

tmux -L "$socket" -f /dev/null new-session -d -x 150 -y 40
tmux -L "$socket" set-option -g history-limit 20000

pane() { tmux -L "$socket" capture-pane -p -J -S - -t 0; }

# Runs a shell command in the pane and records every screen until it ends;
# the screens go to $work/screens.
run_in_pane() {
  rm -f "$work/done" "$work/screens"
  tmux -L "$socket" send-keys -t 0 "clear; $1; echo \$? >'$work/done'" Enter
  local waited=0
  while [ ! -e "$work/done" ]; do
    pane >>"$work/screens"
    sleep 0.1
    waited=$((waited + 1))
    if [ "$waited" -gt 3000 ]; then
      echo "the run did not end within five minutes"
      exit 1
    fi
  done
  sleep 0.2
  if [ "$(cat "$work/done")" != 0 ]; then
    echo "the run failed with status $(cat "$work/done"):"
    pane
    exit 1
  fi
}

fail() {
  echo "$1"
  echo "--- the pane at the end:"
  pane | tail -20
  exit 1
}

progress_pattern='mrmr: ranking: [0-9]+ of [0-9]+ picks, [0-9.]+ picks/s, ([0-9]+:)?[0-9]+:[0-9]{2} left'

# 1. Results to a file, the display on the terminal.
run_in_pane "'$mrmr' rank -f text -t 1 -o '$work/ranking.txt' '${data[0]}' '${data[1]}'"
grep -Eq "$progress_pattern" "$work/screens" || fail "no progress line was seen while ranking"
# The picks done never go down.
grep -Eo 'ranking: [0-9]+ of' "$work/screens" | awk '{ print $2 }' |
  awk 'NR > 1 && $1 < last { bad = 1 } { last = $1 } END { exit bad }' ||
  fail "the picks done went down"
if pane | grep -q 'mrmr:'; then fail "the progress line was not erased at the end"; fi
cmp -s "$work/ranking.txt" "$work/expected.txt" || fail "the ranking differs from select_mid's"

# 2. Results on the same terminal: every line whole, none mixed with the
# display, and the display gone at the end.
run_in_pane "'$mrmr' rank -f text -t 1 -k $quarter '${data[0]}' '${data[1]}'"
grep -Eq "$progress_pattern" "$work/screens" || fail "no progress line was seen below the results"
pane | grep -E '^[0-9]+ ' >"$work/on_terminal.txt" || true
head -n "$quarter" "$work/expected.txt" | cmp -s - "$work/on_terminal.txt" ||
  fail "the lines on the terminal are not the first $quarter of select_mid's"
if pane | grep -q 'mrmr:'; then fail "the progress line was left among the results"; fi

# 3. --quiet: nothing on standard error.
run_in_pane "'$mrmr' rank -q -f text -t 1 -k $small -o '$work/quiet.txt' '${data[0]}' '${data[1]}'"
if grep -q 'mrmr:' "$work/screens"; then fail "--quiet showed a progress line"; fi
head -n "$small" "$work/expected.txt" | cmp -s - "$work/quiet.txt" || fail "--quiet ranked otherwise"

# 4. Standard error to a file inside the terminal: nothing written to it.
run_in_pane "'$mrmr' rank -f text -t 1 -k $small -o '$work/piped.txt' '${data[0]}' '${data[1]}' 2>'$work/stderr.txt'"
[ ! -s "$work/stderr.txt" ] || fail "progress was written to a file: $(head -c 200 "$work/stderr.txt")"

# 5. Interrupted while writing --out, by Ctrl-C in the pane and by SIGTERM:
# the old file stays, and no temporary file is left beside it.
folder="$work/interrupted"
mkdir "$folder"
target="$folder/ranking.tsv"
wait_for_files() {  # until the folder holds $1 entries, for at most 10 s
  for _ in $(seq 200); do
    [ "$(ls -A "$folder" | wc -l)" -eq "$1" ] && return 0
    sleep 0.05
  done
  return 1
}
check_untouched() {
  [ "$(ls -A "$folder")" = ranking.tsv ] || fail "$1 left files behind: $(ls -A "$folder")"
  [ "$(cat "$target")" = "an older ranking" ] || fail "$1 changed the target"
}
echo "an older ranking" >"$target"
tmux -L "$socket" send-keys -t 0 "clear; '$mrmr' rank -t 1 -o '$target' '${data[0]}' '${data[1]}'" Enter
wait_for_files 2 || fail "no temporary file appeared beside the target"
sleep 0.5
tmux -L "$socket" send-keys -t 0 C-c
wait_for_files 1 || fail "Ctrl-C left the temporary file"
check_untouched "Ctrl-C"

"$mrmr" rank -q -t 1 -o "$target" "${data[0]}" "${data[1]}" &
pid=$!
wait_for_files 2 || fail "no temporary file appeared beside the target"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -ne 0 ] || fail "the run ended with status 0 after SIGTERM"
check_untouched "SIGTERM"

# 6. Reading: while the input is slow to come (a named pipe that is fed
# only later) the line says what is being read and for how long.
mkfifo "$work/slow.txt"
tmux -L "$socket" send-keys -t 0 "clear; '$mrmr' rank -f text -o '$work/slow.out' '$work/slow.txt'; echo \$? >'$work/slow.done'" Enter
seen=no
for _ in $(seq 100); do
  if pane | grep -Eq "mrmr: reading $work/slow.txt, 0:0[0-9]"; then
    seen=yes
    break
  fi
  sleep 0.05
done
[ "$seen" = yes ] || fail "no reading line was seen while the input was slow to come"
printf '4 3\n0 0 1 1\n0 0 1 1\n0 1 0 1\n0 0 1 1\n' >"$work/slow.txt"
for _ in $(seq 200); do
  [ -e "$work/slow.done" ] && break
  sleep 0.05
done
[ "$(cat "$work/slow.done" 2>/dev/null)" = 0 ] || fail "the ranking of the slow input failed"
[ "$(cat "$work/slow.out")" = "$(printf '1 1\n2 0\n3 0.5')" ] || fail "the slow input ranked otherwise"
if pane | grep -q 'mrmr:'; then fail "the reading line was not erased"; fi

echo "progress display checked in a tmux pane"
