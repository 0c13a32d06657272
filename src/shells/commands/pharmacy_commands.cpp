// Commands of the pharmacy shell (TForm1): menu bar, context menu of the background picture, button
// bar. Kind B entries pass the identified user's name when identification is asked at start.
#include "shells/commands/command_table.h"
#include "shells/commands/row_builders.h"

namespace shells {
namespace {

using namespace rows;
// Short aliases for the places an entry can sit, passed to task, launch and as below. menuA, menuB
// and submenu always put their rows on the menu bar.
constexpr Place kMenu = Place::MenuBar;
// The only row in this table built with shortMessage is the Orvalimaini.exe entry placed here.
constexpr Place kPopup = Place::PopupMenu;
// Button rows made with as name the component of a menu row in this table, and the shell runs that
// row instead. For example, BitBtn2 resolves to Manipulao1 and so starts orders.exe by kind B.
// BitBtn9 launches its module itself; it is the same file and kind as the ContasaPagar2 menu row.
constexpr Place kButton = Place::ButtonBar;

constexpr CommandRow kRows[] = {
    submenu("Pedidos1", "", "&Vendas"),
    messageNames(menuB("Manipulao1", "Pedidos1", "Manipulados", "orders.exe"), "Orders.exe"),
    messageNames(menuB("ProdutosProntos1", "Pedidos1", "Produtos Prontos", "readyorders.exe"),
                 "Readyorders.exe"),
    messageNames(menuB("Requisiesinternas1", "Pedidos1", "Requisições internas", "stockrequests.exe"),
                 "Stockrequests.exe"),

    submenu("Cadastros1", "", "&Cadastros"),
    menuB("Clientes1", "Cadastros1", "Clientes", "customers.exe"),
    menuB("Fornecedores1", "Cadastros1", "Fornecedores", "Suppliers.exe"),
    menuB("Fabricantes1", "Cadastros1", "Fabricantes", "Makers.exe"),
    submenu("Mdicos1", "Cadastros1", "Profissionais de Saúde"),
    menuB("abeladeProfissionaisdeSade1", "Mdicos1", "Profissionais de Saúde", "Prescribers.exe"),
    menuB("Especialidades1", "Mdicos1", "Especialidades", "Careareas.exe"),
    menuB("Convnios1", "Cadastros1", "Convênios", "Agreements.exe"),
    menuB("Suprimentos1", "Cadastros1", "Suprimentos", "Consumables.exe"),
    submenu("Componentes1", "Cadastros1", "Componentes"),
    menuB("MatPrimasAlopticas1", "Componentes1", "Mat. Primas Alopáticas", "Actives.exe"),
    menuB("Veculos1", "Componentes1", "Veículos", "Carriers.exe"),
    menuB("Excipientes1", "Componentes1", "Excipientes", "Fillers.exe"),
    menuB("Cpsulas1", "Componentes1", "Cápsulas", "Shellunits.exe"),
    menuB("Embalagens1", "Componentes1", "Embalagens", "Packaging.exe"),
    menuB("MatPrimasHomeopticas1", "Componentes1", "Mat. Primas Homeopáticas", "Dilutionmat.exe"),
    menuB("MatPrimasFlorais1", "Componentes1", "Mat. Primas Florais", "Blossommat.exe"),
    menuB("Produtos1", "Cadastros1", "Produtos de Revenda", "Resaleprod.exe"),
    menuB("Frmulas1", "Cadastros1", "Fórmulas", "Recipes.exe"),
    menuB("Compras1", "Cadastros1", "Notas Fiscais", "Invoices.exe"),
    menuB("Perdas1", "Cadastros1", "Perdas", "Losses.exe"),
    menuB("ContasaPagar2", "Cadastros1", "Módulo Financeiro", "QORLedger.exe"),
    menuB("abelasAdministrativas1", "Cadastros1", "Tabelas Administrativas", "Officelists.exe"),
    menuB("abelasTcnicas1", "Cadastros1", "Tabelas Técnicas", "Benchlists.exe"),

    menuB("Pesagemmonitorada1", "", "Pesagem monitorada", "Weighing.exe"),

    submenu("Relatrios1", "", "&Relatórios"),
    menuB("Entregas1", "Relatrios1", "Relatórios Padrão", "Stdreports.exe"),
    menuA("Outros1", "Relatrios1", "Relatórios Customizados", "Reports.exe"),
    hidden(
        menuB("RelatriosCustomizadosat3105221", "Relatrios1", "Relatórios Customizados 2", "Reports2.exe")),
    hidden(menuB("RelatCustomFinanc1", "Relatrios1", "Relat. Custom. Financ.", "Reportsfin.exe")),
    menuB("PesoMdio2", "Relatrios1", "Peso Médio", "Avgweight.exe"),
    hidden(menuA("Clientes2", "Relatrios1", "Clientes", "custreport.exe")),
    hidden(messageNames(
        startedAs(menuA("ControledeQualidade1", "Relatrios1", "Controle de Qualidade", "labassay.exe"),
                  "Labassay.exe"),
        "Labassay.exe")),
    menuB("Financeiro1", "Relatrios1", "Financeiro", "Moneyreport.exe"),
    menuB("Etiquetas1", "Relatrios1", "Etiquetas", "Tagprint.exe"),
    menuB("Pedidos2", "Relatrios1", "Pedidos", "Matusage.exe"),

    submenu("Livros2", "", "Livros"),
    menuB("ReceiturioMdicoGeral2", "Livros2", "Receituário Médico Geral", "Rxbook.exe"),
    menuB("BSPO2", "Livros2", "BSPO", "SUBSTBAL.exe"),
    menuB("RMNRB22", "Livros2", "RMNRB2", "NOTIFB2.exe"),
    menuB("RMNRA1", "Livros2", "RMNRA", "NOTIFA.exe"),
    submenu("PolciaFederalSiproquim21", "Livros2", "Polícia Federal - Siproquim 2"),
    menuB("GerarArquivoparaEnvio1", "PolciaFederalSiproquim21", "Gerar Arquivo para Envio", "CHEMREPORT.exe"),
    submenu("RelatriodeMovimentaoAnaltico1", "PolciaFederalSiproquim21", "Relatório Analítico"),
    argument(menuB("Montar1", "RelatriodeMovimentaoAnaltico1", "Montar", "Listledger.exe"), " SIPROQUIM"),
    argument(menuB("Visualizar1", "RelatriodeMovimentaoAnaltico1", "Visualizar", "Listledger.exe"),
             " SIPROQUIMVIEW"),
    menuB("LivrodeControlados1", "Livros2", "Livro de Controlados - Por Lista", "Listledger.exe"),
    argument(
        menuB("LivrodeControladosCompleto1", "Livros2", "Livro de Controlados - Completo", "Listledger.exe"),
        " INSUMOSCOMPLETO"),
    argument(
        menuB("LivrodeControladosDrogaria1", "Livros2", "Livro de Controlados - Drogaria", "Listledger.exe"),
        " DROGARIA"),
    withHint(task(kMenu, "RelatriodeSuspeitadeEventosAdversos1", "Livros2",
                  "Relatório de Suspeita de Eventos Adversos", OwnTask::AdverseEventsNotice),
             "Apenas para Anfepramona, Femproporex, Mazindol e Sibutramina"),

    submenu("Estoque1", "", "&Estoque"),
    menuB("PosioAtualdoEstoque1", "Estoque1", "Posição Atual do Estoque", "Onhand.exe"),
    menuB("DetalhamentodoEstoque1", "Estoque1", "Inventários", "Countsheet.exe"),

    menuB("SNGPC", "", "&SNGPC", "QORSNGPC2.exe"),

    submenu("Utilitrios1", "", "&Utilitários"),
    task(kMenu, "Backup1", "Utilitrios1", "Backup do Banco de Dados", OwnTask::ZipDatabaseBackup),
    menuB("Cadastrodeusurios1", "Utilitrios1", "Cadastro de usuários", "STAFFCARD.exe"),
    menuB("abeladeAreasdeTrabalhoEstacoes1", "Utilitrios1", "Areas de Trabalho", "Desks.exe"),
    task(kMenu, "Finalizarprocesso1", "Utilitrios1", "Finalizar processo", OwnTask::TerminationPanel),
    task(kMenu, "AjustesnoBD1", "Utilitrios1", "Ajustes no BD", OwnTask::DatabaseAdjustments),

    task(kMenu, "Suporte1", "", "Contato", OwnTask::ContactPanel),
    hidden(menuB("Chat1", "", "Chat", "Messenger.exe")),
    task(kMenu, "AmbientedeTestes1", "", "Ambiente de Testes", OwnTask::OpenTestEnvironment),
    task(kMenu, "Sair1", "", "Sa&ir", OwnTask::CloseShell),

    task(kPopup, "ReplicarBancodeDados1", "", "Replicar Banco de Dados agora", OwnTask::CopyDatabaseFiles),
    // Two blanks before the parenthesis, as the entry has always shown.
    shortMessage(launch(kPopup, "Ferramentas1", "", "Configuração Inicial  (Orvalima.ini)", LaunchKind::A,
                        "Orvalimaini.exe")),

    as(kButton, "BitBtn2", "", "Venda Fórm.", "Manipulao1"),
    as(kButton, "BitBtn3", "", "Venda Prod.", "ProdutosProntos1"),
    as(kButton, "BitBtn4", "", "Estoque", "PosioAtualdoEstoque1"),
    as(kButton, "BitBtn5", "", "SNGPC", "SNGPC"),
    launch(kButton, "BitBtn9", "", "Financeiro", LaunchKind::B, "QORLedger.exe"),
    as(kButton, "BitBtn7", "", "Mat. Primas", "MatPrimasAlopticas1"),
    as(kButton, "BitBtn8", "", "Notas Fiscais", "Compras1"),
    as(kButton, "BitBtn6", "", "Prod. Revenda", "Produtos1"),
    task(kButton, "BitBtn10", "", "Sair", OwnTask::CloseShell),
};

// Display data for the button bar: one entry per kButton row of kRows, with the same component
// names and captions in the same order. Captions are written out in both arrays, so changing one
// copy does not change the other. The numbers in the last field are kept as given.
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

// Builds the table on the first call only, as a function-local static that C++ initializes once
// even with concurrent callers. Every caller then receives the same object.
const CommandTable& pharmacyCommands() {
    static const CommandTable table{kRows, kButtons};
    return table;
}

}  // namespace shells
