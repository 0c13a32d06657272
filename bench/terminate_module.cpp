// The termination as a program of its own, so that the benchmark compares it with pkill on equal
// terms (each a program started to end the processes of one name).
// Usage: orv-terminate-module NAME. Exit status 0 when the last termination succeeded, 1 otherwise.
#include "process/module_termination.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    return process::TerminateModuleProcesses(argv[1]) != 0 ? 0 : 1;
}
