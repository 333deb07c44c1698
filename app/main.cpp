/*
 * Answers --version, or else shows the main window and runs the event loop until it ends.
 */
#include <cstdio>
#include <cstring>
#include <exception>

#include "app/Application.h"
#include "app/Unit1.h"

int main(int argc, char** argv) {
    // Answered before the application starts, so that it needs no display.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tavrel %s\n", TAVREL_VERSION);
            // Flushing here lets a failed write, such as to a full disk, reach the exit code.
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
    Application app(argc, argv);
    try {
        TForm1 form;
        form.showMaximized();
        app.exec();
    } catch (const std::exception& e) {
        ShowApplicationError(QString::fromUtf8(e.what()));
    }
    return 0;
}
