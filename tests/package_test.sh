#!/usr/bin/env bash
# The Debian packages that `cpack -G DEB` makes from the build, libnetmgt1,
# libnetmgt-dev, sendtrap and python3-netmgt: their file lists, control
# fields and control files (shlibs, symbols, the ldconfig trigger, and no
# maintainer script but the Python package's byte-compiling ones), their
# programs and library (stripped, hardened, no RUNPATH), and lintian: no
# error, and no warning but the accepted ones.  Then the four installed
# with apt-get, used and purged (package_installed.sh), in a throwaway copy
# of this machine, which keeps its own packages as they were.
# Usage: package_test.sh BUILD_DIR TESTS_SOURCE_DIR UDP_CATCH LIBDIR BUILD_TYPE DEB_VERSION
#                        LIBRARY_VERSION PROGRAMS(a,b,...) EXAMPLES_DIR C_COMPILER CXX_COMPILER
set -u
build=$1 tests=$2 udp_catch=$3 libdir=$4 build_type=$5 version=$6
library_version=$7 programs=${8//,/ } examples=$9 cc=${10} cxx=${11}
. "$(dirname "$0")/support/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
arch=$(dpkg --print-architecture)
packages=(libnetmgt1 libnetmgt-dev sendtrap python3-netmgt)
# The Python package is pure Python: one package for every architecture.
arch_of() { if [ "$1" = python3-netmgt ]; then echo all; else echo "$arch"; fi; }

# CPack stages and packs in a directory of its own; the build is only read.
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    exit 1
fi
check "packages made" "libnetmgt-dev_${version}_$arch.deb libnetmgt1_${version}_$arch.deb python3-netmgt_${version}_all.deb sendtrap_${version}_$arch.deb" \
    "$(cd "$work/out" && ls -- *.deb | tr '\n' ' ' | sed 's/ $//')"
deb() { echo "$work/out/$1_${version}_$(arch_of "$1").deb"; }
for p in "${packages[@]}"; do
    [ -f "$(deb "$p")" ] || exit 1
done

# The file lists, links with their targets; directories left out.
for p in "${packages[@]}"; do
    sed -e "s|@LIBDIR@|$libdir|g" -e "s|@BUILD_TYPE@|$build_type|g" \
        -e "s|@LIBRARY_VERSION@|$library_version|g" "$tests/package/$p.files" | grep -v '^#' |
        while IFS= read -r line; do
            if [[ $line == *@PROGRAM@* ]]; then
                for program in $programs; do
                    printf '%s\n' "${line//@PROGRAM@/$program}"
                done
            else
                printf '%s\n' "$line"
            fi
        done | sort >"$work/$p.want"
    dpkg-deb -c "$(deb "$p")" | awk '$6 !~ /\/$/ {print $6 ($7 == "->" ? " -> " $8 : "")}' | sort >"$work/$p.got"
    if diff -u "$work/$p.want" "$work/$p.got" >"$work/$p.diff"; then
        check "$p: file list" same same
    else
        cat "$work/$p.diff"
        check "$p: file list" "tests/package/$p.files" "the list above (+ packed, - expected)"
    fi
done

# Control fields.
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
for p in "${packages[@]}"; do
    check "$p: Package" "$p" "$(field "$p" Package)"
    check "$p: Version" "$version" "$(field "$p" Version)"
    check "$p: Architecture" "$(arch_of "$p")" "$(field "$p" Architecture)"
    check "$p: extended description" yes "$([ "$(field "$p" Description | wc -l)" -gt 3 ] && echo yes || echo no)"
done
check "libnetmgt1: Section" libs "$(field libnetmgt1 Section)"
check "libnetmgt-dev: Section" libdevel "$(field libnetmgt-dev Section)"
check "sendtrap: Section" net "$(field sendtrap Section)"
check "python3-netmgt: Section" python "$(field python3-netmgt Section)"
check "python3-netmgt: Source" sendtrap "$(field python3-netmgt Source)"
check "libnetmgt1: Source" sendtrap "$(field libnetmgt1 Source)"
check "libnetmgt-dev: Source" sendtrap "$(field libnetmgt-dev Source)"
# libc6 as dpkg-shlibdeps finds it; libnettle8, opened with dlopen, by hand.
check "libnetmgt1: Depends" "libc6 (>= VERSION), libnettle8" \
    "$(field libnetmgt1 Depends | sed 's/libc6 (>= [0-9.]*)/libc6 (>= VERSION)/')"
check "libnetmgt-dev: Depends" "libnetmgt1 (= $version)" "$(field libnetmgt-dev Depends)"
check "python3-netmgt: Depends" "libnetmgt1 (= $version), python3" "$(field python3-netmgt Depends)"
check "sendtrap: Depends" "libc6 (>= VERSION), libnetmgt1 (= $version)" \
    "$(field sendtrap Depends | sed 's/libc6 (>= [0-9.]*)/libc6 (>= VERSION)/')"

# Control files: the library's shlibs, symbols and ldconfig trigger, and no
# maintainer script (the trigger runs ldconfig) but the Python package's,
# which make and remove the module's byte code.
for p in "${packages[@]}"; do
    dpkg-deb -e "$(deb "$p")" "$work/control-$p"
done
check "libnetmgt1: control files" "control md5sums shlibs symbols triggers" \
    "$(ls "$work/control-libnetmgt1" | tr '\n' ' ' | sed 's/ $//')"
check "libnetmgt-dev: control files" "control md5sums" "$(ls "$work/control-libnetmgt-dev" | tr '\n' ' ' | sed 's/ $//')"
check "sendtrap: control files" "control md5sums" "$(ls "$work/control-sendtrap" | tr '\n' ' ' | sed 's/ $//')"
check "python3-netmgt: control files" "control md5sums postinst prerm" \
    "$(ls "$work/control-python3-netmgt" | tr '\n' ' ' | sed 's/ $//')"
check "shlibs" "libnetmgt 1 libnetmgt1 (>= ${version%-*})" "$(cat "$work/control-libnetmgt1/shlibs")"
check "ldconfig trigger" "activate-noawait ldconfig" "$(cat "$work/control-libnetmgt1/triggers")"
check "symbols file's library" "libnetmgt.so.1 libnetmgt1 #MINVER#" "$(head -n 1 "$work/control-libnetmgt1/symbols")"

root=$work/root
for p in "${packages[@]}"; do
    dpkg -x "$(deb "$p")" "$root"
done
lib=$root/usr/$libdir/libnetmgt.so.$library_version
check "symbols file lists every export of the library" \
    "$(nm -D --defined-only "$lib" | awk '{print $3 "@Base"}' | sort)" \
    "$(sed -n 's/^ \([^ ]*\) .*/\1/p' "$work/control-libnetmgt1/symbols" | sort)"

# The programs and the library: stripped, without RUNPATH, and built with
# Debian's hardening flags (RELRO, BIND_NOW, PIE programs, the stack
# protector and _FORTIFY_SOURCE's checked functions).
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
elves=("$lib")
for program in $programs; do
    elves+=("$root/usr/bin/$program")
done
for elf in "${elves[@]}"; do
    name=${elf#"$root/"}
    check "$name: stripped" yes "$(file -b "$elf" | grep -q ', stripped' && echo yes || echo no)"
    check "$name: no RUNPATH or RPATH" "" "$(readelf -d "$elf" | grep -E 'RUNPATH|RPATH')"
    check "$name: RELRO" yes "$(readelf -lW "$elf" | grep -q GNU_RELRO && echo yes || echo no)"
    check "$name: BIND_NOW" yes "$(readelf -d "$elf" | grep -q 'FLAGS.*BIND_NOW' && echo yes || echo no)"
    check "$name: stack protector" yes "$(nm -D "$elf" | grep -q ' U __stack_chk_fail' && echo yes || echo no)"
    check "$name: fortified functions" yes "$(nm -D "$elf" | grep -q ' U __[a-z_]*_chk@' && echo yes || echo no)"
    if [[ $name == usr/bin/* ]]; then
        check "$name: position-independent" "DYN PIE" \
            "$(readelf -h "$elf" | awk '/Type:/ {print $2}') $(readelf -d "$elf" | grep -o -w PIE | head -n 1)"
    fi
done
check "first needed library of sendtrap" libnetmgt.so.1 "$(needed "$root/usr/bin/sendtrap" | head -n 1)"
check "library soname" libnetmgt.so.1 "$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
check "netmgt.pc prefix" prefix=/usr "$(head -n 1 "$root/usr/$libdir/pkgconfig/netmgt.pc")"
for p in "${packages[@]}"; do
    check "$p: copyright file format" \
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
        "$(head -n 1 "$root/usr/share/doc/$p/copyright")"
    check "$p: changelog's latest version is the package's" "sendtrap ($version)" \
        "$(gzip -dc "$root/usr/share/doc/$p/changelog.Debian.gz" | head -n 1 | cut -d ' ' -f 1-2)"
done

# lintian, and the two throwaway roots below, only read the packages:
# they run at once, and what each says is shown when it has ended.
debs=()
for p in "${packages[@]}"; do
    debs+=("$(deb "$p")")
done
lintian --info --tag-display-limit 0 "${debs[@]}" >"$work/lintian" 2>&1 &
lintian_pid=$!

# Installed, used and purged in a throwaway root: a copy of this machine
# that goes with the test, so that the machine's own packages, installed
# or not, stay as they are, whatever happens to the test.  Then the same
# where the packages are installed already, as the README's install steps
# leave a machine.  A root of that kind needs root.
is_root=no
[ "$(id -u)" -ne 0 ] || is_root=yes
states() { dpkg-query -W -f='${Package} ${Version} ${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null; }
before=$(states)
if [ "$is_root" = yes ]; then
    shared=("$work/out" "$tests" "$(dirname "$udp_catch")" "$examples")
    installed_test=("$tests/package_installed.sh" "$work/out" "$tests" "$udp_catch" "$libdir" "$version"
        "$examples" "$cc" "$cxx")
    "$tests/support/throwaway_root.sh" "${shared[@]}" -- "${installed_test[@]}" >"$work/absent.log" 2>&1 &
    absent_pid=$!
    "$tests/support/throwaway_root.sh" "${shared[@]}" -- "${installed_test[0]}" --over-installed \
        "${installed_test[@]:1}" >"$work/over.log" 2>&1 &
    over_pid=$!
fi

# lintian: no error; the warnings accepted (with the reasons) in
# package/lintian-accepted.txt and no other.
wait "$lintian_pid"
grep -E '^[EWI]:' "$work/lintian"
check "lintian errors" "" "$(grep '^E:' "$work/lintian")"
accepted=$(sed -n 's/^\([a-z0-9-]*\) .*/\1/p' "$tests/package/lintian-accepted.txt")
check "lintian warnings not accepted" "" \
    "$(grep '^W:' "$work/lintian" | awk '{print $3}' | grep -v -x -F "$accepted")"

if [ "$is_root" = no ]; then
    check "runs as root, to install the packages in a throwaway root" root "$(id -un)"
    exit 1
fi
wait "$absent_pid"
status=$?
cat "$work/absent.log"
check "installed, used and purged in a throwaway root" 0 "$status"
wait "$over_pid"
status=$?
cat "$work/over.log"
check "the same where the packages were installed before" 0 "$status"
check "this machine's packages are as they were" "$before" "$(states)"

[ "$fails" -eq 0 ]
