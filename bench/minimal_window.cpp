// The peer of the start-up benchmark: a minimal Qt Widgets program that shows an empty main
// window. With ORVALIMA_REPORT_SHOWN set it writes "shown" once the window is on the screen.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("minimal"));
    window.resize(806, 600);
    window.showMaximized();
    if (!qEnvironmentVariableIsEmpty("ORVALIMA_REPORT_SHOWN")) {
        QTimer::singleShot(0, [] {
            std::fputs("shown\n", stdout);
            std::fflush(stdout);
        });
    }
    return QApplication::exec();
}
