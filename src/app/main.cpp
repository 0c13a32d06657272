// The ORVALIMA shell: main-menu program of the compounding-pharmacy suite.
#include <QApplication>

#include "app/program.h"
#include "app/router.h"

int main(int argc, char* argv[]) {
    app::Program application(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return app::runProgram(arguments);
}
