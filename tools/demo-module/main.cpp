// Demo module for the demo installation: copied under every module file name of the shells, it
// opens a small window titled with the file name it was started under and lists the arguments it
// received, so that each menu choice of a demo run shows what the shell started.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <string>

#include "platform/text.h"

namespace {

// Arguments are texts of the system: code page 1252 bytes.
QString fromSystemText(const char* bytes) {
    return QString::fromStdString(platform::cp1252ToUtf8(bytes));
}

}  // namespace

int main(int argc, char** argv) {
    // The name and arguments are read before QApplication, which may take options of its own.
    const QString moduleName = QFileInfo(fromSystemText(argc > 0 ? argv[0] : "")).fileName();
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << fromSystemText(argv[i]);

    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);

    QWidget window;
    window.setWindowTitle(moduleName);
    auto* layout = new QVBoxLayout(&window);
    auto* heading = new QLabel(arguments.isEmpty() ? QStringLiteral("Módulo iniciado sem argumentos.")
                                                   : QStringLiteral("Argumentos recebidos:"));
    layout->addWidget(heading);
    auto* list = new QListWidget;
    for (int i = 0; i < arguments.size(); ++i) {
        list->addItem(QStringLiteral("%1: \u00AB%2\u00BB").arg(i + 1).arg(arguments[i]));
    }
    list->setVisible(!arguments.isEmpty());
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Fechar"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, &window, &QWidget::close);
    layout->addWidget(buttons);
    window.resize(420, arguments.isEmpty() ? 120 : 260);
    window.show();
    return app.exec();
}
