/*
 * Runs the whole installation check for one shell. It fills a Context with the shell and the
 * program folder, then copies that folder into config::ExeDir. The configuration is checked before
 * the data module exists; the module is then built on the stack and published through the global
 * data::DM while the remaining checks run. The picture and page checks depend on the shell kind.
 */
#include "check/installation_check.h"

#include "check/check_context.h"
#include "check/configuration_checks.h"
#include "check/file_checks.h"
#include "check/module_checks.h"
#include "check/picture_and_page_checks.h"
#include "check/server_checks.h"
#include "config/app_config.h"
#include "data/dm.h"
#include "platform/files.h"
#include "shells/background_pictures.h"

namespace check {

void runInstallationCheck(ShellKind shell, Report& report) {
    Context context;
    context.shell = shell;
    context.exeDir = platform::programFolder();
    config::ExeDir = context.exeDir;

    checkConfiguration(context, report);
    data::TDM dm;
    data::DM = &dm;
    readLikeTheShell(context, dm);

    checkDriveC(report);
    checkShare(context, report);
    checkBackupFolder(context, report);
    checkServer(context, dm, report);
    checkInterfac(context, report);
    checkFailureList(context, report);
    checkModules(context, report);

    switch (shell) {
        case ShellKind::Pharmacy:
            checkPictures("background picture", shells::kPharmacyBackgrounds, true, report);
            checkPictures("test environment picture", shells::kTestEnvironmentBackgrounds, false, report);
            checkInformationPage(report);
            break;
        case ShellKind::PublicHealth:
            checkPictures("background picture", shells::kPublicHealthBackgrounds, true, report);
            break;
        case ShellKind::Industrial:
            checkPictures("background picture", shells::kIndustrialBackgrounds, true, report);
            break;
    }
    // The global points at the local dm, so it is cleared here; otherwise it would dangle once
    // this function returns.
    data::DM = nullptr;
}

}  // namespace check
