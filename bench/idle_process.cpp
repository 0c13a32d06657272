// A process that does nothing until it is killed: the termination benchmark starts thousands of
// copies of it. It dies with the benchmark, so that none is left behind when the benchmark is
// interrupted.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

int main() {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1) return 0;  // the benchmark ended before the line above
    for (;;) pause();
}
