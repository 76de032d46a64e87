#!/usr/bin/env bash
# The layers the build enforces: each probe is a file of one include, built
# as part of one layer (tests/CMakeLists.txt).  An include of a lower layer
# must build; one of a higher layer, or of netmgt.h from base or wire, must
# fail for the one reason that the header is not found.
# Usage: layering_test.sh CMAKE BUILD_DIR (LAYER HEADER builds|fails)...
set -u
cmake=$1 build=$2
shift 2
. "$(dirname "$0")/support/check.sh"
while [ $# -ge 3 ]; do
    layer=$1 header=$2 want=$3
    shift 3
    target=layer_probe_${layer}_$(printf '%s' "$header" | tr -c 'a-z0-9' '_')
    if out=$(timeout 120 "$cmake" --build "$build" --target "$target" 2>&1); then
        got=builds
    elif grep -q "fatal error: $header: No such file or directory" <<< "$out"; then
        got=fails
    else
        got="fails otherwise: $(grep -m 1 'error' <<< "$out")"
    fi
    check "$layer including $header" "$want" "$got"
done
[ $# -eq 0 ] || { echo "layering_test.sh: cases come in threes, left: $*"; exit 2; }
exit $((fails > 0))
