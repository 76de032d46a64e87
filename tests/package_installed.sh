#!/usr/bin/env bash
# The Debian packages that package_test.sh made, installed with apt-get,
# used and purged on the machine this runs on, which package_test.sh makes
# a throwaway root (support/throwaway_root.sh) so that the real machine's
# packages never change.  Any of the three already there is purged first,
# so that the install is a fresh one.  Then the library is registered with
# the loader, sendtrap, a C program built with pkg-config, a C++ program
# built with CMake's find_package and the system's python3 importing netmgt
# each send a trap to a loopback receiver, the manual pages are found by
# name; then purged, and nothing is left.
# With --over-installed first, this machine is one that has the packages
# installed: they are installed here, the test runs in a throwaway root of
# its own, and they must be here still, in the same version, after it.
# Usage: package_installed.sh [--over-installed] DEBS_DIR TESTS_SOURCE_DIR UDP_CATCH LIBDIR
#                             DEB_VERSION EXAMPLES_DIR C_COMPILER CXX_COMPILER
set -u
over_installed=no
if [ "${1:-}" = --over-installed ]; then
    over_installed=yes
    shift
fi
debs=$1 tests=$2 udp_catch=$3 libdir=$4 version=$5 examples=$6 cc=$7 cxx=$8
. "$tests/support/check.sh"
packages=(libnetmgt1 libnetmgt-dev sendtrap python3-netmgt)
install_debs() {
    (cd "$debs" && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        ./libnetmgt1_*.deb ./libnetmgt-dev_*.deb ./sendtrap_*.deb ./python3-netmgt_*.deb) >"$work/apt.log" 2>&1
}
# Each package's name, version and state as dpkg knows it.
states() { dpkg-query -W -f='${Package} ${Version} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ "$over_installed" = yes ]; then
    if ! install_debs; then
        cat "$work/apt.log"
        check "apt-get install ./*.deb before the test" installed failed
        exit 1
    fi
    before=$(states)
    check "the packages are installed before the test" ${#packages[@]} "$(grep -c ' ii *$' <<<"$before")"
    "$tests/support/throwaway_root.sh" "$debs" "$tests" "$(dirname "$udp_catch")" "$examples" -- \
        "$0" "$@"
    check "the test passed where the packages were installed" 0 "$?"
    check "the packages are as they were before the test" "$before" "$(states)"
    [ "$fails" -eq 0 ]
    exit
fi

present=()
for p in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
        present+=("$p")
    fi
done
if [ ${#present[@]} -gt 0 ] &&
    ! DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${present[@]}" >"$work/purge.log" 2>&1; then
    cat "$work/purge.log"
    check "purge of ${present[*]}, installed before the test" purged failed
    exit 1
fi
if ! install_debs; then
    cat "$work/apt.log"
    check "apt-get install ./*.deb" installed failed
    exit 1
fi
for p in "${packages[@]}"; do
    check "$p installed" "install ok installed" "$(dpkg-query -W -f='${Status}' "$p")"
done
# (With /lib a link to /usr/lib, the cache may name either.)
check "the loader knows libnetmgt.so.1 (ldconfig trigger)" "$(realpath "/usr/$libdir/libnetmgt.so.1")" \
    "$(ldconfig -p | awk '$1 == "libnetmgt.so.1" {print $NF}' | xargs -r realpath)"

. "$tests/support/receiver.sh"
# run_against_receiver PROGRAM ARGS...: the datagram in hex that PROGRAM
# sent to a fresh receiver given as its first argument, no configuration
# file, no environment.
run_against_receiver() {
    catch_datagram "$udp_catch" "$work" env -i NETMGT_CONFIG= "$1" @RECEIVER@ "${@:2}"
}
has() {  # has WHAT DATAGRAM TEXT...: the datagram holds every text
    local what=$1 datagram=$2
    shift 2
    local text
    for text; do
        if [[ $datagram != *$(hex "$text")* ]]; then
            check "$what" "a datagram with \"$*\"" "${datagram:-(none)}"
            return
        fi
    done
    check "$what" yes yes
}

has "installed sendtrap sends a trap" "$(run_against_receiver /usr/bin/sendtrap packaged 1 grp low)" packaged

# A C program, the event loop of netmgt(3), built with pkg-config.
check "pkg-config version" "${version%-*}" "$(pkg-config --modversion netmgt)"
check "pkg-config libdir (multiarch)" "/usr/$libdir" "$(pkg-config --variable=libdir netmgt)"
# shellcheck disable=SC2046
if "$cc" -std=c99 -D_POSIX_C_SOURCE=200809L -Wall -Wextra -Wpedantic -Werror -o "$work/event_loop" \
    "$examples/event_loop.c" $(pkg-config --cflags --libs netmgt); then
    has "C program built with pkg-config posts a trap" "$(run_against_receiver "$work/event_loop")" \
        host7 queues queueDepth
else
    check "C program built with pkg-config" compiled "compiler failed"
fi

# A C++ program, the example of netmgt++(3), built by a CMake project with
# find_package(netmgt 1.2 CONFIG REQUIRED).
if cmake -S "$tests/package/cpp_user" -B "$work/cpp" -DCMAKE_CXX_COMPILER="$cxx" \
    -DEXAMPLE="$examples/session.cpp" >"$work/cpp.log" 2>&1 &&
    cmake --build "$work/cpp" >>"$work/cpp.log" 2>&1; then
    check "find_package found the package's CMake files" "/usr/$libdir/cmake/netmgt" \
        "$(sed -n 's/^netmgt_DIR:PATH=//p' "$work/cpp/CMakeCache.txt")"
    has "C++ program built with find_package sends a trap" "$(run_against_receiver "$work/cpp/session_user")" \
        core-switch-1 linkmon ifInOctets "link flapped"
else
    cat "$work/cpp.log"
    check "C++ program built with find_package" built failed
fi

# The Python package, imported by the system's python3 from where Debian
# keeps modules, byte-compiled when installed, its manual read by pydoc.
python_dir=/usr/lib/python3/dist-packages/netmgt
check "python3 imports netmgt from $python_dir" "$python_dir/__init__.py" \
    "$(env -i /usr/bin/python3 -c 'import netmgt; print(netmgt.__file__)' 2>&1)"
check "the module is byte-compiled" yes \
    "$(ls "$python_dir"/__pycache__/_session.*.pyc >/dev/null 2>&1 && echo yes || echo no)"
check "pydoc netmgt shows the manual" yes \
    "$(env -i /usr/bin/python3 -m pydoc netmgt 2>&1 | grep -q 'class Session' && echo yes || echo no)"
python_trap='import sys, netmgt
with netmgt.Session(sys.argv[1], config="") as session:
    session.send(netmgt.Notification("pyhost", 1, "pygroup", 1, {"pyattr": "from python"}))'
has "python3 sends a trap with the installed package" \
    "$(catch_datagram "$udp_catch" "$work" env -i /usr/bin/python3 -c "$python_trap" @RECEIVER@)" \
    pyhost pygroup pyattr "from python"

# The manual pages by name.
for name in sendtrap netmgt-engine-id netmgt netmgt_session_post netmgt_start_trap netmgt++ netmgt.conf; do
    check "man -w $name" yes "$(man -w "$name" >/dev/null 2>&1 && echo yes || echo no)"
done

# Purged, nothing is left.
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${packages[@]}" >"$work/purge.log" 2>&1
for p in "${packages[@]}"; do
    check "$p purged" "" "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep installed)"
done
check "nothing left of the packages" "" \
    "$(ls -d /usr/$libdir/libnetmgt* /usr/$libdir/cmake/netmgt /usr/include/netmgt.h /usr/bin/sendtrap \
        /usr/share/netmgt /usr/share/doc/sendtrap /usr/share/doc/libnetmgt1 "$python_dir" \
        /usr/share/doc/python3-netmgt 2>/dev/null)"
check "the loader forgot libnetmgt.so.1" "" "$(ldconfig -p | grep libnetmgt)"

[ "$fails" -eq 0 ]
