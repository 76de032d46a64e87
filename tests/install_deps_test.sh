#!/usr/bin/env bash
# scripts/install-deps against the real apt-get, in a throwaway root
# (support/throwaway_root.sh) whose only package source is a directory of
# packages made here: one that installs, one that depends on a package no
# source has, one whose maintainer script fails, and a name no source
# knows.  What can be installed is; each failure names its package and
# apt's or dpkg's reason, not only apt's last line.  Nothing reaches the
# machine, and nothing leaves it.
# Usage: install_deps_test.sh TESTS_SOURCE_DIR INSTALL_DEPS
set -u
tests=$1 install_deps=$2
. "$tests/support/check.sh"
if [ "$(id -u)" -ne 0 ]; then
    check "runs as root, for a throwaway root" root "$(id -un)"
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt reads a file: source as its own unprivileged user.
chmod 755 "$work"

make_deb() { # make_deb NAME [DEPENDS] [POSTINST]
    local dir=$work/src/$1
    mkdir -p "$dir/DEBIAN"
    {
        echo "Package: $1"
        echo "Version: 1.0"
        echo "Architecture: all"
        echo "Maintainer: install-deps test <root@localhost>"
        [ -z "${2:-}" ] || echo "Depends: $2"
        echo "Description: a package of the install-deps test"
    } >"$dir/DEBIAN/control"
    if [ -n "${3:-}" ]; then
        printf '#!/bin/sh\n%s\n' "$3" >"$dir/DEBIAN/postinst"
        chmod 755 "$dir/DEBIAN/postinst"
    fi
    dpkg-deb -b --root-owner-group "$dir" "$work/repo/$1_1.0_all.deb" >/dev/null
}
mkdir -p "$work/repo" "$work/out"
make_deb installdeps-test-fine
make_deb installdeps-test-needs installdeps-test-absent
make_deb installdeps-test-breaks "" "echo 'cannot set up: /etc/installdeps-test is missing' >&2; exit 1"
(cd "$work/repo" && dpkg-scanpackages . /dev/null >Packages 2>/dev/null)

# In the root: the local source only; each case's output and status.
inside='
set -u
repo=$1 install_deps=$2 out=$3
rm -f /etc/apt/sources.list /etc/apt/sources.list.d/*
echo "deb [trusted=yes] file:$repo ./" >/etc/apt/sources.list.d/local.list
run() {
    local name=$1
    shift
    "$install_deps" "$@" >"$out/$name" 2>&1
    echo "$?" >"$out/$name.status"
}
run fine installdeps-test-fine
dpkg-query -W -f="\${Status}" installdeps-test-fine >"$out/fine.state" 2>&1
run missing installdeps-test-no-such installdeps-test-needs
run breaks installdeps-test-breaks
'
"$tests/support/throwaway_root.sh" "$work" "$(dirname "$install_deps")" -- \
    bash -c "$inside" bash "$work/repo" "$install_deps" "$work/out"
check "the throwaway root ran" 0 "$?"

# contains WHAT FILE TEXT...: each text is a line of the file, in order
# (the lines between them aside).
contains() {
    local what=$1 file=$2
    shift 2
    local text rest
    rest=$(cat "$file" 2>/dev/null)
    for text; do
        if [[ $rest != *"$text"* ]]; then
            printf '%s\n' "$(cat "$file" 2>/dev/null)"
            check "$what" "the lines \"$*\"" "the output above"
            return
        fi
        rest=${rest#*"$text"}
    done
    check "$what" yes yes
}
check "a package that installs: status" 0 "$(cat "$work/out/fine.status")"
check "a package that installs: installed" "install ok installed" "$(cat "$work/out/fine.state")"
check "unknown name and unmet dependency: status" 1 "$(cat "$work/out/missing.status")"
contains "an unknown name is named with apt's reason" "$work/out/missing" \
    "install-deps: cannot install installdeps-test-no-such:" \
    "E: Unable to locate package installdeps-test-no-such"
contains "an unmet dependency is named with apt's reason" "$work/out/missing" \
    "install-deps: cannot install installdeps-test-needs:" \
    "installdeps-test-needs : Depends: installdeps-test-absent but it is not installable"
check "a failing maintainer script: status" 1 "$(cat "$work/out/breaks.status")"
contains "a failing maintainer script is named with dpkg's reason" "$work/out/breaks" \
    "install-deps: installing installdeps-test-breaks failed:" \
    "cannot set up: /etc/installdeps-test is missing" \
    "dpkg: error processing package installdeps-test-breaks (--configure):"
check "nothing installed on the machine" "" \
    "$(dpkg-query -W -f='${Package}\n' 'installdeps-test-*' 2>/dev/null)"

[ "$fails" -eq 0 ]
