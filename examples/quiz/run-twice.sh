#!/bin/sh
# Plays the quiz twice with one home folder, as a player who comes back: the second run must
# read the best score the first one kept. The first run's trace and picture are the
# example's own (example.quiz); this compares the second run's trace with quiz.second-run.
# Usage: run-twice.sh QVMASM HEADLESS SOURCE-DIR OUT-DIR
set -e
qvmasm=$1 headless=$2 source=$3 out=$4
mkdir -p "$out"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
"$qvmasm" "$source/quiz.qasm" "$out/quiz.qvm"
run() {
  env -u LC_ALL -u LC_MESSAGES -u LC_CTYPE LANG=en_US.UTF-8 HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
    "$headless" --trace --frames 9 --answer yes --input "$source/quiz.input" "$out/quiz.qvm"
}
run > "$out/first-run"
run > "$out/second-run"
diff -u "$source/quiz.trace" "$out/first-run"
diff -u "$source/quiz.second-run" "$out/second-run"
