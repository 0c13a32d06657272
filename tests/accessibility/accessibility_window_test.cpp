// What a screen reader is told about the shells, read through Qt's accessibility interfaces of the
// real windows (offscreen): the fields are named by their labels and linked to them, and every
// panel and the background picture `Image1` carry a name, the panel's visible title where it has one.
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <memory>

#include "shells/industrial_shell.h"
#include "shells/pharmacy_shell.h"
#include "shells/public_health_shell.h"
#include "shells/test_environment_shell.h"
#include "support/installation.h"
#include "support/message_box_catcher.h"

using testing_support::MessageBoxCatcher;

namespace {

// An installation folder with a configuration file, so that the shells open without messages.
class Installation : public testing_support::Installation {
  public:
    Installation() {
        writeIni({{"NOME DA FARMACIA...............................:", "Teste"},
                  {"PEGAR SENHA NA TELA INICIAL....................:", "SIM"}});
    }
};

template <class Shell>
std::unique_ptr<shells::ShellWindow> openShell() {
    auto shell = std::make_unique<Shell>();
    shell->show();
    if (!QTest::qWaitFor([&] { return shell->activationDone(); }, 10000)) return nullptr;
    return shell;
}

QAccessibleInterface* accessible(QObject* object) {
    return object != nullptr ? QAccessible::queryAccessibleInterface(object) : nullptr;
}

// The objects named as the labels of `object` (its "labelled by" relation).
QList<QObject*> labelsOf(QObject* object) {
    QList<QObject*> labels;
    for (const auto& [other, relation] : accessible(object)->relations(QAccessible::Label)) {
        Q_UNUSED(relation);
        labels << other->object();
    }
    return labels;
}

// The objects `object` is named as the label of.
QList<QObject*> labelledBy(QObject* object) {
    QList<QObject*> fields;
    for (const auto& [other, relation] : accessible(object)->relations(QAccessible::Labelled)) {
        Q_UNUSED(relation);
        fields << other->object();
    }
    return fields;
}

using ShellFactory = std::function<std::unique_ptr<shells::ShellWindow>()>;

}  // namespace

Q_DECLARE_METATYPE(ShellFactory)

class AccessibilityWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<Installation> installation_;
    std::unique_ptr<MessageBoxCatcher> catcher_;

  private slots:
    void init() {
        installation_ = std::make_unique<Installation>();
        catcher_ = std::make_unique<MessageBoxCatcher>();
    }

    void cleanup() {
        QVERIFY2(catcher_->texts.isEmpty(), qPrintable(catcher_->texts.join(QStringLiteral(" | "))));
        catcher_.reset();
        installation_.reset();
    }

    // The field "Nome" of the login panel: a screen reader announces it by its label, which it
    // finds through the labelled-by relation.
    void loginFieldIsNamedByItsLabel() {
        auto shell = openShell<shells::TForm1>();
        QVERIFY(shell != nullptr);
        auto* field = shell->findChild<QLineEdit*>(QStringLiteral("EditNome"));
        auto* label = shell->findChild<QLabel*>(QStringLiteral("Label216"));
        QVERIFY(field != nullptr && label != nullptr);
        QVERIFY(field->isVisible());
        QCOMPARE(label->text(), QStringLiteral("Nome"));

        QAccessibleInterface* fieldInterface = accessible(field);
        QVERIFY(fieldInterface != nullptr);
        QCOMPARE(fieldInterface->role(), QAccessible::EditableText);
        QCOMPARE(fieldInterface->text(QAccessible::Name), QStringLiteral("Nome"));
        QCOMPARE(labelsOf(field), QList<QObject*>{label});
        QCOMPARE(labelledBy(label), QList<QObject*>{field});
    }

    // The list of the termination panel and the field typed into: both are named by the label
    // "Módulo a ser finalizado".
    void terminationListIsNamedByItsLabel() {
        auto shell = openShell<shells::TForm1>();
        QVERIFY(shell != nullptr);
        auto* combo = shell->findChild<QComboBox*>(QStringLiteral("ComboBox1"));
        auto* label = shell->findChild<QLabel*>(QStringLiteral("Label22"));
        QVERIFY(combo != nullptr && label != nullptr && combo->lineEdit() != nullptr);
        QCOMPARE(label->text(), QStringLiteral("Módulo a ser finalizado"));

        QCOMPARE(labelsOf(combo), QList<QObject*>{label});
        QCOMPARE(labelledBy(label), QList<QObject*>{combo});
        QCOMPARE(accessible(combo->lineEdit())->text(QAccessible::Name), QStringLiteral("Módulo a ser finalizado"));
        // The list still tells the module chosen.
        QCOMPARE(accessible(combo)->text(QAccessible::Value), QStringLiteral("Orders.exe"));
    }

    // The panels and the picture, each by its objectName, with the name a screen reader gives it.
    void panelsAndPictureAreNamed_data() {
        QTest::addColumn<ShellFactory>("open");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("name");
        const ShellFactory pharmacy = openShell<shells::TForm1>;
        const ShellFactory publicHealth = openShell<shells::TForm2>;
        const ShellFactory industrial = openShell<shells::TForm4>;
        const ShellFactory testEnvironment = openShell<shells::TForm5>;
        const QString picture = QStringLiteral("Imagem de fundo");
        const QString buttons = QStringLiteral("Barra de botões");
        const QString progress = QStringLiteral("Andamento do backup");
        const QString contact = QStringLiteral("QOR SISTEMAS");
        const QString sqlErrors = QStringLiteral("Comandos SQL que não puderam ser executados");
        const QString notice = QStringLiteral("Como fazer e enviar o \"Relatório de Suspeita de Eventos Adversos\"");
        QTest::newRow("pharmacy Image1") << pharmacy << "Image1" << picture;
        QTest::newRow("pharmacy Panel1") << pharmacy << "Panel1" << buttons;
        QTest::newRow("pharmacy progress") << pharmacy << "Painel_Fazendo_BKP" << progress;
        QTest::newRow("pharmacy login") << pharmacy << "PainelLogin" << QStringLiteral("Identificação do Usuário");
        QTest::newRow("pharmacy contact") << pharmacy << "pnl1" << contact;
        QTest::newRow("pharmacy notice") << pharmacy << "PainelEventosAdversos" << notice;
        QTest::newRow("pharmacy termination") << pharmacy << "PainelFinalizar" << QStringLiteral("Finalizar processo");
        QTest::newRow("pharmacy SQL errors") << pharmacy << "Painel_ErrosSQL" << sqlErrors;
        QTest::newRow("pharmacy database update")
            << pharmacy << "Painel_AtualizandoBD" << QStringLiteral("Alterações na estrutura do Banco de Dados");
        QTest::newRow("pharmacy information page") << pharmacy << "WebBrowser1" << QStringLiteral("Página de informações");
        QTest::newRow("public-health Image1") << publicHealth << "Image1" << picture;
        QTest::newRow("public-health contact") << publicHealth << "pnl1" << contact;
        QTest::newRow("public-health SQL errors") << publicHealth << "Painel_ErrosSQL" << sqlErrors;
        QTest::newRow("industrial Image1") << industrial << "Image1" << picture;
        QTest::newRow("industrial progress") << industrial << "Painel_Fazendo_BKP" << progress;
        QTest::newRow("industrial contact") << industrial << "pnl1" << contact;
        QTest::newRow("test-environment Image1") << testEnvironment << "Image1" << picture;
        QTest::newRow("test-environment notice") << testEnvironment << "PainelEventosAdversos" << notice;
    }

    void panelsAndPictureAreNamed() {
        QFETCH(ShellFactory, open);
        QFETCH(QString, objectName);
        QFETCH(QString, name);
        auto shell = open();
        QVERIFY(shell != nullptr);
        auto* widget = shell->centralWidget()->findChild<QWidget*>(objectName, Qt::FindDirectChildrenOnly);
        QVERIFY2(widget != nullptr, qPrintable(objectName));
        QCOMPARE(accessible(widget)->text(QAccessible::Name), name);
    }

    // Whatever lies directly on a shell's client area (panels, the picture, the button bar, the
    // views) has a name: nothing there is announced as an unnamed object.
    void nothingOnTheClientAreaIsUnnamed_data() {
        QTest::addColumn<ShellFactory>("open");
        QTest::newRow("pharmacy") << ShellFactory(openShell<shells::TForm1>);
        QTest::newRow("public-health") << ShellFactory(openShell<shells::TForm2>);
        QTest::newRow("industrial") << ShellFactory(openShell<shells::TForm4>);
        QTest::newRow("test-environment") << ShellFactory(openShell<shells::TForm5>);
    }

    void nothingOnTheClientAreaIsUnnamed() {
        QFETCH(ShellFactory, open);
        auto shell = open();
        QVERIFY(shell != nullptr);
        const QList<QWidget*> parts = shell->centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        QVERIFY(parts.size() >= 3);
        for (QWidget* part : parts) {
            QAccessibleInterface* element = accessible(part);
            QVERIFY2(element != nullptr, qPrintable(part->objectName()));
            QVERIFY2(!element->text(QAccessible::Name).isEmpty(), qPrintable(part->objectName()));
        }
    }
};

QTEST_MAIN(AccessibilityWindowTest)
#include "accessibility_window_test.moc"
