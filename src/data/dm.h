// The data module: the one holder of the program's database objects. Creating it contacts no
// server; SQLConnection1 opens on the first opening of Usuarios or Estacoes (or the first direct
// statement) and every connection closes when the data module goes.
#pragma once

#include "config/ini_reader.h"
#include "data/dataset.h"
#include "data/sql_connection.h"

namespace data {

// The main database's name on the central server: CentralServerIp + this text.
inline constexpr const char* kMainDatabasePath = ":C:\\orvalima\\dados\\orvalima.bd";
// The "Database" parameter holds at most this many characters.
inline constexpr std::size_t kDatabaseParamWidth = 80;

class TDM {
  public:
    TDM();
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // The creation step, run once by the program's start right after the data module is made:
    // PharmacyName emptied, ExeDir recomputed, the configuration read with the data module's labels
    // (pharmacy name and central server address), SQLConnection1 closed and its "Database" set to
    // CentralServerIp + ":C:\orvalima\dados\orvalima.bd", cut to 80 characters.
    // Errors of the configuration reading propagate and end the step.
    void runCreationStep(const config::ReadHooks& hooks);

    // The pharmacy's main database.
    SQLConnection SQLConnection1;
    // The local interface database; nothing in this program opens them.
    SQLConnection SQLConnection2;
    SQLConnection SQLConnection3;
    SQLConnection SQLConnection4;

    // Users: keys are the users' names in scrambled form.
    SQLDataSet SQLDS_Usuarios;
    DataSetProvider DSP_Usuarios;
    ClientDataSet Usuarios;

    // Workstations: the query text may be replaced before opening.
    SQLDataSet SQLDS_Estacoes;
    DataSetProvider DSP_Estacoes;
    ClientDataSet Estacoes;
};

// The program's data module; set by the program's start before the creation step runs.
extern TDM* DM;

// Query texts the data module is built with.
extern const char* const kUsuariosQuery;
extern const char* const kEstacoesQuery;

}  // namespace data
