#include "shells/public_health_shell.h"

#include <QTimer>

#include <climits>

#include "care/schema_cleanup.h"
#include "data/dm.h"
#include "care/database_copies.h"
#include "shells/background_pictures.h"
#include "shells/message_box.h"
#include "shells/panels/schema_panels.h"

namespace shells {

TForm2* Form2 = nullptr;

TForm2::TForm2() : ShellWindow(publicHealthCommands(), 26) {
    Form2 = this;
    setObjectName(QStringLiteral("Form2"));
    ensureParts();

    timer1_ = addCleanupTimer();
    connect(timer1_, &QTimer::timeout, this, &TForm2::Timer1Timer);
    timer2_ = new QTimer(this);
    timer2_->setObjectName(QStringLiteral("Timer2"));
    timer2_->setInterval(3600000);
    connect(timer2_, &QTimer::timeout, this, &TForm2::Timer2Timer);
    // The window's timers go on while a long work runs beside it; a period that comes meanwhile
    // makes its copy once that work has ended, as it would have had the work held the window.
    connect(
        this, &ShellWindow::longWorkEnded, this,
        [this] {
            if (!timer2Pending_) return;
            timer2Pending_ = false;
            Timer2Timer();
        },
        Qt::QueuedConnection);

    runGuarded([this] { creationStep(); });
}

void TForm2::buildParts() {
    buildCommonParts();
    addContactPanel(952, 211, 592, 366, panels::ContactPacking::PublicHealth);
    buildSqlErrorPanel(addOverlayPanel("Painel_ErrosSQL", 96, 120, 620, 310));
}

TForm2::~TForm2() {
    if (Form2 == this) Form2 = nullptr;
}

void TForm2::creationStep() {
    config::ReadHooks hooks;
    hooks.autoBackupIntervalStored = [this](std::int32_t minutes) { startAutoBackupTimer(minutes); };
    readConfiguration(config::LabelSet::PublicHealth, hooks);
    setOuterSize(806, 600);
}

void TForm2::startAutoBackupTimer(std::int32_t minutes) {
    // A period of zero or less minutes never comes round: the timer stays stopped, as a timer with
    // interval 0 does. A period beyond the timer's range (about 24 days) is held at its maximum.
    if (minutes <= 0) {
        timer2_->stop();
        timer2_->setInterval(0);
        return;
    }
    const long long milliseconds = static_cast<long long>(minutes) * 60000LL;
    timer2_->setInterval(milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds));
    timer2_->start();
}

void TForm2::Timer1Timer() {
    timer1_->stop();
    runGuarded([] { care::cleanUpSchemaFiles(care::kPublicHealthFailureList, data::DM); });
}

void TForm2::Timer2Timer() {
    timer2_->stop();
    if (longWorkRunning()) {
        timer2Pending_ = true;
        return;
    }
    try {
        care::CopyDatabaseDated(*this);
    } catch (...) {
        // The automatic copy reports nothing beyond its own messages.
    }
    timer2_->start();
}

void TForm2::activationStep() {
    setShellCaption("DEZOVURO VEVE", " - Versão 18", true);
    loadBackground(kPublicHealthBackgrounds);
    timer1_->start();
    dailyDatabaseCopy();
}

}  // namespace shells
