// netmgt-spool: what the spool keeps for receivers that did not
// acknowledge informs, and its delivery, for a user or for cron or a
// systemd timer.
//
//   netmgt-spool list [<destination>]    what waits, for whom, since when
//   netmgt-spool flush [<destination>]   delivers all that waits
//   netmgt-spool retry [<destination>]   puts what was set aside back
//
// Without a destination, every spool directory the configuration file
// names is looked at.  flush exits with 0 when nothing deliverable is left
// waiting, else 1, with one line for each destination whose delivery
// failed.  Directories are checked as the library checks them, and files
// in the spool that are not kept notifications, or are damaged, are named
// on standard error and left alone.  Every text read from the spool is
// printed as messages show input: control bytes escaped.
#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/system_error.h"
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

enum class Action { list, flush, retry };

// A receiver's directory in the spool and whom it is for.
struct Place {
    char path[kMaxPath + kSpoolKeySize + 2];
    char destination[600];
    char address[600];
    SpoolQueue queue;
};

// What the tool found wrong, for its exit status.
struct Outcome {
    bool quiet;  // a pass that another pass after it will speak for
    bool trouble;
    size_t waiting;
};

__attribute__((format(printf, 1, 0))) void say(const char* format,
                                               va_list args) {
    char line[4096];
    TextBuffer(line).append_vformat(format, args);
    std::fprintf(stderr, "%s: %s\n", program, line);
}

// One line on standard error, made of texts already shown, about a file
// that is left alone: it changes no exit status.
__attribute__((format(printf, 1, 2))) void tell(const char* format, ...) {
    va_list args;
    va_start(args, format);
    say(format, args);
    va_end(args);
}

// The same, about what the tool refused or could not do.
__attribute__((format(printf, 2, 3))) void complain(Outcome* outcome,
                                                    const char* format, ...) {
    outcome->trouble = true;
    if (outcome->quiet) {
        return;
    }
    va_list args;
    va_start(args, format);
    say(format, args);
    va_end(args);
}

// "destination X" and "address Y" as the library records them; false
// when the record is missing or says nothing.
bool read_identity(int dir_fd, Place* place) {
    place->destination[0] = '\0';
    place->address[0] = '\0';
    const int fd =
        openat(dir_fd, "receiver", O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    char text[1300];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) {
        return false;
    }
    text[n] = '\0';
    for (char* line = std::strtok(text, "\n"); line != nullptr;
         line = std::strtok(nullptr, "\n")) {
        if (std::strncmp(line, "destination ", 12) == 0) {
            std::snprintf(place->destination, sizeof place->destination, "%s",
                          line + 12);
        } else if (std::strncmp(line, "address ", 8) == 0) {
            std::snprintf(place->address, sizeof place->address, "%s",
                          line + 8);
        }
    }
    return place->destination[0] != '\0' && place->address[0] != '\0';
}

bool is_own_entry(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
           std::strcmp(name, ".lock") == 0 ||
           std::strcmp(name, "receiver") == 0 ||
           std::strcmp(name, "set-aside") == 0;
}

int compare_names(const void* a, const void* b) {
    return std::strcmp(static_cast<const char*>(a),
                       static_cast<const char*>(b));
}

using Name = char[256];

// The entries of a directory open at fd, "." and ".." left out, sorted,
// in a block that free() releases.
Name* sorted_entries(int fd, size_t* count) {
    *count = 0;
    const int again = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = again >= 0 ? fdopendir(again) : nullptr;
    if (dir == nullptr) {
        if (again >= 0) {
            close(again);
        }
        return nullptr;
    }
    Name* names = nullptr;
    while (const dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 ||
            std::strcmp(e->d_name, "..") == 0) {
            continue;
        }
        auto* more = static_cast<Name*>(
            std::realloc(names, (*count + 1) * sizeof(Name)));
        if (more == nullptr) {
            break;
        }
        names = more;
        std::snprintf(names[(*count)++], sizeof(Name), "%s", e->d_name);
    }
    closedir(dir);
    if (*count > 1) {
        std::qsort(names, *count, sizeof(Name), compare_names);
    }
    return names;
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

