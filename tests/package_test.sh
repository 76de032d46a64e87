#!/usr/bin/env bash
# The Debian package that `cpack -G DEB` makes from the build: its file list
# and control fields, its contents unpacked into a throw-away root
# (stripped, linked against libnetmgt.so.1 without RUNPATH, and able to send
# a trap), and lintian: no error, and no warning but the accepted ones.
# Usage: package_test.sh BUILD_DIR TESTS_SOURCE_DIR UDP_CATCH LIBDIR BUILD_TYPE DEB_VERSION
set -u
build=$1 tests=$2 udp_catch=$3 libdir=$4 build_type=$5 version=$6
. "$(dirname "$0")/support/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# CPack stages and packs in a directory of its own; the build is only read.
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    exit 1
fi
deb=$work/out/sendtrap_${version}_$(dpkg --print-architecture).deb
check "package file" yes "$([ -f "$deb" ] && echo yes || echo no)"
[ -f "$deb" ] || { ls "$work/out"; exit 1; }

# The file list, links with their targets; directories left out.
sed -e "s|@LIBDIR@|$libdir|g" -e "s|@BUILD_TYPE@|$build_type|g" "$tests/package/files.txt" |
    grep -v '^#' | sort >"$work/files.want"
dpkg-deb -c "$deb" | awk '$6 !~ /\/$/ {print $6 ($7 == "->" ? " -> " $8 : "")}' | sort >"$work/files.got"
if diff -u "$work/files.want" "$work/files.got" >"$work/files.diff"; then
    check "file list" same same
else
    cat "$work/files.diff"
    check "file list" "$tests/package/files.txt" "the list above (+ packed, - expected)"
fi

field() { dpkg-deb -f "$deb" "$1"; }
check "Package" sendtrap "$(field Package)"
check "Version" "$version" "$(field Version)"
check "Architecture" "$(dpkg --print-architecture)" "$(field Architecture)"
depends=$(field Depends)
check "Depends has libc6 (from dpkg-shlibdeps)" yes "$([[ $depends == *'libc6 (>= '* ]] && echo yes || echo no)"
check "Depends has libnettle8 (Nettle, opened with dlopen)" yes \
    "$([[ ", $depends," == *', libnettle8,'* ]] && echo yes || echo no)"
check "extended description" yes "$([ "$(field Description | wc -l)" -gt 3 ] && echo yes || echo no)"
dpkg-deb -e "$deb" "$work/control"
check "shlibs" "libnetmgt 1 sendtrap (>= $version)" "$(cat "$work/control/shlibs")"
check "ldconfig trigger" "activate-noawait ldconfig" "$(cat "$work/control/triggers")"

root=$work/root
dpkg -x "$deb" "$root"
for elf in usr/bin/sendtrap "usr/$libdir/libnetmgt.so.1.0.0"; do
    check "$elf is stripped" yes "$(file -b "$root/$elf" | grep -q ', stripped' && echo yes || echo no)"
done
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
check "first needed library of sendtrap" libnetmgt.so.1 "$(needed "$root/usr/bin/sendtrap" | head -n 1)"
check "no RUNPATH or RPATH in sendtrap" "" "$(readelf -d "$root/usr/bin/sendtrap" | grep -E 'RUNPATH|RPATH')"
check "library soname" libnetmgt.so.1 \
    "$(readelf -d "$root/usr/$libdir/libnetmgt.so.1.0.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
check "netmgt.pc prefix" prefix=/usr "$(head -n 1 "$root/usr/$libdir/pkgconfig/netmgt.pc")"
check "copyright file format" \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
    "$(head -n 1 "$root/usr/share/doc/sendtrap/copyright")"
check "changelog's latest version is the package's" "sendtrap ($version)" \
    "$(gzip -dc "$root/usr/share/doc/sendtrap/changelog.Debian.gz" | head -n 1 | cut -d ' ' -f 1-2)"

# The unpacked program sends a trap, its library found through the loader.
"$udp_catch" "$work/port" 10 >"$work/datagram" &
receiver=$!
for _ in $(seq 100); do
    [ -s "$work/port" ] && break
    sleep 0.05
done
env -i LD_LIBRARY_PATH="$root/usr/$libdir" NETMGT_CONFIG= "$root/usr/bin/sendtrap" \
    "127.0.0.1:$(cat "$work/port" 2>/dev/null)" packaged 1 grp low || kill "$receiver" 2>/dev/null
wait "$receiver"
check "unpacked sendtrap sends a trap" yes \
    "$(grep -q "$(printf packaged | od -An -tx1 | tr -d ' \n')" "$work/datagram" && echo yes || echo no)"

# lintian: no error; the warnings accepted (with the reasons) in
# package/lintian-accepted.txt and no other.
lintian --no-tag-display-limit "$deb" >"$work/lintian" 2>&1
cat "$work/lintian"
check "lintian errors" "" "$(grep '^E:' "$work/lintian")"
accepted=$(sed -n 's/^\([a-z0-9-]*\) .*/\1/p' "$tests/package/lintian-accepted.txt")
check "lintian warnings not accepted" "" \
    "$(grep '^W:' "$work/lintian" | awk '{print $3}' | grep -v -x -F "$accepted")"

[ "$fails" -eq 0 ]
