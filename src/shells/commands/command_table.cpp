/*
 * Finds a command row by exact, case-sensitive component name, scanning the rows in table order;
 * the first match is returned and nullptr when none matches.
 */
#include "shells/commands/command_table.h"

namespace shells {

const CommandRow* findRow(const CommandTable& table, std::string_view component) {
    for (const CommandRow& row : table.rows) {
        if (row.component == component) return &row;
    }
    return nullptr;
}

}  // namespace shells
