/*
 * Builds the names of the daily and dated copies of the central server's two database files and
 * copies them behind the progress panel. DailyCheck uses the main copy's modification date to
 * decide whether CopyDatabaseFiles runs, and disables the button bar through a scoped guard while
 * it does. Each copy goes through copyBehindPanel, which runs platform::copyFileAtomically inside
 * view.runBlocking and reduces the result to Copied, Failed or Stopped. Failures become two
 * messages through tellFailure, and a stop ends the sequence without a message.
 */
#include "care/database_copies.h"

#include <cstdio>

#include "care/backup_rule.h"
#include "config/app_config.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/text.h"

namespace care {
namespace {

// The progress panel's height for the interface copy and the dated copy.
constexpr int kShortPanelHeight = 26;

// The static local converts the UTF-8 text to code page 1252 once, on first use, and hands out the
// same string afterwards.
const std::string& cannotCopy() {
    static const std::string text = platform::utf8ToCp1252("Não foi possível copiar \r");
    return text;
}

// This is the second message of every failure, converted once in the same way as cannotCopy.
const std::string& checkShareMessage() {
    static const std::string text = platform::utf8ToCp1252(
        "Favor verificar se a pasta ORVALIMA está compartilhada \r"
        "e se o caminho de destino do backup está configurado \r"
        "corretamente na opção \"CAMINHO DO BACKUP MANUAL DO BD DO SISTEMA\" \r"
        "do arquivo ORVALIMA.INI (Exemplo: \\\\127.0.0.1\\Orvalima\\Backup\\).");
    return text;
}

// "%02d" only pads: 7 gives "07", while 2024 stays "2024", which the 16-byte buffer holds whole.
std::string twoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// "dd/mm/yy": the date as the daily check compares it.
std::string shortDate(const platform::LocalTime& time) {
    // Only the date takes part, so any time of day compares equal. The year is cut to two digits,
    // so 2024 gives "24".
    return twoDigits(time.day) + "/" + twoDigits(time.month) + "/" + twoDigits(time.year % 100);
}

enum class CopyOutcome { Copied, Failed, Stopped };

// Copies one file while the window shows the share done and takes no input.
CopyOutcome copyBehindPanel(CareView& view, const std::string& source, const std::string& destination,
                            platform::CopiedFileTime time) {
    platform::CopyResult result;
    const bool ran =
        view.runBlocking(ProgressStyle::Share, [&](std::stop_token stop, WorkProgress& progress) {
            platform::CopyOptions options;
            options.modificationTime = time;
            options.stop = std::move(stop);
            // This forwards the copier's byte counts to the panel. The work must have finished
            // when runBlocking returns, because `result` is read right after.
            options.progress = [&progress](std::uint64_t done, std::uint64_t total) {
                progress.report(done, total);
            };
            result = platform::copyFileAtomically(source, destination, options);
        });
    // A false return from runBlocking and a copy that saw the stop token both count as Stopped, so
    // callers show nothing; any other copy that did not complete is Failed.
    if (!ran || result.status == platform::CopyStatus::Stopped) return CopyOutcome::Stopped;
    return result.copied() ? CopyOutcome::Copied : CopyOutcome::Failed;
}

void tellFailure(CareView& view, const std::string& source, const std::string& destination,
                 const std::string& toWord) {
    // The destination follows its own line, e.g. " para " for the daily copies and "Para " for the
    // dated one.
    view.showMessage(cannotCopy() + source + "\r" + toWord + "\r" + destination);
    view.showMessage(checkShareMessage());
}

// Enables the button bar again when the daily check ends, also by an error.
class ButtonBarDisabled {
  public:
    explicit ButtonBarDisabled(CareView& view) : view_(view) { view_.setButtonBarEnabled(false); }
    ~ButtonBarDisabled() { view_.setButtonBarEnabled(true); }
    // Copying is deleted so that a single guard re-enables the bar exactly once.
    ButtonBarDisabled(const ButtonBarDisabled&) = delete;
    ButtonBarDisabled& operator=(const ButtonBarDisabled&) = delete;

