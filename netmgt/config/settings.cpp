/*
 * Clears the community and both USM secrets in place and leaves the other settings as they were.
 */
#include "config/settings.h"

#include <cstring>

#include "base/secret_memory.h"

namespace netmgt {

void wipe_settings_secrets(DestinationSettings* s) {
    wipe(s->community, sizeof s->community);
    wipe(&s->usm.auth_secret, sizeof s->usm.auth_secret);
    wipe(&s->usm.priv_secret, sizeof s->usm.priv_secret);
}

}  // namespace netmgt
