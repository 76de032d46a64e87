#!/usr/bin/env bash
# smilint must find no error in the MIB module: it prints nothing at
# levels 1 to 4 (its exit status is 0 whatever it finds).
# Usage: mib_lint.sh MIB_FILE BASE_MODULES_DIR
set -u
command -v smilint >/dev/null || { echo "smilint is not installed (Debian package smitools)"; exit 1; }
out=$(SMIPATH="$2" smilint -l 4 -s "$1" 2>&1)
if [ -n "$out" ]; then
    printf '%s\n' "$out"
    exit 1
fi
echo "smilint: no errors in $1"
