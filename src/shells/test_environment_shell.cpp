/*
 * Test-environment shell: the constructor gives ShellWindow this shell's command table and a
 * progress panel height of 50, and registers itself in Form5. It builds its parts now or on first
 * need, then passes the creation step to runGuarded. The show step maximizes the window; the
 * activation step sets the caption and the background.
 */
#include "shells/test_environment_shell.h"

#include "config/app_config.h"
#include "shells/background_pictures.h"
#include "shells/message_box.h"

namespace shells {

TForm5* Form5 = nullptr;

TForm5::TForm5(Parts parts) : ShellWindow(testEnvironmentCommands(), 50) {
    Form5 = this;
    setObjectName(QStringLiteral("Form5"));
    if (parts == Parts::Now) ensureParts();
    runGuarded([this] { creationStep(); });
}

void TForm5::buildParts() {
    buildCommonParts();
    addAdverseEventsNotice(439, -3);
}

TForm5::~TForm5() {
    // Clears the global only if it still points here, so destroying an older TForm5 leaves a newer
    // one registered.
    if (Form5 == this) Form5 = nullptr;
}

void TForm5::creationStep() {
    config::AppConfig.AdverseEventsNotice.clear();
    config::AppConfig.AskPasswordAtStart = "NAO";
    readConfiguration(config::LabelSet::FullShell);
    regionalSettingsStep();
    setOuterSize(806, 600);
}

void TForm5::showStep() { setWindowState(windowState() | Qt::WindowMaximized); }

void TForm5::activationStep() {
    setShellCaption("ORVALIMA", " - Versão de homologação", false);
    loadBackground(kTestEnvironmentBackgrounds);
}

}  // namespace shells
