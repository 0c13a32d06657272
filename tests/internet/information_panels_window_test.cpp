// The information panels driven through the real windows (offscreen): the contact panel of the
// pharmacy, public-health and industrial shells, the adverse-event notice of the pharmacy and
// test-environment shells, and the information page shown in the pharmacy shell's small web view,
// served by an HTTP server on the loopback address.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/app_config.h"
#include "shells/industrial_shell.h"
#include "shells/panels/information_view.h"
#include "shells/pharmacy_shell.h"
#include "shells/public_health_shell.h"
#include "shells/test_environment_shell.h"
#include "support/installation.h"
#include "support/loopback_http_server.h"
#include "support/shell_windows.h"

using testing_support::Installation;
using testing_support::LoopbackHttpServer;
using testing_support::makeShell;
using enum testing_support::Shell;
using namespace std::chrono_literals;

namespace {

const std::string kAskPassword = "PEGAR SENHA NA TELA INICIAL....................:";
const std::string kAdverseEvents = "SUSPEITA DE EVENTOS ADVERSOS DECORRENTES DO USO:";

void choose(shells::ShellWindow& shell, const char* component) {
    auto* action = shell.findChild<QAction*>(QString::fromLatin1(component));
    QVERIFY2(action != nullptr, component);
    action->trigger();
}

struct Placed {
    const char* name;
    int left;
    int top;
};

}  // namespace

Q_DECLARE_METATYPE(std::vector<Placed>)

namespace {

const QString kPage = QStringLiteral(
    "<html><head><title>Informativo</title></head>"
    "<body><p>Novidades da vers\u00E3o 23.4</p></body></html>");

// The information page server: /info the page, /missing 404, /moved 302 to /info.
LoopbackHttpServer::Response pageAnswer(const LoopbackHttpServer::Request& request) {
    LoopbackHttpServer::Response response;
    if (request.target == "/info") {
        response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        response.body = kPage.toStdString();
    } else if (request.target == "/moved") {
        response.status = 302;
        response.reason = "Found";
        response.headers = {{"Location", "/info"}};
    } else {
        response.status = 404;
        response.reason = "Not Found";
        response.body = "<p>nada aqui</p>";
    }
    return response;
}

// Watches a folder of files a page names while a view shows the page: every open of a file in it
// (inotify), and every open of its FIFO for reading. A reader waiting in open() on the FIFO is
// released at once by an open for writing, which only succeeds while such a reader exists, so a
// view that tries to read it is seen instead of holding the test.
class FolderWatch {
  public:
    FolderWatch(const QString& folder, const QString& fifo) : fifo_(QFile::encodeName(fifo).toStdString()) {
        notify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (notify_ >= 0)
            inotify_add_watch(notify_, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS);
        writer_ = std::thread([this] {
            while (!stop_.load()) {
                const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    fifoOpened_.store(true);
                    ::close(fd);
                }
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    ~FolderWatch() {
        stop_.store(true);
        writer_.join();
        if (notify_ >= 0) ::close(notify_);
    }

    bool watching() const { return notify_ >= 0; }
    bool fifoOpened() const { return fifoOpened_.load(); }

    // The names of the files opened or read in the folder so far.
    QStringList touched() {
        QStringList names;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(notify_, buffer, sizeof buffer);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) names << QString::fromLocal8Bit(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        names.removeDuplicates();
        return names;
    }

  private:
    std::string fifo_;
    int notify_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> fifoOpened_{false};
    std::thread writer_;
};

// Whether any letter of the document is drawn in red, the colour the test's style sheets give.
bool anyRedText(const QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.hasProperty(QTextFormat::ForegroundBrush) &&
                format.foreground().color() == QColor(Qt::red))
                return true;
        }
    }
    return false;
}

}  // namespace

class InformationPanelsWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<Installation> installation_;

    void setInformationPage(const std::string& address) {
        ::setenv("ORVALIMA_INFORMATION_PAGE", address.c_str(), 1);
    }

    std::unique_ptr<shells::ShellWindow> shownShell(int shell) {
        auto window = makeShell(shell);
        window->show();
        if (!QTest::qWaitFor([&] { return window->activationDone(); }, 10000)) return nullptr;
        return window;
    }

  private slots:
    void init() {
        installation_ = std::make_unique<Installation>();
        installation_->writeIni({{kAskPassword, "NAO"}});
        config::AppConfig = {};
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    }

    void cleanup() { installation_.reset(); }

    // The contact panel: stored where each shell keeps it, hidden; "Contato" places it at
    // 112, 140, 592, 398 (the public-health shell's included, stored 366 high), every item at its
    // place under its own name; "Fechar" hides it.
    void contactPanelOpensAtItsPlaceWithItsItems_data() {
        QTest::addColumn<int>("shell");
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QString>("closeButton");
        QTest::addColumn<QString>("companyLabel");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<std::vector<Placed>>("placed");

        const std::vector<Placed> standard{
            {"Label11", 16, 7},    {"btn1", 472, 10},     {"Label12", 16, 30},   {"Label6", 16, 64},
            {"Image3", 193, 62},   {"Label7", 232, 63},   {"Image2", 193, 99},   {"Label9", 232, 99},
            {"Image5", 191, 133},  {"Label15", 230, 136}, {"Image4", 193, 170},  {"Label8", 233, 173},
            {"Label16", 16, 219},  {"Label10", 16, 243},  {"Label18", 16, 277},  {"Label13", 16, 299},
            {"Label14", 198, 301}, {"Label19", 198, 321}, {"Label20", 198, 341}, {"Label21", 198, 361},
        };
        const std::vector<Placed> packed{
            {"Label15", 16, 7},    {"SpeedButton1", 472, 10}, {"Label12", 16, 30},  {"Image3", 193, 62},
            {"Image2", 193, 94},   {"img1", 191, 123},        {"Label5", 230, 126}, {"Image4", 193, 155},
            {"Label16", 16, 179},  {"Label10", 16, 205},      {"Label18", 16, 239}, {"Label14", 198, 257},
            {"Label21", 198, 319},
        };
        QTest::newRow("pharmacy") << int(Pharmacy) << QRect(848, 195, 592, 398) << "btn1"
                                  << "Label11" << QStringList{"SpeedButton1", "img1", "Label5"} << standard;
        QTest::newRow("industrial") << int(Industrial) << QRect(48, 75, 592, 398) << "btn1"
                                    << "Label11" << QStringList{"SpeedButton1", "img1", "Label5"} << standard;
        QTest::newRow("public-health") << int(PublicHealth) << QRect(952, 211, 592, 366) << "SpeedButton1"
                                       << "Label15" << QStringList{"btn1", "Label11", "Image5"} << packed;
    }

    void contactPanelOpensAtItsPlaceWithItsItems() {
        QFETCH(int, shell);
        QFETCH(QRect, stored);
        QFETCH(QString, closeButton);
        QFETCH(QString, companyLabel);
        QFETCH(QStringList, absent);
        QFETCH(std::vector<Placed>, placed);
        auto window = shownShell(shell);
        QVERIFY(window);
        auto* panel = window->findChild<QFrame*>(QStringLiteral("pnl1"));
        QVERIFY(panel != nullptr);
        QVERIFY(panel->isHidden());
        QCOMPARE(panel->geometry(), stored);

        choose(*window, "Suporte1");
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->geometry(), QRect(112, 140, 592, 398));
        for (const Placed& item : placed) {
            auto* widget = panel->findChild<QWidget*>(QString::fromLatin1(item.name));
            QVERIFY2(widget != nullptr, item.name);
            QVERIFY2(widget->isVisible(), item.name);
            QCOMPARE(widget->pos(), QPoint(item.left, item.top));
        }
        for (const QString& name : absent)
            QVERIFY2(panel->findChild<QWidget*>(name) == nullptr, qPrintable(name));
        QCOMPARE(panel->findChild<QLabel*>(companyLabel)->text(), QStringLiteral("QOR SISTEMAS"));
        QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("Label6"))->text(),
                 QStringLiteral("Suporte técnico:"));
        QCOMPARE(panel->findChild<QLabel*>(QStringLiteral("Label13"))->text(), QStringLiteral("Endereço:"));
        auto* billing = panel->findChild<QLabel*>(QStringLiteral("Label10"));
        QVERIFY(billing->text().startsWith(QStringLiteral("Financeiro:")));
        QVERIFY(billing->text().contains(QLatin1Char('@')));
        QCOMPARE(billing->toolTip(), QStringLiteral("Solicitação de novo boleto"));
        for (const char* separator : {"Label12", "Label16", "Label18"}) {
            auto* line = panel->findChild<QLabel*>(QString::fromLatin1(separator));
            QCOMPARE(line->width(), 553);
            QVERIFY(!line->text().isEmpty());
            QCOMPARE(line->text(), QString(line->text().size(), QLatin1Char('_')));
        }
        // Every number and address line has a text, and the two telephone rows differ.
        const QString phone1 = panel->findChild<QLabel*>(QStringLiteral("Label7"))->text();
        const QString phone2 = panel->findChild<QLabel*>(QStringLiteral("Label9"))->text();
        QVERIFY(!phone1.isEmpty() && !phone2.isEmpty() && phone1 != phone2);
        QVERIFY(
            panel->findChild<QLabel*>(QStringLiteral("Label21"))->text().startsWith(QStringLiteral("CEP ")));
        for (const char* icon : {"Image3", "Image2", "Image4"})
            QVERIFY(!panel->findChild<QLabel*>(QString::fromLatin1(icon))->pixmap().isNull());

        auto* close = panel->findChild<QAbstractButton*>(closeButton);
        QCOMPARE(close->text(), QStringLiteral("Fechar"));
        QCOMPARE(close->size(), QSize(96, 26));
        close->click();
        QVERIFY(panel->isHidden());
        QVERIFY(window->isVisible());

        // Opened again: the same place; opening it while shown changes nothing.
        choose(*window, "Suporte1");
        QCOMPARE(panel->geometry(), QRect(112, 140, 592, 398));
        panel->move(20, 30);
        choose(*window, "Suporte1");
        QCOMPARE(panel->pos(), QPoint(20, 30));
        QVERIFY(panel->isVisible());
    }

    // The notice is centred on the window's outer width, halves going to the even neighbour,
    // 787 × 545 at top 56; "Sair" hides it.
    void noticeIsCentredOnTheWindowWidth_data() {
        QTest::addColumn<int>("shell");
        QTest::addColumn<int>("outerWidth");
        QTest::addColumn<int>("left");
        QTest::newRow("pharmacy 806") << int(Pharmacy) << 806 << 10;
        QTest::newRow("pharmacy 805") << int(Pharmacy) << 805 << 9;
        QTest::newRow("pharmacy 808") << int(Pharmacy) << 808 << 10;
        QTest::newRow("pharmacy 1280") << int(Pharmacy) << 1280 << 246;
        QTest::newRow("pharmacy narrower than the notice") << int(Pharmacy) << 600 << -94;
        QTest::newRow("test-environment 806") << int(TestEnvironment) << 806 << 10;
        QTest::newRow("test-environment 805") << int(TestEnvironment) << 805 << 9;
        QTest::newRow("test-environment 1281") << int(TestEnvironment) << 1281 << 247;
    }

    void noticeIsCentredOnTheWindowWidth() {
        QFETCH(int, shell);
        QFETCH(int, outerWidth);
        QFETCH(int, left);
        auto window = shownShell(shell);
        QVERIFY(window);
        auto* notice = window->findChild<QFrame*>(QStringLiteral("PainelEventosAdversos"));
        QVERIFY(notice != nullptr);
        QVERIFY(notice->isHidden());
        QCOMPARE(notice->geometry(), shell == Pharmacy ? QRect(425, 8, 787, 545) : QRect(439, -3, 787, 545));
        window->setWindowState(Qt::WindowNoState);
        window->setOuterSize(outerWidth, 600);
        QTRY_COMPARE(window->frameGeometry().width(), outerWidth);

        choose(*window, "RelatriodeSuspeitadeEventosAdversos1");
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->geometry(), QRect(left, 56, 787, 545));
        auto* leave = notice->findChild<QAbstractButton*>(QStringLiteral("BitBtn13"));
        QCOMPARE(leave->text(), QStringLiteral("Sair"));
        QCOMPARE(leave->geometry(), QRect(320, 491, 153, 33));
        leave->click();
        QVERIFY(notice->isHidden());
        QVERIFY(window->isVisible());
    }

    // Label25 names the substances of the form until the configuration gives others; the title,
    // the text and the menu hint stay as they are.
    void substanceLineFollowsTheConfiguration_data() {
        QTest::addColumn<int>("shell");
        QTest::addColumn<QByteArray>("configured");  // code page 1252
        QTest::addColumn<QString>("shown");
        const QString form = QStringLiteral("Anfepramona, Femproporex, Mazindol, Sibutramina");
        const QByteArray others("Orlistate, Lorcaserina, Liraglutida, Cafe\xEDna");
        const QString othersShown = QStringLiteral("Orlistate, Lorcaserina, Liraglutida, Cafeína");
        QTest::newRow("pharmacy, none") << int(Pharmacy) << QByteArray() << form;
        QTest::newRow("pharmacy, configured") << int(Pharmacy) << others << othersShown;
        QTest::newRow("test-environment, none") << int(TestEnvironment) << QByteArray() << form;
        QTest::newRow("test-environment, configured") << int(TestEnvironment) << others << othersShown;
        // The configured text is shown as written: tags and entities are letters like any other.
        const QString tagged = QStringLiteral("Orlistate <b>e</b> Sibutramina");
        QTest::newRow("pharmacy, tags") << int(Pharmacy) << tagged.toLatin1() << tagged;
        QTest::newRow("test-environment, tags") << int(TestEnvironment) << tagged.toLatin1() << tagged;
        const QString markup = QStringLiteral("<i>Cafe&iacute;na</i> &amp; <font color=red>Sene</font><br>");
        QTest::newRow("pharmacy, entities and a line break") << int(Pharmacy) << markup.toLatin1() << markup;
    }

    void substanceLineFollowsTheConfiguration() {
        QFETCH(int, shell);
        QFETCH(QByteArray, configured);
        QFETCH(QString, shown);
        std::vector<std::pair<std::string, std::string>> ini{{kAskPassword, "NAO"}};
        if (!configured.isEmpty()) ini.emplace_back(kAdverseEvents, configured.toStdString());
        installation_->writeIni(ini);
        auto window = makeShell(shell);
        auto* label25 = window->findChild<QLabel*>(QStringLiteral("Label25"));
        QVERIFY(label25 != nullptr);
        QCOMPARE(label25->text(), QStringLiteral("Anfepramona, Femproporex, Mazindol, Sibutramina"));

        choose(*window, "RelatriodeSuspeitadeEventosAdversos1");
        QCOMPARE(label25->text(), shown);
        // What the line shows takes the width of every letter of the text in the label's font: a
        // text read as markup would show fewer letters (no tags) on a narrower line.
        const int margins = label25->contentsMargins().left() + label25->contentsMargins().right();
        QVERIFY2(std::abs(label25->sizeHint().width() - margins -
                          QFontMetrics(label25->font()).horizontalAdvance(shown)) <= 2,
                 qPrintable(QStringLiteral("shown %1 px wide").arg(label25->sizeHint().width())));
        QCOMPARE(label25->geometry().left(), 8);
        QCOMPARE(label25->width(), 769);
        QVERIFY(label25->alignment() & Qt::AlignHCenter);
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("Label23"))->text(),
                 QStringLiteral("Como fazer e enviar o \"Relatório de Suspeita de Eventos Adversos\""));
        auto* label24 = window->findChild<QLabel*>(QStringLiteral("Label24"));
        QCOMPARE(label24->text(), QStringLiteral("decorrentes do uso de formulações que contenham"));
        QCOMPARE(label24->geometry(), QRect(60, 41, 677, label24->height()));
        QVERIFY(label24->alignment() & Qt::AlignHCenter);
        auto* entry = window->findChild<QAction*>(QStringLiteral("RelatriodeSuspeitadeEventosAdversos1"));
        QCOMPARE(entry->toolTip(),
                 QStringLiteral("Apenas para Anfepramona, Femproporex, Mazindol e Sibutramina"));
        // The hint pops up over the entry in its menu.
        const QList<QObject*> menus = entry->associatedObjects();
        QVERIFY(std::any_of(menus.begin(), menus.end(), [](QObject* menu) {
            auto* asMenu = qobject_cast<QMenu*>(menu);
            return asMenu != nullptr && asMenu->toolTipsVisible();
        }));

        // A later opening without a configured text keeps what the line shows.
        window->findChild<QAbstractButton*>(QStringLiteral("BitBtn13"))->click();
        config::AppConfig.AdverseEventsNotice.clear();
        choose(*window, "RelatriodeSuspeitadeEventosAdversos1");
        QCOMPARE(label25->text(), shown);
    }

    // The notice's text, line by line, blanks and signs included.
    void noticeTextIsExact_data() {
        QTest::addColumn<int>("shell");
        QTest::newRow("pharmacy") << int(Pharmacy);
        QTest::newRow("test-environment") << int(TestEnvironment);
    }

    void noticeTextIsExact() {
        QFETCH(int, shell);
        auto window = makeShell(shell);
        auto* text = window->findChild<QTextEdit*>(QStringLiteral("RichEdit1"));
        QVERIFY(text != nullptr);
        QVERIFY(text->isReadOnly());
        QCOMPARE(text->frameShape(), QFrame::NoFrame);
        QCOMPARE(text->geometry(), QRect(62, 94, 665, 381));
        const QStringList lines = text->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 20);
        const QString expected[] = {
            QString::fromUtf8(
                "Preencha o formul\xC3\xA1rio eletr\xC3\xB4nico contido no link abaixo (copie e cole o link "
                "no seu navegador): "),
            QStringLiteral("   "),
            QString(),  // the form's address, checked below
            QString(),
            QString::fromUtf8(
                "O formul\xC3\xA1rio eletr\xC3\xB4nico deve ser preenchido mesmo na aus\xC3\xAAncia  de "
                "notifica\xC3\xA7\xC3\xB5"
                "es de eventos "),
            QString::fromUtf8("adversos no per\xC3\xADodo."),
            QString(),
            QString::fromUtf8("Ap\xC3\xB3s a grava\xC3\xA7\xC3\xA3o das informa\xC3\xA7\xC3\xB5"
                              "es, o protocolo deve ser "
                              "impresso e arquivado na farm\xC3\xA1"
                              "cia. "),
            QString::fromUtf8("Ele ser\xC3\xA1 o seu comprovante de envio."),
            QString(),
            QString::fromUtf8("Informa\xC3\xA7\xC3\xB5"
                              "es sobre datas:"),
            QString(),
            QString::fromUtf8("    Relat\xC3\xB3rio do 1\xC2\xB0semestre do ano"),
            QString::fromUtf8("    Per\xC3\xADodo de abrang\xC3\xAAncia: 1\xC2\xB0 de janeiro a 30 de junho"),
            QString::fromUtf8("    Per\xC3\xADodo de envio \xC3\xA0 Anvisa: 1\xC2\xBA a 31 de julho"),
            QString(),
            QString::fromUtf8("    Relat\xC3\xB3rio do 2\xC2\xB0semestre do ano"),
            QString::fromUtf8("    Per\xC3\xADodo de abrang\xC3\xAAncia: 1\xC2\xB0 julho a 31 de dezembro"),
            QString::fromUtf8("    Per\xC3\xADodo de envio \xC3\xA0 Anvisa: 1\xC2\xBA a 31 de janeiro"),
            QString(),
        };
        for (int k = 0; k < 20; ++k) {
            if (k == 2) continue;
            QCOMPARE(lines[k], expected[k]);
        }
        // Line 3: 24 blanks, then the regulator's form address.
        QCOMPARE(lines[2].left(24), QString(24, QLatin1Char(' ')));
        QVERIFY(lines[2].mid(24).startsWith(QStringLiteral("https://")));
        QVERIFY(!lines[2].mid(24).contains(QLatin1Char(' ')));
    }

    // The page answers: the show step asks it before the window is on the screen and before the
    // login panel opens; WebBrowser1 then loads the address as given in the background and shows
    // the page in its 33 × 25 area. WebBrowser2 stays empty and hidden.
    void informationPageIsShownWhenItAnswers_data() {
        QTest::addColumn<bool>("withScheme");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("requested");
        QTest::newRow("200") << true << "/info" << QStringList{"/info", "/info"};
        QTest::newRow("200, no scheme") << false << "/info" << QStringList{"/info", "/info"};
        // The check takes the 302 as the answer; the view follows it as a browser does.
        QTest::newRow("302") << true << "/moved" << QStringList{"/moved", "/moved", "/info"};
    }

    void informationPageIsShownWhenItAnswers() {
        QFETCH(bool, withScheme);
        QFETCH(QString, path);
        QFETCH(QStringList, requested);
        LoopbackHttpServer server(pageAnswer);
        const std::string address =
            withScheme ? server.url(path.toStdString()) : server.hostAndPort() + path.toStdString();
        setInformationPage(address);
        installation_->writeIni({{kAskPassword, "SIM"}});
        auto window = makeShell(Pharmacy);
        auto* view = window->findChild<QTextBrowser*>(QStringLiteral("WebBrowser1"));
        QVERIFY(view != nullptr);
        QVERIFY(server.requests().empty());

        window->show();
        // The check ran inside the show step, which then opened the login panel.
        QVERIFY(!server.requests().empty());
        QCOMPARE(server.requests()[0].headers.at("user-agent"), std::string("InetURL:/1.0"));
        QVERIFY(window->findChild<QFrame*>(QStringLiteral("PainelLogin"))->isVisible());

        QTRY_VERIFY_WITH_TIMEOUT(
            view->toPlainText().contains(QStringLiteral("Novidades da vers\u00E3o 23.4")), 15000);
        QCOMPARE(qobject_cast<shells::panels::InformationView*>(view)->address(),
                 QString::fromStdString(address));
        QVERIFY(view->isVisible());
        QCOMPARE(view->geometry(), QRect(0, 152, 33, 25));
        QStringList targets;
        for (const auto& request : server.requests()) targets << QString::fromStdString(request.target);
        QCOMPARE(targets, requested);

        auto* second = window->findChild<QTextBrowser*>(QStringLiteral("WebBrowser2"));
        QVERIFY(second != nullptr);
        QVERIFY(second->isHidden());
        QCOMPARE(second->geometry(), QRect(8, 400, 33, 33));
        QVERIFY(second->toPlainText().isEmpty());
        QVERIFY(qobject_cast<shells::panels::InformationView*>(second)->address().isEmpty());
        window->close();
    }

    // The view shows the page it was given and reads nothing else: no picture, style sheet or
    // background the page names is opened, whatever its form (file: addresses, plain paths,
    // addresses relative to the page or the current folder, qrc:), a FIFO included, which would
    // hold the window for good.
    void theViewReadsNothingButThePage_data() {
        // The markup naming the files (%1: their folder), in the page's head for style sheets.
        QTest::addColumn<QString>("body");
        QTest::newRow("picture, file address") << R"(<img src="file://%1/hostname">)";
        QTest::newRow("picture, plain path") << R"(<img src="%1/hostname">)";
        QTest::newRow("picture, relative") << R"(<img src="hostname" width="10" height="10">)";
        QTest::newRow("picture, FIFO") << R"(<img src="file://%1/fifo">)";
        QTest::newRow("style sheet, file address")
            << R"(<link rel="stylesheet" type="text/css" href="file://%1/style.css">)";
        QTest::newRow("style sheet, plain path")
            << R"(<link rel="stylesheet" type="text/css" href="%1/style.css">)";
        QTest::newRow("style sheet, relative")
            << R"(<link rel="stylesheet" type="text/css" href="style.css">)";
        QTest::newRow("style sheet, FIFO")
            << R"(<link rel="stylesheet" type="text/css" href="file://%1/fifo">)";
        QTest::newRow("style sheet, qrc")
            << R"(<link rel="stylesheet" type="text/css" href="qrc:/information-page-test/red.css">)";
        QTest::newRow("style sheet, imported") << R"(<style>@import url("file://%1/style.css");</style>)";
        QTest::newRow("background")
            << R"(<table background="file://%1/hostname"><tr><td>x</td></tr></table>)";
        QTest::newRow("background, style") << "<p style='background-image: url(file://%1/hostname)'>x</p>";
    }

    void theViewReadsNothingButThePage() {
        QFETCH(QString, body);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.path();
        for (const auto& [name, content] :
             {std::pair{"hostname", "estacao-01\n"}, std::pair{"style.css", "p { color: #ff0000; }\n"}}) {
            QFile file(path + QLatin1Char('/') + QLatin1String(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const QString fifo = path + QStringLiteral("/fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QFile qrcSheet(QStringLiteral(":/information-page-test/red.css"));
        QVERIFY(qrcSheet.exists());  // the resource a qrc: address names is there to be read

        const QString named = QString(body).replace(QStringLiteral("%1"), path);
        const bool inHead =
            named.startsWith(QStringLiteral("<link")) || named.startsWith(QStringLiteral("<style"));
        const QString page = inHead ? QStringLiteral("<html><head>") + named +
                                          QStringLiteral("</head><body><p>Novidades</p></body></html>")
                                    : QStringLiteral("<html><body>") + named +
                                          QStringLiteral("<p>Novidades</p></body></html>");
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Response response;
            response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
            response.body = page.toStdString();
            return response;
        });
        // Relative names meet the folder's files whether they are taken against the page or the
        // current folder.
        const QString previousFolder = QDir::currentPath();
        QVERIFY(QDir::setCurrent(path));
        const auto restore = qScopeGuard([&] { QDir::setCurrent(previousFolder); });

        FolderWatch watch(path, fifo);
        QVERIFY(watch.watching());
        shells::panels::InformationView view(nullptr, "WebBrowser1", QRect(0, 0, 320, 200));
        QSignalSpy finished(&view, &shells::panels::InformationView::loadFinished);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.navigate(QString::fromStdString(server.url("/info")));
        QVERIFY(finished.wait(15000));
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY(view.toPlainText().contains(QStringLiteral("Novidades")));
        // Laid out and drawn, pictures and backgrounds included.
        QVERIFY(view.document()->documentLayout()->documentSize().height() > 0);
        QVERIFY(!view.grab().isNull());
        QTest::qWait(50);

        QVERIFY2(!anyRedText(*view.document()), "a style sheet was read");
        QCOMPARE(watch.touched(), QStringList());
        QVERIFY2(!watch.fifoOpened(), "the FIFO was opened");
        QCOMPARE(server.requests().size(), std::size_t(1));  // nothing else was asked of the server
    }

    // The page does not answer with 200 or 302, or nothing answers: nothing is loaded, nothing
    // is said, the shell opens.
    void nothingIsLoadedWhenThePageDoesNotAnswer_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("404") << "404";
        QTest::newRow("nothing listening") << "closed";
        QTest::newRow("empty address") << "empty";
    }

    void nothingIsLoadedWhenThePageDoesNotAnswer() {
        QFETCH(QString, kind);
        LoopbackHttpServer server(pageAnswer);
        if (kind == QLatin1String("404")) {
            setInformationPage(server.url("/missing"));
        } else if (kind == QLatin1String("closed")) {
            setInformationPage("http://127.0.0.1:" + std::to_string(LoopbackHttpServer::closedPort()) +
                               "/info");
        } else {
            setInformationPage("");
        }
        auto window = shownShell(Pharmacy);
        QVERIFY(window);
        QTest::qWait(300);
        auto* view = window->findChild<shells::panels::InformationView*>(QStringLiteral("WebBrowser1"));
        QVERIFY(view->toPlainText().isEmpty());
        QVERIFY(view->address().isEmpty());
        QCOMPARE(server.requests().size(), std::size_t(kind == QLatin1String("404") ? 1 : 0));
        QVERIFY(QApplication::activeModalWidget() == nullptr ||
                QApplication::activeModalWidget() == window.get());
    }

    // The page loads while the shell goes on: its activation and menus do not wait for a slow
    // answer of the page itself.
    void theLoadNeverHoldsTheWindow() {
        std::atomic<int> seen{0};
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
            LoopbackHttpServer::Response response = pageAnswer(request);
            if (++seen == 2) response.delay = 4s;  // the load, after the check
            return response;
        });
        setInformationPage(server.url("/info"));
        auto window = shownShell(Pharmacy);
        QVERIFY(window);
        server.waitForRequests(2, 5s);
        // The shell is active and answers its menus while the page's answer is still held back.
        QVERIFY(!server.waitForAnswers(2, 0ms));
        choose(*window, "Suporte1");
        QVERIFY(window->findChild<QFrame*>(QStringLiteral("pnl1"))->isVisible());
        auto* view = window->findChild<QTextBrowser*>(QStringLiteral("WebBrowser1"));
        QVERIFY(view->toPlainText().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!view->toPlainText().isEmpty(), 15000);
    }

    // A shell closed and destroyed while its page is still loading ends at once; the late answer
    // reaches no window.
    void aShellDestroyedWhileLoadingEndsCleanly() {
        std::atomic<int> seen{0};
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
            LoopbackHttpServer::Response response = pageAnswer(request);
            if (++seen == 2) response.delay = 20s;
            return response;
        });
        setInformationPage(server.url("/info"));
        auto window = shownShell(Pharmacy);
        QVERIFY(window);
        QCOMPARE(server.waitForRequests(2, 5s).size(), std::size_t(2));
        QElapsedTimer timer;
        timer.start();
        window.reset();
        QVERIFY(timer.elapsed() < 10000);  // the held answer would come only after 20 s
        QTest::qWait(50);
    }
};

QTEST_MAIN(InformationPanelsWindowTest)
#include "information_panels_window_test.moc"
