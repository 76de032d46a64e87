// isolated-net: runs a command in a network of its own, where the only
// interface is loopback and the only name server is 127.0.0.1.
//
//   isolated-net [--silent-dns] [--] <program> [<argument> ...]
//
// The command sees the machine's files, except that /etc/resolv.conf names
// 127.0.0.1 (30 s per try, five tries) and /etc/nsswitch.conf looks names
// up in /etc/hosts and DNS only, so that no resolver daemon outside the
// namespace answers for it.  Without --silent-dns nothing listens on port
// 53 and a query is refused at once; with it, a server on 127.0.0.1:53
// (UDP and TCP) takes every query and never answers.  No interface leads
// off the machine, so nothing the command does can send a packet there.
//
// The exit status is the command's, 128 + the signal that ended it, 127
// when it cannot be started, or 125 when the namespace cannot be set up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr int kSetupFailed = 125;
constexpr int kNotStarted = 127;

struct TempFiles {
    std::string dir;
    std::string resolv;
    std::string nsswitch;
};

TempFiles temp_files;

void remove_temp_files() {
    if (temp_files.dir.empty()) {
        return;
    }
    unlink(temp_files.resolv.c_str());
    unlink(temp_files.nsswitch.c_str());
    rmdir(temp_files.dir.c_str());
}

[[noreturn]] void give_up(const std::string& what, int err) {
    std::fprintf(stderr, "isolated-net: %s: %s\n", what.c_str(),
                 std::strerror(err));
    remove_temp_files();
    std::exit(kSetupFailed);
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        give_up("cannot write " + path, errno);
    }
}

// A user namespace is the way in where the caller lacks CAP_SYS_ADMIN
// (root in a container that withholds it, or an unprivileged user).
void enter_namespaces() {
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) == 0) {
        return;
    }
    if (errno != EPERM) {
        give_up("cannot enter a new network and mount namespace", errno);
    }
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0) {
        give_up(
            "cannot enter a new network and mount namespace (run as root, "
            "or allow unprivileged user namespaces)",
            errno);
    }
    write_file("/proc/self/setgroups", "deny");
    write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

void bring_loopback_up() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        give_up("socket", errno);
    }
    ifreq ifr{};
    std::strcpy(ifr.ifr_name, "lo");
    if (ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) {
        give_up("cannot read the flags of lo", errno);
    }
    ifr.ifr_flags |= IFF_UP;
    if (ioctl(fd, SIOCSIFFLAGS, &ifr) != 0) {
        give_up("cannot bring lo up", errno);
    }
    close(fd);
}

void bind_over(const std::string& source, const char* target) {
    if (mount(source.c_str(), target, nullptr, MS_BIND, nullptr) != 0) {
        give_up(std::string("cannot bind-mount over ") + target, errno);
    }
}

// The machine's nsswitch.conf with its hosts line replaced.
std::string isolated_nsswitch() {
    std::ifstream in("/etc/nsswitch.conf");
    std::ostringstream out;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("hosts:", 0) != 0) {
            out << line << '\n';
        }
    }
    out << "hosts: files dns\n";
    return out.str();
}

void point_resolver_at_loopback() {
    const char* base = std::getenv("TMPDIR");
    std::string dir =
        std::string(base != nullptr ? base : "/tmp") + "/isolated-net-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
        give_up("mkdtemp", errno);
    }
    temp_files = {dir, dir + "/resolv.conf", dir + "/nsswitch.conf"};
    write_file(temp_files.resolv,
               "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n");
    bind_over(temp_files.resolv, "/etc/resolv.conf");
    // Without the file glibc asks DNS and /etc/hosts only, as wanted.
    if (access("/etc/nsswitch.conf", F_OK) == 0) {
        write_file(temp_files.nsswitch, isolated_nsswitch());
        bind_over(temp_files.nsswitch, "/etc/nsswitch.conf");
    }
    // nscd would look names up in the machine's own network.
    struct stat st;
    if (stat("/var/run/nscd", &st) == 0 && S_ISDIR(st.st_mode) &&
        mount("none", "/var/run/nscd", "tmpfs", MS_NOSUID | MS_NODEV, "") !=
            0) {
        give_up("cannot hide nscd", errno);
    }
}

// A name server that takes every query and answers none.  The sockets stay
// open, in this process only, until the command ends.
void start_silent_dns() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(53);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
        if (fd < 0 ||
            bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            (type == SOCK_STREAM && listen(fd, 64) != 0)) {
            give_up("cannot listen on 127.0.0.1:53", errno);
        }
    }
}

int run(char** argv) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        give_up("fork", errno);
    }
    if (pid == 0) {
        // The command must not outlive a runner that is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(kNotStarted);
        }
        execvp(argv[0], argv);
        std::fprintf(stderr, "isolated-net: cannot run %s: %s\n", argv[0],
                     std::strerror(errno));
        _exit(kNotStarted);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            give_up("waitpid", errno);
        }
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    bool silent_dns = false;
    if (first < argc && std::strcmp(argv[first], "--silent-dns") == 0) {
        silent_dns = true;
        first++;
    }
    if (first < argc && std::strcmp(argv[first], "--") == 0) {
        first++;
    }
    if (first >= argc) {
        std::fprintf(stderr,
                     "Usage: isolated-net [--silent-dns] [--] <program> "
                     "[<argument> ...]\n");
        return kSetupFailed;
    }
    enter_namespaces();
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        give_up("cannot make the mounts private", errno);
    }
    bring_loopback_up();
    point_resolver_at_loopback();
    if (silent_dns) {
        start_silent_dns();
    }
    const int status = run(argv + first);
    remove_temp_files();
    return status;
}
