#!/usr/bin/env bash
# smilint must find nothing in the MIB module at levels 1 to 4 but the one
# warning that SMIv2 keeps Opaque for backward compatibility (the float
# column needs it).  smilint's exit status is 0 whatever it finds.
# Usage: mib_lint.sh MIB_FILE BASE_MODULES_DIR
set -u
command -v smilint >/dev/null || { echo "smilint is not installed (Debian package smitools)"; exit 1; }
out=$(SMIPATH="$2" smilint -l 4 -s "$1" 2>&1)
allowed='^[^ ]*:[0-9]+: \[4\] warning: SMIv2 provides Opaque solely for backward-compatibility$'
others=$(printf '%s\n' "$out" | grep -Ev "$allowed" | grep -v '^$')
count=$(printf '%s\n' "$out" | grep -Ec "$allowed")
if [ -n "$others" ] || [ "$count" -ne 1 ]; then
    printf '%s\n' "$out"
    exit 1
fi
echo "smilint: nothing in $1 but the one Opaque warning"