  private:
    CareView& view_;
};

}  // namespace

DailyCopyPaths ChooseDailyCopyPaths(const std::string& manualBackupPath, int dayOfMonth) {
    // Day 31 is odd and picks the "1" names; day 30 picks the "2" names.
    const bool odd = dayOfMonth % 2 != 0;
    return DailyCopyPaths{manualBackupPath + (odd ? "ORVALIMA1.BD" : "ORVALIMA2.BD"),
                          manualBackupPath + (odd ? "ORVALIMAInterfac1.BD" : "ORVALIMAInterfac2.BD")};
}

DailyCopyPaths ChooseDailyCopyPaths() {
    return ChooseDailyCopyPaths(config::AppConfig.ManualBackupPath, platform::now().day);
}

std::string MainDatabaseSource(const std::string& centralServerIp) {
    // An empty server gives a path starting with three backslashes, which then fails like an
    // unreachable share.
    return "\\\\" + centralServerIp + "\\orvalima\\dados\\ORVALIMA.BD";
}

std::string InterfaceDatabaseSource(const std::string& centralServerIp) {
    return "\\\\" + centralServerIp + "\\orvalima\\interfac\\ORVALIMA.BD";
}

std::string BackupStamp(const platform::LocalTime& time) {
    char year[16];
    // For 9 Dec 2024 at 14:05:30 the stamp is "09.12.2024_14.05". Seconds are dropped, so all
    // backups within one minute share a name.
    std::snprintf(year, sizeof year, "%04d", time.year);
    return twoDigits(time.day) + "." + twoDigits(time.month) + "." + year + "_" + twoDigits(time.hour) + "." +
           twoDigits(time.minute);
}

std::string DatedCopyPath(const std::string& manualBackupPath, const platform::LocalTime& time) {
    return manualBackupPath + "ORVALIMA_" + BackupStamp(time) + ".BD";
}

bool DailyCopyDue(const std::string& dailyCopyPath) {
    if (!platform::fileExists(dailyCopyPath)) return true;
    const auto modified = platform::fileModificationTime(dailyCopyPath);
    if (!modified) return true;
    // A copy dated ahead of the clock also differs from today, so it is due.
    return shortDate(*modified) != shortDate(platform::now());
}

void DailyCheck(CareView& view, const DailyCopyPaths& paths) {
    // Only the main copy's date decides; the interface copy's date is never looked at.
    if (!DailyCopyDue(paths.DailyCopyPath)) return;
    const ButtonBarDisabled disabled(view);
    CopyDatabaseFiles(view, paths);
}

void CopyDatabaseFiles(CareView& view, const DailyCopyPaths& paths) {
    const std::string source = MainDatabaseSource(config::AppConfig.CentralServerIp);
    view.showProgressPanel("Fazendo Backup em " + paths.DailyCopyPath + ". Por favor, aguarde...");
    view.processMessages();
    const CopyOutcome main =
        copyBehindPanel(view, source, paths.DailyCopyPath, platform::CopiedFileTime::Now);
    view.hideProgressPanel();
    // A stop shows no message and never starts the interface copy.
    if (main == CopyOutcome::Stopped) return;
    // A failure is told, and the interface copy still follows.
    if (main == CopyOutcome::Failed) tellFailure(view, source, paths.DailyCopyPath, " para ");
    view.processMessages();

    const std::string interfaceSource = InterfaceDatabaseSource(config::AppConfig.CentralServerIp);
    // The height is set only before the second panel; the first keeps whatever height was set
    // earlier.
    view.setProgressPanelHeight(kShortPanelHeight);
    view.showProgressPanel("Backup do Interfac em " + paths.InterfaceCopyPath);
    const CopyOutcome interface =
        copyBehindPanel(view, interfaceSource, paths.InterfaceCopyPath, platform::CopiedFileTime::Now);
    view.hideProgressPanel();
    if (interface == CopyOutcome::Failed)
        tellFailure(view, interfaceSource, paths.InterfaceCopyPath, " para ");
}

void CopyDatabaseDated(CareView& view) {
    // Refusal returns before any call on the view.
    if (!BackupUserAllowed()) return;
    const std::string source = MainDatabaseSource(config::AppConfig.CentralServerIp);
    const std::string target = DatedCopyPath(config::AppConfig.ManualBackupPath, platform::now());
    view.setProgressPanelHeight(kShortPanelHeight);
    view.showProgressPanel("Fazendo Backup do BD em " + target);
    // KeepSource gives the copy the source's modification time, not the current one.
    const CopyOutcome outcome = copyBehindPanel(view, source, target, platform::CopiedFileTime::KeepSource);
    view.hideProgressPanel();
    if (outcome == CopyOutcome::Failed) tellFailure(view, source, target, "Para ");
}

}  // namespace care
