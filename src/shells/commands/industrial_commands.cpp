// Commands of the industrial shell (TForm4). Every launch is kind A; the database copy entries exist
// and do nothing, since this shell makes no copies.
#include "shells/commands/command_table.h"
#include "shells/commands/row_builders.h"

namespace shells {
namespace {

using namespace rows;
// Short aliases so that each row can name its place in a few letters. Rows built with menuA and
// submenu take no place argument; the spot test confirms that Perdas1 lands on the menu bar.
constexpr Place kMenu = Place::MenuBar;
constexpr Place kPopup = Place::PopupMenu;
constexpr Place kButton = Place::ButtonBar;

// The tests check the order of these rows. The top-level menu entries must run Produção, Venda,
// &Cadastros, &Relatórios, Livros, &Estoque, &Utilitários, Contato, Sa&ir. Each submenu row must
// come before its entries, and the two popup rows must keep this order. The ButtonBar rows must
// follow kButtons one for one, from BitBtn2 to BitBtn10, with equal captions. A button that names
// a menu component, such as BitBtn4 naming PosioAtualdoEstoque1, must name a menu-bar row that
// launches or runs a task. Each launched module file must appear once, lowercased, in the demo
// module list, and no row here may carry an argument text.
constexpr CommandRow kRows[] = {
    messageNames(menuA("Produto1", "", "Produção", "orders.exe"), "Orders.exe"),
    messageNames(menuA("Venda1", "", "Venda", "readyorders.exe"), "Readyorders.exe"),

    submenu("Cadastros1", "", "&Cadastros"),
    menuA("Clientes1", "Cadastros1", "Clientes", "customers.exe"),
    messageNames(menuA("Fornecedores1", "Cadastros1", "Fornecedores", "Suppliers.exe"), "suppliers.exe"),
    menuA("Fabricantes1", "Cadastros1", "Fabricantes", "makers.exe"),
    submenu("Mdicos1", "Cadastros1", "Responsáveis técnicos"),
    menuA("abeladeProfissionaisdeSade1", "Mdicos1", "Responsáveis técnicos", "prescribers.exe"),
    messageNames(menuA("Especialidades1", "Mdicos1", "Especialidades", "careareas.exe"), "Careareas.exe"),
    menuA("Convnios1", "Cadastros1", "Convênios", "agreements.exe"),
    menuA("Suprimentos1", "Cadastros1", "Suprimentos", "consumables.exe"),
    submenu("Componentes1", "Cadastros1", "Componentes"),
    menuA("MatPrimasAlopticas1", "Componentes1", "Mat. Primas Alopáticas", "actives.exe"),
    menuA("Veculos1", "Componentes1", "Veículos", "carriers.exe"),
    menuA("Excipientes1", "Componentes1", "Excipientes", "fillers.exe"),
    menuA("Cpsulas1", "Componentes1", "Cápsulas", "shellunits.exe"),
    menuA("Embalagens1", "Componentes1", "Embalagens", "packaging.exe"),
    menuA("MatPrimasHomeopticas1", "Componentes1", "Mat. Primas Homeopáticas", "dilutionmat.exe"),
    menuA("MatPrimasFlorais1", "Componentes1", "Mat. Primas Florais", "blossommat.exe"),
    menuA("Produtos1", "Cadastros1", "Produtos de Revenda", "resaleprod.exe"),
    messageNames(menuA("Frmulas1", "Cadastros1", "Fórmulas", "recipes.exe"), "Recipes.exe"),
    menuA("Compras1", "Cadastros1", "Notas Fiscais de Compra", "invoices.exe"),
    // The caption has always been spelled this way in the installed menus.
    menuA("Perdas1", "Cadastros1", "Rgistro de Perdas", "losses.exe"),
    menuA("ContasaPagar2", "Cadastros1", "Módulo Financeiro", "QORLedger.exe"),
    menuA("abelasAdministrativas1", "Cadastros1", "Tabelas Administrativas", "officelists.exe"),
    menuA("abelasTcnicas1", "Cadastros1", "Tabelas Técnicas", "benchlists.exe"),

    submenu("Relatrios1", "", "&Relatórios"),
    menuA("Entregas1", "Relatrios1", "Relatórios Padrão", "Stdreports.exe"),
    menuA("Outros1", "Relatrios1", "Relatórios Customizados", "reports.exe"),
    menuA("Rtulos1", "Relatrios1", "Rótulos", "labels.exe"),
    menuA("OrdensdeManipulao1", "Relatrios1", "Ordens de Produção", "prodorders.exe"),
    hidden(menuA("Clientes2", "Relatrios1", "Clientes", "custreport.exe")),
    hidden(messageNames(
        startedAs(menuA("ControledeQualidade1", "Relatrios1", "Controle de Qualidade", "labassay.exe"),
                  "Labassay.exe"),
        "Labassay.exe")),
    menuA("Financeiro1", "Relatrios1", "Financeiro", "Moneyreport.exe"),
    menuA("Etiquetas1", "Relatrios1", "Etiquetas", "Tagprint.exe"),
    menuA("Pedidos2", "Relatrios1", "Pedidos", "Matusage.exe"),

    submenu("Livros2", "", "Livros"),
    menuA("ReceiturioMdicoGeral2", "Livros2", "Livro de Produções", "rxbook.exe"),

    submenu("Estoque1", "", "&Estoque"),
    menuA("PosioAtualdoEstoque1", "Estoque1", "Posição Atual do Estoque", "onhand.exe"),
    menuA("DetalhamentodoEstoque1", "Estoque1", "Inventários", "countsheet.exe"),

    submenu("Utilitrios1", "", "&Utilitários"),
    nothing(kMenu, "Backup1", "Utilitrios1", "Backup do Banco de Dados"),
    menuA("Cadastrodeusurios1", "Utilitrios1", "Cadastro de usuários", "Staffcard.exe"),
    menuA("abeladeAreasdeTrabalhoEstacoes1", "Utilitrios1", "Areas de Trabalho", "Desks.exe"),

    task(kMenu, "Suporte1", "", "Contato", OwnTask::ContactPanel),
    task(kMenu, "Sair1", "", "Sa&ir", OwnTask::CloseShell),

    nothing(kPopup, "ReplicarBancodeDados1", "", "Replicar Banco de Dados agora"),
    launch(kPopup, "Ferramentas1", "", "Ferramentas", LaunchKind::A, "Toolbox.exe"),

    as(kButton, "BitBtn2", "", "Produção", "Produto1"),
    as(kButton, "BitBtn3", "", "Venda Prod.", "Venda1"),
    as(kButton, "BitBtn4", "", "Estoque", "PosioAtualdoEstoque1"),
    // Own launches, with the same file and message as "Fórmulas" and "Módulo Financeiro".
    messageNames(launch(kButton, "BitBtn5", "", "Formulações", LaunchKind::A, "recipes.exe"), "Recipes.exe"),
    as(kButton, "BitBtn6", "", "Produtos", "Produtos1"),
    as(kButton, "BitBtn7", "", "Mat. Primas", "MatPrimasAlopticas1"),
    as(kButton, "BitBtn8", "", "Notas Fiscais", "Compras1"),
    launch(kButton, "BitBtn9", "", "Financeiro", LaunchKind::A, "QORLedger.exe"),
    task(kButton, "BitBtn10", "", "Sair", OwnTask::CloseShell),
};

// The caption colours follow the pattern of the other shells' bars (navy, maroon, purple, green
// and red for "Sair"); the second picture is the "Estoque" button's disabled look, as elsewhere.
constexpr ButtonSpec kButtons[] = {
    {"BitBtn2", "Produção", CaptionColour::Navy, 1},
    {"BitBtn3", "Venda Prod.", CaptionColour::Maroon, 1},
    {"BitBtn4", "Estoque", CaptionColour::Purple, 2},
    {"BitBtn5", "Formulações", CaptionColour::Green, 1},
    {"BitBtn6", "Produtos", CaptionColour::Maroon, 1},
    {"BitBtn7", "Mat. Primas", CaptionColour::Navy, 1},
    {"BitBtn8", "Notas Fiscais", CaptionColour::Purple, 1},
    {"BitBtn9", "Financeiro", CaptionColour::Green, 1},
    {"BitBtn10", "Sair", CaptionColour::Red, 1},
};

}  // namespace

// The table is a function-local static, built on the first call and initialised once even when
// first calls run concurrently. Its spans view kRows and kButtons, which have static storage, so
// every call returns the same object and the returned reference and rows stay valid for the whole
// program.
const CommandTable& industrialCommands() {
    // The spans take their sizes from the arrays, so adding a row or a button needs no count to be
    // changed here.
    static const CommandTable table{kRows, kButtons};
    return table;
}

}  // namespace shells
