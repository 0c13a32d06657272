// Commands of the public-health shell (TForm2). No entry identifies the user: every launch is
// kind A, and three of them pass " PMB" to their module.
#include "shells/commands/command_table.h"
#include "shells/commands/row_builders.h"

namespace shells {
namespace {

using namespace rows;
// Same aliases as the pharmacy table. Here no row uses menuB or LaunchKind::B, so no launch from
// this shell can reach the identification gate.
constexpr Place kMenu = Place::MenuBar;
// This shell's popup menu holds two rows: the dated database copy task and the kind A start of
// Orvalimaini.exe with the Short not-found text.
constexpr Place kPopup = Place::PopupMenu;
// Button rows either point at a menu component of this table (kind C) or launch kind A directly.
// The Sair button runs CloseShell, like the Sair1 menu row.
constexpr Place kButton = Place::ButtonBar;

// The three " PMB" rows are Manipulao1, ProdutosProntos1 and Requisiesinternas1. Homeopticos1 is
// kind C with target Manipulao1, so choosing it does what Manipulao1 does, " PMB" included. Module
// files are mostly lower case with capitalized message names, but Fornecedores1 runs the other
// way: module "Suppliers.exe", message "suppliers.exe". Backup1 and ReplicarBancodeDados1 run the
// same task, CopyDatabaseDated. BitBtn5 starts publicrep.exe, the same file as the
// RelatFarmciaViva1 menu row.
constexpr CommandRow kRows[] = {
    submenu("Pedidos1", "", "&Requisições"),
    messageNames(argument(menuA("Manipulao1", "Pedidos1", "Produção interna", "orders.exe"), " PMB"),
                 "Orders.exe"),
    messageNames(
        argument(menuA("ProdutosProntos1", "Pedidos1", "Dispensação de medicamentos prontos", "dispense.exe"),
                 " PMB"),
        "Dispense.exe"),
    as(kMenu, "Homeopticos1", "Pedidos1", "Pedidos de Homeopáticos", "Manipulao1"),
    messageNames(argument(menuA("Requisiesinternas1", "Pedidos1", "Suprimentos e materiais diversos",
                                "stockrequests.exe"),
                          " PMB"),
                 "Stockrequests.exe"),

    submenu("Cadastros1", "", "&Cadastros"),
    menuA("Clientes1", "Cadastros1", "Unidades de saúde", "Carecenters.exe"),
    submenu("Mdicos1", "Cadastros1", "Profissionais de saúde"),
    menuA("ProfSaude", "Mdicos1", "Profissionais de saúde", "prescribers.exe"),
    messageNames(menuA("Especialid", "Mdicos1", "Especialidades", "careareas.exe"), "Careareas.exe"),
    menuA("Suprimentos1", "Cadastros1", "Suprimentos", "consumables.exe"),
    menuA("Produtos1", "Cadastros1", "Medicamentos prontos", "resaleprod.exe"),
    messageNames(menuA("Frmulas1", "Cadastros1", "Formulações", "recipes.exe"), "Recipes.exe"),
    submenu("Componentes1", "Cadastros1", "Componentes"),
    menuA("MatPrimasAlopticas1", "Componentes1", "Matérias Primas", "actives.exe"),
    menuA("Veculos1", "Componentes1", "Veículos", "carriers.exe"),
    menuA("Excipientes1", "Componentes1", "Excipientes", "fillers.exe"),
    menuA("Cpsulas1", "Componentes1", "Cápsulas", "shellunits.exe"),
    menuA("Embalagens1", "Componentes1", "Embalagens", "packaging.exe"),
    menuA("MatPrimasHomeopticas1", "Componentes1", "Mat. Primas Homeopáticas", "dilutionmat.exe"),
    messageNames(menuA("Fornecedores1", "Cadastros1", "Fornecedores", "Suppliers.exe"), "suppliers.exe"),
    menuA("Compras1", "Cadastros1", "Notas Fiscais", "invoices.exe"),
    menuA("Perdas1", "Cadastros1", "Perdas", "losses.exe"),
    menuA("abelas1", "Cadastros1", "Tabelas técnicas", "benchlists.exe"),
    menuA("abelasadministrativas1", "Cadastros1", "Tabelas administrativas", "officelists.exe"),

    submenu("Relatrios1", "", "&Relatórios"),
    hidden(menuA("Rtulos1", "Relatrios1", "Rótulos", "labels.exe")),
    hidden(menuA("OrdensdeManipulao1", "Relatrios1", "Pedidos", "Orderrep.exe")),
    menuA("PesoMdio2", "Relatrios1", "Peso Médio", "avgweight.exe"),
    hidden(menuA("Clientes2", "Relatrios1", "Pacientes", "custreport.exe")),
    menuA("Outros1", "Relatrios1", "Customizados", "reports.exe"),
    menuA("RelatFarmciaViva1", "Relatrios1", "Relat. Farmácia Viva", "publicrep.exe"),

    menuA("PesagemMonitorada1", "", "Pesagem Monitorada", "Weighing.exe"),

    submenu("Livros2", "", "Livros"),
    menuA("ReceiturioMdicoGeral2", "Livros2", "Receituário Médico Geral", "rxbook.exe"),

    submenu("Estoque1", "", "&Estoque"),
    menuA("PosioAtualdoEstoque1", "Estoque1", "Posição Atual do Estoque", "onhand.exe"),
    menuA("DetalhamentodoEstoque1", "Estoque1", "Balanços", "countsheet.exe"),

    submenu("Utilitrios1", "", "&Utilitários"),
    messageNames(menuA("Logoff2", "Utilitrios1", "Logoff", "userexit.exe"), "Userexit.exe"),
    task(kMenu, "Backup1", "Utilitrios1", "Backup", OwnTask::CopyDatabaseDated),
    menuA("Cadastrodeusurios1", "Utilitrios1", "Cadastro de usuários", "Staffcard.exe"),
    menuA("reasdeTrabalho1", "Utilitrios1", "Áreas de Trabalho", "Desks.exe"),

    task(kMenu, "Suporte1", "", "Contato", OwnTask::ContactPanel),
    task(kMenu, "Sair1", "", "Sa&ir", OwnTask::CloseShell),

    task(kPopup, "ReplicarBancodeDados1", "", "Replicar Banco de Dados agora", OwnTask::CopyDatabaseDated),
    // One blank before the parenthesis here.
    shortMessage(launch(kPopup, "Ferramentas1", "", "Configuração Inicial (Orvalima.ini)", LaunchKind::A,
                        "Orvalimaini.exe")),

    as(kButton, "BitBtn2", "", "Manipulados", "Manipulao1"),
    as(kButton, "BitBtn3", "", "Medicamentos", "ProdutosProntos1"),
    as(kButton, "BitBtn4", "", "Estoque", "PosioAtualdoEstoque1"),
    launch(kButton, "BitBtn5", "", "Relatórios", LaunchKind::A, "publicrep.exe"),
    as(kButton, "BitBtn7", "", "Mat. Primas", "MatPrimasAlopticas1"),
    as(kButton, "BitBtn8", "", "Notas Fiscais", "Compras1"),
    launch(kButton, "BitBtn9", "", "Financeiro", LaunchKind::A, "QORLedger.exe"),
    task(kButton, "BitBtn10", "", "Sair", OwnTask::CloseShell),
};

// Button bar display data, one entry per kButton row above and in the same order. Unlike the
// pharmacy shell, this one has no BitBtn6.
constexpr ButtonSpec kButtons[] = {
    {"BitBtn2", "Manipulados", CaptionColour::Navy, 1},
    {"BitBtn3", "Medicamentos", CaptionColour::Maroon, 1},
    {"BitBtn4", "Estoque", CaptionColour::Purple, 2},
    {"BitBtn5", "Relatórios", CaptionColour::Green, 1},
    {"BitBtn7", "Mat. Primas", CaptionColour::Navy, 1},
    {"BitBtn8", "Notas Fiscais", CaptionColour::Purple, 1},
    {"BitBtn9", "Financeiro", CaptionColour::Green, 1},
    {"BitBtn10", "Sair", CaptionColour::Red, 1},
};

}  // namespace

// Built on the first call only, like pharmacyCommands, and the same object is returned to every
// caller.
const CommandTable& publicHealthCommands() {
    static const CommandTable table{kRows, kButtons};
    return table;
}

}  // namespace shells
