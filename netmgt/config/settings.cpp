#include "config/settings.h"

#include <cstring>

namespace netmgt {

DestinationSettings default_settings() {
    DestinationSettings s{};
    s.notify = Notify::trap;
    s.version = SnmpVersion::v2c;
    s.timeout_ms = 1000;
    s.retries = 5;
    s.acknowledge_any = false;
    s.spool_limit = kDefaultSpoolLimit;
    return s;
}

void wipe_settings_secrets(DestinationSettings* s) {
    explicit_bzero(s->community, sizeof s->community);
    explicit_bzero(&s->usm.auth_secret, sizeof s->usm.auth_secret);
    explicit_bzero(&s->usm.priv_secret, sizeof s->usm.priv_secret);
}

}  // namespace netmgt
