// "Solve all" in the real window on Qt's offscreen platform: a fresh window loads the
// bundled test case 1 (300 records, 299 steps), then the click runs the sweep, with its
// repaints, to the saved bitmaps. How long the sweep goes on after Escape is pressed in
// the middle of a step. And what a followed run costs as it grows: each record appended
// moves the time axis, so the panes are drawn again from step 1.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

// A simulated run in layout 1, cut into its header (comments and the two lines of
// numbers) and its records of five lines each.
struct SimulatedRun {
    QByteArray header;
    std::vector<QByteArray> records;
};
SimulatedRun Simulate(int records, benchmark::State& state) {
    QProcess sim;
    sim.start(TAVREL_SIM, {"--records", QString::number(records)});
    SimulatedRun run;
    if (!sim.waitForFinished(600000) || sim.exitCode() != 0) {
        state.SkipWithError("tavrel-sim failed");
        return run;
    }
    int numbers = 0;
    QByteArray record;
    for (const QByteArray& line : sim.readAllStandardOutput().split('\n')) {
        if (line.isEmpty()) continue;
        if (line.startsWith('%') || numbers < 2) {
            if (!line.startsWith('%')) ++numbers;
            run.header += line + '\n';
            continue;
        }
        record += line + '\n';
        if (record.count('\n') == 5) run.records.push_back(std::exchange(record, {}));
    }
    return run;
}

bool Append(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write(bytes) == bytes.size() && f.flush();
}

// A followed run of range(0) records, caught up with; each iteration appends a record
// and runs until the window shows its step: the file's change noticed, the step paved,
// the frames rebuilt and every step drawn again into them. With range(1), the run is
// followed with a duration that it does not reach: the frames stay, only the new step
// is drawn.
void BM_WindowFollowGrowth(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const bool duration = state.range(1) != 0;
    constexpr int Grown = 5;  // the iterations
    Window window(state);
    const SimulatedRun run = Simulate(records + Grown, state);
    if (run.records.size() != static_cast<std::size_t>(records + Grown)) {
        state.SkipWithError("the simulated run has not its records");
        return;
    }
    QByteArray start = run.header;
    for (int i = 0; i < records; ++i) start += run.records[static_cast<std::size_t>(i)];
    const QString live = QDir::current().absoluteFilePath("live.txt");
    if (!Append(live, start)) state.SkipWithError("cannot write the followed run");
    TForm1 form;
    form.SetMessageSink([&state](TForm1::MessageKind, const QString& text) { state.SkipWithError(qPrintable(text)); });
    form.resize(1300, 760);
    form.show();
    // tavrel-sim's records are 0.2 s apart.
    const std::optional<double> axis = duration ? std::optional<double>(0.2 * (records + Grown) + 1) : std::nullopt;
    if (!form.Follow(live, ReadRequest{}, axis)) state.SkipWithError("following did not begin");
    const auto shows = [&form](int k) {
        return form.Following() && form.workspace().k == k && static_cast<int>(form.FollowedPavings().size()) == k;
    };
    if (!QTest::qWaitFor([&] { return shows(records - 1); }, 3'600'000)) state.SkipWithError("never caught up");
    int next = records;
    for (auto _ : state) {
        QElapsedTimer took;
        took.start();
        if (!Append(live, run.records[static_cast<std::size_t>(next)])) state.SkipWithError("cannot append");
        ++next;
        if (!QTest::qWaitFor([&] { return shows(next - 1); }, 600'000)) state.SkipWithError("the step never showed");
        state.SetIterationTime(static_cast<double>(took.nsecsElapsed()) * 1e-9);
    }
    state.counters["steps drawn"] = next - 1;
}

BENCHMARK(BM_WindowSolveAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_WindowStopSolveAll)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_WindowFollowGrowth)
    ->ArgNames({"steps", "duration"})
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
