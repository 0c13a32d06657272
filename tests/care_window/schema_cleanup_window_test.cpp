// The clean-up of the schema-change files on `Timer1`, driven through the real shells (offscreen):
// which files each shell empties and deletes two seconds after its activation, the input/output
// error when its list cannot be written, and the SQL error and database-update panels, which stay
// hidden.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <memory>

#include "config/app_config.h"
#include "shells/industrial_shell.h"
#include "shells/pharmacy_shell.h"
#include "shells/public_health_shell.h"
#include "support/installation.h"
#include "support/message_box_catcher.h"

using testing_support::MessageBoxCatcher;

namespace {

const QString kScriptText = QStringLiteral("create table NOVA (A integer);\r\n");
const QString kListText = QStringLiteral("create table VELHA (A integer);\r\n");

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void write(const QString& path, const QString& text) {
    testing_support::Installation::writeFile(path, text.toStdString());
}

// An installation folder with a configuration file, so that the shells open without messages.
class Installation : public testing_support::Installation {
  public:
    Installation() {
        writeIni({{"NOME DA FARMACIA...............................:", "Teste"},
                  {"PEGAR SENHA NA TELA INICIAL....................:", "NAO"}});
    }
    QString script() const { return orvalimaFolder() + QStringLiteral("/SQLTAB.txt"); }
    QString driveCList() const { return orvalimaFolder() + QStringLiteral("/Erros_SQL.txt"); }
    QString programList() const { return installFolder() + QStringLiteral("/Erros_SQL.txt"); }
};

// Shows a shell and waits until its activation step has run; `timerStarted` tells whether
// `Timer1` was running right after it.
template <class Shell>
std::unique_ptr<Shell> showAndActivate(bool* timerStarted = nullptr) {
    auto shell = std::make_unique<Shell>();
    Shell* raw = shell.get();
    QObject::connect(raw, &shells::ShellWindow::activated, raw, [raw, timerStarted] {
        auto* timer = raw->template findChild<QTimer*>(QStringLiteral("Timer1"));
        if (timerStarted != nullptr) *timerStarted = timer != nullptr && timer->isActive();
    });
    shell->show();
    if (!QTest::qWaitFor([&] { return shell->activationDone(); }, 10000)) return nullptr;
    return shell;
}

QString ioError(const QString& path, int error) {
    return QStringLiteral("Erro de entrada/saída ao gravar ") + path + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

class SchemaCleanupWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<Installation> installation_;
    std::unique_ptr<MessageBoxCatcher> catcher_;

    static QWidget* panel(QWidget& shell, const char* name) {
        return shell.findChild<QWidget*>(QString::fromLatin1(name));
    }

    // Painel_ErrosSQL with its parts and texts; "Fechar" hides it.
    static void checkSqlErrorPanel(QWidget& shell) {
        QWidget* errors = panel(shell, "Painel_ErrosSQL");
        QVERIFY(errors != nullptr);
        QVERIFY(errors->isHidden());
        const struct {
            const char* name;
            QString text;
        } labels[] = {
            {"Label1", QStringLiteral("Comandos SQL que não puderam ser executados")},
            {"Label3",
             QStringLiteral("Geralmente trata-se da tentativa de criação de uma tabela já existente")},
            {"Label2",
             QStringLiteral("A lista de falhas está gravada no arquivo c:\\orvalima\\Erros_SQL.txt")},
        };
        for (const auto& label : labels) {
            auto* found = errors->findChild<QLabel*>(QString::fromLatin1(label.name));
            QVERIFY2(found != nullptr, label.name);
            QCOMPARE(found->text(), label.text);
        }
        auto* memo = errors->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
        QVERIFY(memo != nullptr);
        QCOMPARE(memo->toPlainText(), QString());
        auto* close = errors->findChild<QPushButton*>(QStringLiteral("BitBtn1"));
        QVERIFY(close != nullptr);
        QCOMPARE(close->text(), QStringLiteral("Fechar"));

        errors->show();
        close->click();
        QVERIFY(errors->isHidden());
    }

  private slots:
    void init() {
        installation_ = std::make_unique<Installation>();
        config::AppConfig = {};
        catcher_ = std::make_unique<MessageBoxCatcher>();
    }
    void cleanup() {
        catcher_.reset();
        installation_.reset();
    }

    // The public-health shell empties c:\orvalima\Erros_SQL.txt and deletes the script two seconds
    // after its activation; the list in the program's folder is not its own.
    void publicHealthShellCleansUpAfterItsActivation() {
        write(installation_->driveCList(), kListText);
        write(installation_->script(), kScriptText);
        bool timerStarted = false;
        auto shell = showAndActivate<shells::TForm2>(&timerStarted);
        QVERIFY(shell != nullptr);
        QVERIFY(timerStarted);
        QCOMPARE(shell->timer1()->interval(), 2000);
        QVERIFY(shell->timer1()->isSingleShot());

        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(installation_->script()), 10000);
        QCOMPARE(contents(installation_->driveCList()), QByteArray());
        QVERIFY(!QFile::exists(installation_->programList()));
        QVERIFY(!shell->timer1()->isActive());
        QVERIFY(panel(*shell, "Painel_ErrosSQL")->isHidden());
        for (const QString& text : catcher_->texts)
            QVERIFY2(!text.contains(QStringLiteral("Erros_SQL")), qPrintable(text));
    }

