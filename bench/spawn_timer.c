/* Times programs the way a daemon starts them: posix_spawn, then wait.
 * The commands take turns, run by run, so that both meet the same load on
 * a shared machine.  Prints one line per command: the median wall time and
 * the median CPU time (user + system, from wait4) in microseconds.  Words
 * NAME=VALUE before a command's program set its environment alone, as
 * env(1) would without a process of its own.
 * Usage: spawn_timer RUNS [NAME=VALUE...] COMMAND... [-- COMMAND...]... */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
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

static double tv_us(struct timeval t) {
    return t.tv_sec * 1e6 + t.tv_usec;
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
                     double *wall, double *cpu) {
    char **argv = c.argv;
    pid_t pid;
    int status;
    struct rusage usage;
    double start = now_us();
    if (posix_spawnp(&pid, argv[0], quiet, NULL, argv, c.envp) != 0 ||
        wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        fprintf(stderr, "spawn_timer: %s failed\n", argv[0]);
        exit(1);
    }
    *wall = now_us() - start;
    *cpu = tv_us(usage.ru_utime) + tv_us(usage.ru_stime);
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: spawn_timer RUNS [NAME=VALUE...] COMMAND... "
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
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    double *wall = calloc((size_t)(runs * count), sizeof *wall);
    double *cpu = calloc((size_t)(runs * count), sizeof *cpu);
    if (runs < 1 || wall == NULL || cpu == NULL) {
        return 1;
    }
    struct command prepared[kMaxCommands];
    for (int c = 0; c < count; c++) {
        prepared[c] = command_of(commands[c]);
    }
    for (long r = 0; r < runs; r++) {
        for (int c = 0; c < count; c++) {
            run_once(prepared[c], &quiet, &wall[c * runs + r],
                     &cpu[c * runs + r]);
        }
    }
    for (int c = 0; c < count; c++) {
        qsort(wall + c * runs, (size_t)runs, sizeof *wall, by_value);
        qsort(cpu + c * runs, (size_t)runs, sizeof *cpu, by_value);
        printf("%.0f %.0f\n", wall[c * runs + runs / 2], cpu[c * runs + runs / 2]);
    }
    for (int c = 0; c < count; c++) {
        free(prepared[c].envp);
    }
    free(wall);
    free(cpu);
    return 0;
}
