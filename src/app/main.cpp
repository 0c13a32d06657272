// The ORVALIMA shell: main-menu program of the compounding-pharmacy suite.
#include <QApplication>

#include "app/program.h"
#include "app/router.h"
#include "platform/termination.h"

int main(int argc, char* argv[]) {
    // First, before any thread exists: termination requests are the program's own from here on.
    platform::watchTerminationRequests();

    // The program's own arguments, as typed. The toolkit is given none of them: the shell takes no
    // toolkit options from its command line (the environment still chooses the display platform).
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv[0], nullptr};

    int code = 0;
    {
        app::Program application(toolkitArgc, toolkitArgv);
        code = app::runProgram(arguments);
    }
    platform::orderlyEndReached();
    return code;
}
