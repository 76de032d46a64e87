# A one-datagram loopback receiver for the shell tests, sourced by them.
#
# catch_datagram UDP_CATCH DIR COMMAND...: starts UDP_CATCH (udp_catch.c)
# with its port file in DIR, runs COMMAND with each argument @RECEIVER@
# replaced by 127.0.0.1:PORT, and prints in hex the datagram that arrived
# within 10 seconds (nothing if none did).
catch_datagram() {
    local udp_catch=$1 dir=$2
    shift 2
    rm -f "$dir/port"
    "$udp_catch" "$dir/port" 10 >"$dir/datagram" &
    local receiver=$!
    for _ in $(seq 100); do
        [ -s "$dir/port" ] && break
        sleep 0.05
    done
    local port
    port=$(cat "$dir/port" 2>/dev/null)
    "${@//@RECEIVER@/127.0.0.1:$port}" || kill "$receiver" 2>/dev/null
    wait "$receiver"
    cat "$dir/datagram"
}
# hex TEXT: the bytes of TEXT in hex, as catch_datagram prints them.
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
