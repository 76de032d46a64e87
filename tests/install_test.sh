#!/usr/bin/env bash
# What a user gets from `cmake --install`: the files at their usual places
# under a temporary prefix; a C program built against the library there,
# once with pkg-config and once as a CMake project with find_package, that
# sends a trap to a loopback receiver.  (tests/man_lint.sh checks the
# manual pages.)
# Usage: install_test.sh BUILD_DIR TESTS_SOURCE_DIR UDP_CATCH C_COMPILER LIBDIR VERSION LIBRARY_VERSION SANITIZED(ON|OFF)
set -u
build=$1 tests=$2 udp_catch=$3 cc=$4 libdir=$5 version=$6 library_version=$7 sanitized=$8
. "$(dirname "$0")/support/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    exit 1
fi

for f in bin/sendtrap bin/netmgt-engine-id include/netmgt.h include/netmgt.hpp \
    "$libdir/libnetmgt.so.$library_version" "$libdir/pkgconfig/netmgt.pc" \
    "$libdir/cmake/netmgt/netmgt-config.cmake" "$libdir/cmake/netmgt/netmgt-config-version.cmake" \
    share/snmp/mibs/NETMGT-TRAP-MIB.txt share/doc/sendtrap/netmgt.conf.example \
    share/netmgt/mibs/NETMGT-TRAP-MIB.txt share/netmgt/mibs/SNMPv2-SMI.txt \
    share/netmgt/mibs/SNMPv2-TC.txt share/netmgt/mibs/SNMPv2-CONF.txt \
    share/netmgt/mibs/SNMPv2-MIB.txt share/netmgt/mibs/SNMP-COMMUNITY-MIB.txt \
    share/man/man1/sendtrap.1.gz share/man/man1/netmgt-engine-id.1.gz share/man/man3/netmgt.3.gz \
    share/man/man3/netmgt_start_trap.3.gz share/man/man3/netmgt_session_open.3.gz \
    share/man/man3/netmgt++.3.gz share/man/man5/netmgt.conf.5.gz \
    lib/python3/dist-packages/netmgt/__init__.py lib/python3/dist-packages/netmgt/_session.py; do
    check "installed: $f" yes "$([ -f "$prefix/$f" ] && echo yes || echo no)"
done
# The MIB module and the stand-ins, as built; net-snmp's own directory
# links to the module, so that there is one file to edit.
check "installed MIB directory is the one built" "" \
    "$(diff -r "$build/share/netmgt/mibs" "$prefix/share/netmgt/mibs")"
check "share/snmp/mibs/NETMGT-TRAP-MIB.txt links to share/netmgt/mibs" \
    ../../netmgt/mibs/NETMGT-TRAP-MIB.txt "$(readlink "$prefix/share/snmp/mibs/NETMGT-TRAP-MIB.txt")"
# The installed CMake files lead to the installed tree only.
check "no build or source path in the CMake package" "" \
    "$(grep -l -r -F -e "$build" -e "$tests" "$prefix/$libdir/cmake" || true)"

# Sanitized, the library needs its runtime loaded first: so do the programs.
flags=()
[ "$sanitized" = ON ] && flags=(-fsanitize=address,undefined)

. "$(dirname "$0")/support/receiver.sh"
# send_trap BINARY ORIGIN: runs it against a fresh receiver, with the loader
# pointed at the prefix and no configuration file; prints the datagram in hex.
send_trap() {
    catch_datagram "$udp_catch" "$work" env -i LD_LIBRARY_PATH="$prefix/$libdir" NETMGT_CONFIG= \
        "$1" @RECEIVER@ "$2"
}
# The trap carries the community, the origin and the integer attribute.
check_datagram() {  # check_datagram WHAT DATAGRAM ORIGIN
    local got=$2
    local want="SNMPv2c trap with community public, origin $3 and answer 42"
    if [[ $got == 30*0201010406$(hex public)a7* && $got == *04$(printf '%02x' ${#3})$(hex "$3")* &&
        $got == *$(hex answer)02012a ]]; then
        check "$1" "$want" "$want"
    else
        check "$1" "$want" "datagram ${got:-(none)}"
    fi
}
check_trap() {  # check_trap WHAT BINARY ORIGIN
    check_datagram "$1" "$(send_trap "$2" "$3")" "$3"
    check "$1: library loaded from the prefix" "$prefix/$libdir/libnetmgt.so.1" \
        "$(env -i LD_LIBRARY_PATH="$prefix/$libdir" LD_TRACE_LOADED_OBJECTS=1 "$2" |
            awk '/libnetmgt/ {print $3}' | xargs -r realpath -s)"
}

# 1. pkg-config alone.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
check "pkg-config version" "$version" "$(pkg-config --modversion netmgt)"
check "pkg-config flags" "-I$prefix/include -L$prefix/$libdir -lnetmgt" \
    "$(pkg-config --cflags --libs netmgt | sed 's/ *$//')"
# shellcheck disable=SC2046
if "$cc" -Wall -Wextra -Werror "${flags[@]}" -o "$work/by_pkgconfig" "$tests/install/send_trap.c" \
    $(pkg-config --cflags --libs netmgt); then
    check_trap "built with pkg-config sends" "$work/by_pkgconfig" pkgconfig-user
else
    check "built with pkg-config" compiled "compiler failed"
fi

# 2. A CMake project with find_package.
configure() {  # configure DIR [CMAKE ARGS]: the user's project against the prefix
    local dir=$1
    shift
    cmake -S "$tests/install" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
        -DCMAKE_C_FLAGS="${flags[*]}" "$@" >"$dir.log" 2>&1
}
if configure "$work/user" && cmake --build "$work/user" >>"$work/user.log" 2>&1; then
    check "find_package found the prefix's package" "$prefix/$libdir/cmake/netmgt" \
        "$(sed -n 's/^netmgt_DIR:PATH=//p' "$work/user/CMakeCache.txt")"
    check "netmgt::netmgt include directories" "$prefix/include" \
        "$(sed -n 's/^-- netmgt include directories: //p' "$work/user.log")"
    check_trap "built with find_package sends" "$work/user/send_trap" cmake-user
else
    cat "$work/user.log"
    check "CMake project with find_package" built "failed"
fi
check "find_package refuses another major version" refused \
    "$(configure "$work/user2" -DNETMGT_WANT=2.0 && echo found || echo refused)"

# 3. The Python package from the prefix, which loads the library by its
# soname: the loader finds it through LD_LIBRARY_PATH.  (A sanitized
# library needs its runtime loaded before python3's libraries: not tried.)
if [ "$sanitized" != ON ]; then
    check_datagram "the Python package from the prefix sends" \
        "$(catch_datagram "$udp_catch" "$work" env -i LD_LIBRARY_PATH="$prefix/$libdir" \
            PYTHONPATH="$prefix/lib/python3/dist-packages" /usr/bin/python3 -B \
            "$tests/install/send_trap.py" @RECEIVER@ python-user)" python-user
fi

[ "$fails" -eq 0 ]
