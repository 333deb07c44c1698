#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "sweep/FusedRun.h"
#include "app/MainWindow.h"
#include "files/Cleanup.h"
#include "files/ReplaceFile.h"

namespace {

// For the test of the cleanup on signals: once the event loop runs, a replace of the file
// that TAVREL_TEST_PENDING_REPLACE names stays under way until the program ends, as a
// replace of info.txt on a slow disk does.
void StartPendingReplace(std::unique_ptr<ReplaceFile>& pending) {
    const char* target = std::getenv("TAVREL_TEST_PENDING_REPLACE");
    if (target == nullptr || *target == '\0') return;
    QTimer::singleShot(0, [&pending, target] {
        pending = std::make_unique<ReplaceFile>(target);
        *pending << "under way\n";
    });
}

}  // namespace

int main(int argc, char** argv) {
    // A signal or exhausted memory ends the window as it ends the batch tool, without the
    // temporaries of the files being written. Qt sets no handler for these signals, so
    // these stay the only ones.
    RemoveTemporariesOnSignals();
    ExitWhenOutOfMemory("tavrel");
    // Answered before the application starts, so that they need no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tavrel %s\n", TAVREL_VERSION);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(CommandLineHelp().c_str(), stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        }
    }
    Application app(argc, argv);  // takes Qt's own options out of argv
    const CommandLine line = ParseCommandLine(argc, argv);
    if (!line.error.empty()) {
        // Said where the command was typed, as the batch tool says it.
        std::fprintf(stderr, "tavrel: %s\nRun 'tavrel --help' for more.\n", line.error.c_str());
        return 2;
    }
    std::unique_ptr<ReplaceFile> pending;
    try {
        MainWindow window;
        window.SetLogColumns(line.log);
        if (line.fuse) window.SetFusion(*line.fuse);
        window.showMaximized();
        // `tavrel RUN` opens the run once the window shows, so that its messages show over it.
        // `tavrel --follow FILE` follows the run as it grows, its time axis to --duration.
        const MainWindow::RunFormat how{line.csv, line.params};
        if (line.follow)
            QTimer::singleShot(0, &window, [&window, run = *line.follow, how, duration = line.duration] {
                window.FollowRun(run, how, duration);
            });
        else if (!line.run.isEmpty())
            QTimer::singleShot(0, &window, [&window, run = line.run, how] { window.OpenRun(run, how); });
        StartPendingReplace(pending);
        app.exec();
    } catch (const std::exception& e) {
        ShowApplicationError(QString::fromUtf8(e.what()));
    }
    // An estimate across steps still under way ends its batch, the window gone already.
    FusedRun::StopAll();
    return 0;
}
