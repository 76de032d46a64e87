// Sends one notification to a destination (by default "noc", a name from
// netmgt.conf) through a session, waiting until it is delivered.
#include <cstdio>
#include <netmgt.hpp>

int main(int argc, char* argv[]) {
    using namespace std::chrono_literals;
    const char* destination = argc > 1 ? argv[1] : "noc";

    netmgt::Session session = netmgt::Session::open(destination, 30s);
    if (!session) {
        std::fprintf(stderr, "open: %s\n", session.error().text().c_str());
        return 1;
    }

    netmgt::Notification n("core-switch-1", 42, "linkmon", 2);
    n.add("ifInOctets", netmgt::Counter{123})
        .add("ifType", netmgt::ObjectId{1, 3, 6, 1, 2, 1, 2, 2, 1, 3})
        .add("peer", netmgt::Ipv4{{192, 0, 2, 20}})
        .add("note", "link flapped");

    if (netmgt::Result r = session.send(n, 10s); !r) {
        std::fprintf(stderr, "send: error %d: %s\n", r.code(),
                     r.text().c_str());
        return 1;
    }
    return 0;
}
