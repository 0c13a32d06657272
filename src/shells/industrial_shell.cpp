/*
 * Builds the industrial shell over its command table and registers it in the global Form4. When
 * activated, it shows its caption and background and starts a timer. The timer's timeout stops it
 * and runs the schema-file clean-up, with any error reported by runGuarded instead of thrown.
 */
#include "shells/industrial_shell.h"

#include <QTimer>

#include "care/schema_cleanup.h"
#include "config/app_config.h"
#include "data/dm.h"
#include "shells/background_pictures.h"
#include "shells/message_box.h"
#include "shells/panels/schema_panels.h"

namespace shells {

TForm4* Form4 = nullptr;

TForm4::TForm4(Parts parts) : ShellWindow(industrialCommands(), 26) {
    Form4 = this;
    setObjectName(QStringLiteral("Form4"));
    if (parts == Parts::Now) ensureParts();

    timer1_ = addCleanupTimer();
    connect(timer1_, &QTimer::timeout, this, &TForm4::Timer1Timer);

    runGuarded([this] { creationStep(); });
}

void TForm4::buildParts() {
    buildCommonParts();
    addContactPanel(48, 75, 592, 398);
    buildSqlErrorPanel(addOverlayPanel("Painel_ErrosSQL", 856, 138, 126, 30));
    buildDatabaseUpdatePanel(addOverlayPanel("Painel_AtualizandoBD", 160, 200, 480, 80));
}

TForm4::~TForm4() {
    // Cleared only while it still points here, so a later instance's registration is kept.
    if (Form4 == this) Form4 = nullptr;
}

void TForm4::creationStep() {
    readConfiguration(config::LabelSet::FullShell);
    regionalSettingsStep();
    setOuterSize(806, 600);
}

void TForm4::activationStep() {
    setShellCaption("VID Uvezaderu", " - Versão 18", false);
    loadBackground(kIndustrialBackgrounds);
    timer1_->start();
}

void TForm4::Timer1Timer() {
    // Stopped first, so the timer cannot fire again while the clean-up is still running.
    timer1_->stop();
    runGuarded([] { care::cleanUpSchemaFiles(config::ExeDir + care::kFailureListName, data::DM); });
}

}  // namespace shells
