/*
 * Lays the settings a program passes as keyword and value arrays over what the file gives a
 * destination. check_program_settings must come first: it resets merged->program, which later
 * problems are worded with, and proves that every keyword has a value. merged->file must be filled
 * before merge_program_settings, which picks its base from it and writes the result back there.
 * Whatever the outcome, wipe_merged_settings clears the secrets left in merged.
 */
#include "config/program_settings.h"

#include <cstring>

#include "base/secret_memory.h"
#include "netmgt.h"
#include "text/shown_text.h"

namespace netmgt {

namespace {

constexpr char kProgram[] = "settings from the program";

// The program passed a wrong argument: its settings are no file.
Problem as_argument(const Problem& p) {
    // Only the code is replaced; the reason and errno stay.
    return p.ok() ? p : failure(NETMGT_ERR_ARGUMENT, p.reason, p.sys_errno);
}

bool is_config(const char* keyword) {
    return std::strcmp(keyword, "config") == 0;
}

}  // namespace

Problem check_program_settings(const char* const* keywords,
                               const char* const* values, ProgramChoice* choice,
                               MergedSettings* merged) {
    Config* c = &merged->program;
    reset_config(c);
    std::memcpy(c->path, kProgram, sizeof kProgram);
    choice->config = nullptr;
    size_t n = 0;
    for (; keywords != nullptr && keywords[n] != nullptr; n++) {
        const char* keyword = keywords[n];
        // Stopping at the first missing value also keeps the loop from reading past the end of a
        // shorter values array.
        if (values == nullptr || values[n] == nullptr) {
            return as_argument(
                config_problem(c, 0, "%s has no value", shown(keyword).text));
        }
        if (!is_config(keyword)) {
            continue;
        }
        if (choice->config != nullptr) {
            return as_argument(config_problem(c, 0, "config given twice"));
        }
        // Only the pointer is kept, so the caller's string must outlive choice.
        choice->config = values[n];
    }
    // n is now the number of keywords, so values[n] has to be the terminating null.
    if (values != nullptr && values[n] != nullptr) {
        return as_argument(
            config_problem(c, 0, "more values than keywords were given"));
    }
    return {};
}

Problem copy_config_path(const char* path, MergedSettings* merged) {
    const size_t n = std::strlen(path);
    // The array has 4097 bytes, so a path of exactly 4096 still fits with its NUL.
    if (n >= sizeof merged->path) {
        return as_argument(config_problem(&merged->program, 0,
                                          "config is longer than 4096 bytes"));
    }
    std::memcpy(merged->path, path, n + 1);
    return {};
}

Problem merge_program_settings(const char* destination,
                               const char* const* keywords,
                               const char* const* values,
                               MergedSettings* merged) {
    Config* file = &merged->file;
    Config* program = &merged->program;
    program->spool_directories = nullptr;
    const DestinationBlock* base = &program->named;
    // The destination's own block wins over "*", and the defaults serve only when the file has
    // neither.
    if (file->found) {
        base = &file->named;
    } else if (file->has_star) {
        base = &file->star;
    } else {
        program->named.settings = default_settings();
        program->named.address_count = 0;
    }
    SchemaReader* r = &merged->reader;
    start_program_block(r, program, destination, *base);
    for (size_t i = 0; keywords != nullptr && keywords[i] != nullptr; i++) {
        if (is_config(keywords[i])) {
            continue;
        }
        const Problem p = read_program_setting(r, keywords[i], values[i]);
        if (!p.ok()) {
            return as_argument(p);
        }
    }
    // Until this check has passed, merged->file is unchanged, so a refused setting leaves no
    // half-merged block there.
    const Problem p = end_program_block(r);
    if (!p.ok()) {
        return as_argument(p);
    }
    if (file->found) {
        wipe_block_secrets(&file->named);
    }
    copy_block(program->named, &file->named);
    // Set even when the base was "*" or the defaults: the file now counts as having a block for
    // this destination.
    file->found = true;
    return {};
}

// The reader is included because merge_program_settings returns on a problem without clearing it
// itself.
void wipe_merged_settings(MergedSettings* merged) {
    wipe_schema_secrets(&merged->reader);
    wipe_config_secrets(&merged->program);
    wipe_config_secrets(&merged->file);
    wipe_settings_secrets(&merged->settings);
}

}  // namespace netmgt
