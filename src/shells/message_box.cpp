/*
 * Shows the program's modal message box and turns program texts into display strings. Code page
 * 1252 is converted to UTF-8, NUL bytes are made visible and carriage returns become line breaks.
 * runGuarded catches what a step throws and reports it, so its caller carries on.
 */
#include "shells/message_box.h"

#include <QMessageBox>
#include <QStringDecoder>

#include <exception>

#include "platform/error_text.h"
#include "platform/text.h"

namespace shells {
namespace {

const QString kTitle = QStringLiteral("ORVALIMA");

QString breakLines(QString text) {
    // Pairs first, so "\r\n" becomes one break rather than two after the lone-CR pass.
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
    return breakLines(QString::fromStdString(platform::cp1252ToUtf8(platform::visibleNulBytes(cp1252Text))));
}

void ShowMessage(const std::string& cp1252Text) { showModal(displayText(cp1252Text)); }

void ShowError(const std::string& what) {
    // A NUL character shows as nothing in a label: each one is written "\0" for the reader to see.
    const std::string visible = platform::visibleNulBytes(what);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(QByteArray::fromStdString(visible));
    if (utf8.hasError()) text = QString::fromStdString(platform::cp1252ToUtf8(visible));
    // Reached by an empty error text, as runGuarded passes for a non-standard exception.
    if (text.isEmpty()) text = QStringLiteral("Erro desconhecido.");
    showModal(breakLines(text));
}

void ShowError(const std::exception& error) {
    ShowError(platform::errorText(error));
}

void runGuarded(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& error) {
        ShowError(error);
    } catch (...) {
        ShowError(std::string());
    }
}

}  // namespace shells
