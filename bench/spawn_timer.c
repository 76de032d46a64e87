/* Times programs the way a daemon starts them: posix_spawn, then wait4.
 * The commands take turns, run by run, each run starting the round with the
 * next command, so that all meet the same load on a shared machine and none
 * always follows the same one.  Prints one line per command: the median
 * wall time and the median CPU time (user + system, from wait4) in
 * microseconds, and the median count of minor page faults of the child
 * (ru_minflt), which repeats from run to run.  Words
 * NAME=VALUE before a command's program set its environment alone, as
 * env(1) would without a process of its own.
 * Usage: spawn_timer RUNS [NAME=VALUE...] COMMAND... [-- COMMAND...]... */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_support.h"

extern char **environ;

enum { kMaxCommands = 8 };

/* No run may take longer than this: a command that hangs is killed and the
 * whole measurement fails. */
enum { kRunLimitSeconds = 60 };

static volatile pid_t running = 0;

static void on_alarm(int sig) {
    (void)sig;
    if (running > 0) {
        kill(running, SIGKILL);
    }
}

static double tv_us(struct timeval t) {
    return (double)t.tv_sec * 1e6 + (double)t.tv_usec;
}

struct command {
    char **argv;
    char **envp;
};

/* Takes the NAME=VALUE words off the front of argv into a copy of the
 * environment, replacing a setting of the same name. */
static struct command command_of(char **argv) {
    size_t n = 0;
    while (environ[n] != NULL) {
        n++;
    }
    size_t extra = 0;
    while (argv[extra] != NULL && strchr(argv[extra], '=') != NULL) {
        extra++;
    }
    char **envp = calloc(n + extra + 1, sizeof *envp);
    if (envp == NULL) {
        exit(1);
    }
    memcpy(envp, environ, n * sizeof *envp);
    for (size_t i = 0; i < extra; i++) {
        size_t name = (size_t)(strchr(argv[i], '=') - argv[i]) + 1;
        size_t at = 0;
        while (at < n && strncmp(envp[at], argv[i], name) != 0) {
            at++;
        }
        envp[at] = argv[i];
        if (at == n) {
            n++;
        }
    }
    return (struct command){argv + extra, envp};
}

static void run_once(struct command c, posix_spawn_file_actions_t *quiet,
                     double *wall, double *cpu, double *faults) {
    char **argv = c.argv;
    pid_t pid;
    int status = 0;
    struct rusage usage;
    double start = bench_now_ns();
    if (posix_spawnp(&pid, argv[0], quiet, NULL, argv, c.envp) != 0) {
        fprintf(stderr, "spawn_timer: cannot start %s\n", argv[0]);
        exit(1);
    }
    running = pid;
    alarm(kRunLimitSeconds);
    pid_t waited = wait4(pid, &status, 0, &usage);
    alarm(0);
    running = 0;
    if (waited != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
            fprintf(stderr, "spawn_timer: %s did not end within %d s\n",
                    argv[0], kRunLimitSeconds);
        } else {
            fprintf(stderr,
                    "spawn_timer: %s failed (run it alone to see why)\n",
                    argv[0]);
        }
        exit(1);
    }
    *wall = (bench_now_ns() - start) / 1e3;
    *cpu = tv_us(usage.ru_utime) + tv_us(usage.ru_stime);
    *faults = (double)usage.ru_minflt;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr,
                "usage: spawn_timer RUNS [NAME=VALUE...] COMMAND... "
                "[-- COMMAND...]...\n");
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
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_alarm;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &sa, NULL);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    double *wall = calloc((size_t)(runs * count), sizeof *wall);
    double *cpu = calloc((size_t)(runs * count), sizeof *cpu);
    double *faults = calloc((size_t)(runs * count), sizeof *faults);
    if (runs < 1 || wall == NULL || cpu == NULL || faults == NULL) {
        fprintf(stderr, "spawn_timer: RUNS must be at least 1\n");
        return 1;
    }
    struct command prepared[kMaxCommands];
    for (int c = 0; c < count; c++) {
        prepared[c] = command_of(commands[c]);
    }
    for (long r = 0; r < runs; r++) {
        for (int k = 0; k < count; k++) {
            const int c = (int)((r + k) % count);
            const long at = c * runs + r;
            run_once(prepared[c], &quiet, &wall[at], &cpu[at], &faults[at]);
        }
    }
    for (int c = 0; c < count; c++) {
        const size_t n = (size_t)runs;
        printf("%.0f %.0f %.0f\n", bench_median(wall + c * runs, n),
               bench_median(cpu + c * runs, n),
               bench_median(faults + c * runs, n));
    }
    for (int c = 0; c < count; c++) {
        free(prepared[c].envp);
    }
    free(wall);
    free(cpu);
    free(faults);
    return 0;
}
