# The checks of the shell tests, sourced by them: each prints one line,
# ok or FAIL with what was wanted and got, and counts the failures in
# $fails for the test's exit status.
fails=0
check() {  # check WHAT WANT GOT
    if [ "$2" != "$3" ]; then
        printf 'FAIL %s\n  want: %s\n  got:  %s\n' "$1" "$2" "$3"
        fails=$((fails + 1))
    else
        printf 'ok   %s\n' "$1"
    fi
}
