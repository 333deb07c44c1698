/*
 * Passes event delivery through a try block, so an exception that leaves a handler ends in a
 * message box and the event loop carries on.
 */
#include "app/Application.h"

#include <QMessageBox>

#include <exception>

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(ApplicationName);
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowApplicationError(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowApplicationError(QStringLiteral("Unknown error"));
    }
    // An event whose handler threw is reported as not handled.
    return false;
}

void ShowApplicationError(const QString& message) {
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(), message);
}
