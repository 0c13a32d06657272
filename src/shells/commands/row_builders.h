// Short constructors for the rows of the command tables, so that each table reads as one line per
// menu entry or button. Used only by the table sources of this folder.
#pragma once

#include "shells/commands/command_table.h"

namespace shells::rows {

// The part every row shares: where it sits, its name, its parent entry, its caption and its action.
constexpr CommandRow entry(Place place, std::string_view component, std::string_view parent,
                           std::string_view caption, Action action) {
    CommandRow row;
    row.component = component;
    row.parent = parent;
    row.place = place;
    row.caption = caption;
    row.action = action;
    return row;
}

// A menu entry that only opens its submenu.
constexpr CommandRow submenu(std::string_view component, std::string_view parent, std::string_view caption) {
    return entry(Place::MenuBar, component, parent, caption, Action::Submenu);
}

// An entry that starts `moduleFile` by launch kind `kind`.
constexpr CommandRow launch(Place place, std::string_view component, std::string_view parent,
                            std::string_view caption, LaunchKind kind, std::string_view moduleFile) {
    CommandRow row = entry(place, component, parent, caption, Action::Launch);
    row.kind = kind;
    row.moduleFile = moduleFile;
    return row;
}

constexpr CommandRow menuA(std::string_view component, std::string_view parent, std::string_view caption,
                           std::string_view moduleFile) {
    return launch(Place::MenuBar, component, parent, caption, LaunchKind::A, moduleFile);
}

constexpr CommandRow menuB(std::string_view component, std::string_view parent, std::string_view caption,
                           std::string_view moduleFile) {
    return launch(Place::MenuBar, component, parent, caption, LaunchKind::B, moduleFile);
}

// Kind C: the entry does what the entry `target` does.
constexpr CommandRow as(Place place, std::string_view component, std::string_view parent,
                        std::string_view caption, std::string_view target) {
    CommandRow row = entry(place, component, parent, caption, Action::AsTarget);
    row.target = target;
    return row;
}

constexpr CommandRow task(Place place, std::string_view component, std::string_view parent,
                          std::string_view caption, OwnTask ownTask) {
    CommandRow row = entry(place, component, parent, caption, Action::OwnTask);
    row.task = ownTask;
    return row;
}

// An entry that exists and does nothing when chosen.
constexpr CommandRow nothing(Place place, std::string_view component, std::string_view parent,
                             std::string_view caption) {
    return entry(place, component, parent, caption, Action::Nothing);
}

// Modifiers applied to a row made above.

constexpr CommandRow messageNames(CommandRow row, std::string_view messageFile) {
    row.messageName = messageFile;
    return row;
}

constexpr CommandRow argument(CommandRow row, std::string_view text) {
    row.argumentText = text;
    return row;
}

constexpr CommandRow startedAs(CommandRow row, std::string_view file) {
    row.startedFile = file;
    return row;
}

constexpr CommandRow shortMessage(CommandRow row) {
    row.variant = MessageVariant::Short;
    return row;
}

constexpr CommandRow hidden(CommandRow row) {
    row.visible = false;
    return row;
}

constexpr CommandRow withHint(CommandRow row, std::string_view hint) {
    row.hint = hint;
    return row;
}

}  // namespace shells::rows
