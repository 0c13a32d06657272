/*
 * Defines the two shared configuration globals declared in the header.
 */
#include "config/app_config.h"

namespace config {

AppConfigValues AppConfig;
std::string ExeDir;

}  // namespace config
