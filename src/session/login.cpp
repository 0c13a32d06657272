#include "session/login.h"

#include <exception>
#include <stdexcept>

#include "config/app_config.h"
#include "data/dm.h"
#include "platform/files.h"
#include "platform/text.h"
#include "session/scramble.h"
#include "session/session.h"
#include "session/workstation.h"

namespace session {

namespace {

constexpr std::size_t kUserNameWidth = 30;


void ensureLogFolder() {
    try {
        platform::createFolder(config::ExeDir + "LOG");
    } catch (const std::exception&) {
        // The folder is only made sure of; any failure is ignored.
    }
}

}  // namespace

void ConfirmLogin(LoginView& view) {
    ensureLogFolder();

    if (view.nameText().empty()) {
        view.showMessage(platform::utf8ToCp1252("Não foi informado o Nome do Usuário."));
        view.focusName();
        return;
    }

    if (data::DM == nullptr) throw std::logic_error("ConfirmLogin: the data module does not exist");
    data::ClientDataSet& users = data::DM->Usuarios;
    users.open();
    data::CloseOnExit closeUsers(users);

    const std::string typedUpper = platform::upperAscii(view.nameText());
    Session.UserName = typedUpper.substr(0, kUserNameWidth);
    // The key is made from the whole name; a key longer than the column can belong to nobody, and
    // the search in memory compares whole values, so it finds nobody.
    const std::string key = ScrambleName(typedUpper);

    if (!users.findKey(key)) {
        Session.UserName.clear();
        view.showMessage(platform::utf8ToCp1252("Usuário ") + view.nameText() +
                         platform::utf8ToCp1252(" não autorizado"));
        view.focusName();
    } else {
        view.hideLoginPanel();
        view.setNameText("");
        WriteActivityFiles(key);
        if (BindWorkstation(view).empty()) view.requestClose();
        view.setCaption(identifiedCaption(Session.UserName, Session.StationCode));
        view.leaveLoginMode();
    }
    users.close();
}

}  // namespace session