// What waits in the place: the kept notifications that can be delivered,
// the oldest first; everything else there is named on standard error.
size_t survey(const Place& place, char* oldest) {
    size_t count = 0;
    Name* names = sorted_entries(place.queue.dir_fd, &count);
    size_t waiting = 0;
    const Shown path = shown(place.path);
    for (size_t i = 0; i < count; i++) {
        const char* name = names[i];
        const Shown seen = shown(name);
        if (is_own_entry(name)) {
            continue;
        }
        if (spool_is_temporary_name(name)) {
            tell(
                "%s/%s is a temporary file: one being kept now, or left by a "
                "process killed while keeping it (removed when a minute old, "
                "as the queue is next delivered)",
                path.text, seen.text);
            continue;
        }
        if (!spool_is_kept_name(name)) {
            tell("%s/%s is not a kept notification; left alone", path.text,
                 seen.text);
            continue;
        }
        uint8_t* data = nullptr;
        SpoolRecord record;
        const SpoolLoad loaded = spool_load(place.queue, name, &data, &record);
        std::free(data);
        if (loaded == SpoolLoad::whole) {
            if (waiting++ == 0) {
                std::memcpy(oldest, name, kSpoolNameSize);
            }
        } else if (loaded == SpoolLoad::unusable) {
            tell(
                "%s/%s holds no notification that can be sent; it is set aside "
                "at the next delivery",
                path.text, name);
        } else {
            tell("%s/%s is damaged; left alone", path.text, name);
        }
    }
    std::free(names);
    return waiting;
}

