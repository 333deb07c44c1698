// "Solve all" in the real window on Qt's offscreen platform: a fresh window loads the
// bundled test case 1 (300 records, 299 steps), then the click runs the sweep, with its
// repaints, to the saved bitmaps. And how long the sweep goes on after Escape is pressed
// in the middle of a step.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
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

// A fresh window in a folder holding the bundled test case 1, loaded.
class Window {
public:
    explicit Window(benchmark::State& state) : state_(state), home_(QDir::currentPath()) {
        if (!dir_.isValid() || !QFile::copy(TAVREL_SOURCE_DIR "/data/data_testcase1.txt",
                                            dir_.filePath("data_testcase1.txt"))) {
            state.SkipWithError("cannot set up the working folder");
            return;
        }
        QDir::setCurrent(dir_.path());
    }
    ~Window() { QDir::setCurrent(home_); }

    TForm1& Open() {
        form_ = std::make_unique<TForm1>();
        form_->SetMessageSink([this](TForm1::MessageKind, const QString& text) {
            state_.SkipWithError(qPrintable(text));
        });
        form_->resize(1300, 760);
        form_->show();
        // Keys reach the window that has the focus, as the user's would.
        form_->activateWindow();
        if (!QTest::qWaitForWindowActive(form_.get())) state_.SkipWithError("window not active");
        Click(*form_, "Button2");
        return *form_;
    }
    void Close() { form_.reset(); }

private:
    benchmark::State& state_;
    QTemporaryDir dir_;
    QString home_;
    std::unique_ptr<TForm1> form_;
};

void BM_WindowSolveAll(benchmark::State& state) {
    Window window(state);
    std::int64_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TForm1& form = window.Open();
        QSignalSpy done(&form, &TForm1::SolveAllDone);
        state.ResumeTiming();

        Click(form, "Button1");
        if (done.isEmpty() && !done.wait(60000)) state.SkipWithError("the sweep did not end");
        QCoreApplication::processEvents();  // the last paint

        state.PauseTiming();
        steps += form.workspace().testcase.kmax - 1;
        window.Close();
        state.ResumeTiming();
    }
    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}

// Escape reaches the window while step 100 is being drawn; the time runs until the
// sweep has stopped and the controls take input again.
void BM_WindowStopSolveAll(benchmark::State& state) {
    Window window(state);
    for (auto _ : state) {
        TForm1& form = window.Open();
        QSignalSpy done(&form, &TForm1::SolveAllDone);
        QElapsedTimer sinceEscape;
        QObject::connect(&form, &TForm1::StepShown, &form, [&](int k) {
            if (k != 100) return;
            QCoreApplication::postEvent(&form, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            QCoreApplication::postEvent(&form, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
            sinceEscape.start();
        });
        Click(form, "Button1");
        if (done.isEmpty() && !done.wait(60000)) state.SkipWithError("the sweep did not end");
        if (done.isEmpty() || done.first().first().toBool()) state.SkipWithError("the sweep was not stopped");
        state.SetIterationTime(static_cast<double>(sinceEscape.nsecsElapsed()) * 1e-9);
        window.Close();
    }
}

BENCHMARK(BM_WindowSolveAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_WindowStopSolveAll)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
