#include "shells/message_box.h"

#include <QMessageBox>
#include <QStringDecoder>

#include <exception>

#include "platform/text.h"

namespace shells {
namespace {

const QString kTitle = QStringLiteral("ORVALIMA");

QString breakLines(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

void showModal(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, kTitle, text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ORVALIMAMessage"));
    box.exec();
}

}  // namespace

QString displayText(const std::string& cp1252Text) {
    return breakLines(QString::fromStdString(platform::cp1252ToUtf8(cp1252Text)));
}

void ShowMessage(const std::string& cp1252Text) { showModal(displayText(cp1252Text)); }

void ShowError(const std::string& what) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(QByteArray::fromStdString(what));
    if (utf8.hasError()) text = QString::fromStdString(platform::cp1252ToUtf8(what));
    if (text.isEmpty()) text = QStringLiteral("Erro desconhecido.");
    showModal(breakLines(text));
}

void runGuarded(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& error) {
        ShowError(error.what());
    } catch (...) {
        ShowError(std::string());
    }
}

}  // namespace shells
