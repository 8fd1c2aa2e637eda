#!/bin/sh
# Plays the high-score game twice with one data folder: the second run must read the score
# the first one kept. Usage: run-twice.sh HEADLESS MOVIE EXPECTED-TRACE
set -e
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
out="$data/trace"
XDG_DATA_HOME="$data" HOME="$data" "$1" --trace "$2" > "$out"
XDG_DATA_HOME="$data" HOME="$data" "$1" --trace "$2" >> "$out"
diff -u "$3" "$out"
