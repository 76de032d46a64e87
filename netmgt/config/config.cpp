/*
 * Picks the settings that apply to a destination out of a Config, and looks after the Config
 * itself: copying blocks, wiping secrets, forgetting an earlier read and wording errors. The flags
 * found and has_star tell which blocks hold data, and the blocks are used only behind them.
 * Secrets must therefore be wiped before reset_config runs, since wipe_config_secrets skips a
 * block whose flag is off.
 */
#include "config/config.h"

#include <cstdarg>
#include <cstring>
#include <iterator>

#include "base/secret_memory.h"
#include "netmgt.h"
#include "netmgt_config.h"
#include "text/shown_text.h"

namespace netmgt {

void choose_settings(const Config& config, DestinationSettings* out) {
    DestinationSettings& s = *out;
    s = default_settings();
    if (config.found) {
        // A named block replaces the defaults whole, and nothing is merged into it from the "*"
        // block.
        s = config.named.settings;
    } else if (config.has_star) {
        s = config.star.settings;
    }
    // A spool keeps informs that were not acknowledged: traps have none.
    if (s.notify != Notify::inform) {
        return;
    }
    if (!s.has_spool && config.has_spool) {
        s.has_spool = true;
        std::memcpy(s.spool, config.spool, sizeof s.spool);
    }
    // Tested apart from the spool: a block that names its own spool but no limit still takes the
    // file's limit.
    if (!s.has_spool_limit && config.has_spool_limit) {
        s.has_spool_limit = true;
        s.spool_limit = config.spool_limit;
    }
}

ObjectId chosen_enterprise(const Config& config,
                           const DestinationSettings& settings) {
    if (settings.has_enterprise) {
        return settings.enterprise;
    }
    if (config.has_enterprise) {
        return config.enterprise;
    }
    return built_in_enterprise();
}

ObjectId built_in_enterprise() {
    static constexpr uint32_t kBuilt[] = {NETMGT_ENTERPRISE_ARCS};
    ObjectId e;
    e.count = 0;
    oid_append(&e, kBuilt, std::size(kBuilt));
    return e;
}

void copy_block(const DestinationBlock& from, DestinationBlock* to) {
    to->settings = from.settings;
    to->address_count = from.address_count;
    for (size_t i = 0; i < from.address_count; i++) {
        // Only the text and its NUL are copied, so each address counted must be NUL-terminated.
        std::memcpy(to->addresses[i], from.addresses[i],
                    std::strlen(from.addresses[i]) + 1);
    }
}

void wipe_block_secrets(DestinationBlock* block) {
    wipe_settings_secrets(&block->settings);
    for (size_t i = 0; i < block->address_count; i++) {
        // The whole entry is cleared, not just its text, because a shorter address copied over a
        // longer one leaves the old tail behind the NUL.
        wipe(block->addresses[i], sizeof block->addresses[i]);
    }
}

void wipe_config_secrets(Config* config) {
    if (config->found) {
        wipe_block_secrets(&config->named);
    }
    if (config->has_star) {
        wipe_block_secrets(&config->star);
    }
}

// Clearing the flags is enough to make the blocks, enterprise and spool count as absent. The
// caller's spool_directories pointer stays as it was.
void reset_config(Config* config) {
    config->present = false;
    config->path[0] = '\0';
    config->has_enterprise = false;
    config->has_spool = false;
    config->has_spool_limit = false;
    config->found = false;
    config->has_star = false;
    config->error[0] = '\0';
}

Problem config_vproblem(Config* config, size_t line, const char* format,
                        va_list args) {
    TextBuffer error(config->error);
    append_shown(&error, config->path, std::strlen(config->path));
    if (line > 0) {
        error.append_format(":%zu: ", line);
    } else {
        error.append(": ");
    }
    error.append_vformat(format, args);
    // The reason points into config->error, not into the local TextBuffer, so it stays valid after
    // the return.
    return failure(NETMGT_ERR_CONFIG, error.c_str());
}

Problem config_problem(Config* config, size_t line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const Problem p = config_vproblem(config, line, format, args);
    va_end(args);
    return p;
}

}  // namespace netmgt
