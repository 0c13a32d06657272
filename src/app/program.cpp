/*
 * Guards event delivery: an exception escaping a handler is caught and shown through
 * shells::ShowError, and notify then returns false, reporting the event as unhandled.
 */
#include "app/program.h"

#include <exception>

#include "shells/message_box.h"

namespace app {

Program::Program(int& argc, char** argv) : QApplication(argc, argv) {}

bool Program::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        shells::ShowError(error.what());
    } catch (...) {
        // A throw not derived from std::exception carries no text, so an empty message is shown.
        shells::ShowError(std::string());
    }
    return false;
}

}  // namespace app
