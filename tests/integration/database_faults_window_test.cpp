// The pharmacy shell (offscreen, the real window) against a database that misbehaves: the server
// stopped in the middle of a session and started again through the project's server script, the
// main database file missing behind its alias, a SYSDBA password that the server does not take,
// the users or the workstations table missing, and a statement waiting for another user's lock.
// Each time the program's error report shows the server's (or client library's) text within a
// bounded time, nothing in the installation changes, and once the fault is gone the next choice
// of the user works in the same run: the login, "Ajustes no BD", a module.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "data/dm.h"
#include "data/sql_connection.h"
#include "firebird_fixture.h"
#include "module_folder.h"
#include "pharmacy_shell_on_server.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"
#include "scratch_database.h"
#include "server_control.h"
#include "session/scramble.h"
#include "session/session.h"
#include "shells/pharmacy_shell.h"
#include "support/installation.h"
#include "support/message_box_catcher.h"
#include "support/test_files.h"

namespace fs = std::filesystem;
using integration::DatabaseTestLock;
using integration::TestRows;
using testing_support::Installation;
using testing_support::MessageBoxCatcher;
using testmodules::ModuleFolder;

namespace {

const std::string kServerLabel = "IP DO SERVIDOR CENTRAL.........................:";
const std::string kAskPasswordLabel = "PEGAR SENHA NA TELA INICIAL....................:";
const QString kDone = QStringLiteral("Procedimento concluído.");

// The alias that scripts/firebird-server keeps for these tests: it names a file that never exists.
const std::string kMissingFileAlias = "C:\\orvalima\\testes\\ausente.bd";

// Errors of a server that is not there, refuses or is missing a table come at once; the bound is
// the connect time-out, which only a server that accepts and never answers reaches.
constexpr qint64 kReportBoundMs = data::kConnectTimeoutSeconds * 1000;
// A statement waiting for a lock is failed by the server after the lock time-out; the margin is
// for a loaded machine.
constexpr qint64 kLockReportBoundMs = (data::kLockTimeoutSeconds + 15) * 1000;

std::string keyOf(const std::string& name) {
    return session::ScrambleName(platform::upperAscii(name));
}

using testing_support::readFile;

// Every file under a folder with its bytes, and every folder (with an empty text).
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        files[entry.is_directory() ? name + "/" : name] = entry.is_directory() ? "" : readFile(entry.path());
    }
    return files;
}

void createUsersTable(data::SQLConnection& connection) {
    connection.executeDirect(
        "create table USUARIOS (USUARIO varchar(30) not null primary key, CODIGO varchar(10), "
        "SENHA varchar(12), ACESSO varchar(100), ARQUIVO varchar(8), LOGADO varchar(1), ESTACAO varchar(15), "
        "CONSIST_INICIAL varchar(1), DEFVIDEOQOR integer)");
}

void createWorkstationsTable(data::SQLConnection& connection) {
    connection.executeDirect(
        "create table ESTACOES (ESTACAO varchar(3) not null primary key, DATBASNAM varchar(60), "
        "TIPO varchar(16), ATCAIXA varchar(60), ESVAZIAR varchar(3), EMUSO varchar(3), "
        "CAMINHOREQUISICAO varchar(80), CAMINHOOM varchar(80), CAMINHOECF varchar(80), "
        "CAMINHOSEQUENCIAL1 varchar(80), CAMINHO2 varchar(80), ROTULO1 varchar(80), ROTULO2 varchar(80), "
        "ROTULO3 varchar(80), ROTULO4 varchar(80), ROTULO5 varchar(80), ROTULO6 varchar(80), "
        "USUARIO varchar(60), CNPJ varchar(14))");
}

bool aliasListedInServerConfiguration(const std::string& alias) {
    std::ifstream in("/etc/firebird/3.0/databases.conf");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(alias + " ", 0) == 0 || line.rfind(alias + "=", 0) == 0) return true;
    }
    return false;
}

}  // namespace

class DatabaseFaultsWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<DatabaseTestLock> lock_;
    std::unique_ptr<TestRows> rows_;
    std::unique_ptr<Installation> installation_;
    std::unique_ptr<ModuleFolder> folder_;
    std::unique_ptr<data::TDM> dm_;
    std::unique_ptr<shells::TForm1> window_;
    std::unique_ptr<MessageBoxCatcher> catcher_;

    // The program's start as far as the pharmacy shell. `database`, when given, replaces the main
    // database's name in the data module, as another installation's server would give it.
    bool startShell(const std::string& database = {}, const std::string& askPassword = "SIM") {
        std::ofstream(folder_->exeDir() + "ORVALIMA.INI", std::ios::binary)
            << kServerLabel << " 127.0.0.1\r\n"
            << kAskPasswordLabel << ' ' << askPassword << "\r\n";
        if (!integration::startPharmacyShell(dm_, window_, database)) return false;
        catcher_->texts.clear();
        return true;
    }

    // Ends the shell and the data module: every connection to a test database closes.
    void endShell() { integration::endPharmacyShell(dm_, window_); }

    QLineEdit* editNome() const { return window_->findChild<QLineEdit*>(QStringLiteral("EditNome")); }
    QWidget* painelLogin() const { return window_->findChild<QWidget*>(QStringLiteral("PainelLogin")); }
    QWidget* progressPanel() const {
        return window_->findChild<QWidget*>(QStringLiteral("Painel_Fazendo_BKP"));
    }
    QString progressCaption() const {
        return window_->findChild<QLabel*>(QStringLiteral("Painel_Fazendo_BKP_Texto"))->text();
    }
    fs::path installationFolder() const { return fs::path(folder_->exeDir()); }

    // Types the name into the login panel and presses Enter; gives back the time until the login
    // (with any message it showed) was done, in milliseconds. The field is emptied first.
    qint64 login(const QString& name) {
        catcher_->texts.clear();
        QApplication::setActiveWindow(window_.get());
        if (!QTest::qWaitForWindowActive(window_.get())) return -1;
        editNome()->clear();
        editNome()->setFocus();
        QTest::keyClicks(editNome(), name);
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(editNome(), Qt::Key_Return);
        return timer.elapsed();
    }

    qint64 chooseAjustesNoBd() {
        catcher_->texts.clear();
        auto* item = window_->findChild<QAction*>(QStringLiteral("AjustesnoBD1"));
        if (item == nullptr) return -1;
        QElapsedTimer timer;
        timer.start();
        item->trigger();
        return timer.elapsed();
    }

    QString identifiedCaption(const QString& name, const QString& station) const {
        return QStringLiteral("  ORVALIMA  -  Usuário: \"") + name + QStringLiteral("\"   Estação: ") +
               station;
    }

    // One error report and nothing else: its text.
    QString theOneReport() const { return catcher_->texts.size() == 1 ? catcher_->texts.front() : QString(); }

  private slots:
    void init() {
        lock_ = std::make_unique<DatabaseTestLock>();
        rows_ = std::make_unique<TestRows>();
        const std::string serverDown = rows_->connect();
        QVERIFY2(serverDown.empty(), serverDown.c_str());
        installation_ = std::make_unique<Installation>();
        folder_ = std::make_unique<ModuleFolder>();
        // An installation that has been used before: its LOG folder is there.
        fs::create_directories(installationFolder() / "Interfac");
        fs::create_directories(installationFolder() / "LOG");
        platform::overrideProgramFolder(folder_->exeDir());
        platform::setClockForTesting([] { return platform::LocalTime{2024, 2, 3, 9, 5, 7}; });
        config::AppConfig = {};
        session::Session = {};
        catcher_ = std::make_unique<MessageBoxCatcher>();
    }

    void cleanup() {
        endShell();
        catcher_.reset();
        folder_.reset();
        installation_.reset();
        platform::overrideProgramFolder("");
        platform::setClockForTesting({});
        session::Session = {};
        rows_.reset();
        lock_.reset();
    }

    // The connection opened by a first attempt outlives the server. While the server is away the
    // login reports the client's text and writes nothing; once it is back the login gets in.
    void theServerStoppedAndStartedAgainInTheMiddleOfTheSession() {
        rows_->addUser(keyOf("ITGFAULTS"));
        rows_->addStation("T61", std::string("ITGFAULTS"), std::string("C:\\W.BD"));
        QVERIFY(startShell());
        login(QStringLiteral("itgnobody"));
        QCOMPARE(catcher_->texts, QStringList{QStringLiteral("Usuário itgnobody não autorizado")});
        QVERIFY(dm_->SQLConnection1.connected());
        const auto before = snapshot(installationFolder());
        {
            integration::ServerOutage outage(*lock_);
            const qint64 took = login(QStringLiteral("itgfaults"));
            const QString report = theOneReport();
            QVERIFY2(report.contains(QStringLiteral("127.0.0.1")), qPrintable(catcher_->texts.join('|')));
            QVERIFY2(took < kReportBoundMs, qPrintable(QString::number(took)));
            QVERIFY(window_->isVisible());
            QVERIFY(painelLogin()->isVisible());
            QCOMPARE(session::Session.UserName, std::string());
            QVERIFY(snapshot(installationFolder()) == before);
            QVERIFY(outage.end());
        }
        login(QStringLiteral("itgfaults"));
        QCOMPARE(catcher_->texts, QStringList());
        QCOMPARE(window_->windowTitle(),
                 identifiedCaption(QStringLiteral("ITGFAULTS"), QStringLiteral("T61")));
        QCOMPARE(readFile(installationFolder() / "Interfac" / "LOGON.LLF"),
                 keyOf("ITGFAULTS") + "\r\nITGFAULTS\r\n03/02/24\r\n09:05:07\r\n");
    }

    // After the login the server goes away: "Ajustes no BD" reports the client's text and changes
    // nothing; chosen again once the server is back, it does its work.
    void ajustesNoBdWorksAgainOnceTheServerIsBack() {
        data::SQLConnection& admin = rows_->admin();
        integration::SavedTable compras(admin, "COMPRAS");
        integration::SavedTable nfiscal(admin, "NFISCAL");
        integration::SavedTable forneced(admin, "FORNECED");
        admin.executeDirect("insert into COMPRAS (NUMERO, CODIGOFORNECEDOR) values (970201, '5')");
        rows_->addUser(keyOf("ITGFAULTS"));
        rows_->addStation("T61", std::string("ITGFAULTS"), std::string("C:\\W.BD"));
        QVERIFY(startShell());
        login(QStringLiteral("itgfaults"));
        QCOMPARE(window_->windowTitle(),
                 identifiedCaption(QStringLiteral("ITGFAULTS"), QStringLiteral("T61")));
        const auto before = snapshot(installationFolder());
        {
            integration::ServerOutage outage(*lock_);
            const qint64 took = chooseAjustesNoBd();
            const QString report = theOneReport();
            QVERIFY2(report.contains(QStringLiteral("127.0.0.1")), qPrintable(catcher_->texts.join('|')));
            QVERIFY2(took < kReportBoundMs, qPrintable(QString::number(took)));
            QVERIFY(progressPanel()->isVisible());
            QCOMPARE(progressCaption(),
                     QStringLiteral("Formatando CODIGO DO FORNECEDOR na tabela de COMPRAS"));
            QVERIFY(snapshot(installationFolder()) == before);
            QVERIFY(outage.end());
        }
        QCOMPARE(
            admin.fetchAll("select CODIGOFORNECEDOR from COMPRAS where NUMERO = 970201").rows.at(0).at(0),
            data::SqlValue("5"));
        chooseAjustesNoBd();
        QCOMPARE(catcher_->texts, QStringList{kDone});
        QCOMPARE(
            admin.fetchAll("select CODIGOFORNECEDOR from COMPRAS where NUMERO = 970201").rows.at(0).at(0),
            data::SqlValue("0005"));
        QVERIFY(snapshot(installationFolder()) == before);
        endShell();
    }

    void theMainDatabaseFileMissingBehindItsAliasIsReported() {
        QVERIFY2(aliasListedInServerConfiguration(kMissingFileAlias),
                 "the server has no alias for a missing file (run scripts/firebird-server)");
        rows_->addUser(keyOf("ITGFAULTS"));
        rows_->addStation("T61", std::string("ITGFAULTS"), std::string("C:\\W.BD"));
        QVERIFY(startShell("127.0.0.1:" + kMissingFileAlias));
        const auto before = snapshot(installationFolder());

        const qint64 took = login(QStringLiteral("itgfaults"));
        const QString report = theOneReport();
        QVERIFY2(report.contains(QStringLiteral("I/O error")) &&
                     report.contains(QString::fromStdString(kMissingFileAlias)) &&
                     report.contains(QStringLiteral("No such file")),
                 qPrintable(catcher_->texts.join('|')));
        QVERIFY2(took < kReportBoundMs, qPrintable(QString::number(took)));
        QVERIFY(painelLogin()->isVisible());
        QVERIFY(!dm_->SQLConnection1.connected());
        QVERIFY(snapshot(installationFolder()) == before);

        // The file is back where the alias points (here: the main database): the next attempt gets in.
        dm_->SQLConnection1.setParam("Database", integration::kMainDatabase);
        login(QStringLiteral("itgfaults"));
        QCOMPARE(catcher_->texts, QStringList());
        QCOMPARE(window_->windowTitle(),
                 identifiedCaption(QStringLiteral("ITGFAULTS"), QStringLiteral("T61")));
    }

    // A server whose SYSDBA password is not the data module's: the server's refusal is reported.
    void aSysdbaPasswordThatTheServerRefusesIsReported() {
        rows_->addUser(keyOf("ITGFAULTS"));
        rows_->addStation("T61", std::string("ITGFAULTS"), std::string("C:\\W.BD"));
        QVERIFY(startShell());
        const std::string rightPassword = dm_->SQLConnection1.param("Password");
        dm_->SQLConnection1.setParam("Password", rightPassword + "-changed");
        const auto before = snapshot(installationFolder());

        const qint64 took = login(QStringLiteral("itgfaults"));
        const QString report = theOneReport();
        QVERIFY2(report.contains(QStringLiteral("user name and password are not defined")),
                 qPrintable(catcher_->texts.join('|')));
        QVERIFY2(took < kReportBoundMs, qPrintable(QString::number(took)));
        QVERIFY(painelLogin()->isVisible());
        QCOMPARE(session::Session.UserName, std::string());
        QVERIFY(snapshot(installationFolder()) == before);

        dm_->SQLConnection1.setParam("Password", rightPassword);
        login(QStringLiteral("itgfaults"));
        QCOMPARE(catcher_->texts, QStringList());
        QCOMPARE(window_->windowTitle(),
                 identifiedCaption(QStringLiteral("ITGFAULTS"), QStringLiteral("T61")));
    }

    void aMissingUsersTableIsReported() {
        integration::ScratchDatabase scratch;
        QVERIFY2(scratch.error().empty(), scratch.error().c_str());
        createWorkstationsTable(scratch.connection());
        scratch.connection().executeDirect(
            "insert into ESTACOES (ESTACAO, USUARIO, DATBASNAM) values ('T62', 'ITGFAULTS', 'C:\\W.BD')");
        QVERIFY(startShell(scratch.name()));
        const auto before = snapshot(installationFolder());

        const qint64 took = login(QStringLiteral("itgfaults"));
        const QString report = theOneReport();
        QVERIFY2(
            report.contains(QStringLiteral("Table unknown")) && report.contains(QStringLiteral("USUARIOS")),
            qPrintable(catcher_->texts.join('|')));
        QVERIFY2(took < kReportBoundMs, qPrintable(QString::number(took)));
        QVERIFY(painelLogin()->isVisible());
        QCOMPARE(session::Session.UserName, std::string());
        QVERIFY(snapshot(installationFolder()) == before);

        createUsersTable(scratch.connection());
        scratch.connection().executeDirect("insert into USUARIOS (USUARIO) values (?)", {keyOf("ITGFAULTS")});
        login(QStringLiteral("itgfaults"));
        QCOMPARE(catcher_->texts, QStringList());
        QCOMPARE(window_->windowTitle(),
                 identifiedCaption(QStringLiteral("ITGFAULTS"), QStringLiteral("T62")));
        endShell();
    }

    // The user is found, so the login goes on as far as the binding: the activity files record the
    // login, whole, and the binding's error is reported. The shell stays open and its menu works.
    void aMissingWorkstationsTableIsReported() {
        integration::ScratchDatabase scratch;
        QVERIFY2(scratch.error().empty(), scratch.error().c_str());
        createUsersTable(scratch.connection());
        scratch.connection().executeDirect("insert into USUARIOS (USUARIO) values (?)", {keyOf("ITGFAULTS")});
        folder_->install("customers.exe");
        QVERIFY(startShell(scratch.name()));
        auto expected = snapshot(installationFolder());
        expected["Interfac/LOGON.LLF"] = keyOf("ITGFAULTS") + "\r\nITGFAULTS\r\n03/02/24\r\n09:05:07\r\n";
        expected["Interfac/ultativ.LLF"] = "03/02/24\r\n09:05:07\r\n";

        const qint64 took = login(QStringLiteral("itgfaults"));
        const QString report = theOneReport();
        QVERIFY2(
            report.contains(QStringLiteral("Table unknown")) && report.contains(QStringLiteral("ESTACOES")),
            qPrintable(catcher_->texts.join('|')));
        QVERIFY2(took < kReportBoundMs, qPrintable(QString::number(took)));
        QVERIFY(window_->isVisible());
        QCOMPARE(session::Session.StationCode, std::string());
        QVERIFY(snapshot(installationFolder()) == expected);

        auto* clientes = window_->findChild<QAction*>(QStringLiteral("Clientes1"));
        QVERIFY(clientes != nullptr);
        clientes->trigger();
        QCOMPARE(folder_->waitForStarts(1).size(), std::size_t{1});
        endShell();
    }

    // Another user keeps a lock on a row that "Ajustes no BD" updates: the statement waits, and the
    // server fails it after the lock time-out; its step changes nothing. Once the lock goes, the
    // same choice does its work.
    void aStatementWaitingOnALockIsReportedWithinTheLockTimeOut() {
        integration::ScratchDatabase scratch;
        QVERIFY2(scratch.error().empty(), scratch.error().c_str());
        for (const char* table : {"COMPRAS", "NFISCAL"})
            scratch.connection().executeDirect(std::string("create table ") + table +
                                               " (NUMERO integer, CODIGOFORNECEDOR varchar(20))");
        scratch.connection().executeDirect("create table FORNECED (CODIGO varchar(20), NOME varchar(60))");
        scratch.connection().executeDirect("insert into COMPRAS values (1, '5')");
        scratch.connection().executeDirect("insert into COMPRAS values (2, '6')");
        QVERIFY(startShell(scratch.name(), "NAO"));
        const auto before = snapshot(installationFolder());
        {
            integration::RowLock otherUser(scratch.name(),
                                           "update COMPRAS set NUMERO = NUMERO where NUMERO = 2");
            // Should the statement wait without end, the other user gives up his lock after the
            // bound, the statement then succeeds, and the test fails instead of hanging.
            std::once_flag released;
            std::jthread watchdog([&](std::stop_token stop) {
                const auto until =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockReportBoundMs);
                while (!stop.stop_requested() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (!stop.stop_requested()) std::call_once(released, [&] { otherUser.release(); });
            });
            const qint64 took = chooseAjustesNoBd();
            watchdog.request_stop();
            watchdog.join();
            qInfo("the statement waiting on the lock was reported after %lld ms", took);
            const QString report = theOneReport();
            // The server's text for a row that another transaction keeps changed.
            QVERIFY2(report.contains(QStringLiteral("update conflicts with concurrent update")),
                     qPrintable(catcher_->texts.join('|')));
            QVERIFY2(took < kLockReportBoundMs, qPrintable(QString::number(took)));
            QVERIFY(progressPanel()->isVisible());
            QCOMPARE(progressCaption(),
                     QStringLiteral("Formatando CODIGO DO FORNECEDOR na tabela de COMPRAS"));
            QCOMPARE(
                scratch.connection().fetchAll("select CODIGOFORNECEDOR from COMPRAS order by NUMERO").rows,
                (std::vector<std::vector<data::SqlValue>>{{std::string("5")}, {std::string("6")}}));
            QVERIFY(snapshot(installationFolder()) == before);
        }
        chooseAjustesNoBd();
        QCOMPARE(catcher_->texts, QStringList{kDone});
        QCOMPARE(scratch.connection().fetchAll("select CODIGOFORNECEDOR from COMPRAS order by NUMERO").rows,
                 (std::vector<std::vector<data::SqlValue>>{{std::string("0005")}, {std::string("0006")}}));
        endShell();
    }
};

QTEST_MAIN(DatabaseFaultsWindowTest)
#include "database_faults_window_test.moc"
