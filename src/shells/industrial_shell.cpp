#include "shells/industrial_shell.h"

#include <QFrame>
#include <QPushButton>
#include <QTimer>

#include "shells/message_box.h"

namespace shells {

TForm4* Form4 = nullptr;

TForm4::TForm4() : ShellWindow(industrialCommands(), 26) {
    Form4 = this;
    setObjectName(QStringLiteral("Form4"));
    buildCommonParts();
    QFrame* contact = addOverlayPanel("pnl1", 48, 75, 592, 398);
    auto* close = new QPushButton(QStringLiteral("Fechar"), contact);
    close->setObjectName(QStringLiteral("btn1"));
    close->setGeometry(480, 352, 100, 33);
    addOverlayPanel("Painel_ErrosSQL", 856, 138, 126, 30);

    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setSingleShot(true);
    timer1_->setInterval(2000);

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
