// sendtrap: sends one network-management trap through libnetmgt.
//
//   sendtrap <destination> <origin> <agent> <group> <priority>
//            [ <attribute_name> <attribute_type> <attribute_value> ... ]
//
// Every failure writes one message to standard error and exits with 1;
// only a sent trap exits with 0.  Nothing is written to standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "attribute.h"
#include "netmgt.h"
#include "priority.h"
#include "text/shown_text.h"
#include "value_text.h"

namespace {

using netmgt::shown_into;

constexpr char kUsage[] =
    "Usage: %s <destination> <origin> <agent> <group> <priority> "
    "[ <attribute_name> <attribute_type> <attribute_value> ... ]\n"
    "where <attribute_type> is :\n"
    "\t-A ip_address\n"
    "\t-C counter\n"
    "\t-E enumeration\n"
    "\t-F floating point\n"
    "\t-G gauge\n"
    "\t-I integer\n"
    "\t-O object identifier\n"
    "\t-S character string\n"
    "\t-T timeticks\n"
    "\t-U UNIX timestamp\n"
    "\t-X octet string\n";

constexpr int kFirstTriple = 6;

// Where the input a message quotes is shown (see text/shown_text.h).  Linux
// takes no argument longer than 131072 bytes with its NUL (MAX_ARG_STRLEN),
// so every argument fits whole even when every byte needs an escape; the
// cut that shown_into marks is for what no argument vector can hold.
constexpr size_t kLongestArgument = 131071;
constexpr size_t kShownSize = 4 * kLongestArgument + 1;

struct ShownInput {
    char name[kShownSize];
    char text[kShownSize];
};

[[noreturn]] void refuse_attribute(const char* program, const char* name,
                                   const FillResult& r, ShownInput* shown) {
    const char* shown_name = shown_into(shown->name, name, std::strlen(name));
    const char* text = shown_into(shown->text, r.text, r.text_len);
    switch (r.status) {
        case FillStatus::type_length:
        case FillStatus::type_letter:
            std::fprintf(stderr, "%s: invalid attribute type %s \n", program,
                         text);
            break;
        case FillStatus::name_too_long:
            std::fprintf(
                stderr,
                "%s: attribute name longer than 127 characters: \"%s\"\n",
                program, shown_name);
            break;
        case FillStatus::value_out_of_range:
            std::fprintf(stderr,
                         "%s: attribute \"%s\": value \"%s\" is out of range\n",
                         program, shown_name, text);
            break;
        case FillStatus::component_too_long:
            std::fprintf(
                stderr,
                "%s: attribute \"%s\": component %zu is longer than 63 "
                "bytes\n",
                program, shown_name, r.component);
            break;
        case FillStatus::component_out_of_range:
            std::fprintf(
                stderr,
                "%s: attribute \"%s\": component %zu (\"%s\") is out of "
                "range\n",
                program, shown_name, r.component, text);
            break;
        case FillStatus::too_many_components:
            std::fprintf(stderr,
                         "%s: attribute \"%s\": more than %zu components\n",
                         program, shown_name, r.component);
            break;
        case FillStatus::ok:
            break;
    }
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    // execve allows an empty argument vector; messages still need a name.
    const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "sendtrap";
    if (argc < kFirstTriple) {
        std::fprintf(stderr, kUsage, program);
        std::exit(1);
    }

    // Static: half a megabyte each, too large for the stack.
    static ShownInput shown;
    const int32_t priority = VELM_TrapPriority(argv[5]);
    int64_t agent = 0;
    if (!read_decimal(argv[3], INT32_MIN, INT32_MAX, &agent)) {
        std::fprintf(stderr, "%s: agent number \"%s\" is out of range\n",
                     program,
                     shown_into(shown.text, argv[3], std::strlen(argv[3])));
        std::exit(1);
    }
    const struct timeval timeout = {30, 0};

    if (netmgt_start_trap(argv[2], static_cast<int32_t>(agent), 0, argv[4],
                          argv[1], 100101, 10, priority, timeout) == 0) {
        std::fprintf(stderr, "%s: Can't start trap: %s\n", program,
                     netmgt_sperror());
        std::exit(1);
    }

    ValueStorage storage;
    AttributeRecord record;
    int32_t build_status;
    for (int i = kFirstTriple; i + 2 < argc; i += 3) {
        FillResult filled = fill_attribute(argv[i], argv[i + 1], argv[i + 2],
                                           &storage, &record);
        if (filled.status != FillStatus::ok) {
            refuse_attribute(program, argv[i], filled, &shown);
        }
        if (netmgt_build_report(record, &build_status) == 0) {
            const int32_t code = netmgt_error.code;
            std::fprintf(stderr, "%s: can't build report: %d %s \n", program,
                         code, netmgt_sperror());
            std::exit(1);
        }
    }

    if (netmgt_send_report(timeout, 0, 64) == 0) {
        const int32_t code = netmgt_error.code;
        std::fprintf(stderr, "%s: can't send trap : %d %s\n", program, code,
                     netmgt_sperror());
        std::exit(1);
    }
    std::exit(0);
}
