#include "session/workstation.h"

#include <cstring>

#include "config/app_config.h"
#include "data/dm.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/whole_file.h"
#include "session/session.h"

namespace session {

const char* const kWorkstationQuery =
    "Select ESTACAO, DATBASNAM, TIPO, ATCAIXA, ESVAZIAR, EMUSO, CAMINHOREQUISICAO, CAMINHOOM, CAMINHOECF, "
    "CAMINHOSEQUENCIAL1, CAMINHO2, ROTULO1, ROTULO2, ROTULO3, ROTULO4, ROTULO5, ROTULO6, USUARIO, CNPJ "
    "from ESTACOES where upper(USUARIO) = ?";

namespace {

constexpr std::size_t kStationCodeWidth = 3;

std::string twoDigits(int value) {
    char text[3] = {static_cast<char>('0' + (value / 10) % 10), static_cast<char>('0' + value % 10), '\0'};
    return text;
}

// "dd/mm/yy" of the current moment.
std::string dateText() {
    const platform::LocalTime now = platform::now();
    return twoDigits(now.day) + "/" + twoDigits(now.month) + "/" + twoDigits(now.year % 100);
}

// "hh:nn:ss" of the current moment.
std::string timeText() {
    const platform::LocalTime now = platform::now();
    return twoDigits(now.hour) + ":" + twoDigits(now.minute) + ":" + twoDigits(now.second);
}

// Creates the file or replaces its contents with the lines, each followed by CR LF. The file is
// whole or as it was: never cut short by a failure or by the end of the program.
void writeLines(const std::string& windowsPath, const std::string& lines) {
    const platform::FileReplacement result =
        platform::replaceFileContents(platform::nativePath(windowsPath), lines);
    if (result.succeeded()) return;
    const char* what = result.stage == platform::FileReplacement::Stage::Creating
                           ? "Não foi possível criar o arquivo \""
                           : "Não foi possível gravar o arquivo \"";
    throw ActivityFileError(platform::utf8ToCp1252(what) + windowsPath +
                            "\": " + std::strerror(result.error));
}

}  // namespace

void WriteActivityFiles(const std::string& key) {
    const std::string folder = config::ExeDir + "Interfac" + Session.StationCode + "\\";
    {
        std::string lines = key + "\r\n" + Session.UserName + "\r\n";
        lines += dateText() + "\r\n";
        lines += timeText() + "\r\n";
        writeLines(folder + "LOGON.LLF", lines);
    }
    {
        std::string lines = dateText() + "\r\n";
        lines += timeText() + "\r\n";
        writeLines(folder + "ultativ.LLF", lines);
    }
}

std::string noWorkstationMessage(const std::string& userName) {
    using platform::utf8ToCp1252;
    return utf8ToCp1252("Não foi possível selecionar uma área de trabalho para o usuário \"") + userName +
           "\". \r\r" + utf8ToCp1252("Causas prováveis: ") + "\r\r" +
           utf8ToCp1252("  1) Na tabela \"Estacoes.db\" não foi incluída uma estação para o usuário \"") +
           userName + "\".\r" +
           utf8ToCp1252(
               "     Obs: Criar também a área de trabalho física (pasta C:\\Orvalima\\InterfacXX) para este "
               "usuário.") +
           "\r" + utf8ToCp1252("  --> Favor contactar o suporte técnico da QOR SISTEMAS <--");
}

std::string identifiedCaption(const std::string& userName, const std::string& stationCode) {
    return platform::utf8ToCp1252("  ORVALIMA  -  Usuário: \"") + userName +
           platform::utf8ToCp1252("\"   Estação: ") + stationCode;
}

std::string BindWorkstation(LoginView& view) {
    if (data::DM == nullptr) throw std::logic_error("BindWorkstation: the data module does not exist");
    data::TDM& dm = *data::DM;

    Session.StationCode.clear();
    std::string databaseName;
    dm.Estacoes.close();

    // The user's name travels as a statement parameter, never inside the statement's text.
    const std::string userName = platform::upperAscii(Session.UserName);
    dm.SQLDS_Estacoes.setCommandText(kWorkstationQuery);
    dm.SQLDS_Estacoes.setParams({userName});

    dm.Estacoes.open();
    data::CloseOnExit closeEstacoes(dm.Estacoes);
    // The first row the server returns decides; without a row the value is empty and differs.
    const std::string rowUser = platform::upperAscii(dm.Estacoes.fieldText("USUARIO"));
    if (!dm.Estacoes.eof() && rowUser == userName) {
        Session.StationCode = dm.Estacoes.fieldText("ESTACAO").substr(0, kStationCodeWidth);
        databaseName = dm.Estacoes.fieldText("DATBASNAM");
        // The row is marked in use in the cached copy only; closing the dataset discards the edit,
        // so the stored row keeps its values.
        dm.Estacoes.setFieldValue("EMUSO", std::string("S"));
        dm.Estacoes.setFieldValue("ATCAIXA", "Ultima atividade: " + dateText() + " " + timeText());
        view.setCaption(identifiedCaption(Session.UserName, Session.StationCode));
    } else {
        view.showMessage(noWorkstationMessage(Session.UserName));
    }
    return databaseName;
}

}  // namespace session
