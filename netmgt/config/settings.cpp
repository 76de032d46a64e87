#include "config/settings.h"

#include <cstring>

namespace netmgt {

void wipe_settings_secrets(DestinationSettings* s) {
    explicit_bzero(s->community, sizeof s->community);
    explicit_bzero(&s->usm.auth_secret, sizeof s->usm.auth_secret);
    explicit_bzero(&s->usm.priv_secret, sizeof s->usm.priv_secret);
}

}  // namespace netmgt
