// Runs a program as a child process and collects what it wrote.
#ifndef TESTS_PROCESS_H
#define TESTS_PROCESS_H

#include <string>
#include <vector>

struct ProcessResult {
    bool exited = false;     // ended through exit, not by a signal or a kill
    int status = -1;         // its exit status
    bool timed_out = false;  // killed after the time limit
    long long took_ms = 0;   // from its start until it was reaped
    std::string out;
    std::string err;
};

// Runs path with argv (argv[0] included, as the program sees it) and the
// environment env only.  The child is killed after timeout_ms.
ProcessResult run_process(const std::string& path,
                          const std::vector<std::string>& argv,
                          const std::vector<std::string>& env,
                          int timeout_ms = 10000);

// A started child that keeps running until stop_process.
struct Child {
    int pid = -1;
    int out = -1;  // read end of its standard output, when that is a pipe
};
Child start_process(const std::string& path,
                    const std::vector<std::string>& argv,
                    const std::vector<std::string>& env);
// The same, its standard output and error written to the file at
// output_path (created, or emptied) instead of /dev/null.
Child start_process(const std::string& path,
                    const std::vector<std::string>& argv,
                    const std::vector<std::string>& env,
                    const std::string& output_path);
// As start_process, with the child's standard output on a pipe (out) and
// its standard error in the file err_path.
Child start_process_piped(const std::string& path,
                          const std::vector<std::string>& argv,
                          const std::vector<std::string>& env,
                          const std::string& err_path);
// Ends the child (SIGTERM, SIGKILL after 5 s), reaps it and closes out.
void stop_process(Child* child);
// Waits at most timeout_ms for the child to end by itself: its exit status,
// or -1 when it was killed by a signal or by this call after the time.
int wait_process(Child* child, int timeout_ms);
// Kills the child at once (SIGKILL) and reaps it.
void kill_process(Child* child);

std::string read_file(const std::string& path);

// A new empty directory under the system's temporary directory.
std::string make_temp_dir();
void remove_tree(const std::string& path);

// Lines of text, without their newlines.
std::vector<std::string> split_lines(const std::string& text);

// 0, 1, ..., n - 1: the seqs of n notifications numbered in order.
std::vector<int> zero_to(int n);

#endif