// One line for each notification set aside in the place, with its reason.
void list_set_aside(const Place& place, Outcome* outcome) {
    const int aside = openat(place.queue.dir_fd, "set-aside",
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (aside < 0) {
        return;
    }
    if (const char* loose = spool_loose_directory(aside)) {
        complain(outcome, "spool directory \"%s/set-aside\" %s; left alone",
                 shown(place.path).text, loose);
        close(aside);
        return;
    }
    size_t count = 0;
    Name* names = sorted_entries(aside, &count);
    for (size_t i = 0; i < count; i++) {
        if (!spool_is_kept_name(names[i])) {
            continue;
        }
        char why[600] = "no reason recorded";
        char why_name[300];
        std::snprintf(why_name, sizeof why_name, "%s.why", names[i]);
        const int fd =
            openat(aside, why_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            const ssize_t n = read(fd, why, sizeof why - 1);
            why[n > 0 ? n : 0] = '\0';
            close(fd);
        }
        char when[64];
        since(names[i], when, sizeof when);
        std::printf("%s %s: set aside, made %s: %s (%s/set-aside/%s)\n",
                    shown(place.destination).text, shown(place.address).text,
                    when, shown(why).text, shown(place.path).text, names[i]);
    }
    std::free(names);
    close(aside);
}

void list_place(const Place& place, Outcome* outcome) {
    char oldest[kSpoolNameSize];
    const size_t waiting = survey(place, oldest);
    const Shown destination = shown(place.destination);
    const Shown address = shown(place.address);
    if (waiting == 0) {
        std::printf("%s %s: nothing waiting\n", destination.text, address.text);
    } else {
        char when[64];
        since(oldest, when, sizeof when);
        std::printf("%s %s: %zu waiting since %s (%s)\n", destination.text,
                    address.text, waiting, when, shown(place.path).text);
    }
    list_set_aside(place, outcome);
}

// Puts what was set aside back in the place's queue, under its lock.
void retry_place(Place* place, Outcome* outcome) {
    const Shown destination = shown(place->destination);
    const Shown address = shown(place->address);
    switch (spool_try_lock(&place->queue)) {
        case SpoolLock::busy:
            complain(
                outcome,
                "%s %s: another process is delivering its informs; try again",
                destination.text, address.text);
            return;
        case SpoolLock::failed:
            complain(outcome, "%s/.lock cannot be taken: %s",
                     shown(place->path).text, system_error_text(errno).text);
            return;
        case SpoolLock::held:
            break;
    }
    size_t moved = 0;
    const Problem p = spool_put_back(place->queue, &moved);
    spool_unlock(&place->queue);
    if (!p.ok()) {
        complain(outcome, "%s/set-aside %s: %s", shown(place->path).text,
                 p.reason, system_error_text(p.sys_errno).text);
    }
    if (moved > 0) {
        std::printf("%s %s: %zu put back in the queue\n", destination.text,
                    address.text, moved);
    }
}

// Calls visit for each receiver's place under the spool directory whose
// destination is only (any, when null), once the directory and the place
// are found to be as the library wants them.
template <typename Visit>
void for_each_place(const char* spool, const char* only, Outcome* outcome,
                    Visit visit) {
    const int spool_fd =
        open(spool, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (spool_fd < 0) {
        if (errno != ENOENT) {  // nothing was ever kept there
            complain(outcome, "spool directory \"%s\" cannot be opened: %s",
                     shown(spool).text, system_error_text(errno).text);
        }
        return;
    }
    if (const char* loose = spool_loose_directory(spool_fd)) {
        complain(outcome, "spool directory \"%s\" %s", shown(spool).text,
                 loose);
        close(spool_fd);
        return;
    }
    size_t count = 0;
    Name* names = sorted_entries(spool_fd, &count);
    for (size_t i = 0; i < count; i++) {
        if (names[i][0] == '.') {
            continue;
        }
        Place place{};
        place.queue.lock_fd = -1;
        std::snprintf(place.path, sizeof place.path, "%s/%s", spool, names[i]);
        place.queue.dir_fd =
            openat(spool_fd, names[i],
                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (place.queue.dir_fd < 0) {
            complain(outcome, "%s is not a receiver's directory; left alone",
                     shown(place.path).text);
            continue;
        }
        const char* loose = spool_loose_directory(place.queue.dir_fd);
        if (loose != nullptr) {
            complain(outcome, "spool directory \"%s\" %s; left alone",
                     shown(place.path).text, loose);
        } else if (!read_identity(place.queue.dir_fd, &place)) {
            // Its informs go with the next send to its destination, which
            // writes the record again.
            complain(
                outcome,
                "%s is damaged: its receiver file, which says whom it is for, "
                "is missing or empty; left alone",
                shown(place.path).text);
            if (only == nullptr) {
                char oldest[kSpoolNameSize];
                outcome->waiting += survey(place, oldest);
            }
        } else if (only == nullptr ||
                   std::strcmp(place.destination, only) == 0) {
            visit(&place);
        }
        close(place.queue.dir_fd);
    }
    std::free(names);
    close(spool_fd);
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

// Delivers what waits for one destination.
void flush_destination(const char* destination, Outcome* outcome) {
    Session* s = session_open(destination, kLookUpMs);
    if (s == nullptr) {
        complain(outcome, "%s: out of memory", shown(destination).text);
        return;
    }
    bool ok = !s->open_failed;
    if (ok) {
        TextBuffer why = s->error.scratch();
        const Problem p = session_flush(s, kFlushMs, &why);
        ok = p.ok();
    }
    if (!ok) {
        complain(outcome, "%s: %s", shown(destination).text, s->error.text());
    }
    session_close(s);
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "Usage: %s list|flush|retry [<destination>]\n",
                 program);
    std::exit(1);
}

// Which spool directories to look at, into dirs; false (said) when none.
bool choose_directories(const char* only, Config* config,
                        SpoolDirectories* dirs) {
    config->spool_directories = dirs;
    const Problem loaded = load_config(only, config);
    if (!loaded.ok()) {
        std::fprintf(stderr, "%s: %s\n", program, loaded.reason);
        return false;
    }
    DestinationSettings settings;
    choose_settings(*config, &settings);
    wipe_config_secrets(config);
    wipe_settings_secrets(&settings);
    if (only == nullptr) {
        if (dirs->count == 0) {
            std::fprintf(
                stderr, "%s: %s%s names no spool\n", program,
                config->present ? "" : "there is no configuration file: ",
                config->present ? shown(config->path).text : "it");
            return false;
        }
        return true;
    }
    // A name of no block would only find what the "*" block kept.
    if (config->present && !config->found && !config->has_star) {
        std::fprintf(stderr, "%s: \"%s\" is not a destination of %s\n", program,
                     shown(only).text, shown(config->path).text);
        return false;
    }
    if (!settings.has_spool) {
        std::fprintf(
            stderr,
            "%s: \"%s\" keeps no spool: it sends traps, or no spool is set\n",
            program, shown(only).text);
        return false;
    }
    dirs->count = 1;
    std::memcpy(dirs->paths[0], settings.spool, sizeof dirs->paths[0]);
    return true;
}

// Lists, flushes or retries the spools of the configuration, or only's;
// the exit status.
int run(Action action, const char* only, Config* config,
        SpoolDirectories* dirs) {
    if (!choose_directories(only, config, dirs)) {
        return 1;
    }
    // The receiver records hold destinations as messages show them.
    const Shown shown_only = shown(only);
    const char* filter = only != nullptr ? shown_only.text : nullptr;
    Outcome outcome{};
    // A flush looks at the spool again once done, and speaks then.
    outcome.quiet = action == Action::flush;
    Destinations destinations{};
    size_t places = 0;
    for (size_t i = 0; i < dirs->count; i++) {
        for_each_place(dirs->paths[i], filter, &outcome, [&](Place* place) {
            places++;
            if (action == Action::list) {
                list_place(*place, &outcome);
            } else if (action == Action::retry) {
                retry_place(place, &outcome);
            } else {
                add_destination(&destinations, place->destination);
            }
        });
    }
    if (action == Action::list && only != nullptr && places == 0) {
        std::printf("%s: nothing kept\n", shown_only.text);
    }
    if (action != Action::flush) {
        return outcome.trouble ? 1 : 0;
    }
    // What is left: damaged files and the set-aside do not wait.
    Outcome after{};
    for (size_t i = 0; i < destinations.count; i++) {
        flush_destination(destinations.texts[i], &after);
    }
    std::free(destinations.texts);
    for (size_t i = 0; i < dirs->count; i++) {
        for_each_place(dirs->paths[i], filter, &after, [&](Place* place) {
            char oldest[kSpoolNameSize];
            after.waiting += survey(*place, oldest);
        });
    }
    return after.waiting == 0 && !after.trouble ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    program = argc > 0 && argv[0] != nullptr ? argv[0] : program;
    if (argc < 2 || argc > 3 || (argc == 3 && argv[2][0] == '-')) {
        usage();
    }
    Action action = Action::list;
    if (std::strcmp(argv[1], "flush") == 0) {
        action = Action::flush;
    } else if (std::strcmp(argv[1], "retry") == 0) {
        action = Action::retry;
    } else if (std::strcmp(argv[1], "list") != 0) {
        usage();
    }
    auto* config = static_cast<Config*>(std::calloc(1, sizeof(Config)));
    auto* dirs = static_cast<SpoolDirectories*>(
        std::calloc(1, sizeof(SpoolDirectories)));
    int status = 1;
    if (config == nullptr || dirs == nullptr) {
        std::fprintf(stderr, "%s: out of memory\n", program);
    } else {
        status = run(action, argc == 3 ? argv[2] : nullptr, config, dirs);
    }
    std::free(dirs);
    std::free(config);
    return status;
}
