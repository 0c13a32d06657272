// "Ajustes no BD" chosen from the pharmacy shell's menu (offscreen) against the Firebird server:
// the completion message, the error report with the server's text and the panel left showing,
// and the window going on with its events while a statement waits on the server.
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "config/app_config.h"
#include "data/dm.h"
#include "firebird_fixture.h"
#include "pharmacy_shell_on_server.h"
#include "scratch_database.h"
#include "shells/pharmacy_shell.h"
#include "support/installation.h"
#include "support/message_box_catcher.h"

using data::SqlValue;
using testing_support::MessageBoxCatcher;

namespace {

const QString kDone = QStringLiteral("Procedimento concluído.");
const QString kNfiscalCaption = QStringLiteral("Formatando CODIGO DO FORNECEDOR na tabela de NFISCAL");
constexpr int kNumber = 970101;

SqlValue code(data::SQLConnection& connection, const std::string& table) {
    const auto result =
        table == "FORNECED"
            ? connection.fetchAll("select CODIGO from FORNECED where NOME = 'ORV TESTE JANELA'")
            : connection.fetchAll("select CODIGOFORNECEDOR from " + table + " where NUMERO = ?",
                                  {std::to_string(kNumber)});
    return result.rows.size() == 1 ? result.rows.front().front()
                                   : SqlValue("<" + std::to_string(result.rows.size()) + " rows>");
}

void insertRow(data::SQLConnection& connection, const std::string& table, const SqlValue& value) {
    if (table == "FORNECED") {
        connection.executeDirect("insert into FORNECED (CODIGO, NOME) values (?, 'ORV TESTE JANELA')",
                                 {value});
    } else {
        connection.executeDirect("insert into " + table + " (NUMERO, CODIGOFORNECEDOR) values (?, ?)",
                                 {std::to_string(kNumber), value});
    }
}

void createTable(data::SQLConnection& connection, const std::string& table) {
    connection.executeDirect(
        table == "FORNECED" ? "create table FORNECED (CODIGO varchar(20), NOME varchar(60))"
                            : "create table " + table + " (NUMERO integer, CODIGOFORNECEDOR varchar(20))");
}

}  // namespace

class AdjustmentsWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<integration::DatabaseTestLock> lock_;
    std::unique_ptr<testing_support::Installation> installation_;
    std::unique_ptr<data::TDM> dm_;
    std::unique_ptr<shells::TForm1> window_;
    std::unique_ptr<MessageBoxCatcher> catcher_;

    // The program's start as far as the pharmacy shell, with the data module naming the main
    // database on 127.0.0.1; `database`, when given, replaces it.
    bool startShell(const std::string& database = {}) {
        installation_->writeIni({{"IP DO SERVIDOR CENTRAL.........................:", "127.0.0.1"},
                                 {"PEGAR SENHA NA TELA INICIAL....................:", "NAO"}});
        if (!integration::startPharmacyShell(dm_, window_, database)) return false;
        catcher_->texts.clear();
        return true;
    }

    void chooseAjustesNoBd() {
        auto* item = window_->findChild<QAction*>(QStringLiteral("AjustesnoBD1"));
        QVERIFY(item != nullptr);
        QCOMPARE(item->text(), QStringLiteral("Ajustes no BD"));
        item->trigger();
    }

    QWidget* panel() const { return window_->findChild<QWidget*>(QStringLiteral("Painel_Fazendo_BKP")); }
    QString caption() const {
        return window_->findChild<QLabel*>(QStringLiteral("Painel_Fazendo_BKP_Texto"))->text();
    }

  private slots:
    void init() {
        lock_ = std::make_unique<integration::DatabaseTestLock>();
        installation_ = std::make_unique<testing_support::Installation>();
        config::AppConfig = {};
        catcher_ = std::make_unique<MessageBoxCatcher>();
    }
    void cleanup() {
        integration::endPharmacyShell(dm_, window_);
        catcher_.reset();
        installation_.reset();
        lock_.reset();
    }

    void adjustsTheMainDatabaseAndSaysSo() {
        integration::TestRows rows;
        const std::string down = rows.connect();
        QVERIFY2(down.empty(), down.c_str());
        data::SQLConnection& admin = rows.admin();
        integration::SavedTable compras(admin, "COMPRAS");
        integration::SavedTable nfiscal(admin, "NFISCAL");
        integration::SavedTable forneced(admin, "FORNECED");
        insertRow(admin, "COMPRAS", std::string("1"));
        insertRow(admin, "NFISCAL", std::string("12345"));
        insertRow(admin, "FORNECED", std::string("123"));

        QVERIFY(startShell());
        chooseAjustesNoBd();
        QCOMPARE(catcher_->texts, QStringList{kDone});
        QVERIFY(panel()->isHidden());
        QCOMPARE(code(admin, "COMPRAS"), SqlValue("0001"));
        QCOMPARE(code(admin, "NFISCAL"), SqlValue("2345"));
        QCOMPARE(code(admin, "FORNECED"), SqlValue("0123"));
        QVERIFY(dm_->SQLConnection1.connected());  // opened by the first statement, then kept open
        integration::endPharmacyShell(dm_, window_);
    }

    // A missing table: the program's error report shows the server's text, the panel keeps the
    // failed step's caption, the first step stays done and the third does not run.
    void aFailingStatementIsReportedAndStopsTheRest() {
        integration::ScratchDatabase scratch;
        QVERIFY2(scratch.error().empty(), scratch.error().c_str());
        createTable(scratch.connection(), "COMPRAS");
        createTable(scratch.connection(), "FORNECED");
        insertRow(scratch.connection(), "COMPRAS", std::string("7"));
        insertRow(scratch.connection(), "FORNECED", std::string("8"));

        QVERIFY(startShell(scratch.name()));
        chooseAjustesNoBd();
        QCOMPARE(catcher_->texts.size(), 1);
        const QString report = catcher_->texts.front();
        QVERIFY2(
            report.contains(QStringLiteral("Table unknown")) && report.contains(QStringLiteral("NFISCAL")),
            qPrintable(report));
        QCOMPARE(catcher_->titles.front(), QStringLiteral("ORVALIMA"));
        QVERIFY(panel()->isVisible());
        QCOMPARE(caption(), kNfiscalCaption);
        QVERIFY(
            !window_->findChild<QProgressBar*>(QStringLiteral("Painel_Fazendo_BKP_Progresso"))->isVisible());
        QCOMPARE(code(scratch.connection(), "COMPRAS"), SqlValue("0007"));
        QCOMPARE(code(scratch.connection(), "FORNECED"), SqlValue("8"));

        // Chosen again, it fails again at the same step; the first step changes nothing more.
        catcher_->texts.clear();
        chooseAjustesNoBd();
        QCOMPARE(catcher_->texts.size(), 1);
        QCOMPARE(code(scratch.connection(), "COMPRAS"), SqlValue("0007"));

        // every connection to the test database closes before it is dropped
        integration::endPharmacyShell(dm_, window_);
    }

    // While a statement waits for another user's lock, the window's thread goes on with its events
    // and shows the step's caption and the progress bar; once the lock goes, the work completes.
    void theWindowGoesOnWhileAStatementWaits() {
        integration::ScratchDatabase scratch;
        QVERIFY2(scratch.error().empty(), scratch.error().c_str());
        for (const char* table : {"COMPRAS", "NFISCAL", "FORNECED"}) createTable(scratch.connection(), table);
        insertRow(scratch.connection(), "COMPRAS", std::string("1"));

        QVERIFY(startShell(scratch.name()));
        bool panelShown = false;
        QString captionSeen;
        bool barShown = false;
        bool codeUnchangedMeanwhile = false;
        {
            integration::RowLock otherUser(scratch.name(), "update COMPRAS set NUMERO = NUMERO");
            std::once_flag released;
            auto release = [&] { std::call_once(released, [&] { otherUser.release(); }); };
            QTimer::singleShot(1000, window_.get(), [&] {
                panelShown = panel()->isVisible();
                captionSeen = caption();
                barShown = window_->findChild<QProgressBar*>(QStringLiteral("Painel_Fazendo_BKP_Progresso"))
                               ->isVisible();
                codeUnchangedMeanwhile = code(scratch.connection(), "COMPRAS") == SqlValue("1");
                release();
            });
            // Should the window's thread be stuck in the statement, the lock still goes in the end.
            std::jthread watchdog([&](std::stop_token stop) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!stop.stop_requested() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (!stop.stop_requested()) release();
            });
            chooseAjustesNoBd();
        }
        QVERIFY(panelShown);
        QCOMPARE(captionSeen, QStringLiteral("Formatando CODIGO DO FORNECEDOR na tabela de COMPRAS"));
        QVERIFY(barShown);
        QVERIFY(codeUnchangedMeanwhile);
        QCOMPARE(catcher_->texts, QStringList{kDone});
        QCOMPARE(code(scratch.connection(), "COMPRAS"), SqlValue("0001"));

        integration::endPharmacyShell(dm_, window_);
    }
};

QTEST_MAIN(AdjustmentsWindowTest)
#include "adjustments_window_test.moc"
