// netmgt-engine-id: prints the SNMPv3 engine ID that traps to a destination
// carry, so that the receiver's user entry can name it, as in snmptrapd's
//   createUser -e <engine ID> <user> SHA-256 <passphrase> AES <passphrase>
//
//   netmgt-engine-id [<destination>]
//
// The destination is looked up in the configuration file as the library
// does and must be the name of one of its blocks; without one, the
// settings for every other destination apply.
#include <cstdio>
#include <cstring>

#include "config/config_file.h"
#include "text/shown_text.h"
#include "transport/destination.h"
#include "usm/engine_id.h"

namespace {

using namespace netmgt;

Config config;

// A name that is no block of the file would print the ID of the settings
// for every other destination, which is not what was asked for.
int not_a_destination(const char* program, const char* name) {
    char described[600];
    // Hides a community, should the name be a URI.
    TextBuffer described_text(described);
    describe_destination(name, &described_text);
    if (!config.present) {
        std::fprintf(stderr,
                     "%s: \"%s\" is not a destination: no configuration "
                     "file\n",
                     program, described);
    } else {
        std::fprintf(stderr, "%s: \"%s\" is not a destination in %s\n", program,
                     described, shown(config.path).text);
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* program =
        argc > 0 && argv[0] != nullptr ? argv[0] : "netmgt-engine-id";
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "Usage: %s [<destination>]\n", program);
        return 1;
    }
    const char* name = argc == 2 ? argv[1] : nullptr;
    const Problem loaded = load_config(name, &config);
    if (!loaded.ok()) {
        std::fprintf(stderr, "%s: %s\n", program, loaded.reason);
        return 1;
    }
    if (name != nullptr && !config.found) {
        wipe_config_secrets(&config);
        return not_a_destination(program, name);
    }
    DestinationSettings settings;
    choose_settings(config, &settings);
    wipe_config_secrets(&config);
    wipe_settings_secrets(&settings);
    const ObjectId enterprise = chosen_enterprise(config, settings);
    if (settings.notify == Notify::inform) {
        std::fprintf(stderr,
                     "%s: note: \"%s\" sends informs, which carry the "
                     "receiver's engine ID; traps would carry this one\n",
                     program, shown(name).text);
    }
    uint8_t id[kMaxEngineId];
    size_t len = 0;
    if (settings.usm.has_engine_id && settings.notify == Notify::trap) {
        std::memcpy(id, settings.usm.engine_id, settings.usm.engine_id_len);
        len = settings.usm.engine_id_len;
    } else {
        const Problem p = local_engine_id(enterprise, id, &len);
        if (!p.ok()) {
            std::fprintf(stderr, "%s: %s\n", program, p.reason);
            return 1;
        }
    }
    std::printf("0x");
    for (size_t i = 0; i < len; i++) {
        std::printf("%02x", id[i]);
    }
    std::printf("\n");
    return 0;
}
