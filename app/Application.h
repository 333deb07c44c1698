#pragma once
// The application object: named "Tavrel" (the name the desktop shows for the program;
// the window's own caption stays "Form1"). Handlers catch their own errors; notify catches
// what would still escape an event, as a last net, and shows it.

#include <QApplication>

inline constexpr const char* ApplicationName = "Tavrel";

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The message box an error that reached the application shows.
void ShowApplicationError(const QString& message);
