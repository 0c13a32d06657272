/*
 * Builds the data module: four connections with stored parameters, and two
 * query–provider–cached-dataset chains over SQLConnection1 for USUARIOS and ESTACOES. The field
 * lists declared here must be found among the query's columns, because ClientDataSet::open throws
 * when any of them is missing. runCreationStep then points SQLConnection1 at the central server
 * named in the configuration. The destructor closes the datasets before the connections and clears
 * DM when it points at this module.
 */
#include "data/dm.h"

#include <string>

#include "config/app_config.h"
#include "platform/files.h"

namespace data {

TDM* DM = nullptr;

// Selects the nine columns that usuariosFields declares, in the same order.
const char* const kUsuariosQuery =
    "select USUARIO, CODIGO, SENHA, ACESSO, ARQUIVO, LOGADO, ESTACAO, CONSIST_INICIAL, DEFVIDEOQOR "
    "from USUARIOS order by USUARIO";

const char* const kEstacoesQuery =
    "select ESTACAO, DATBASNAM, TIPO, ATCAIXA, ESVAZIAR, EMUSO, CAMINHOREQUISICAO, CAMINHOOM, CAMINHOECF, "
    "CAMINHOSEQUENCIAL1, CAMINHO2, ROTULO1, ROTULO2, ROTULO3, ROTULO4, ROTULO5, ROTULO6, USUARIO, CNPJ "
    "from ESTACOES";

namespace {

// The Database value SQLConnection1 has until runCreationStep replaces it.
constexpr const char* kStoredMainDatabase = "127.0.0.1:c:\\orvalima\\Dados\\orvalima.bd";
constexpr const char* kInterfaceDatabase = "C:\\ORVALIMA\\INTERFAC\\ORVALIMA.BD";

FieldDef text(const char* name, int size, bool required = false) {
    return FieldDef{name, FieldType::String, size, required};
}

std::vector<FieldDef> usuariosFields() {
    return {text("USUARIO", 30, true),
            text("CODIGO", 10),
            text("SENHA", 12),
            text("ACESSO", 100),
            text("ARQUIVO", 8),
            text("LOGADO", 1),
            text("ESTACAO", 15),
            text("CONSIST_INICIAL", 1),
            FieldDef{"DEFVIDEOQOR", FieldType::Integer, 0, false}};
}

std::vector<FieldDef> estacoesFields() {
    return {text("ESTACAO", 3, true),
            text("DATBASNAM", 60),
            text("TIPO", 16),
            text("ATCAIXA", 60),
            text("ESVAZIAR", 3),
            text("EMUSO", 3),
            text("CAMINHOREQUISICAO", 80),
            text("CAMINHOOM", 80),
            text("CAMINHOECF", 80),
            text("CAMINHOSEQUENCIAL1", 80),
            text("CAMINHO2", 80),
            text("ROTULO1", 80),
            text("ROTULO2", 80),
            text("ROTULO3", 80),
            text("ROTULO4", 80),
            text("ROTULO5", 80),
            text("ROTULO6", 80),
            text("USUARIO", 60),
            text("CNPJ", 14)};
}

}  // namespace

// Members are built in dm.h's declaration order, so each connection exists before the SQLDataSet
// that keeps a reference to it. Each key field is the first declared field of its dataset.
TDM::TDM()
    : SQLConnection1("QORDADOS", standardConnectionParams(kStoredMainDatabase)),
      SQLConnection2("QORFINTER", standardConnectionParams(kInterfaceDatabase)),
      SQLConnection3("QORFINTER", standardConnectionParams(kInterfaceDatabase)),
      SQLConnection4("QORFINTER", standardConnectionParams(kInterfaceDatabase)),
      SQLDS_Usuarios(SQLConnection1, kUsuariosQuery),
      DSP_Usuarios(SQLDS_Usuarios),
      Usuarios("Usuarios", DSP_Usuarios, usuariosFields(), "USUARIO"),
      SQLDS_Estacoes(SQLConnection1, kEstacoesQuery),
      DSP_Estacoes(SQLDS_Estacoes),
      Estacoes("Estacoes", DSP_Estacoes, estacoesFields(), "ESTACAO") {}

// The datasets are closed first, so no rows are held once their connection closes.
TDM::~TDM() {
    Usuarios.close();
    Estacoes.close();
    SQLConnection1.close();
    SQLConnection2.close();
    SQLConnection3.close();
    SQLConnection4.close();
    // DM is cleared only when it points at this object; destroying any other TDM leaves DM as it
    // is.
    if (DM == this) DM = nullptr;
}

void TDM::runCreationStep(const config::ReadHooks& hooks) {
    // Cleared first, so a reading that finds no file leaves the name empty instead of keeping an
    // earlier value.
    config::AppConfig.PharmacyName.clear();
    config::ExeDir = platform::programFolder();
    config::readConfiguration(config::LabelSet::DataModule, config::AppConfig, hooks);
    // Closing before the parameter changes makes the next opening connect to the new database.
    SQLConnection1.close();
    // With an empty address, this leaves only the 30-character suffix
    // ":C:\orvalima\dados\orvalima.bd".
    std::string database = config::AppConfig.CentralServerIp + kMainDatabasePath;
    // A 50-character address plus the 30-character suffix is exactly 80 and stays whole. Anything
    // longer keeps its first 80 characters, so the end of the path is lost rather than the
    // address.
    if (database.size() > kDatabaseParamWidth) database.resize(kDatabaseParamWidth);
    SQLConnection1.setParam("Database", std::move(database));
}

}  // namespace data
