/*
 * Starts programs with posix_spawn, then waits for them, ends them or gathers their output; small
 * helpers for files, lines and number ranges follow. run_process reads both of the child's pipes
 * and reaps it before returning. The start functions instead hand back a Child, which the caller
 * must give to stop_process, wait_process or kill_process: these close its pipe, reap it and set
 * pid to -1.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// The pointers borrow from v, so v must outlive the result and stay unchanged meanwhile. The final
// null pointer is how posix_spawn finds the end of argv and envp.
std::vector<char*> c_strings(const std::vector<std::string>& v) {
    std::vector<char*> out;
    for (const std::string& s : v) {
        out.push_back(const_cast<char*>(s.c_str()));
    }
    out.push_back(nullptr);
    return out;
}

// Monotonic, so setting the wall clock cannot shorten or stretch a timeout.
long long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// path is taken as given, without a PATH search. out_fd and err_fd stay the caller's to close and
// may be the same descriptor.
int spawn(const std::string& path, const std::vector<std::string>& argv,
          const std::vector<std::string>& env, int out_fd, int err_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads standard input gets end of file at once instead of waiting for a
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    std::vector<char*> args = c_strings(argv);
    std::vector<char*> envp = c_strings(env);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, args.data(),
                         envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + path);
    }
    return pid;
}

}  // namespace

ProcessResult run_process(const std::string& path,
                          const std::vector<std::string>& argv,
                          const std::vector<std::string>& env, int timeout_ms) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const long long started = now_ms();
    pid_t pid = spawn(path, argv, env, out[1], err[1]);
    // While the parent holds a write end open, read() below cannot report end of file, and the
    // loop would run until the timeout.
    close(out[1]);
    close(err[1]);

    ProcessResult result;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_pipes = 2;
    const long long deadline = started + timeout_ms;
    while (open_pipes > 0) {
        // Measured against one fixed deadline, so a child that keeps writing gains no time: with a
        // limit of 10000 and 9900 ms gone, poll waits 100 ms at most.
        long long left = deadline - now_ms();
        if (left <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; i++) {
            // POLLHUP counts too: after the child closes its end, read() hands over what is left
            // in the pipe and then returns 0.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
                char buf[4096];
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    sinks[i]->append(buf, static_cast<size_t>(n));
                } else {
                    close(fds[i].fd);
                    // poll skips a negative fd, and the cleanup after the loop does not close it
                    // again.
                    fds[i].fd = -1;
                    open_pipes--;
                }
            }
        }
    }
    for (pollfd& p : fds) {
        if (p.fd >= 0) {
            close(p.fd);
        }
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result.took_ms = now_ms() - started;
    // A child that hit the limit counts as not exited, even if it managed to exit just before the
    // SIGKILL.
    result.exited = !result.timed_out && WIFEXITED(wstatus);
    result.status = result.exited ? WEXITSTATUS(wstatus) : -1;
    return result;
}

Child start_process(const std::string& path,
                    const std::vector<std::string>& argv,
                    const std::vector<std::string>& env) {
    return start_process(path, argv, env, "/dev/null");
}

Child start_process(const std::string& path,
                    const std::vector<std::string>& argv,
                    const std::vector<std::string>& env,
                    const std::string& output_path) {
    int fd = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                  0600);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + output_path);
    }
    // Both streams use one descriptor and so one file offset: their output interleaves instead of
    // overwriting.
    Child child{spawn(path, argv, env, fd, fd)};
    close(fd);
    return child;
}

Child start_process_piped(const std::string& path,
                          const std::vector<std::string>& argv,
                          const std::vector<std::string>& env,
                          const std::string& err_path) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const int err_fd =
        open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err_fd < 0) {
        close(out[0]);
        close(out[1]);
        throw std::runtime_error("cannot create " + err_path);
    }
    Child child;
    // Child has no destructor, so the descriptors are closed by hand before the exception goes on.
    try {
        child.pid = spawn(path, argv, env, out[1], err_fd);
    } catch (...) {
        close(out[0]);
        close(out[1]);
        close(err_fd);
        throw;
    }
    close(out[1]);
    close(err_fd);
    child.out = out[0];
    return child;
}

static void close_output(Child* child) {
    if (child->out >= 0) {
        close(child->out);
        child->out = -1;
    }
}

void stop_process(Child* child) {
    close_output(child);
    // A reaped child has pid -1, which makes a second call harmless. Without this test, kill(-1)
    // would signal every process the user may signal.
    if (child->pid <= 0) {
        return;
    }
    kill(child->pid, SIGTERM);
    const long long deadline = now_ms() + 5000;
    int wstatus;
    // With WNOHANG, waitpid returns 0 while the child still runs, so this checks about every 10
    // ms.
    while (waitpid(child->pid, &wstatus, WNOHANG) == 0) {
        if (now_ms() > deadline) {
            kill(child->pid, SIGKILL);
            waitpid(child->pid, &wstatus, 0);
            break;
        }
        usleep(10000);
    }
    child->pid = -1;
}

// The pipe is closed before the wait, so output not yet read is lost. A child already reaped also
// gives -1.
int wait_process(Child* child, int timeout_ms) {
    close_output(child);
    if (child->pid <= 0) {
        return -1;
    }
    const long long deadline = now_ms() + timeout_ms;
    int wstatus = 0;
    while (waitpid(child->pid, &wstatus, WNOHANG) == 0) {
        if (now_ms() > deadline) {
            kill(child->pid, SIGKILL);
            waitpid(child->pid, &wstatus, 0);
            child->pid = -1;
            return -1;
        }
        usleep(5000);
    }
    child->pid = -1;
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

void kill_process(Child* child) {
    close_output(child);
    if (child->pid <= 0) {
        return;
    }
    kill(child->pid, SIGKILL);
    int wstatus;
    waitpid(child->pid, &wstatus, 0);
    child->pid = -1;
}

// A file that cannot be opened gives "", the same as an empty one.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string make_temp_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr ? base : "/tmp") + "/sendtrap-test-XXXXXX";
    // mkdtemp replaces the X's in pattern itself, which then holds the real name.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

void remove_tree(const std::string& path) { std::filesystem::remove_all(path); }

// n must not be negative; 3 gives 0, 1, 2.
std::vector<int> zero_to(int n) {
    std::vector<int> v(n);
    for (int i = 0; i < n; i++) {
        v[i] = i;
    }
    return v;
}

// A final newline adds no empty line, but a blank line is kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}
