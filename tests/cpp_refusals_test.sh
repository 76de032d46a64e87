#!/usr/bin/env bash
# A number that needs a named type does not compile with netmgt.hpp, and
# the compiler's message names the types to use instead.
# Usage: cpp_refusals_test.sh CXX INCLUDE_DIR
set -u
cxx=$1 include=$2
. "$(dirname "$0")/support/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# VALUE|WHAT THE MESSAGE NAMES
cases=(
    "3u|unsigned_needs_Counter_Gauge_TimeTicks_UnixTime_or_Counter64"
    "uint64_t{4000000000}|unsigned_needs_Counter_Gauge_TimeTicks_UnixTime_or_Counter64"
    "true|bool_needs_a_named_type_Integer_or_Enumeration"
    "'a'|character_needs_Integer_or_text_as_a_string"
    "int64_t{1}|integer_of_64_bits_needs_Counter64_or_Integer"
    "3L|integer_of_64_bits_needs_Counter64_or_Integer"
)
for c in "${cases[@]}"; do
    value=${c%%|*} named=${c#*|}
    for call in 'n.add("x", VALUE)' 'n.bind({1, 3, 6, 1}, VALUE)'; do
        code=${call/VALUE/$value}
        printf '#include "netmgt.hpp"\nvoid f(netmgt::Notification& n) { %s; }\n' "$code" >"$work/t.cpp"
        if "$cxx" -std=c++20 -fsyntax-only -I"$include" "$work/t.cpp" >"$work/out" 2>&1; then
            check "$code: compiles" "refused" "compiled"
        else
            check "$code: the message names $named" yes \
                "$(grep -q "$named" "$work/out" && echo yes || echo no)"
        fi
    done
done
# The same calls with a plain int compile: the refusals above are the types'.
printf '#include "netmgt.hpp"\nvoid f(netmgt::Notification& n) { n.add("x", 3); n.bind({1, 3, 6, 1}, 3); }\n' >"$work/ok.cpp"
if "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Wconversion -Werror -I"$include" "$work/ok.cpp" >"$work/out" 2>&1; then
    check "a plain int compiles without warnings" yes yes
else
    check "a plain int compiles without warnings" yes "no: $(cat "$work/out")"
fi
[ "$fails" -eq 0 ]
