// Test program: ends the processes of a module by name from a process of its own, so that tests
// can see what happens when the calling process matches too, or may not end some matches.
// Usage: terminate-by-name NAME. It waits for one byte (or the end) on its standard input, runs
// the termination and writes its result as a line on its standard output.
#include <unistd.h>

#include <cstdio>

#include "process/module_termination.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    char go = 0;
    (void)!read(STDIN_FILENO, &go, 1);
    const int result = process::TerminateModuleProcesses(argv[1]);
    std::printf("%d\n", result);
    return 0;
}
