#include "shells/industrial_shell.h"

#include <QTimer>

#include "shells/message_box.h"

namespace shells {

TForm4* Form4 = nullptr;

TForm4::TForm4() : ShellWindow(industrialCommands(), 26) {
    Form4 = this;
    setObjectName(QStringLiteral("Form4"));
    buildCommonParts();
    addContactPanel(48, 75, 592, 398);
    addOverlayPanel("Painel_ErrosSQL", 856, 138, 126, 30);

    timer1_ = addCleanupTimer();

    runGuarded([this] { creationStep(); });
}

TForm4::~TForm4() {
    if (Form4 == this) Form4 = nullptr;
}

void TForm4::creationStep() {
    readConfiguration(config::LabelSet::FullShell);
    regionalSettingsStep();
    setOuterSize(806, 600);
}

void TForm4::activationStep() {
    setShellCaption("VID Uvezaderu", " - Versão 18", false);
    loadBackground({"c:\\orvalima\\ImagemVet.bmp", "c:\\orvalima\\Imagem1.bmp"});
    timer1_->start();
}

}  // namespace shells
