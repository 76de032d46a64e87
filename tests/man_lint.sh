#!/usr/bin/env bash
# The manual pages as installed (sections 1, 3 and 5, with their links):
# mandoc -Tlint and man (groff, as lintian runs it) find nothing to say;
# each page's title is its name and its footer the project and version;
# every link leads to a page; cross references to the project's own pages
# lead to pages that exist; and every function, variable and type of
# netmgt.h has a page under its own name.
# Usage: man_lint.sh BUILD_DIR NETMGT_H LIBNETMGT VERSION
set -u
build=$1 header=$2 lib=$3 version=$4
. "$(dirname "$0")/support/check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
for component in development programs; do
    if ! cmake --install "$build" --prefix "$prefix" --component "$component" >"$work/install.log" 2>&1; then
        cat "$work/install.log"
        exit 1
    fi
done
man=$prefix/share/man

# Every page and link, uncompressed side by side, so that mandoc resolves
# the cross references among them.
flat=$work/flat
mkdir -p "$flat"
pages=()
for file in "$man"/man*/*.gz; do
    name=$(basename "$file" .gz)
    if [ -L "$file" ]; then
        target=$(readlink "$file")
        check "link $name leads to a page" yes \
            "$([[ $target != */* && -f $(dirname "$file")/$target && ! -L $(dirname "$file")/$target ]] && echo yes || echo no)"
        ln -s "$(basename "$target" .gz)" "$flat/$name"
    else
        gzip -dc "$file" >"$flat/$name"
        pages+=("$name")
    fi
done
check "pages installed" yes "$([ ${#pages[@]} -ge 7 ] && echo yes || echo no)"

for name in "${pages[@]}"; do
    # mandoc: nothing but (a) the mandoc.db of this machine, which may lack
    # other packages' pages, (b) cross references to other packages' pages,
    # and (c) the footer's project and version, which
    # mandoc's style checks (those of NetBSD's base system, whose pages
    # leave .Os empty) always mention.
    said=$(cd "$flat" && mandoc -Tlint "$name" 2>&1 |
        grep -v -e 'outdated mandoc\.db lacks' \
            -e "STYLE: operating system explicitly specified: Os sendtrap (NetBSD)" |
        while IFS= read -r line; do
            if [[ $line =~ referenced\ manual\ not\ found:\ Xr\ ([^ ]+)\ ([0-9]) ]]; then
                ref="${BASH_REMATCH[1]}(${BASH_REMATCH[2]})"
                [[ $ref != netmgt* && $ref != sendtrap* ]] && continue
            fi
            printf '%s\n' "$line"
        done)
    check "mandoc -Tlint $name" "" "$said"
    check "man --warnings $name" "" \
        "$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$flat/$name" 2>&1 >/dev/null)"
    rendered=$(MANWIDTH=80 man -l "$flat/$name" 2>/dev/null)
    title="${name%.*}(${name##*.})"
    check "$name: title" "${title^^}" "$(head -n 1 <<<"$rendered" | awk '{print $1}')"
    check "$name: footer names the project and version" "sendtrap $version" \
        "$(tail -n 1 <<<"$rendered" | awk '{print $1, $2}')"
done

# The interface's names: the library's exports (functions and netmgt_error;
# not the reserved names a sanitizer adds) and the types netmgt.h defines.
names=$(
    nm -D --defined-only "$lib" | awk '$3 !~ /^__/ {print $3}'
    sed -n -e 's/^} \([A-Za-z_][A-Za-z0-9_]*\);$/\1/p' \
        -e 's/^typedef struct \([a-z_]*\) \1;$/\1/p' \
        -e 's/^typedef [^(]*(\*\([A-Za-z_][A-Za-z0-9_]*\))(.*/\1/p' "$header")
check "names found in the library and netmgt.h" yes \
    "$([ "$(wc -w <<<"$names")" -ge 19 ] && echo yes || echo no)"
# Each leads, by its own name, to a page of the prefix that speaks of it.
for name in $names netmgt++; do
    page=$(MANPATH=$man man -w 3 "$name" 2>/dev/null)
    check "man 3 $name: a page of the prefix" yes "$([[ $page == "$man"/man3/* ]] && echo yes || echo no)"
    check "man 3 $name: the page speaks of it" yes \
        "$(MANWIDTH=200 man -l "$page" 2>/dev/null | grep -q -F -w -- "$name" && echo yes || echo no)"
done

[ "$fails" -eq 0 ]
