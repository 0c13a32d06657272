// What the shells show: the background pictures, which must be whole picture files the shell can
// show when they are there, and the information page, which must answer in time.
#pragma once

#include <span>

#include "check/report.h"

namespace check {

// `needed`: a shell whose pictures are all absent is worth a warning (the test environment's is not).
void checkPictures(const char* subject, std::span<const char* const> pictures, bool needed, Report& report);

void checkInformationPage(Report& report);

}  // namespace check
