#include "shells/panels/information_view.h"

#include <QAbstractTextDocumentLayout>
#include <QStringDecoder>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextObjectInterface>
#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "platform/internet.h"
#include "shells/panels/maker_details.h"

namespace shells::panels {
namespace {

// The character set named by a Content-Type header ("text/html; charset=ISO-8859-1"), or empty.
QByteArray charsetOf(const QString& contentType) {
    const qsizetype at = contentType.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
    if (at < 0) return {};
    QString name = contentType.mid(at + 8).section(QLatin1Char(';'), 0, 0).trimmed();
    name.remove(QLatin1Char('"'));
    return name.toLatin1();
}

// The view's document: every resource a page names (a picture, a style sheet, an imported style
// sheet, a background), whatever its scheme or form, is answered with nothing. Neither Qt's own
// reading of local and qrc: files nor any resource provider is reached, so that showing a page
// opens no file (a FIFO or /dev/zero named by a page would hold the window or fill the memory).
class PageDocument : public QTextDocument {
  public:
    using QTextDocument::QTextDocument;

  protected:
    QVariant loadResource(int, const QUrl&) override { return QByteArray(); }
};

}  // namespace

// Pictures of the page take the room the page gives them and are never drawn. Qt's own picture
// handler would read a picture's name as a file name when no resource answers for it.
class InformationView::NoPictures : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

  public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override {
        const QTextImageFormat picture = format.toImageFormat();
        return {std::max(0.0, picture.width()), std::max(0.0, picture.height())};
    }

    void drawObject(QPainter*, const QRectF&, QTextDocument*, int, const QTextFormat&) override {}
};

InformationView::InformationView(QWidget* parent, const char* name, QRect geometry) : QTextBrowser(parent) {
    setObjectName(QString::fromLatin1(name));
    setAccessibleName(QStringLiteral("Página de informações"));
    setGeometry(geometry);
    setFrameStyle(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFocusPolicy(Qt::NoFocus);
    setDocument(new PageDocument(this));
    noPictures_ = new NoPictures(this);
    usePictureHandler();
}

void InformationView::usePictureHandler() {
    document()->documentLayout()->registerHandler(QTextFormat::ImageObject, noPictures_);
}

InformationView::~InformationView() {
    stopLoading();
}

void InformationView::stopLoading() {
    cancel_ = true;
    if (loader_.joinable()) loader_.join();
    cancel_ = false;
}

void InformationView::navigate(const QString& address) {
    stopLoading();
    address_ = address;
    const int load = ++loadNumber_;
    const std::string target = address.toStdString();
    // A view that cannot start its loader simply shows nothing: the start of the shell goes on.
    try {
        startLoader(target, load);
    } catch (const std::system_error&) {
        emit loadFinished(false);
    }
}

void InformationView::startLoader(const std::string& target, int load) {
    loader_ = std::thread([this, target, load] {
        platform::FetchedPage page = platform::fetchPage(target, cancel_);
        if (cancel_) return;
        // The view lives until this thread has been joined, so the answer can be posted to it.
        QMetaObject::invokeMethod(
            this,
            [this, body = QByteArray::fromStdString(page.body),
             type = QString::fromStdString(page.contentType),
             final = QString::fromStdString(page.finalAddress), received = page.received, load] {
                if (load != loadNumber_) return;  // a later navigate() took over
                if (!received) {
                    emit loadFinished(false);
                    return;
                }
                showPage(body, type, final);
            },
            Qt::QueuedConnection);
    });
}

void InformationView::showPage(const QByteArray& body, const QString& contentType,
                               const QString& finalAddress) {
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    const bool html =
        type.contains(QLatin1String("html")) || (type.isEmpty() && body.trimmed().startsWith('<'));
    if (!html && !type.startsWith(QLatin1String("text/"))) {
        emit loadFinished(false);
        return;
    }
    QStringDecoder decoder;
    if (const QByteArray charset = charsetOf(contentType); !charset.isEmpty())
        decoder = QStringDecoder(charset.constData());
    if (!decoder.isValid())
        decoder = html ? QStringDecoder::decoderForHtml(body) : QStringDecoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    document()->setBaseUrl(QUrl(finalAddress));
    usePictureHandler();
    if (html) {
        setHtml(text);
    } else {
        setPlainText(text);
    }
    emit loadFinished(true);
}

QVariant InformationView::loadResource(int, const QUrl&) {
    return {};
}

void addInformationViews(QWidget* client) {
    auto* first = new InformationView(client, "WebBrowser1", QRect(0, 152, 33, 25));
    first->show();
    auto* second = new InformationView(client, "WebBrowser2", QRect(8, 400, 33, 33));
    second->hide();
}

std::string informationPageAddress() {
    if (const char* replaced = std::getenv("ORVALIMA_INFORMATION_PAGE"); replaced != nullptr) return replaced;
    return maker::kInformationPage;
}

void showInformationPage(InformationView& view) {
    const std::string address = informationPageAddress();
    if (platform::IsPageReachable(address)) view.navigate(QString::fromStdString(address));
}

}  // namespace shells::panels

#include "information_view.moc"
