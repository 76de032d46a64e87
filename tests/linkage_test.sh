#!/usr/bin/env bash
# How sendtrap and libnetmgt are linked: the library's SONAME libnetmgt.so.1
# is the program's first needed library, found through RUNPATH from the
# build tree and from an installed tree, or in its place the recording
# stand-in through LD_LIBRARY_PATH; the library exports its interface only
# and needs no cryptographic library.
# Usage: linkage_test.sh BUILD_DIR SENDTRAP LIBNETMGT RECORDING_LIB LIBDIR LIBRARY_VERSION SANITIZED(ON|OFF)
set -u
build=$1 sendtrap=$2 lib=$3 recording=$4 libdir=$5 library_version=$6 sanitized=$7
. "$(dirname "$0")/support/check.sh"
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
soname() { readelf -d "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p'; }

check "sendtrap has a RUNPATH, not an RPATH" "\$ORIGIN/../$libdir" \
    "$(readelf -d "$sendtrap" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')"
check "library file" "libnetmgt.so.$library_version" "$(basename "$lib")"
check "library soname" "libnetmgt.so.1" "$(soname "$lib")"
check "recording stand-in file" "libnetmgt.so.$library_version" "$(basename "$recording")"
check "recording stand-in soname" "libnetmgt.so.1" "$(soname "$recording")"
if [ "$sanitized" != ON ]; then
    # (AddressSanitizer puts its runtime first and exports symbols of its own.)
    check "first needed library of sendtrap" "libnetmgt.so.1" "$(needed "$sendtrap" | head -n 1)"
    # Exactly those of the Debian symbols file, which versions each.
    check "exported symbols" \
        "$(sed -n 's/^ \([a-z_]*\)@Base .*/\1/p' "$(dirname "$0")/../packaging/libnetmgt.symbols.in" | sort | tr '\n' ' ' | sed 's/ $//')" \
        "$(nm -D --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ' | sed 's/ $//')"
    # Nothing but libc to map at start-up: no C++ runtime, no libm.
    check "libraries sendtrap needs" "libnetmgt.so.1 libc.so.6" "$(needed "$sendtrap" | tr '\n' ' ' | sed 's/ $//')"
    check "libraries libnetmgt needs" "libc.so.6" "$(needed "$lib" | tr '\n' ' ' | sed 's/ $//')"
fi

# Nettle is opened with dlopen for SNMPv3 only, in sanitized builds too:
# neither file names it, nor the libcrypto it replaced, among its needs.
check "crypto libraries sendtrap or libnetmgt need" "" \
    "$( (needed "$sendtrap"; needed "$lib") | grep -E '^lib(nettle|hogweed|crypto)\.' || true)"

# Nothing runs before main: no static constructors in either.
check "static constructors" "" \
    "$(nm "$sendtrap" "$lib" | grep '_GLOBAL__sub_I' || true)"

# Found without any environment, from the build tree and once installed.
usage_of() { printf 'Usage: %s <destination>' "$1"; }
first_words() { env -i "$1" 2>&1 >/dev/null | head -c "$(usage_of "$1" | wc -c)"; }
check "runs from the build tree" "$(usage_of "$sendtrap")" "$(first_words "$sendtrap")"
loaded_netmgt() {  # loaded_netmgt [VAR=VALUE...] PROGRAM: the libnetmgt the loader maps
    env -i LD_TRACE_LOADED_OBJECTS=1 "$@" | awk '/libnetmgt/ {print $3}' | xargs -r realpath -s
}
check "LD_LIBRARY_PATH swaps in the stand-in" "$(dirname "$recording")/libnetmgt.so.1" \
    "$(loaded_netmgt LD_LIBRARY_PATH="$(dirname "$recording")" "$sendtrap")"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
check "runs once installed" "$(usage_of "$prefix/bin/sendtrap")" \
    "$(first_words "$prefix/bin/sendtrap")"
check "installed library is the one found" "$prefix/$libdir/libnetmgt.so.1" \
    "$(loaded_netmgt "$prefix/bin/sendtrap")"
check "installed library links" "libnetmgt.so.1 libnetmgt.so.$library_version" \
    "$(readlink "$prefix/$libdir/libnetmgt.so") $(readlink "$prefix/$libdir/libnetmgt.so.1")"

[ "$fails" -eq 0 ]
