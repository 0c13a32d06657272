// Commands of the test-environment shell (TForm5): each starts the test copy of a module
// ("..._homologacao.exe"). Only "Mat. Primas Homeopáticas" identifies the user (kind B); it uses the
// user identified in the pharmacy shell, like every other kind B entry.
#include "shells/commands/command_table.h"
#include "shells/commands/row_builders.h"

namespace shells {
namespace {

using namespace rows;
// Shorthand for the Place argument of the rows below built by nothing and task that sit on the
// menu bar. The submenu, menuA and menuB rows take no Place, so this constant reaches only the
// nothing rows of the reports menu, the Sair1 row and the adverse-events task row.
constexpr Place kMenu = Place::MenuBar;
// Shorthand for the Place of the nine rows at the end of kRows that make up the button bar: two
// built by as, six by launch and one by task. BitBtn2 and BitBtn3 reuse menu rows by name. The
// launch rows repeat the file and message names of menu entries such as Onhand_homologacao.exe, so
// a module renamed in the menu needs the same rename on its button.
constexpr Place kButton = Place::ButtonBar;

// Every command of this shell, one row each: the menu tree first, then the button bar. The second
// text of a row names its parent, empty for the top level. Each parent named is a submenu row
// placed above its children, such as Pedidos1 before Manipulao1, or Mdicos1 inside Cadastros1.
// Almost every menuA and launch row is wrapped in messageNames with the launched file name written
// with different capitals: orders_homologacao.exe is launched and Orders_homologacao.exe is its
// message name. A renamed module therefore means changing both strings.
constexpr CommandRow kRows[] = {
    submenu("Pedidos1", "", "&Vendas"),
    messageNames(menuA("Manipulao1", "Pedidos1", "Manipulados", "orders_homologacao.exe"),
                 "Orders_homologacao.exe"),
    messageNames(menuA("ProdutosProntos1", "Pedidos1", "Produtos Prontos", "readyorders_homologacao.exe"),
                 "Readyorders_homologacao.exe"),
    messageNames(
        menuA("Requisiesinternas1", "Pedidos1", "Requisições internas", "stockrequests_homologacao.exe"),
        "Stockrequests_Homologacao.exe"),

    submenu("Cadastros1", "", "&Cadastros"),
    messageNames(menuA("Clientes1", "Cadastros1", "Clientes", "customers_homologacao.exe"),
                 "Customers_Homologacao.exe"),
    messageNames(menuA("Fornecedores1", "Cadastros1", "Fornecedores", "suppliers_homologacao.exe"),
                 "Suppliers_Homologacao.exe"),
    messageNames(menuA("Fabricantes1", "Cadastros1", "Fabricantes", "Makers_homologacao.exe"),
                 "Makers_Homologacao.exe"),
    submenu("Mdicos1", "Cadastros1", "Profissionais de Saúde"),
    messageNames(menuA("abeladeProfissionaisdeSade1", "Mdicos1", "Profissionais de Saúde",
                       "prescribers_homologacao.exe"),
                 "Prescribers_Homologacao.exe"),
    messageNames(menuA("Especialidades1", "Mdicos1", "Especialidades", "careareas_homologacao.exe"),
                 "Careareas_Homologacao.exe"),
    messageNames(menuA("Convnios1", "Cadastros1", "Convênios", "Agreements_homologacao.exe"),
                 "Agreements_Homologacao.exe"),
    messageNames(menuA("Suprimentos1", "Cadastros1", "Suprimentos", "Consumables_homologacao.exe"),
                 "Consumables_Homologacao.exe"),
    submenu("Componentes1", "Cadastros1", "Componentes"),
    messageNames(
        menuA("MatPrimasAlopticas1", "Componentes1", "Mat. Primas Alopáticas", "Actives_homologacao.exe"),
        "Actives_Homologacao.exe"),
    messageNames(menuA("Veculos1", "Componentes1", "Veículos", "Carriers_homologacao.exe"),
                 "Carriers_Homologacao.exe"),
    messageNames(menuA("Excipientes1", "Componentes1", "Excipientes", "Fillers_homologacao.exe"),
                 "Fillers_Homologacao.exe"),
    messageNames(menuA("Cpsulas1", "Componentes1", "Cápsulas", "Shellunits_homologacao.exe"),
                 "Shellunits_Homologacao.exe"),
    messageNames(menuA("Embalagens1", "Componentes1", "Embalagens", "Packaging_homologacao.exe"),
                 "Packaging_Homologacao.exe"),
    // Its message names the production module, not the test copy.
    messageNames(menuB("MatPrimasHomeopticas1", "Componentes1", "Mat. Primas Homeopáticas",
                       "Dilutionmat_Homologacao.exe"),
                 "Dilutionmat.exe"),
    menuA("MatPrimasFlorais1", "Componentes1", "Mat. Primas Florais", "Blossommat_Homologacao.exe"),
    messageNames(menuA("Produtos1", "Cadastros1", "Produtos de Revenda", "Resaleprod_homologacao.exe"),
                 "Resaleprod_Homologacao.exe"),
    messageNames(menuA("Frmulas1", "Cadastros1", "Fórmulas", "Recipes_homologacao.exe"),
                 "Recipes_Homologacao.exe"),
    messageNames(menuA("Compras1", "Cadastros1", "Notas Fiscais", "Invoices_homologacao.exe"),
                 "Invoices_Homologacao.exe"),
    messageNames(menuA("Perdas1", "Cadastros1", "Perdas", "Losses_homologacao.exe"),
                 "Losses_Homologacao.exe"),
    messageNames(menuA("ContasaPagar2", "Cadastros1", "Módulo Financeiro", "QORLedger_homologacao.exe"),
                 "QORLedger_Homologacao.exe"),
    messageNames(menuA("abelasAdministrativas1", "Cadastros1", "Tabelas Administrativas",
                       "Officelists_homologacao.exe"),
                 "Officelists_Homologacao.exe"),
    messageNames(menuA("abelasTcnicas1", "Cadastros1", "Tabelas Técnicas", "Benchlists_homologacao.exe"),
                 "Benchlists_Homologacao.exe"),

    messageNames(menuA("Pesagemmonitorada1", "", "Pesagem monitorada", "Weighing_homologacao.exe"),
                 "Weighing_Homologacao.exe"),

    submenu("Relatrios1", "", "&Relatórios"),
    messageNames(menuA("Entregas1", "Relatrios1", "Relatórios Padrão", "Stdreports_homologacao.exe"),
                 "Stdreports_Homologacao.exe"),
    messageNames(menuA("Outros1", "Relatrios1", "Relatórios Customizados", "Reports_homologacao.exe"),
                 "Reports_Homologacao.exe"),
    messageNames(menuA("RelatriosCustomizadosat3105221", "Relatrios1", "Relatórios Customizados 2",
                       "Reports2_homologacao.exe"),
                 "Reports2_Homologacao.exe"),
    messageNames(
        menuA("RelatCustomFinanc1", "Relatrios1", "Relat. Custom. Financ.", "Reportsfin_homologacao.exe"),
        "Reportsfin_Homologacao.exe"),
    messageNames(menuA("PesoMdio2", "Relatrios1", "Peso Médio", "Avgweight_homologacao.exe"),
                 "Avgweight_Homologacao.exe"),
    hidden(nothing(kMenu, "Clientes2", "Relatrios1", "Clientes")),
    hidden(nothing(kMenu, "ControledeQualidade1", "Relatrios1", "Controle de Qualidade")),
    nothing(kMenu, "Financeiro1", "Relatrios1", "Financeiro"),
    messageNames(menuA("Etiquetas1", "Relatrios1", "Etiquetas", "Tagprint_homologacao.exe"),
                 "Tagprint_Homologacao.exe"),
    messageNames(menuA("Pedidos2", "Relatrios1", "Pedidos", "Matusage_homologacao.exe"),
                 "Matusage_Homologacao.exe"),

    submenu("Livros2", "", "Livros"),
    messageNames(
        menuA("ReceiturioMdicoGeral2", "Livros2", "Receituário Médico Geral", "Rxbook_homologacao.exe"),
        "Rxbook_Homologacao.exe"),
    messageNames(menuA("BSPO2", "Livros2", "BSPO", "SUBSTBAL_homologacao.exe"), "SUBSTBAL_Homologacao.exe"),
    messageNames(menuA("RMNRB22", "Livros2", "RMNRB2", "NOTIFB2_homologacao.exe"), "NOTIFB2_Homologacao.exe"),
    messageNames(menuA("RMNRA1", "Livros2", "RMNRA", "NOTIFA_homologacao.exe"), "NOTIFA_Homologacao.exe"),
    messageNames(menuA("PolciaFederalSiproquim21", "Livros2", "Polícia Federal - Siproquim 2",
                       "CHEMREPORT_homologacao.exe"),
                 "CHEMREPORT_Homologacao.exe"),
    messageNames(
        menuA("LivrodeControlados1", "Livros2", "Livro de Controlados", "Listledger_homologacao.exe"),
        "Listledger_Homologacao.exe"),
    withHint(task(kMenu, "RelatriodeSuspeitadeEventosAdversos1", "Livros2",
                  "Relatório de Suspeita de Eventos Adversos", OwnTask::AdverseEventsNotice),
             "Apenas para Anfepramona, Femproporex, Mazindol e Sibutramina"),

    submenu("Estoque1", "", "&Estoque"),
    messageNames(
        menuA("PosioAtualdoEstoque1", "Estoque1", "Posição Atual do Estoque", "Onhand_homologacao.exe"),
        "Onhand_Homologacao.exe"),
    messageNames(menuA("DetalhamentodoEstoque1", "Estoque1", "Inventários", "Countsheet_homologacao.exe"),
                 "Countsheet_Homologacao.exe"),

    messageNames(menuA("SNGPC", "", "&SNGPC", "QORSNGPC2_homologacao.exe"), "QORSNGPC2_Homologacao.exe"),

    // In this shell the menu entry "Sa&ir" does nothing; the button "Sair" closes the window.
    nothing(kMenu, "Sair1", "", "Sa&ir"),

    as(kButton, "BitBtn2", "", "Venda Fórm.", "Manipulao1"),
    as(kButton, "BitBtn3", "", "Venda Prod.", "ProdutosProntos1"),
    messageNames(launch(kButton, "BitBtn4", "", "Estoque", LaunchKind::A, "Onhand_homologacao.exe"),
                 "Onhand_Homologacao.exe"),
    messageNames(launch(kButton, "BitBtn5", "", "SNGPC", LaunchKind::A, "QORSNGPC2_homologacao.exe"),
                 "QORSNGPC2_Homologacao.exe"),
    messageNames(launch(kButton, "BitBtn9", "", "Financeiro", LaunchKind::A, "QORLedger_homologacao.exe"),
                 "QORLedger_Homologacao.exe"),
    messageNames(launch(kButton, "BitBtn7", "", "Mat. Primas", LaunchKind::A, "Actives_homologacao.exe"),
                 "Actives_Homologacao.exe"),
    messageNames(launch(kButton, "BitBtn8", "", "Notas Fiscais", LaunchKind::A, "Invoices_homologacao.exe"),
                 "Invoices_Homologacao.exe"),
    messageNames(launch(kButton, "BitBtn6", "", "Prod. Revenda", LaunchKind::A, "Resaleprod_homologacao.exe"),
                 "Resaleprod_Homologacao.exe"),
    task(kButton, "BitBtn10", "", "Sair", OwnTask::CloseShell),
};

// Look of the button bar. There is one entry per button row of kRows, with the same nine names in
// the same written order (BitBtn2, 3, 4, 5, 9, 7, 8, 6, 10) and the same captions, plus a caption
// colour and a number. The numbers in the names do not follow that order, so the order is the one
// written here. BitBtn2 and BitBtn3 have entries of their own even though their rows only point at
// Manipulao1 and ProdutosProntos1. A button added, moved or renamed in kRows has its matching
// entry here.
constexpr ButtonSpec kButtons[] = {
    {"BitBtn2", "Venda Fórm.", CaptionColour::Navy, 1},
    {"BitBtn3", "Venda Prod.", CaptionColour::Maroon, 1},
    {"BitBtn4", "Estoque", CaptionColour::Purple, 2},
    {"BitBtn5", "SNGPC", CaptionColour::Green, 2},
    {"BitBtn9", "Financeiro", CaptionColour::Green, 1},
    {"BitBtn7", "Mat. Primas", CaptionColour::Navy, 1},
    {"BitBtn8", "Notas Fiscais", CaptionColour::Purple, 1},
    {"BitBtn6", "Prod. Revenda", CaptionColour::Maroon, 1},
    {"BitBtn10", "Sair", CaptionColour::Red, 1},
};

}  // namespace

// Hands every caller the same command table of this shell, built from kRows and kButtons on the
// first call.
const CommandTable& testEnvironmentCommands() {
    // A function-local static: the language initialises it once, even when first calls race on
    // several threads, and it lives until the program ends. Both arrays are constexpr with static
    // storage, so they outlive every use of the table.
    static const CommandTable table{kRows, kButtons};
    // The reference stays valid for the rest of the program.
    return table;
}

}  // namespace shells
