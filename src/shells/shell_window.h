// The machinery the four shells share: the window with its background picture `Image1`, the
// button bar `Panel1`, the progress panel `Painel_Fazendo_BKP`, the menus built from the shell's
// command table, the three start-up steps (creation, show, activation), the modal show and the
// dispatch of every command.
#pragma once

#include <QMainWindow>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "care/care_view.h"
#include "care/database_copies.h"
#include "config/ini_reader.h"
#include "shells/commands/command_table.h"
#include "shells/long_work_runner.h"
#include "shells/panels/contact_panel.h"

class QLabel;
class QFrame;
class QTimer;
class QToolButton;

namespace shells {

class ProgressPanel;

namespace panels {
class AdverseEventsNotice;
}

class ShellWindow : public QMainWindow, public care::CareView {
    Q_OBJECT

public:
    // When the shell's components (background, button bar, menus, panels) are built: at once, or
    // when the shell is first needed (shown, a command run, a panel or the button bar used). The
    // shells that the start creates beside the chosen one are never shown in most runs.
    enum class Parts { Now, OnFirstNeed };

    ~ShellWindow() override;

    // Builds the shell's components now if they are not built yet.
    void ensureParts();
    bool partsBuilt() const { return partsBuilt_; }

    // A shell whose components wait for its first need builds them before it is first shown.
    void setVisible(bool visible) override;

    // Shows the shell modally: returns only when it has been closed.
    void showModal();

    // Runs the command of the row named `component` as the user choosing it would.
    void runCommand(std::string_view component);

    // Places the background picture and the buttons for the window's current outer size.
    void applyLayout();

    // Sets the window's outer size (frame included) when the frame is known, else its client size.
    void setOuterSize(int width, int height);

    const CommandTable& commands() const { return table_; }
    // True once the activation step has run to its end.
    bool activationDone() const { return activated_; }

    // The picture currently shown by `Image1`.
    QImage backgroundPicture() const;

    // CareView: the progress panel, the button bar, the message box and long work.
    void showProgressPanel(const std::string& caption) override;
    void setProgressPanelHeight(int pixels) override;
    void hideProgressPanel() override;
    void processMessages() override;
    void setButtonBarEnabled(bool enabled) override;
    void showMessage(const std::string& text) override;
    bool runBlocking(care::ProgressStyle style, const care::BlockingWork& work) override;

    // Asks every long work running in any shell to stop as soon as it can (the program is asked to
    // end). Each runBlocking then returns false once its work has stopped.
    static void stopRunningWork();

    // Makes the thread a long work runs on; std::jthread unless replaced. A maker that throws
    // std::system_error stands for a process or system out of threads: runBlocking then runs the
    // work on the window's thread. An empty maker puts the standard one back. For the tests.
    using WorkThreadMaker = LongWorkRunner::ThreadMaker;
    static void setWorkThreadMaker(WorkThreadMaker maker);

    // True while runBlocking runs a work of this window.
    bool longWorkRunning() const { return workRunner_.running(); }

signals:
    void closed();
    // Emitted once the activation step has run.
    void activated();
    // Emitted when the last long work running in this window has ended.
    void longWorkEnded();

protected:
    ShellWindow(const CommandTable& table, int progressPanelHeight);

    // Builds the components common to all shells; buildParts() calls it first.
    void buildCommonParts();
    // Builds all the shell's components: the common ones, then the shell's own. Run once, by
    // ensureParts(): from the subclass constructor before its creation step (Parts::Now), or on
    // the shell's first need.
    virtual void buildParts() = 0;

    // The start-up steps of the shell. The creation step is run by the subclass constructor.
    virtual void showStep() {}
    virtual void activationStep() = 0;

    // Own tasks of the shell's commands; the base handles closing and the test environment.
    virtual void runOwnTask(OwnTask task);

    // Helpers for the steps.
    void readConfiguration(config::LabelSet set, const config::ReadHooks& extraHooks = {});
    void regionalSettingsStep();
    void setShellCaption(const char* productWordUtf8, const char* versionTextUtf8, bool withPharmacyName);
    void loadBackground(std::span<const char* const> windowsPaths);
    void openTestEnvironment();

    // The daily database copy of the activation step: chooses the names of the day's copies, kept
    // for "Replicar Banco de Dados agora", and makes the copies when today's copy is missing.
    void dailyDatabaseCopy();

    QWidget* client() const { return client_; }
    QFrame* buttonBar() const { return panel1_; }
    QFrame* addOverlayPanel(const char* name, int left, int top, int width, int height);
    // The contact panel `pnl1`, hidden at its stored place; "Contato" opens it.
    QFrame* addContactPanel(int left, int top, int width, int height,
                            panels::ContactPacking packing = panels::ContactPacking::Standard);
    // The adverse-event notice `PainelEventosAdversos`, hidden at its stored place; the entry
    // "Relatório de Suspeita de Eventos Adversos" opens it.
    QFrame* addAdverseEventsNotice(int left, int top);
    // `Timer1`: the one-shot clean-up two seconds after the activation step.
    QTimer* addCleanupTimer();

    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildMenus();
    void buildButtons();
    void runActivationStepOnce();
    void placeStackedPanels();
    void openContactPanel();
    void openAdverseEventsNotice();

    const CommandTable& table_;
    const int progressPanelHeight_;
    QWidget* client_ = nullptr;
    QLabel* image1_ = nullptr;
    QFrame* panel1_ = nullptr;
    ProgressPanel* progressPanel_ = nullptr;
    // DailyCopyPath and InterfaceCopyPath, chosen by the activation step.
    care::DailyCopyPaths dailyCopyPaths_;
    // The long works of this window.
    LongWorkRunner workRunner_;
    QMenu* popup_ = nullptr;
    panels::ContactPanel* contactPanel_ = nullptr;
    panels::AdverseEventsNotice* notice_ = nullptr;
    QImage picture_;
    bool partsBuilt_ = false;
    bool shown_ = false;
    bool activationStarted_ = false;
    bool activated_ = false;
    bool closed_ = false;
};

}  // namespace shells
