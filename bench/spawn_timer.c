/* Times programs the way a daemon starts them: posix_spawn, then wait.
 * The commands take turns, run by run, so that both meet the same load on
 * a shared machine; prints each command's median wall time in
 * microseconds, one line per command.
 * Usage: spawn_timer RUNS COMMAND... [-- COMMAND...]... */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

enum { kMaxCommands = 8 };

static double now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static int by_value(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

static double run_once(char **argv, posix_spawn_file_actions_t *quiet) {
    pid_t pid;
    int status;
    double start = now_us();
    if (posix_spawnp(&pid, argv[0], quiet, NULL, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        fprintf(stderr, "spawn_timer: %s failed\n", argv[0]);
        exit(1);
    }
    return now_us() - start;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: spawn_timer RUNS COMMAND... [-- COMMAND...]...\n");
        return 1;
    }
    long runs = strtol(argv[1], NULL, 10);
    char **commands[kMaxCommands];
    int count = 0;
    commands[count++] = argv + 2;
    for (int i = 2; i < argc; i++) {
        if (strcmp(argv[i], "--") == 0 && count < kMaxCommands) {
            argv[i] = NULL;
            commands[count++] = argv + i + 1;
        }
    }
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    double *times = calloc((size_t)(runs * count), sizeof *times);
    if (runs < 1 || times == NULL) {
        return 1;
    }
    for (long r = 0; r < runs; r++) {
        for (int c = 0; c < count; c++) {
            times[c * runs + r] = run_once(commands[c], &quiet);
        }
    }
    for (int c = 0; c < count; c++) {
        qsort(times + c * runs, (size_t)runs, sizeof *times, by_value);
        printf("%.0f\n", times[c * runs + runs / 2]);
    }
    free(times);
    return 0;
}
