// The commands of a shell as data: one row per menu entry, context-menu entry and button.
// The shell windows build their menus and button bars from these rows and dispatch every
// choice through them.
#pragma once

#include <span>
#include <string_view>

namespace shells {

enum class Place { MenuBar, PopupMenu, ButtonBar };

// How a row acts when chosen.
enum class Action {
    Submenu,      // opens its submenu; no action of its own
    Launch,       // starts a module by `kind`
    AsTarget,     // kind C: does what the row named by `target` does
    OwnTask,      // runs the shell's own task `task`
    Nothing,      // exists and does nothing
};

enum class LaunchKind { None, A, B };

enum class MessageVariant { Standard, Short };

// The shell's own tasks. Those that later work fills are wired already and harmless now.
enum class OwnTask {
    None,
    CloseShell,               // "Sa&ir", "Sair"
    OpenTestEnvironment,      // "Ambiente de Testes"
    ZipDatabaseBackup,        // pharmacy "Backup do Banco de Dados"
    CopyDatabaseFiles,        // pharmacy "Replicar Banco de Dados agora"
    CopyDatabaseDated,        // public-health "Backup" and "Replicar Banco de Dados agora"
    TerminationPanel,         // "Finalizar processo"
    DatabaseAdjustments,      // "Ajustes no BD"
    ContactPanel,             // "Contato"
    AdverseEventsNotice,      // "Relatório de Suspeita de Eventos Adversos"
};

struct CommandRow {
    std::string_view component;  // Qt objectName of the QAction / QPushButton
    std::string_view parent;     // component of the enclosing menu entry; empty at top level
    Place place = Place::MenuBar;
    std::string_view caption;    // UTF-8, "&" marks the accelerator
    bool visible = true;
    Action action = Action::Nothing;
    LaunchKind kind = LaunchKind::None;
    std::string_view moduleFile;     // the file tested (and started unless startedFile is set)
    std::string_view startedFile;    // started under this letter case when not empty
    std::string_view argumentText;   // " PMB", " DROGARIA", ... (plain start only)
    std::string_view messageName;    // file named by the not-found message when not empty
    MessageVariant variant = MessageVariant::Standard;
    std::string_view target;         // kind C: component of the row acted as
    OwnTask task = OwnTask::None;
    std::string_view hint;
};

// Button bar entry, in the order of the layout rule (position 0 first).
enum class CaptionColour { Navy, Maroon, Purple, Green, Red };

struct ButtonSpec {
    std::string_view component;
    std::string_view caption;  // UTF-8
    CaptionColour colour;
    int pictures;              // 1, or 2 (normal and disabled)
};

struct CommandTable {
    std::span<const CommandRow> rows;
    std::span<const ButtonSpec> buttons;
};

// One table per shell.
const CommandTable& pharmacyCommands();
const CommandTable& publicHealthCommands();
const CommandTable& industrialCommands();
const CommandTable& testEnvironmentCommands();

// The row of `table` whose component is `component`, or nullptr.
const CommandRow* findRow(const CommandTable& table, std::string_view component);

}  // namespace shells
