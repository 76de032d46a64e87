// netmgt-spool: what the spool keeps for receivers that did not
// acknowledge informs, and its delivery, for a user or for cron or a
// systemd timer.
//
//   netmgt-spool list [<destination>]    what waits, for whom, since when
//   netmgt-spool flush [<destination>]   delivers all that waits
//
// Without a destination, every spool directory the configuration file
// names is looked at.  flush exits with 0 when nothing is left waiting,
// else 1, with one line for each destination whose delivery failed.
// Files in the spool that are not kept notifications, or are damaged, are
// named on standard error and left alone.
#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config_file.h"
#include "delivery/session.h"
#include "spool/spool_dir.h"
#include "text/shown_text.h"

namespace {

using namespace netmgt;

constexpr int64_t kLookUpMs = 30000;
// Long enough for a large spool to a receiver that answers; a silent one
// stops the delivery at its first kept notification anyway.
constexpr int64_t kFlushMs = 300000;

const char* program = "netmgt-spool";

// A receiver's directory in the spool and whom it is for.
struct Place {
    char path[kMaxPath + kSpoolKeySize + 2];
    char destination[600];
    char address[600];
    SpoolQueue queue;
};

// "destination X" and "address Y" as the library records them.
void read_identity(int dir_fd, Place* place) {
    place->destination[0] = '\0';
    place->address[0] = '\0';
    const int fd = openat(dir_fd, "receiver", O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return;
    }
    char text[1300];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) {
        return;
    }
    text[n] = '\0';
    for (char* line = std::strtok(text, "\n"); line != nullptr;
         line = std::strtok(nullptr, "\n")) {
        if (std::strncmp(line, "destination ", 12) == 0) {
            std::snprintf(place->destination, sizeof place->destination, "%s",
                          line + 12);
        } else if (std::strncmp(line, "address ", 8) == 0) {
            std::snprintf(place->address, sizeof place->address, "%s", line + 8);
        }
    }
}

bool is_own_entry(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
           std::strcmp(name, ".lock") == 0 ||
           std::strcmp(name, "receiver") == 0 ||
           std::strncmp(name, ".tmp-", 5) == 0;
}

int compare_names(const void* a, const void* b) {
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

// Names what lies in the place but is no kept notification of ours, in
// the order of their names.
void name_strangers(const Place& place) {
    const int fd = openat(place.queue.dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        return;
    }
    using Name = char[256];
    Name* names = nullptr;
    size_t count = 0;
    while (const dirent* e = readdir(dir)) {
        if (is_own_entry(e->d_name)) {
            continue;
        }
        auto* more = static_cast<Name*>(std::realloc(names, (count + 1) * sizeof(Name)));
        if (more == nullptr) {
            break;
        }
        names = more;
        std::snprintf(names[count++], sizeof(Name), "%s", e->d_name);
    }
    closedir(dir);
    if (count > 1) {
        std::qsort(names, count, sizeof(Name), compare_names);
    }
    for (size_t i = 0; i < count; i++) {
        const char* name = names[i];
        uint8_t* data = nullptr;
        SpoolRecord record;
        if (!spool_is_kept_name(name)) {
            std::fprintf(stderr, "%s: %s/%s is not a kept notification; left alone\n",
                         program, shown(place.path).text, shown(name).text);
        } else if (!spool_load(place.queue, name, &data, &record)) {
            std::fprintf(stderr, "%s: %s/%s is damaged; left alone\n", program,
                         shown(place.path).text, name);
        }
        std::free(data);
    }
    std::free(names);
}

// Calls visit for each receiver's place under the spool directory.
template <typename Visit>
void for_each_place(const char* spool, const char* only, Visit visit) {
    DIR* dir = opendir(spool);
    if (dir == nullptr) {
        return;  // nothing was ever kept there
    }
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        Place place{};
        place.queue.lock_fd = -1;
        place.queue.dir_fd = openat(dirfd(dir), e->d_name,
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (place.queue.dir_fd < 0) {
            continue;
        }
        std::snprintf(place.path, sizeof place.path, "%s/%s", spool, e->d_name);
        read_identity(place.queue.dir_fd, &place);
        if (only == nullptr || std::strcmp(place.destination, only) == 0) {
            visit(place);
        }
        close(place.queue.dir_fd);
    }
    closedir(dir);
}

// "2026-12-16 19:34:14 UTC" from a kept file's name.
void since(const char* name, char* out, size_t cap) {
    char digits[21] = {};
    std::memcpy(digits, name, 20);  // nanoseconds since 1970
    const auto seconds =
        static_cast<time_t>(std::strtoull(digits, nullptr, 10) / 1000000000u);
    tm utc{};
    gmtime_r(&seconds, &utc);
    strftime(out, cap, "%Y-%m-%d %H:%M:%S UTC", &utc);
}

size_t list_place(const Place& place) {
    name_strangers(place);
    char (*names)[kSpoolNameSize] = nullptr;
    size_t count = 0;
    spool_list(place.queue, &names, &count);
    if (count == 0) {
        std::printf("%s %s: nothing waiting\n", place.destination, place.address);
    } else {
        char when[64];
        since(names[0], when, sizeof when);
        std::printf("%s %s: %zu waiting since %s (%s)\n", place.destination,
                    place.address, count, when, shown(place.path).text);
    }
    std::free(names);
    return count;
}

struct Destinations {
    char (*texts)[600];
    size_t count;
};

void add_destination(Destinations* d, const char* text) {
    for (size_t i = 0; i < d->count; i++) {
        if (std::strcmp(d->texts[i], text) == 0) {
            return;
        }
    }
    auto* more = static_cast<char(*)[600]>(
        std::realloc(d->texts, (d->count + 1) * sizeof d->texts[0]));
    if (more != nullptr) {
        d->texts = more;
        std::snprintf(d->texts[d->count++], sizeof d->texts[0], "%s", text);
    }
}

// Delivers what waits for one destination; false when some is left.
bool flush_destination(const char* destination) {
    Session* s = session_open(destination, kLookUpMs);
    if (s == nullptr) {
        std::fprintf(stderr, "%s: %s: out of memory\n", program, destination);
        return false;
    }
    bool ok = !s->open_failed;
    if (ok) {
        const Problem p = session_flush(s, kFlushMs, s->error_text, kErrorTextSize);
        ok = p.ok();
    }
    if (!ok) {
        std::fprintf(stderr, "%s: %s: %s\n", program, destination, s->error_text);
    }
    session_close(s);
    return ok;
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "Usage: %s list|flush [<destination>]\n", program);
    std::exit(1);
}

