// Test helper: answers every message box the program shows, recording its title and text.
// It polls the top-level windows, so it also answers boxes shown inside nested modal loops.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace testing_support {

class MessageBoxCatcher : public QObject {
public:
    MessageBoxCatcher() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { answer(); });
        timer_.start();
    }

    QStringList texts;
    QStringList titles;

    // Called for each box before it is answered (for example to look at the windows behind it).
    std::function<void(QMessageBox*)> onBox;

private:
    void answer() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible() || box->property("answeredByTest").toBool()) continue;
            // Marked on the box itself: a later box may be made at the same address.
            box->setProperty("answeredByTest", true);
            texts << box->text();
            titles << box->windowTitle();
            if (onBox) onBox(box);
            box->done(QMessageBox::Ok);
        }
    }

    QTimer timer_;
};

}  // namespace testing_support