    // The industrial shell keeps its list in the program's folder: created there, empty; the list
    // in c:\orvalima is left as it is; the script in c:\orvalima is deleted.
    void industrialShellCleansUpWithItsListInTheProgramFolder() {
        write(installation_->driveCList(), kListText);
        write(installation_->script(), kScriptText);
        bool timerStarted = false;
        auto shell = showAndActivate<shells::TForm4>(&timerStarted);
        QVERIFY(shell != nullptr);
        QVERIFY(timerStarted);

        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(installation_->script()), 10000);
        QCOMPARE(contents(installation_->programList()), QByteArray());
        QCOMPARE(contents(installation_->driveCList()), kListText.toUtf8());
        QVERIFY(panel(*shell, "Painel_ErrosSQL")->isHidden());
        QVERIFY(panel(*shell, "Painel_AtualizandoBD")->isHidden());
        QCOMPARE(catcher_->texts, QStringList());

        // A list that exists with content is truncated, whatever its letter case.
        QFile::remove(installation_->programList());
        write(installation_->installFolder() + QStringLiteral("/ERROS_SQL.TXT"), kListText);
        shell->Timer1Timer();
        QCOMPARE(contents(installation_->installFolder() + QStringLiteral("/ERROS_SQL.TXT")), QByteArray());
        QVERIFY(!QFile::exists(installation_->programList()));
    }

    // The pharmacy shell has no clean-up: nothing is touched, also well after its activation.
    void pharmacyShellTouchesNeitherFile() {
        write(installation_->driveCList(), kListText);
        write(installation_->programList(), kListText);
        write(installation_->script(), kScriptText);
        auto shell = showAndActivate<shells::TForm1>();
        QVERIFY(shell != nullptr);
        QCOMPARE(shell->findChild<QTimer*>(QStringLiteral("Timer1")), nullptr);
        QTest::qWait(3000);
        QCOMPARE(contents(installation_->driveCList()), kListText.toUtf8());
        QCOMPARE(contents(installation_->programList()), kListText.toUtf8());
        QCOMPARE(contents(installation_->script()), kScriptText.toUtf8());
    }

    // Without the folder c:\orvalima the public-health shell reports the input/output error once,
    // and its timer stays stopped.
    void publicHealthShellWithoutTheFolderReportsAnInputOutputError() {
        QVERIFY(QDir(installation_->orvalimaFolder()).removeRecursively());
        auto shell = showAndActivate<shells::TForm2>();
        QVERIFY(shell != nullptr);
        const QString expected = ioError(QStringLiteral("c:\\orvalima\\Erros_SQL.txt"), ENOENT);
        QTRY_VERIFY_WITH_TIMEOUT(catcher_->texts.contains(expected), 10000);
        QCOMPARE(catcher_->titles.at(catcher_->texts.indexOf(expected)), QStringLiteral("ORVALIMA"));
        QVERIFY(!shell->timer1()->isActive());
        QTest::qWait(2500);
        QCOMPARE(catcher_->texts.count(expected), 1);
        QVERIFY(!QDir(installation_->orvalimaFolder()).exists());
        QVERIFY(panel(*shell, "Painel_ErrosSQL")->isHidden());
    }

    // When the industrial shell's list cannot be written, the error names it and the script stays.
    void industrialShellWithAnUnwritableListKeepsTheScript() {
        QVERIFY(QDir(installation_->installFolder()).mkdir(QStringLiteral("Erros_SQL.txt")));
        write(installation_->script(), kScriptText);
        auto shell = showAndActivate<shells::TForm4>();
        QVERIFY(shell != nullptr);
        const QString expected =
            ioError(QString::fromStdString(config::ExeDir) + QStringLiteral("Erros_SQL.txt"), EISDIR);
        QTRY_COMPARE_WITH_TIMEOUT(catcher_->texts, QStringList{expected}, 10000);
        QVERIFY(expected.startsWith(QStringLiteral("Erro de entrada/saída ao gravar ") +
                                    installation_->installFolder()));
        QCOMPARE(contents(installation_->script()), kScriptText.toUtf8());
        QVERIFY(!shell->timer1()->isActive());
    }

    void sqlErrorPanelsOfTheThreeShells() {
        auto form1 = showAndActivate<shells::TForm1>();
        auto form2 = showAndActivate<shells::TForm2>();
        auto form4 = showAndActivate<shells::TForm4>();
        QVERIFY(form1 && form2 && form4);
        checkSqlErrorPanel(*form1);
        checkSqlErrorPanel(*form2);
        checkSqlErrorPanel(*form4);
        QCOMPARE(panel(*form4, "Painel_ErrosSQL")->geometry(), QRect(856, 138, 126, 30));
    }

    void databaseUpdatePanelOfThePharmacyAndIndustrialShells() {
        auto form1 = showAndActivate<shells::TForm1>();
        auto form2 = showAndActivate<shells::TForm2>();
        auto form4 = showAndActivate<shells::TForm4>();
        QVERIFY(form1 && form2 && form4);
        for (QWidget* shell : {static_cast<QWidget*>(form1.get()), static_cast<QWidget*>(form4.get())}) {
            QWidget* updating = panel(*shell, "Painel_AtualizandoBD");
            QVERIFY(updating != nullptr);
            QVERIFY(updating->isHidden());
            auto* label = updating->findChild<QLabel*>(QStringLiteral("Label4"));
            QVERIFY(label != nullptr);
            QCOMPARE(
                label->text(),
                QStringLiteral("Fazendo alterações na estrutura do Banco de Dados. Por favor, aguarde..."));
        }
        QCOMPARE(panel(*form2, "Painel_AtualizandoBD"), nullptr);
    }
};

QTEST_MAIN(SchemaCleanupWindowTest)
#include "schema_cleanup_window_test.moc"