// Lists or flushes the spools of the configuration, or only's; the exit
// status.
int run(bool listing, const char* only, Config* config, SpoolDirectories* dirs) {
    config->spool_directories = dirs;
    const Problem loaded = load_config(only, config);
    if (!loaded.ok()) {
        std::fprintf(stderr, "%s: %s\n", program, loaded.reason);
        return 1;
    }
    DestinationSettings settings;
    choose_settings(*config, &settings);
    wipe_config_secrets(config);
    wipe_settings_secrets(&settings);
    const Shown shown_only = shown(only);
    if (only != nullptr) {
        if (!settings.has_spool) {
            std::fprintf(stderr, "%s: \"%s\" keeps no spool: it sends traps, or no spool is set\n",
                         program, shown_only.text);
            return 1;
        }
        dirs->count = 1;
        std::memcpy(dirs->paths[0], settings.spool, sizeof dirs->paths[0]);
    } else if (dirs->count == 0) {
        std::fprintf(stderr, "%s: %s%s names no spool\n", program,
                     config->present ? "" : "there is no configuration file: ",
                     config->present ? shown(config->path).text : "it");
        return 1;
    }
    const char* filter = only != nullptr ? shown_only.text : nullptr;
    size_t waiting = 0;
    Destinations destinations{};
    for (size_t i = 0; i < dirs->count; i++) {
        for_each_place(dirs->paths[i], filter, [&](const Place& place) {
            if (listing) {
                waiting += list_place(place);
            } else {
                add_destination(&destinations, place.destination);
            }
        });
    }
    if (listing) {
        return 0;
    }
    for (size_t i = 0; i < destinations.count; i++) {
        flush_destination(destinations.texts[i]);
    }
    std::free(destinations.texts);
    for (size_t i = 0; i < dirs->count; i++) {
        for_each_place(dirs->paths[i], filter, [&](const Place& place) {
            name_strangers(place);
            waiting += spool_count(place.queue);
        });
    }
    return waiting == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    program = argc > 0 && argv[0] != nullptr ? argv[0] : program;
    if (argc < 2 || argc > 3 || (argc == 3 && argv[2][0] == '-')) {
        usage();
    }
    const bool listing = std::strcmp(argv[1], "list") == 0;
    if (!listing && std::strcmp(argv[1], "flush") != 0) {
        usage();
    }
    auto* config = static_cast<Config*>(std::calloc(1, sizeof(Config)));
    auto* dirs = static_cast<SpoolDirectories*>(std::calloc(1, sizeof(SpoolDirectories)));
    int status = 1;
    if (config == nullptr || dirs == nullptr) {
        std::fprintf(stderr, "%s: out of memory\n", program);
    } else {
        status = run(listing, argc == 3 ? argv[2] : nullptr, config, dirs);
    }
    std::free(dirs);
    std::free(config);
    return status;
}
