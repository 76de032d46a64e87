#!/usr/bin/env bash
# Runs a command, as root, in a throwaway copy of this machine: a private
# mount namespace whose / is an overlay of the machine's, its changes kept
# in memory that goes with the command.  Packages it installs or purges,
# and whatever it writes to /usr, /etc or dpkg's database, never reach the
# machine, even when it is killed.  /tmp is empty in there; the directories
# named before "--" are the machine's own, to share files with the caller.
# It waits, at most 300 s, for a moment when the machine's dpkg is idle.
# Usage: throwaway_root.sh [DIR...] -- COMMAND [ARG...]
set -euo pipefail
shared=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    shared+=("$(realpath -e -- "$1")")
    shift
done
if [ $# -lt 2 ]; then
    echo "usage: throwaway_root.sh [DIR...] -- COMMAND [ARG...]" >&2
    exit 2
fi
shift
top=$(mktemp -d /tmp/throwaway-root.XXXXXX)
trap 'rmdir "$top"' EXIT
# In the namespace: the overlay's upper layer on a tmpfs, the kernel's file
# systems and the shared directories bound in, then the command chrooted.
inside='
set -euo pipefail
top=$1 count=$2
shift 2
mount -t tmpfs throwaway "$top"
mkdir "$top/upper" "$top/work" "$top/root"
mount -t overlay throwaway -o "lowerdir=/,upperdir=$top/upper,workdir=$top/work" "$top/root"
# The machine may run apt meanwhile, which the overlay would show half
# done: dpkg'"'"'s database is copied whole at a moment when no dpkg of the
# machine is at work (nothing locked, no journal, the status file the same
# before and after), and the copy is the root'"'"'s own from then on.
busy() {
    [ -n "$(ls -A /var/lib/dpkg/updates)" ] || lslocks -n -o PATH | grep -q "^/var/lib/dpkg/lock"
}
copied=no
for _ in $(seq 300); do
    status=$(stat -c %i.%Y.%s /var/lib/dpkg/status)
    if ! busy; then
        rm -rf "$top/root/var/lib/dpkg.copy"
        cp -a /var/lib/dpkg "$top/root/var/lib/dpkg.copy"
        if ! busy && [ "$(stat -c %i.%Y.%s /var/lib/dpkg/status)" = "$status" ]; then
            copied=yes
            break
        fi
    fi
    sleep 1
done
if [ "$copied" != yes ]; then
    echo "throwaway_root.sh: dpkg of this machine was at work for 300 s: no consistent copy" >&2
    exit 1
fi
rm -rf "$top/root/var/lib/dpkg"
mv "$top/root/var/lib/dpkg.copy" "$top/root/var/lib/dpkg"
mount --rbind /dev "$top/root/dev"
mount --rbind /sys "$top/root/sys"
mount -t proc proc "$top/root/proc"
mount -t tmpfs tmp "$top/root/tmp"
for dir in "${@:1:count}"; do
    mkdir -p "$top/root$dir"
    mount --bind "$dir" "$top/root$dir"
done
shift "$count"
exec chroot "$top/root" "$@"
'
status=0
unshare --mount --propagation private -- bash -c "$inside" bash "$top" "${#shared[@]}" \
    "${shared[@]}" "$@" || status=$?
exit "$status"
