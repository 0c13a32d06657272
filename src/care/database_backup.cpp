/*
 * Builds the dated archive path and the failure message of a zipped backup, and runs that backup.
 * The backup checks the backup-user rule, shows the progress panel, then copies the main database
 * into the archive inside the view's blocking runner, with a cancel flag tied to the stop token,
 * and ends with one message box for success or failure.
 */
#include "care/database_backup.h"

#include <atomic>
#include <cstdint>
#include <stop_token>

#include "care/backup_rule.h"
#include "care/database_copies.h"
#include "care/zip_backup.h"
#include "config/app_config.h"
#include "platform/files.h"
#include "platform/text.h"

namespace care {
namespace {

// The entry's name in the archive, and the database file's name in the backup folder that the
// progress caption shows.
constexpr const char* kDatabaseFileName = "ORVALIMA.BD";
constexpr int kPanelHeight = 26;

// Hides the progress panel when the backup ends, also by an error.
class PanelShown {
  public:
    explicit PanelShown(CareView& view) : view_(view) {}
    ~PanelShown() { view_.hideProgressPanel(); }
    PanelShown(const PanelShown&) = delete;
    PanelShown& operator=(const PanelShown&) = delete;

  private:
    CareView& view_;
};

}  // namespace

std::string BackupArchivePath(const std::string& manualBackupPath, const platform::LocalTime& time) {
    return manualBackupPath + "ORVALIMA_" + BackupStamp(time) + ".zip";
}

std::string ZipFailureMessage(const std::string& source, const std::string& archive,
                              const std::string& errorText) {
    // Converted once, on first use; the source and archive paths are appended unchanged, and only
    // the error text goes through the system-text conversion.
    static const std::string cannotZip = platform::utf8ToCp1252("Não foi possível zipar \r");
    return cannotZip + source + "\r" + " em " + "\r" + archive + "\r" +
           platform::systemTextToCp1252(errorText);
}

void ZipDatabaseBackup(CareView& view) {
    if (!BackupUserAllowed()) return;
    const std::string& backupFolder = config::AppConfig.ManualBackupPath;
    const std::string source = MainDatabaseSource(config::AppConfig.CentralServerIp);
    const std::string archive = BackupArchivePath(backupFolder, platform::now());

    view.setProgressPanelHeight(kPanelHeight);
    view.showProgressPanel("Fazendo Backup do BD em " + backupFolder + kDatabaseFileName);
    // Made after the panel is shown, so its destructor hides the panel on every way out below: the
    // early return while the program ends, an error runBlocking throws again, and the normal end.
    const PanelShown panel(view);

    ZipResult result;
    const bool ran = view.runBlocking(ProgressStyle::ShareAndBytesRead, [&](std::stop_token stop,
                                                                            WorkProgress& progress) {
        // The writer watches a flag; the program's end request sets it.
        std::atomic<bool> cancel{false};
        // The callback runs only while the work runs; a stop requested earlier sets the flag at
        // once.
        const std::stop_callback cancelOnStop(stop, [&cancel] { cancel.store(true); });
        result = addFileToArchive(
            platform::nativePath(source), platform::nativePath(archive), kDatabaseFileName, ZipOptions{},
            [&progress](std::uint64_t bytesRead, std::uint64_t total) { progress.report(bytesRead, total); },
            &cancel);
    });
    // False means the program is ending: no message is shown, and the panel is still hidden.
    if (!ran) return;
    if (result.ok) {
        view.showMessage("Arquivos zipados com sucesso!");
    } else {
        view.showMessage(ZipFailureMessage(source, archive, result.errorText));
    }
}

}  // namespace care
