/*
 * Checks the four shells' command tables in two layers. The EveryTable suite runs once per kTables
 * entry and asserts the rules every table keeps: unique non-empty components, submenus listed
 * before their entries and never empty, kind C rows pointing at a menu-bar row with an action of
 * its own, launch fields only on Launch rows, captions that survive a code page 1252 round trip,
 * and button specs that mirror the button rows. The CommandTables tests then pin each shell's
 * exact content: menu order, popups, hidden rows, launch kinds, argument texts and a few rows
 * field by field. The last test matches every launched module file against the demo installation's
 * module list.
 */
#include "shells/commands/command_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/text.h"

namespace {

using shells::Action;
using shells::CaptionColour;
using shells::CommandRow;
using shells::CommandTable;
using shells::LaunchKind;
using shells::MessageVariant;
using shells::OwnTask;
using shells::Place;

// One parameter of the EveryTable suite: `name` becomes the suffix of the instantiated test names,
// and `get` is called inside each test body to reach the table it checks.
struct NamedTable {
    const char* name;
    const CommandTable& (*get)();
};

// Adding a table here puts it under every EveryTable rule and also under the demo module list test
// at the end, which walks this same array.
const NamedTable kTables[] = {
    {"pharmacy", shells::pharmacyCommands},
    {"public-health", shells::publicHealthCommands},
    {"industrial", shells::industrialCommands},
    {"test-environment", shells::testEnvironmentCommands},
};

// Lowers only the bytes A to Z and leaves every other byte alone, so UTF-8 sequences pass through
// unchanged; "Orders.EXE" becomes "orders.exe".
std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// The size test comes first so that the substr start never lies past the end; for "a.exe" and
// ".exe" the sizes are 5 and 4, and substr(1) is compared.
bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Fixture with no state of its own; GetParam() yields the NamedTable of the current instantiation.
class EveryTable : public ::testing::TestWithParam<NamedTable> {};

// A repeated component would be unreachable by name, because findRow returns the first row that
// matches. insert().second is false on a repeat, and the repeated name is printed.
TEST_P(EveryTable, ComponentNamesAreUnique) {
    std::set<std::string_view> seen;
    for (const CommandRow& row : GetParam().get().rows) {
        EXPECT_FALSE(row.component.empty());
        EXPECT_TRUE(seen.insert(row.component).second) << row.component;
    }
}

// Rows are walked in table order, so an entry whose parent has not yet been inserted into
// submenusSoFar fails; a submenu must therefore come before its entries. Entries with a parent
// must be on the menu bar, popup and button rows must have no parent, and Submenu rows must be on
// the menu bar. The closing loop fails any submenu whose count is 0; operator[] creates that 0 for
// a submenu that no row names as parent.
TEST_P(EveryTable, ParentsAreSubmenusOfTheMenuBarListedBeforeTheirEntries) {
    const CommandTable& table = GetParam().get();
    std::set<std::string_view> submenusSoFar;
    std::map<std::string_view, int> children;
    for (const CommandRow& row : table.rows) {
        if (!row.parent.empty()) {
            EXPECT_EQ(row.place, Place::MenuBar) << row.component;
            EXPECT_TRUE(submenusSoFar.count(row.parent)) << row.component << " under " << row.parent;
            ++children[row.parent];
        }
        if (row.place != Place::MenuBar) {
            EXPECT_TRUE(row.parent.empty()) << row.component;
        }
        if (row.action == Action::Submenu) {
            EXPECT_EQ(row.place, Place::MenuBar) << row.component;
            submenusSoFar.insert(row.component);
        }
    }
    for (std::string_view submenu : submenusSoFar) EXPECT_GT(children[submenu], 0) << submenu;
}

// Rows of any other action must leave target empty. A kind C target must exist (the ASSERT ends
// this test at the first missing one), must not be the row itself, must sit on the menu bar and
// must launch or run a task, which rules out chains of kind C rows and targets that are submenus.
TEST_P(EveryTable, EveryKindCTargetIsAMenuEntryWithAnActionOfItsOwn) {
    const CommandTable& table = GetParam().get();
    for (const CommandRow& row : table.rows) {
        if (row.action != Action::AsTarget) {
            EXPECT_TRUE(row.target.empty()) << row.component;
            continue;
        }
        const CommandRow* target = shells::findRow(table, row.target);
        ASSERT_NE(target, nullptr) << row.component << " acts as missing " << row.target;
        EXPECT_NE(target, &row);
        EXPECT_EQ(target->place, Place::MenuBar) << row.component;
        EXPECT_TRUE(target->action == Action::Launch || target->action == Action::OwnTask) << row.component;
    }
}

// Launch rows need a kind and a module file ending in ".exe" in any letter case. The file may hold
// no blank, because the launcher splits its command line on blanks. A startedFile may differ from
// moduleFile only in letter case. Rows of any other action carry none of these fields.
TEST_P(EveryTable, LaunchFieldsAreSetOnLaunchRowsOnly) {
    for (const CommandRow& row : GetParam().get().rows) {
        if (row.action == Action::Launch) {
            EXPECT_NE(row.kind, LaunchKind::None) << row.component;
            EXPECT_TRUE(endsWith(lowerAscii(row.moduleFile), ".exe")) << row.component;
            EXPECT_EQ(row.moduleFile.find(' '), std::string_view::npos) << row.component;
            if (!row.startedFile.empty()) {
                EXPECT_EQ(lowerAscii(row.startedFile), lowerAscii(row.moduleFile)) << row.component;
            }
            if (!row.argumentText.empty()) {
                // One blank, then one word.
                EXPECT_EQ(row.argumentText[0], ' ') << row.component;
                // The search starts at index 1 to skip the leading blank, so " A B" fails here,
                // and " " fails the size check on the next line.
                EXPECT_EQ(row.argumentText.find(' ', 1), std::string_view::npos) << row.component;
                EXPECT_GT(row.argumentText.size(), 1u) << row.component;
            }
        } else {
            EXPECT_EQ(row.kind, LaunchKind::None) << row.component;
            EXPECT_TRUE(row.moduleFile.empty() && row.startedFile.empty() && row.argumentText.empty() &&
                        row.messageName.empty())
                << row.component;
        }
        // Ties task to action both ways: an OwnTask row needs a task, and any other row must keep
        // OwnTask::None.
        EXPECT_EQ(row.task != OwnTask::None, row.action == Action::OwnTask) << row.component;
    }
}

// The caption must be non-empty; the ASSERT matters because back() below needs a character. It
// must convert to code page 1252 and back unchanged, so a character outside that page fails. At
// most one '&' may appear and never last, since the marker needs a letter after it: "Sa&ir"
// passes, "Sair&" fails.
TEST_P(EveryTable, CaptionsFitTheCodePageAndHaveAtMostOneAccelerator) {
    for (const CommandRow& row : GetParam().get().rows) {
        ASSERT_FALSE(row.caption.empty()) << row.component;
        const std::string bytes = platform::utf8ToCp1252(row.caption);
        EXPECT_EQ(platform::cp1252ToUtf8(bytes), row.caption) << row.component;
        EXPECT_LE(std::count(row.caption.begin(), row.caption.end(), '&'), 1) << row.component;
        EXPECT_NE(row.caption.back(), '&') << row.component;
    }
}

// ButtonBar rows are collected in table order and must match the button specs one for one by
// component and caption, with 1 or 2 pictures each. The size ASSERT stops the test before the
// indexing loop when the counts differ.
TEST_P(EveryTable, ButtonSpecsMatchTheButtonRowsInLayoutOrder) {
    const CommandTable& table = GetParam().get();
    std::vector<const CommandRow*> buttonRows;
    for (const CommandRow& row : table.rows) {
        if (row.place == Place::ButtonBar) buttonRows.push_back(&row);
    }
    ASSERT_EQ(buttonRows.size(), table.buttons.size());
    for (std::size_t k = 0; k < buttonRows.size(); ++k) {
        EXPECT_EQ(buttonRows[k]->component, table.buttons[k].component) << k;
        EXPECT_EQ(buttonRows[k]->caption, table.buttons[k].caption) << k;
        EXPECT_TRUE(table.buttons[k].pictures == 1 || table.buttons[k].pictures == 2) << k;
    }
    // The last button of every bar is the red "Sair" that closes the shell.
    const shells::ButtonSpec& last = table.buttons.back();
    EXPECT_EQ(last.component, "BitBtn10");
    EXPECT_EQ(last.caption, "Sair");
    EXPECT_EQ(last.colour, CaptionColour::Red);
    // Checked on the row rather than the spec, because only the row carries the task.
    EXPECT_EQ(buttonRows.back()->task, OwnTask::CloseShell);
}

// Instantiates EveryTable once per kTables entry. Parameter names in test names may hold only
// letters, digits and underscores, so "public-health" becomes "public_health".
INSTANTIATE_TEST_SUITE_P(Shells, EveryTable, ::testing::ValuesIn(kTables),
                         [](const ::testing::TestParamInfo<NamedTable>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Components of the rows `keep` accepts, in table order, copied into std::string so they compare
// with Names lists. `keep` is a plain function pointer, so only captureless lambdas can be passed,
// as every caller here does.
std::vector<std::string> componentsWhere(const CommandTable& table, bool (*keep)(const CommandRow&)) {
    std::vector<std::string> found;
    for (const CommandRow& row : table.rows) {
        if (keep(row)) found.emplace_back(row.component);
    }
    return found;
}

using Names = std::vector<std::string>;

// Top-level entries are menu-bar rows with an empty parent. Captions are compared with their '&'
// markers, so moving a top-level row or changing its accelerator fails here.
TEST(CommandTables, MenuBarTopLevelEntriesInOrder) {
    const auto topLevel = [](const CommandTable& table) {
        Names captions;
        for (const CommandRow& row : table.rows) {
            if (row.place == Place::MenuBar && row.parent.empty()) captions.emplace_back(row.caption);
        }
        return captions;
    };
    EXPECT_EQ(topLevel(shells::pharmacyCommands()),
              (Names{"&Vendas", "&Cadastros", "Pesagem monitorada", "&Relatórios", "Livros", "&Estoque",
                     "&SNGPC", "&Utilitários", "Contato", "Chat", "Ambiente de Testes", "Sa&ir"}));
    EXPECT_EQ(topLevel(shells::publicHealthCommands()),
              (Names{"&Requisições", "&Cadastros", "&Relatórios", "Pesagem Monitorada", "Livros", "&Estoque",
                     "&Utilitários", "Contato", "Sa&ir"}));
    EXPECT_EQ(topLevel(shells::industrialCommands()),
              (Names{"Produção", "Venda", "&Cadastros", "&Relatórios", "Livros", "&Estoque", "&Utilitários",
                     "Contato", "Sa&ir"}));
    EXPECT_EQ(topLevel(shells::testEnvironmentCommands()),
              (Names{"&Vendas", "&Cadastros", "Pesagem monitorada", "&Relatórios", "Livros", "&Estoque",
                     "&SNGPC", "Sa&ir"}));
}

// Popup rows are compared in table order: the three production shells each list the database copy
// entry before the tool entry, and the test environment has no popup rows.
TEST(CommandTables, PopupMenusHoldTwoEntriesAndTheTestEnvironmentNone) {
    const auto popup = [](const CommandTable& table) {
        return componentsWhere(table, [](const CommandRow& r) { return r.place == Place::PopupMenu; });
    };
    const Names both{"ReplicarBancodeDados1", "Ferramentas1"};
    EXPECT_EQ(popup(shells::pharmacyCommands()), both);
    EXPECT_EQ(popup(shells::publicHealthCommands()), both);
    EXPECT_EQ(popup(shells::industrialCommands()), both);
    EXPECT_TRUE(popup(shells::testEnvironmentCommands()).empty());
}

// Hidden rows are listed in table order; the industrial and test-environment tables each hide only
// the two report entries Clientes2 and ControledeQualidade1.
TEST(CommandTables, HiddenEntries) {
    const auto hidden = [](const CommandTable& table) {
        return componentsWhere(table, [](const CommandRow& r) { return !r.visible; });
    };
    EXPECT_EQ(hidden(shells::pharmacyCommands()),
              (Names{"RelatriosCustomizadosat3105221", "RelatCustomFinanc1", "Clientes2",
                     "ControledeQualidade1", "Chat1"}));
    EXPECT_EQ(hidden(shells::publicHealthCommands()), (Names{"Rtulos1", "OrdensdeManipulao1", "Clientes2"}));
    EXPECT_EQ(hidden(shells::industrialCommands()), (Names{"Clientes2", "ControledeQualidade1"}));
    EXPECT_EQ(hidden(shells::testEnvironmentCommands()), (Names{"Clientes2", "ControledeQualidade1"}));
}

// Kind B is the kind the launcher stops when no user name is set and AskPasswordAtStart is "SIM";
// it then appends " USUARIO " and the name. For the pharmacy, the kind A rows are listed instead,
// as they are the exceptions, so a new kind A launch there must be added to that list.
TEST(CommandTables, OnlyThePharmacyAndOneTestEntryIdentifyTheUser) {
    const auto kindB = [](const CommandTable& table) {
        return componentsWhere(table, [](const CommandRow& r) { return r.kind == LaunchKind::B; });
    };
    EXPECT_TRUE(kindB(shells::publicHealthCommands()).empty());
    EXPECT_TRUE(kindB(shells::industrialCommands()).empty());
    EXPECT_EQ(kindB(shells::testEnvironmentCommands()), Names{"MatPrimasHomeopticas1"});
    // In the pharmacy shell every launch is kind B except these two.
    const Names pharmacyA = componentsWhere(shells::pharmacyCommands(),
                                            [](const CommandRow& r) { return r.kind == LaunchKind::A; });
    EXPECT_EQ(pharmacyA, (Names{"Outros1", "Clientes2", "ControledeQualidade1", "Ferramentas1"}));
}

// Maps each component to its argument text. For a kind B row such as Visualizar1, the launcher
// sends " SIPROQUIMVIEW" only while AskPasswordAtStart is not "SIM"; otherwise " USUARIO " and the
// user name take its place.
TEST(CommandTables, ArgumentTexts) {
    const auto withArgument = [](const CommandTable& table) {
        std::map<std::string, std::string> found;
        for (const CommandRow& row : table.rows) {
            if (!row.argumentText.empty()) found[std::string(row.component)] = row.argumentText;
        }
        return found;
    };
    EXPECT_EQ(withArgument(shells::pharmacyCommands()),
              (std::map<std::string, std::string>{{"Montar1", " SIPROQUIM"},
                                                  {"Visualizar1", " SIPROQUIMVIEW"},
                                                  {"LivrodeControladosCompleto1", " INSUMOSCOMPLETO"},
                                                  {"LivrodeControladosDrogaria1", " DROGARIA"}}));
    EXPECT_EQ(withArgument(shells::publicHealthCommands()),
              (std::map<std::string, std::string>{
                  {"Manipulao1", " PMB"}, {"ProdutosProntos1", " PMB"}, {"Requisiesinternas1", " PMB"}}));
    EXPECT_TRUE(withArgument(shells::industrialCommands()).empty());
    EXPECT_TRUE(withArgument(shells::testEnvironmentCommands()).empty());
}

// Kind C rows are skipped: their targets are Launch rows of this same table, and those targets are
// checked here themselves.
TEST(CommandTables, TestEnvironmentStartsOnlyTestCopies) {
    for (const CommandRow& row : shells::testEnvironmentCommands().rows) {
        if (row.action != Action::Launch) continue;
        EXPECT_TRUE(endsWith(lowerAscii(row.moduleFile), "_homologacao.exe")) << row.component;
    }
}

// A few rows checked field by field, chosen for their particular remarks.
struct SpotRow {
    const char* shell;
    const CommandTable& (*table)();
    // Looked up with findRow, so it must equal the row's component byte for byte.
    const char* component;
    const char* parent;
    Place place;
    const char* caption;
    bool visible;
    Action action;
    LaunchKind kind;
    // Compared as written, letter case included: the pharmacy's Manipulao1 starts "orders.exe"
    // while its message names "Orders.exe".
    const char* moduleFile;
    const char* startedFile;
    const char* argumentText;
    const char* messageName;
    MessageVariant variant;
    const char* target;
    OwnTask task;
};

// Rows chosen for what sets them apart. ControledeQualidade1 has a started file that differs from
// its module file only in case. The two tool entries use the short message variant, and their
// captions differ by one blank between shells. MatPrimasHomeopticas1 is a test copy whose message
// drops the _Homologacao suffix, while Requisiesinternas1 keeps it. The test-environment Sair1
// does nothing, where the industrial one closes the shell.
const SpotRow kSpotRows[] = {
    {"pharmacy", shells::pharmacyCommands, "Manipulao1", "Pedidos1", Place::MenuBar, "Manipulados", true,
     Action::Launch, LaunchKind::B, "orders.exe", "", "", "Orders.exe", MessageVariant::Standard, "",
     OwnTask::None},
    {"pharmacy", shells::pharmacyCommands, "ControledeQualidade1", "Relatrios1", Place::MenuBar,
     "Controle de Qualidade", false, Action::Launch, LaunchKind::A, "labassay.exe", "Labassay.exe", "",
     "Labassay.exe", MessageVariant::Standard, "", OwnTask::None},
    {"pharmacy", shells::pharmacyCommands, "Visualizar1", "RelatriodeMovimentaoAnaltico1", Place::MenuBar,
     "Visualizar", true, Action::Launch, LaunchKind::B, "Listledger.exe", "", " SIPROQUIMVIEW", "",
     MessageVariant::Standard, "", OwnTask::None},
    {"pharmacy", shells::pharmacyCommands, "Ferramentas1", "", Place::PopupMenu,
     "Configuração Inicial  (Orvalima.ini)", true, Action::Launch, LaunchKind::A, "Orvalimaini.exe", "", "",
     "", MessageVariant::Short, "", OwnTask::None},
    {"pharmacy", shells::pharmacyCommands, "BitBtn5", "", Place::ButtonBar, "SNGPC", true, Action::AsTarget,
     LaunchKind::None, "", "", "", "", MessageVariant::Standard, "SNGPC", OwnTask::None},
    {"pharmacy", shells::pharmacyCommands, "BitBtn9", "", Place::ButtonBar, "Financeiro", true,
     Action::Launch, LaunchKind::B, "QORLedger.exe", "", "", "", MessageVariant::Standard, "", OwnTask::None},
    {"pharmacy", shells::pharmacyCommands, "AmbientedeTestes1", "", Place::MenuBar, "Ambiente de Testes",
     true, Action::OwnTask, LaunchKind::None, "", "", "", "", MessageVariant::Standard, "",
     OwnTask::OpenTestEnvironment},
    {"public-health", shells::publicHealthCommands, "Ferramentas1", "", Place::PopupMenu,
     "Configuração Inicial (Orvalima.ini)", true, Action::Launch, LaunchKind::A, "Orvalimaini.exe", "", "",
     "", MessageVariant::Short, "", OwnTask::None},
    {"public-health", shells::publicHealthCommands, "Homeopticos1", "Pedidos1", Place::MenuBar,
     "Pedidos de Homeopáticos", true, Action::AsTarget, LaunchKind::None, "", "", "", "",
     MessageVariant::Standard, "Manipulao1", OwnTask::None},
    {"public-health", shells::publicHealthCommands, "Fornecedores1", "Cadastros1", Place::MenuBar,
     "Fornecedores", true, Action::Launch, LaunchKind::A, "Suppliers.exe", "", "", "suppliers.exe",
     MessageVariant::Standard, "", OwnTask::None},
    {"public-health", shells::publicHealthCommands, "ReplicarBancodeDados1", "", Place::PopupMenu,
     "Replicar Banco de Dados agora", true, Action::OwnTask, LaunchKind::None, "", "", "", "",
     MessageVariant::Standard, "", OwnTask::CopyDatabaseDated},
    {"industrial", shells::industrialCommands, "Perdas1", "Cadastros1", Place::MenuBar, "Rgistro de Perdas",
     true, Action::Launch, LaunchKind::A, "losses.exe", "", "", "", MessageVariant::Standard, "",
     OwnTask::None},
    {"industrial", shells::industrialCommands, "Backup1", "Utilitrios1", Place::MenuBar,
     "Backup do Banco de Dados", true, Action::Nothing, LaunchKind::None, "", "", "", "",
     MessageVariant::Standard, "", OwnTask::None},
    {"industrial", shells::industrialCommands, "BitBtn5", "", Place::ButtonBar, "Formulações", true,
     Action::Launch, LaunchKind::A, "recipes.exe", "", "", "Recipes.exe", MessageVariant::Standard, "",
     OwnTask::None},
    {"test-environment", shells::testEnvironmentCommands, "MatPrimasHomeopticas1", "Componentes1",
     Place::MenuBar, "Mat. Primas Homeopáticas", true, Action::Launch, LaunchKind::B,
     "Dilutionmat_Homologacao.exe", "", "", "Dilutionmat.exe", MessageVariant::Standard, "", OwnTask::None},
    {"test-environment", shells::testEnvironmentCommands, "Sair1", "", Place::MenuBar, "Sa&ir", true,
     Action::Nothing, LaunchKind::None, "", "", "", "", MessageVariant::Standard, "", OwnTask::None},
    {"test-environment", shells::testEnvironmentCommands, "Requisiesinternas1", "Pedidos1", Place::MenuBar,
     "Requisições internas", true, Action::Launch, LaunchKind::A, "stockrequests_homologacao.exe", "", "",
     "Stockrequests_Homologacao.exe", MessageVariant::Standard, "", OwnTask::None},
};

// SCOPED_TRACE labels each failure with shell and component. The ASSERT ends the whole test at the
// first spot row that is not found, so the rows after it go unchecked.
TEST(CommandTables, SpotRows) {
    for (const SpotRow& spot : kSpotRows) {
        SCOPED_TRACE(std::string(spot.shell) + " " + spot.component);
        const CommandRow* row = shells::findRow(spot.table(), spot.component);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->parent, spot.parent);
        EXPECT_EQ(row->place, spot.place);
        EXPECT_EQ(row->caption, spot.caption);
        EXPECT_EQ(row->visible, spot.visible);
        EXPECT_EQ(row->action, spot.action);
        EXPECT_EQ(row->kind, spot.kind);
        EXPECT_EQ(row->moduleFile, spot.moduleFile);
        EXPECT_EQ(row->startedFile, spot.startedFile);
        EXPECT_EQ(row->argumentText, spot.argumentText);
        EXPECT_EQ(row->messageName, spot.messageName);
        EXPECT_EQ(row->variant, spot.variant);
        EXPECT_EQ(row->target, spot.target);
        EXPECT_EQ(row->task, spot.task);
    }
}

// The same component exists in the pharmacy and test-environment tables, and both copies must
// carry the identical hint and the AdverseEventsNotice task.
TEST(CommandTables, AdverseEventEntriesCarryTheirHint) {
    for (const auto* table : {&shells::pharmacyCommands(), &shells::testEnvironmentCommands()}) {
        const CommandRow* row = shells::findRow(*table, "RelatriodeSuspeitadeEventosAdversos1");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->hint, "Apenas para Anfepramona, Femproporex, Mazindol e Sibutramina");
        EXPECT_EQ(row->task, OwnTask::AdverseEventsNotice);
    }
}

// The empty name finds nothing, because the EveryTable rule keeps every component non-empty.
TEST(CommandTables, FindRowAnswersNullForAnUnknownComponent) {
    EXPECT_EQ(shells::findRow(shells::pharmacyCommands(), "NoSuchEntry1"), nullptr);
    EXPECT_EQ(shells::findRow(shells::pharmacyCommands(), ""), nullptr);
    // Component names are matched exactly, letter case included.
    EXPECT_EQ(shells::findRow(shells::pharmacyCommands(), "clientes1"), nullptr);
}

// The demo installation puts a demo module under every module file name of the four shells.
TEST(CommandTables, DemoModuleListNamesEveryModuleFileOnce) {
    // Lowercased module files of the Launch rows of all four tables. The set merges a file
    // launched by several rows, such as the industrial QORLedger.exe of Módulo Financeiro and of
    // BitBtn9. Started files under another letter case are not added, since only moduleFile is
    // read.
    std::set<std::string> expected;
    for (const NamedTable& named : kTables) {
        for (const CommandRow& row : named.get().rows) {
            if (row.action == Action::Launch) expected.insert(lowerAscii(row.moduleFile));
        }
    }
    // The list file is the one named by ORVALIMA_DEMO_MODULES_LIST, and the test stops if it
    // cannot be opened.
    std::ifstream list(ORVALIMA_DEMO_MODULES_LIST);
    ASSERT_TRUE(list.is_open());
    std::set<std::string> listed;
    std::string line;
    // Blank lines are skipped, and every other line is lowercased and may appear only once.
    // std::getline keeps a trailing carriage return, which would then fail to match. The final
    // comparison requires both sides to name exactly the same files.
    while (std::getline(list, line)) {
        if (line.empty()) continue;
        EXPECT_TRUE(listed.insert(lowerAscii(line)).second) << "listed twice: " << line;
    }
    EXPECT_EQ(listed, expected);
}

}  // namespace
