// "Solve all" in the real window on Qt's offscreen platform: a fresh window loads the
// bundled test case 1 (300 records, 299 steps), then the click runs the sweep, with its
// repaints, to the saved bitmaps.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/Application.h"
#include "app/Unit1.h"

namespace {

void Click(TForm1& form, const char* button) {
    QTest::mouseClick(form.findChild<QPushButton*>(button), Qt::LeftButton);
}

void BM_WindowSolveAll(benchmark::State& state) {
    QTemporaryDir dir;
    const QString home = QDir::currentPath();
    if (!dir.isValid() || !QFile::copy(TAVREL_SOURCE_DIR "/data/data_testcase1.txt",
                                       dir.filePath("data_testcase1.txt"))) {
        state.SkipWithError("cannot set up the working folder");
        return;
    }
    QDir::setCurrent(dir.path());
    std::int64_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto form = std::make_unique<TForm1>();
        form->SetMessageSink([&](TForm1::MessageKind, const QString& text) {
            state.SkipWithError(qPrintable(text));
        });
        form->resize(1300, 760);
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get())) state.SkipWithError("window not shown");
        Click(*form, "Button2");
        QSignalSpy done(form.get(), &TForm1::SolveAllDone);
        state.ResumeTiming();

        Click(*form, "Button1");
        if (done.isEmpty() && !done.wait(60000)) state.SkipWithError("the sweep did not end");
        QCoreApplication::processEvents();  // the last paint

        state.PauseTiming();
        steps += form->workspace().testcase.kmax - 1;
        form.reset();
        state.ResumeTiming();
    }
    QDir::setCurrent(home);
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_WindowSolveAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
