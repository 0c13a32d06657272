/*
 * Checks what a shell shows: its background pictures and its information page. checkPictures goes
 * through the candidate pictures in order. It fails any entry that exists but is not a file, or
 * that the shell's own loader cannot show, and remembers the first one that shows.
 * checkInformationPage asks the shell's page address unless the environment variable is set but
 * empty.
 */
#include "check/picture_and_page_checks.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "check/report_texts.h"
#include "platform/files.h"
#include "platform/internet.h"
#include "shells/background_pictures.h"
#include "shells/information_page.h"

namespace check {

void checkPictures(const char* subject, std::span<const char* const> pictures, bool needed, Report& report) {
    std::string shown;
    std::vector<std::string> absent;
    bool anyFailed = false;
    for (const char* picture : pictures) {
        if (!platform::fileExists(picture)) {
            // fileExists was false, yet something is at that path, so the shell would meet a
            // non-file there.
            if (platform::folderExists(picture) ||
                ::access(platform::nativePath(picture).c_str(), F_OK) == 0) {
                anyFailed = true;
                report.failed(subject, mapped(picture) + " is not a picture file",
                              "rm -r " + platform::nativePath(picture));
            } else {
                absent.push_back(picture);
            }
            continue;
        }
        if (!shells::pictureShows(picture)) {
            anyFailed = true;
            const std::string native = platform::nativePath(picture);
            // Telling an unreadable file from a damaged one lets the remedy be chmod rather than
            // replacement.
            const bool readable = ::access(native.c_str(), R_OK) == 0;
            report.failed(subject,
                          mapped(picture) + (readable ? " is damaged or not a picture the shell shows"
                                                      : " cannot be read by this account"),
                          readable ? "replace it with a whole picture, or remove it" : "chmod a+r " + native);
            continue;
        }
        if (shown.empty()) shown = picture;
    }
    // Once a failure has been reported, no summary line follows, so one subject never gets both a
    // failure and a pass.
    if (anyFailed) return;
    if (!shown.empty()) {
        report.passed(subject, mapped(shown) + " shown");
    } else {
        std::vector<std::string> names;
        for (const std::string& picture : absent) names.push_back(utf8(picture));
        // With two absent pictures this reads "a, b are not there: the shell shows its stored
        // picture".
        const std::string detail = nameList(names) +
                                   (names.size() == 1 ? " is not there" : " are not there") +
                                   ": the shell shows its stored picture";
        if (needed) {
            report.warning(subject, detail,
                           "copy the pharmacy's picture to " + platform::nativePath(pictures.back()));
        } else {
            report.passed(subject, detail);
        }
    }
}

void checkInformationPage(Report& report) {
    const char* variable = std::getenv("ORVALIMA_INFORMATION_PAGE");
    // Unset and empty differ here: only an empty value turns the page off, and an unset variable
    // goes on to the check.
    if (variable != nullptr && *variable == '\0') {
        report.passed("information page", "not asked (ORVALIMA_INFORMATION_PAGE is set but empty)");
        return;
    }
    const std::string address = shells::panels::informationPageAddress();
    const Clock::time_point start = Clock::now();
    if (platform::IsPageReachable(address)) {
        report.passed("information page", address + " answers (" + millisecondsSince(start) + ")");
    } else {
        // count() is divided by 1000 to give seconds, so the bound's count is taken as
        // milliseconds; integer division drops the remainder, so 2500 shows as 2 s.
        report.warning("information page",
                       address + " does not answer within " +
                           std::to_string(platform::kReachabilityTotalTimeout.count() / 1000) +
                           " s: the shell starts that much later and shows no page",
                       "let this workstation reach the page (proxy: http_proxy/https_proxy), or set "
                       "ORVALIMA_INFORMATION_PAGE= (empty) in /etc/environment to ask none");
    }
}

}  // namespace check
