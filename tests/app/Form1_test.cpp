// The window, driven through its real widgets: buttons clicked, the track bar moved by
// keys and by setValue (as the program sets it), the memo's lines read as it shows them.
// Each test runs in a fresh folder with a fresh window; messages are recorded instead of
// shown.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "TestcaseFiles.h"
#include "app/Application.h"
#include "app/PaneWidget.h"
#include "app/TrackBar.h"
#include "app/Unit1.h"
#include "solver/StepSolver.h"
#include "sweep/StepSolve.h"
#include "report/StepReport.h"
#include "files/ReadFile.h"
#include "testcase/Load.h"
#include "tests/Sanitizers.h"

namespace {

// Equality is exact, with none of the tolerance QCOMPARE gives two plain doubles, so an expected
// bound has to be computed by the same expression as the real one. load() writes 0.1 * (records -
// 1) for that reason.
struct Range {
    double lo, hi;
    bool operator==(const Range&) const = default;
};

// What a frame maps: its two ranges and its pane.
struct FrameState {
    // The pane is compared by address, so two states match only when they map to the very same
    // pane object, not to one of equal content.
    Range x, y;
    const Pane* image;
    bool operator==(const FrameState&) const = default;
};

// Copies the numbers out of the frame, so a state taken before a load stays as it was when the
// window rebuilds its frames.
FrameState StateOf(const Repere& f) {
    return {{f.xrange.inf, f.xrange.sup}, {f.yrange.inf, f.yrange.sup}, f.image};
}

// A shorter list would still compile, with the missing places set to the enum's zero value. A new
// pane must therefore be added here by hand, or the loops over this array skip it.
constexpr std::array<PaneId, PaneCount> AllPanes = {
    PaneId::Image1,   PaneId::Image2, PaneId::Image_trueword, PaneId::Image_wordhat,
    PaneId::Image_fs, PaneId::Image_fr, PaneId::Image_a,      PaneId::Image_psi,
    PaneId::Image_cond, PaneId::Image_deltas};

// Image1 and Image2 have no entry, since "Solve all" saves no bitmap of them. The last two names
// are the boat panes, which solveAll() expects at 329 x 329 and the others at 513 x 73.
const char* const SavedFiles[] = {"fs.bmp",     "fr.bmp",      "a.bmp",       "psi.bmp",
                                  "cond.bmp",   "deltas.bmp",  "wordhat.bmp", "trueword.bmp"};

// A file that cannot be opened reads as empty, the same as a file without content. A check that
// two files are equal must also check that one of them is not empty, as bitmapsMatchBatchTool()
// does.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Width and height from a BMP header; 0 x 0 when the file is not one.
QSize BmpSize(const QString& path) {
    const QByteArray b = ReadAll(path);
    // The height is the last field read and takes bytes 22 to 25, so 26 bytes are the least that
    // can be indexed below.
    if (b.size() < 26 || !b.startsWith("BM")) return {};
    auto le32 = [&](int at) {
        // The bytes go through quint8 because a plain char may be signed, and a byte from 0x80 up
        // would then fill the higher bits with ones. A width of 329 is stored as 49 01 00 00 in
        // hex: 0x49 is 73, and 1 << 8 adds 256.
        return qint32(quint8(b[at]) | quint8(b[at + 1]) << 8 | quint8(b[at + 2]) << 16 |
                      quint32(quint8(b[at + 3])) << 24);
    };
    // A BMP stored from the top row down has a negative height, hence the absolute value.
    return {le32(18), qAbs(le32(22))};
}

// The memo as the window once filled it: the first entry set, then each further entry
// appended to the text read back, eighteen layouts in all.
QString MemoTextByAppends(const Testcase& tc, int k) {
    QPlainTextEdit memo;
    memo.setLineWrapMode(QPlainTextEdit::NoWrap);
    // The decimal point comes from the default locale at the time of the call. A test that changes
    // the locale must call this before it puts the old one back.
    const auto entries = StepReportEntries(tc, k, QLocale().decimalPoint().toStdString());
    memo.setPlainText(QString::fromStdString(entries[0]));
    for (std::size_t i = 1; i < entries.size(); ++i)
        memo.setPlainText(memo.toPlainText() + QString::fromStdString(entries[i]));
    // The result is read back from a real memo, so it passes through the same line break handling
    // as the text of the window's memo it is compared with.
    return memo.toPlainText();
}

// Steps run in the core alone, each as many times as the window once ran it, from a fresh
// start and one load of `file` as test case 1.
struct ReferenceRun {
    // Holds the panes, the test case and the last step solved, which ExpectSameAsReference() reads
    // after the run. The run is handed out by pointer, so the workspace stays at one address.
    Workspace ws;
    QByteArray runLog;  // info.txt after the last solve
};
std::unique_ptr<ReferenceRun> RunReference(const QString& file, const QList<int>& steps) {
    auto ref = std::make_unique<ReferenceRun>();
    Workspace& ws = ref->ws;
    if (!LoadTestcaseFile(ws.testcase, file.toStdString(), 1).ok) return nullptr;
    ws.SetPriors();
    ws.RebuildFrames(BoatWindow::Testcase1);
    for (int k : steps) {
        ws.k = k;
        ws.frame(PaneId::Image1).Clear();
        ws.frame(PaneId::Image2).Clear();
        SolveStep(ws);
    }
    ref->runLog = ReadAll("info.txt");
    return ref;
}

// The steps the window once ran for "Solve all" after the user had put the bar at `start`:
// each step twice, as moving the bar ran it again, except step 1 with the bar already there.
QList<int> StepsSolvedTwice(int start, int last) {
    QList<int> steps;
    for (int k = 1; k <= last; ++k) {
        steps << k;
        // With the bar at 1 and three steps this gives 1, 2, 2, 3, 3. With the bar at 5 it gives
        // 1, 1, 2, 2, 3, 3, because setting the bar to 1 was then a move as well.
        if (k != 1 || start != 1) steps << k;
    }
    return steps;
}

// Runs `rescue` on a thread of its own unless disarmed within some seconds: a load that
// waits on an input is woken by it, so that the test fails instead of hanging.
class Watchdog {
public:
    explicit Watchdog(std::function<void()> rescue)
        : thread_([this, rescue = std::move(rescue)] {
              std::unique_lock lock(mutex_);
              if (!disarmed_.wait_for(lock, std::chrono::seconds(10), [&] { return done_; })) {
                  fired_ = true;
                  rescue();
              }
          }) {}
    ~Watchdog() { Disarm(); }
    // Stops the watchdog; true when it had to fire.
    bool Disarm() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        disarmed_.notify_all();
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable disarmed_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

// The bytes of virtual memory this process has mapped.
std::uint64_t MappedBytes() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "VmSize:") {
            std::uint64_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
    return 0;
}

// Limits the memory this process may map while it lives, then puts the limit back.
class MemoryCap {
public:
    explicit MemoryCap(std::uint64_t more) {
        getrlimit(RLIMIT_AS, &old_);
        rlimit cap = old_;
        cap.rlim_cur = MappedBytes() + more;
        set_ = setrlimit(RLIMIT_AS, &cap) == 0;
    }
    ~MemoryCap() {
        if (set_) setrlimit(RLIMIT_AS, &old_);
    }

private:
    rlimit old_{};
    bool set_ = false;
};

}  // namespace

class Form1Test : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // The folder the test program was in before init() changed it; cleanup() goes back there.
    QString home_;
    std::unique_ptr<TForm1> form_;
    // Filled by the message sink set in init(), one entry per message box the window would have
    // shown.
    QStringList errors_, warnings_;
    // The step numbers StepShown carried, in order. Tests clear it once their setup is done, so
    // that it holds just the steps under test.
    QList<int> steps_;

    const Workspace& Ws() const { return form_->workspace(); }
    TrackBar* Bar() const { return form_->findChild<TrackBar*>("TrackBar1"); }
    QPlainTextEdit* Memo() const { return form_->findChild<QPlainTextEdit*>("Memo1"); }
    void Click(const char* button) {
        auto* b = form_->findChild<QPushButton*>(button);
        // A failing check returns from this helper alone. The test is marked as failed, but its
        // caller goes on with the next line.
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The button names run one ahead of the test cases: Button2 loads test case 1 and Button3 test
    // case 2.
    void Load(int which) { Click(which == 1 ? "Button2" : "Button3"); }
    QPushButton* Button(const char* name) const { return form_->findChild<QPushButton*>(name); }

    // Clicks "Solve all" and runs the event loop until the sweep ends; the value
    // SolveAllDone carried (completed or stopped), or false if it never came.
    bool SolveAll() {
        // The spy must exist before the click, because the signal may come during the click
        // itself, as when there is no step to solve.
        QSignalSpy done(form_.get(), &TForm1::SolveAllDone);
        Click("Button1");
        // The wait is skipped when the signal has already come; waiting for a second one would run
        // into the 60 seconds and report a failure.
        if (done.isEmpty() && !done.wait(60000)) return false;
        // A second signal from the same click counts as a failure too, even if both say completed.
        return done.size() == 1 && done.first().first().toBool();
    }
    // The window names files by their absolute path in its messages, so tests look for this form
    // and not for the bare name.
    QString Here(const char* name) const { return QDir::current().absoluteFilePath(name); }

    // The window's ten panes, info.txt and memo against a run of the core alone.
    void ExpectSameAsReference(const ReferenceRun& ref, const QByteArray& runLog) {
        // The pixels are compared in full, so a difference in drawing order that changes a single
        // pixel shows up under the name of its pane.
        for (PaneId id : AllPanes) {
            QVERIFY2(Ws().pane(id).Pixels() == ref.ws.pane(id).Pixels(), PaneName(id));
        }
        // The window's log comes in as an argument because by now info.txt holds the log of the
        // reference run.
        QCOMPARE(runLog, ref.runLog);
        // The step is taken from the reference, where k is the last step solved. The window's own
        // k stands one past it after a completed sweep.
        QCOMPARE(Memo()->toPlainText(), MemoTextByAppends(ref.ws.testcase, ref.ws.k));
    }

    // The lines the memo shows, one per paragraph of its document.
    QStringList MemoLines() const {
        QStringList lines;
        for (QTextBlock b = Memo()->document()->begin(); b.isValid(); b = b.next()) lines << b.text();
        return lines;
    }

    std::array<FrameState, PaneCount> Frames() const {
        // The array starts out uninitialized. It is filled completely because AllPanes names each
        // pane once, and the pane's enum value is its place here.
        std::array<FrameState, PaneCount> f;
        for (PaneId id : AllPanes) f[static_cast<int>(id)] = StateOf(Ws().frame(id));
        return f;
    }

    // Everything a step or a load may change, to show that something changed nothing.
    struct Snapshot {
        // Compared member by member through the defaulted operator, doubles exactly. The panes'
        // pixels are not part of it, only the frames that map onto them.
        std::int32_t kmax;
        double tmax;
        std::int32_t k;
        double a_lo, a_hi, psi_lo, psi_hi;
        std::array<FrameState, PaneCount> frames;
        int min, max, position;
        bool enabled;
        QString memo;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot Take() const {
        return {Ws().testcase.kmax, Ws().testcase.tmax, Ws().k, Ws().priors.a_lo, Ws().priors.a_hi, Ws().priors.psi_lo,
                Ws().priors.psi_hi, Frames(), Bar()->Min(), Bar()->Max(), Bar()->Position(),
                Bar()->isEnabled(), Memo()->toPlainText()};
    }

private slots:
    void init() {
        // Must be read before the current folder changes below, as cleanup() relies on it.
        home_ = QDir::currentPath();
        dir_ = std::make_unique<QTemporaryDir>(QDir(home_).filePath("form1-XXXXXX"));
        QVERIFY(dir_->isValid());
        // The window reads its test cases from the current folder and leaves info.txt and the
        // bitmaps there, so the folder is changed before the window exists.
        QVERIFY(QDir::setCurrent(dir_->path()));
        errors_.clear();
        warnings_.clear();
        steps_.clear();
        form_ = std::make_unique<TForm1>();
        // The sink must be in place before the first click. Anything that is not an Error is filed
        // as a warning, so a new kind of message would land in warnings_.
        form_->SetMessageSink([this](TForm1::MessageKind kind, const QString& text) {
            (kind == TForm1::MessageKind::Error ? errors_ : warnings_) << text;
        });
        connect(form_.get(), &TForm1::StepShown, this, [this](int k) { steps_ << k; });
        // Large enough to hold every control, as the maximized window is.
        form_->resize(1300, 760);
        form_->show();
        // Focus and key tests need an active window; without the wait, hasFocus() could still be
        // false when a test asks for it.
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    }
    void cleanup() {
        // The order counts: the window goes first, while its folder is still there, then the
        // program leaves the folder, and last QTemporaryDir deletes it. Some systems refuse to
        // delete a folder that is a process's current one.
        form_.reset();
        QDir::setCurrent(home_);
        dir_.reset();
    }

    void initialState() {
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Tavrel"));
        QCOMPARE(form_->windowTitle(), QStringLiteral("Form1"));
        QCOMPARE(Memo()->toPlainText(), QStringLiteral("Memo1"));
        QCOMPARE(Bar()->orientation(), Qt::Horizontal);
        QCOMPARE(Bar()->Min(), 1);
        // The 1 to 500 range is the bar's design state. It also stays in place when a load into a
        // fresh window brings fewer than two records, which warningsShownOnce() checks.
        QCOMPARE(Bar()->Max(), 500);
        QCOMPARE(Bar()->Position(), 1);
        QCOMPARE(Bar()->tickInterval(), 1);
        QCOMPARE(Bar()->tickPosition(), QSlider::TicksBelow);
        QVERIFY(!Bar()->isEnabled());
        // A pane without a picture must let the window show through, so each pixel it paints is
        // compared with the window's own background colour.
        const QRgb window = form_->palette().color(QPalette::Window).rgb();
        for (PaneId id : AllPanes) {
            QVERIFY(!Ws().pane(id).HasPicture());
            QCOMPARE(Ws().frame(id).image, nullptr);
            auto* w = form_->findChild<PaneWidget*>(PaneName(id));
            QVERIFY(w);
            const QImage shown = w->grab().toImage();
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    QCOMPARE(shown.pixel(x, y), window);
        }
    }

    // Rectangles are x, y, width and height within the parent widget. The text column matters for
    // the three buttons alone; for the other widgets it is empty and not looked at.
    void layout_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::newRow("Image1")         << "Image1" << QRect(128, 8, 177, 177) << "";
        QTest::newRow("Image2")         << "Image2" << QRect(312, 8, 177, 177) << "";
        QTest::newRow("Image_wordhat")  << "Image_wordhat" << QRect(536, 0, 329, 329) << "";
        QTest::newRow("Image_trueword") << "Image_trueword" << QRect(536, 336, 329, 329) << "";
        QTest::newRow("Image_fr")       << "Image_fr" << QRect(8, 192, 513, 73) << "";
        QTest::newRow("Image_fs")       << "Image_fs" << QRect(8, 272, 513, 73) << "";
        QTest::newRow("Image_a")        << "Image_a" << QRect(8, 352, 513, 73) << "";
        QTest::newRow("Image_psi")      << "Image_psi" << QRect(8, 432, 513, 73) << "";
        QTest::newRow("Image_cond")     << "Image_cond" << QRect(8, 512, 513, 73) << "";
        QTest::newRow("Image_deltas")   << "Image_deltas" << QRect(8, 592, 513, 73) << "";
        QTest::newRow("TrackBar1")      << "TrackBar1" << QRect(8, 672, 1233, 45) << "";
        QTest::newRow("Memo1")          << "Memo1" << QRect(1072, 24, 185, 481) << "";
        QTest::newRow("Button1")        << "Button1" << QRect(24, 104, 75, 25) << "Solve all";
        QTest::newRow("Button2")        << "Button2" << QRect(24, 16, 97, 25) << "Load Testcase 1";
        QTest::newRow("Button3")        << "Button3" << QRect(24, 48, 97, 25) << "Load Testcase 2";
    }
    void layout() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        auto* w = form_->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->geometry(), geometry);
        QCOMPARE(w->font().pixelSize(), 11);
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            QCOMPARE(b->text(), text);
            // The text must be narrower than the button, so a font that runs wider than the design
            // allows for fails here instead of clipping the caption.
            QVERIFY(b->fontMetrics().horizontalAdvance(text) < b->width());
        }
    }

    // At their place and of their design size, every letter inside them, and drawn over
    // the panes.
    void labels_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("design");
        QTest::addColumn<QString>("text");
        QTest::newRow("Label1") << "Label1" << QRect(776, 8, 110, 20) << "Estimated word";
        QTest::newRow("Label2") << "Label2" << QRect(808, 352, 70, 20) << "True word";
        QTest::newRow("Label5") << "Label5" << QRect(392, 200, 140, 20) << "Force on the rudder";
        QTest::newRow("Label6") << "Label6" << QRect(392, 280, 113, 20) << "Force of the sail";
        QTest::newRow("Label3") << "Label3" << QRect(392, 360, 122, 20) << "Force of the wind";
        QTest::newRow("Label7") << "Label7" << QRect(368, 440, 144, 20) << "Direction of the wind";
        QTest::newRow("Label4") << "Label4" << QRect(368, 520, 147, 20) << "Tight sheet condition";
        QTest::newRow("Label8") << "Label8" << QRect(432, 600, 69, 20) << "Sail angle";
    }
    void labels() {
        QFETCH(QString, name);
        QFETCH(QRect, design);
        QFETCH(QString, text);
        auto* label = form_->findChild<QLabel*>(name);
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        QCOMPARE(label->font().pixelSize(), 16);
        QCOMPARE(label->pos(), design.topLeft());
        QCOMPARE(label->geometry(), design);
        QCOMPARE(label->contentsRect(), QRect(QPoint(0, 0), design.size()));
        // A twin of the label with room around its text: no ink falls outside the
        // label's rectangle, whatever font the machine gave it, and inside it the twin
        // shows what the label shows.
        constexpr int room = 24;
        QLabel twin(text);
        twin.setFont(label->font());
        twin.setMargin(label->margin());
        twin.setIndent(label->indent());
        twin.setAlignment(label->alignment());
        twin.setContentsMargins(room, room, room, room);
        twin.resize(design.size() + QSize(2 * room, 2 * room));
        const QImage free = twin.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage shown = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb background = twin.palette().color(QPalette::Window).rgb();
        const QRect inside(QPoint(room, room), design.size());
        int ink = 0;
        for (int y = 0; y < free.height(); ++y)
            for (int x = 0; x < free.width(); ++x) {
                if (free.pixel(x, y) == background) continue;
                QVERIFY2(inside.contains(x, y),
                         qPrintable(QStringLiteral("ink at %1, %2, outside the label").arg(x - room).arg(y - room)));
                QCOMPARE(shown.pixel(x - room, y - room), free.pixel(x, y));
                ++ink;
            }
        QVERIFY(ink > 0);
        QVERIFY(label->autoFillBackground());
        QCOMPARE(form_->childAt(label->geometry().center()), label);
    }

    void tabOrder() {
        const QStringList want = {"TrackBar1", "Memo1", "Button1", "Button2", "Button3"};
        QStringList seen;
        // The focus chain is a ring through the window's widgets, including ones no row names, so
        // the walk starts at the bar, notes the wanted names at first sight and ends when it is
        // back at the bar.
        QWidget* w = Bar();
        do {
            if (want.contains(w->objectName()) && !seen.contains(w->objectName()))
                seen << w->objectName();
            w = w->nextInFocusChain();
        } while (w != Bar());
        QCOMPARE(seen, want);
    }

    void load_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<int>("records");
        QTest::addColumn<Range>("boatX");
        QTest::addColumn<Range>("boatY");
        QTest::newRow("test case 1") << 1 << 120 << Range{-80, 40} << Range{-30, 90};
        QTest::newRow("test case 2") << 2 << 40 << Range{-120, 30} << Range{-80, 70};
    }
    void load() {
        QFETCH(int, which);
        QFETCH(int, records);
        QFETCH(Range, boatX);
        QFETCH(Range, boatY);
        WriteTestcase(which, records);
        Load(which);
        QCOMPARE(errors_, QStringList());
        QCOMPARE(warnings_, QStringList());
        QCOMPARE(Ws().testcase.kmax, records);
        QVERIFY(Bar()->isEnabled());
        QCOMPARE(Bar()->Min(), 1);
        QCOMPARE(Bar()->Max(), records - 1);
        QCOMPARE(Bar()->Position(), 1);
        QCOMPARE(Ws().priors.a_lo, 0.0);
        QCOMPARE(Ws().priors.a_hi, 15.0);
        QCOMPARE(Ws().priors.psi_lo, 0.0);
        QCOMPARE(Ws().priors.psi_hi, 6.28);
        const double tmax = 0.1 * (records - 1);
        QCOMPARE(Ws().testcase.tmax, tmax);
        const struct {
            PaneId id;
            Range x, y;
        } want[] = {
            {PaneId::Image_fs, {0, tmax}, {-10000, 10000}}, {PaneId::Image_fr, {0, tmax}, {-1000, 1000}},
            {PaneId::Image_a, {0, tmax}, {0, 15}},         {PaneId::Image_psi, {0, tmax}, {0, 6.28}},
            {PaneId::Image_cond, {0, tmax}, {-2, 2}},       {PaneId::Image_deltas, {0, tmax}, {-2, 2}},
            {PaneId::Image1, {-15, 15}, {-15, 15}},         {PaneId::Image2, {-400, 800}, {-11000, 11000}},
            {PaneId::Image_trueword, boatX, boatY},         {PaneId::Image_wordhat, boatX, boatY},
        };
        for (const auto& w : want) {
            QCOMPARE(StateOf(Ws().frame(w.id)), (FrameState{w.x, w.y, &Ws().pane(w.id)}));
        }
        // A load runs no step and draws nothing.
        QCOMPARE(steps_, QList<int>());
        QCOMPARE(Memo()->toPlainText(), QStringLiteral("Memo1"));
        for (PaneId id : AllPanes) QVERIFY(!Ws().pane(id).HasPicture());
    }

    // The bar stands beyond the new last step: lowering its maximum runs that step at once,
    // with the new test case but the frames of the old one.
    void reloadShorterMovesTrackBar() {
        WriteTestcase(1, 200);
        Load(1);
        // Step 150 exists among 200 records but not among the 100 loaded next, whose last step is
        // 99. Lowering the maximum to 99 therefore moves the bar, and a move runs a step.
        Bar()->setValue(150);
        QCOMPARE(steps_, QList<int>{150});
        const auto oldFrames = Frames();

        std::array<FrameState, PaneCount> framesDuringStep{};
        QStringList memoDuringStep;
        // The handler records the state at the moment the step is shown, which is gone once the
        // load returns. It writes to locals of this test, so no step may run between the test's
        // end and cleanup().
        connect(form_.get(), &TForm1::StepShown, this, [&] {
            framesDuringStep = Frames();
            memoDuringStep = MemoLines();
        });
        WriteTestcase(2, 100);
        Load(2);
        QCOMPARE(errors_, QStringList());
        QCOMPARE(steps_, (QList<int>{150, 99}));
        // The frames are still those of test case 1, while the memo's kmax of 100 is that of test
        // case 2: the step ran after the records were replaced and before the frames were rebuilt.
        QVERIFY(framesDuringStep == oldFrames);
        QCOMPARE(memoDuringStep.value(0), QStringLiteral("k = 99 "));
        QCOMPARE(memoDuringStep.value(1), QStringLiteral(" kmax = 100 "));

        QCOMPARE(Bar()->Max(), 99);
        QCOMPARE(Bar()->Position(), 99);
        QCOMPARE(Ws().k, 99);
        // Once the load is done the frames belong to the new test case: 100 records end at 0.1 *
        // 99, about 9.9.
        QCOMPARE(StateOf(Ws().frame(PaneId::Image_fs)).x, (Range{0, 0.1 * 99}));
        QCOMPARE(StateOf(Ws().frame(PaneId::Image_wordhat)).x, (Range{-120, 30}));
        QCOMPARE(StateOf(Ws().frame(PaneId::Image_wordhat)).y, (Range{-80, 70}));
    }

    void memoReport_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("point");
        QTest::newRow("decimal point") << "en_US" << ".";
        QTest::newRow("decimal comma") << "de_DE" << ",";
    }
    void memoReport() {
        QFETCH(QString, locale);
        QFETCH(QString, point);
        // A default constructed QLocale copies the default in force now, which is what must be put
        // back below.
        const QLocale saved;
        QLocale::setDefault(QLocale(locale));
        WriteTestcase(1, 120);
        Load(1);
        Bar()->setValue(3);
        // Everything that depends on the locale is read before it is restored, and the checks come
        // after. A failing check returns at once and would otherwise leave the changed locale to
        // the tests that follow.
        const QStringList lines = MemoLines();
        const QString byAppends = MemoTextByAppends(Ws().testcase, 3);
        const QString text = Memo()->toPlainText();
        QLocale::setDefault(saved);
        QCOMPARE(text, byAppends);

        const char* const labels[] = {
            "k = ",       "kmax = ",     "t[k] = ",   "u1[k] = ",     "u2[k] = ",  "cond[k] = ",
            "deltas[k] = ", "x[k] = ",   "y[k] = ",   "theta[k] = ",  "dx[k] = ",  "dy[k] = ",
            "dtheta[k] = ", "ddx[k] = ", "ddy[k] = ", "ddtheta[k] = ", "fr[k] = ", "fs[k] = "};
        // Eighteen entries make nineteen lines: each entry ends with a line break and a blank, and
        // that blank leads the next line. So the first line has no leading blank, and the last
        // holds nothing but one.
        QCOMPARE(lines.size(), 19);
        for (int i = 0; i < 18; ++i) {
            const QString lead = i == 0 ? "" : " ";
            QVERIFY2(lines[i].startsWith(lead + labels[i]), qPrintable(lines[i]));
            QVERIFY2(lines[i].endsWith(' ') && !lines[i].endsWith("  "), qPrintable(lines[i]));
        }
        QCOMPARE(lines[0], QStringLiteral("k = 3 "));
        QCOMPARE(lines[1], QStringLiteral(" kmax = 120 "));
        QCOMPARE(lines[2], " t[k] = 0" + point + "3 ");
        QCOMPARE(lines[4], " u2[k] = 0" + point + "8 ");
        QCOMPARE(lines[5], QStringLiteral(" cond[k] = 1 "));
        QCOMPARE(lines[18], QStringLiteral(" "));
    }

    void trackBarRunsSteps() {
        WriteTestcase(1, 120);
        Load(1);
        Bar()->setValue(3);
        QTest::keyClick(Bar(), Qt::Key_Right);
        Bar()->setValue(4);  // where it is: runs nothing
        // Qt clamps the value to the maximum, here 119 for 120 records, so the bar moves to the
        // last step and runs that one.
        Bar()->setValue(1000);
        QCOMPARE(steps_, (QList<int>{3, 4, 119}));
        QCOMPARE(Bar()->Position(), 119);
        QCOMPARE(MemoLines().value(0), QStringLiteral("k = 119 "));
    }

    // The keys move the bar as on the desktop, and every move runs the step it lands on.
    void trackBarKeysRunSteps_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("want");  // from step 10 of 119
        QTest::newRow("Left")     << int(Qt::Key_Left) << 9;
        // Up and PageUp go towards step 1, the opposite of a plain QSlider, where they raise the
        // value. The page keys move by 2: from 10 to 8 or to 12.
        QTest::newRow("Up")       << int(Qt::Key_Up) << 9;
        QTest::newRow("PageUp")   << int(Qt::Key_PageUp) << 8;
        QTest::newRow("Right")    << int(Qt::Key_Right) << 11;
        QTest::newRow("Down")     << int(Qt::Key_Down) << 11;
        QTest::newRow("PageDown") << int(Qt::Key_PageDown) << 12;
        QTest::newRow("Home")     << int(Qt::Key_Home) << 1;
        QTest::newRow("End")      << int(Qt::Key_End) << 119;
    }
    void trackBarKeysRunSteps() {
        QFETCH(int, key);
        QFETCH(int, want);
        WriteTestcase(1, 120);
        Load(1);
        Bar()->setValue(10);
        Bar()->setFocus();
        QVERIFY(Bar()->hasFocus());
        // Drops step 10, which setting up the bar has just run, so that the list holds what the
        // key did and nothing else.
        steps_.clear();
        QTest::keyClick(Bar(), static_cast<Qt::Key>(key));
        QCOMPARE(steps_, QList<int>{want});
        QCOMPARE(Bar()->Position(), want);
        QCOMPARE(MemoLines().value(0), QString("k = %1 ").arg(want));
    }

    void panesShowTheirPixels() {
        WriteTestcase(1, 10);
        Load(1);
        Bar()->setValue(2);
        for (PaneId id : AllPanes) {
            const Pane& pane = Ws().pane(id);
            QVERIFY(pane.HasPicture());
            const QImage shown = form_->findChild<PaneWidget*>(PaneName(id))->grab().toImage();
            // The sizes must agree first, as the loops below use one pair of coordinates for both
            // the screen image and the pane.
            QCOMPARE(shown.size(), QSize(pane.ClientWidth(), pane.ClientHeight()));
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    const TColor c = pane.PixelAt(x, y);
                    // A TColor keeps red in its lowest byte, then green, then blue, while qRgb
                    // takes them as separate arguments. So 0x0000FF is pure red and becomes
                    // qRgb(255, 0, 0).
                    QCOMPARE(shown.pixel(x, y), qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
                }
        }
    }

    void solveAll_data() {
        QTest::addColumn<int>("start");
        QTest::newRow("track bar at 1") << 1;
        QTest::newRow("track bar at 5") << 5;
    }
    void solveAll() {
        QFETCH(int, start);
        constexpr int records = 25;
        WriteTestcase(1, records);
        Load(1);
        Bar()->setValue(start);
        steps_.clear();
        QVERIFY(SolveAll());
        QCOMPARE(errors_, QStringList());

        // Each step once: the bar's own rerun of the step just shown is skipped.
        QList<int> want;
        for (int k = 1; k <= records - 1; ++k) want << k;
        QCOMPARE(steps_, want);
        QCOMPARE(Bar()->Position(), records - 1);
        QCOMPARE(Ws().k, records);
        QCOMPARE(MemoLines().value(0), QStringLiteral("k = 24 "));

        QStringList written = QDir().entryList({"*.bmp"}, QDir::Files, QDir::Name);
        QStringList wantFiles;
        for (const char* f : SavedFiles) wantFiles << f;
        wantFiles.sort();
        QCOMPARE(written, wantFiles);
        for (const char* f : SavedFiles) {
            const bool boat = QByteArray(f) == "wordhat.bmp" || QByteArray(f) == "trueword.bmp";
            QCOMPARE(BmpSize(f), boat ? QSize(329, 329) : QSize(513, 73));
        }

        const Testcase& tc = Ws().testcase;
        const Paving last = Pave(tc.p1, PriorBox(DefaultPriors), MeasurementsAt(tc, records - 1));
        QCOMPARE(ReadAll("info.txt"), QByteArray::fromStdString(RunLogText(last.n_bissect)));

        // The window is back as before the sweep.
        QVERIFY(!form_->SolvingAll());
        QVERIFY(Bar()->isEnabled());
        for (const char* b : {"Button1", "Button2", "Button3"}) QVERIFY(Button(b)->isEnabled());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // Solving each step once shows and writes what solving most of them twice did: every
    // pane's pixels, the run log's bytes and the memo's text.
    void solveAllAsIfStepsRanTwice_data() {
        QTest::addColumn<QString>("bundled");  // empty: 40 generated records
        QTest::addColumn<int>("start");
        QTest::newRow("generated, bar at 1") << "" << 1;
        QTest::newRow("generated, bar at 7") << "" << 7;
        QTest::newRow("bundled test case 1") << TAVREL_SOURCE_DIR "/data/data_testcase1.txt" << 3;
    }
    void solveAllAsIfStepsRanTwice() {
        QFETCH(QString, bundled);
        QFETCH(int, start);
        if (bundled.isEmpty()) {
            WriteTestcase(1, 40);
        } else {
            // Without the file the row is skipped rather than failed, since the generated rows
            // already cover the comparison.
            if (!QFile::exists(bundled)) QSKIP("the bundled test case is not there");
            QVERIFY(QFile::copy(bundled, "data_testcase1.txt"));
        }
        Load(1);
        Bar()->setValue(start);
        QVERIFY(SolveAll());
        QCOMPARE(errors_, QStringList());
        // Must be read here, because RunReference() writes its own info.txt into the same folder.
        const QByteArray runLog = ReadAll("info.txt");

        const int last = Ws().testcase.kmax - 1;
        // Moving the bar to `start` ran that step once before the sweep, unless the bar already
        // stood there. With 40 records, a start at 7 gives 7, 1, 1, 2, 2 and so on to 39, 39,
        // which is 79 solves; a start at 1 gives 77.
        QList<int> steps = start == 1 ? QList<int>{} : QList<int>{start};
        steps << StepsSolvedTwice(start, last);
        const auto ref = RunReference("data_testcase1.txt", steps);
        QVERIFY(ref);
        ExpectSameAsReference(*ref, runLog);
    }

    // While the sweep runs nothing takes input: clicks and keys are dropped, also those
    // still queued when it ends, and only one sweep runs.
    void noInputDuringSolveAll() {
        constexpr int records = 30;
        WriteTestcase(1, records);
        Load(1);
        Click("Button1");
        // The click returns while the sweep is still going on, so the handlers connected below see
        // its later steps.
        QVERIFY(form_->SolvingAll());

        // Clicks and keys posted from a step's handler wait in the queue as the user's would:
        // the ones posted at step 5 are seen between two slices of the sweep (or, on a fast
        // machine, right after its last one), those posted at the last step once it ends.
        auto post_input = [this](std::initializer_list<const char*> buttons, Qt::Key key) {
            for (const char* b : buttons) {
                QWidget* w = Button(b);
                const QPointF at = QRectF(w->rect()).center();
                // A button counts a click from a press and a release, so both are posted. The
                // queue takes ownership of posted events and deletes them, which is why they are
                // allocated with new.
                for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                    QCoreApplication::postEvent(w, new QMouseEvent(t, at, w->mapToGlobal(at),
                        Qt::LeftButton, t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier));
            }
            // A key that got through would leave a trace: End moves the bar to step 29 and Home to
            // step 1, so steps_ would have an entry out of turn.
            QCoreApplication::postEvent(Bar(), new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
        };
        bool checked = false, posted_midway = false, posted = false;
        // The flags make each branch act once, should a step be shown again. They are also checked
        // at the end, because a handler that did not run would otherwise pass unnoticed.
        connect(form_.get(), &TForm1::StepShown, this, [&](int k) {
            if (k == 3 && !checked) {
                checked = true;
                QVERIFY(!Bar()->isEnabled());
                for (const char* b : {"Button1", "Button2", "Button3"}) QVERIFY(!Button(b)->isEnabled());
                QVERIFY(QGuiApplication::overrideCursor());
                QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
            }
            if (k == 5 && !posted_midway) {
                posted_midway = true;
                post_input({"Button1", "Button2", "Button3"}, Qt::Key_End);
            }
            if (k == records - 1 && !posted) {
                posted = true;
                post_input({"Button1", "Button2"}, Qt::Key_Home);
            }
        });
        QSignalSpy done(form_.get(), &TForm1::SolveAllDone);
        QVERIFY(done.wait(60000));
        QCOMPARE(done.first().first().toBool(), true);
        QVERIFY(checked && posted_midway && posted);
        // Gives the event loop time to deliver leftovers, so that a second sweep started by a
        // queued click would show up in the checks below.
        QTest::qWait(50);  // anything still queued would run now

        QList<int> want;
        for (int k = 1; k <= records - 1; ++k) want << k;
        QCOMPARE(steps_, want);
        QCOMPARE(done.size(), 1);
        QCOMPARE(errors_, QStringList());
        QCOMPARE(warnings_, QStringList());
        QCOMPARE(Bar()->Position(), records - 1);
        QCOMPARE(MemoLines().value(0), QStringLiteral("k = 29 "));
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // The sweep shows its progress: the memo, the bar and the panes are painted again and
    // again while it runs, each at most once per display frame. Whenever the window is
    // painted, the run log is that of the step the memo shows.
    void solveAllPaintsOncePerFrame() {
        WriteTestcase(1, 200);
        Load(1);
        std::vector<std::int32_t> bisections;
        const Testcase& tc = Ws().testcase;
        for (int k = 0; k < tc.kmax; ++k)
            bisections.push_back(Pave(tc.p1, PriorBox(DefaultPriors), MeasurementsAt(tc, k)).n_bissect);
        QStringList staleLogs;
        const qreal hz = form_->screen()->refreshRate();
        QVERIFY(hz > 0);
        const qint64 frame = static_cast<qint64>(1e9 / hz);

        struct Paints : QObject {
            std::function<void()> seen;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) seen();
                return false;
            }
        };
        QElapsedTimer clock;
        clock.start();
        struct Track { QList<qint64> at; QStringList shown; };
        Track memo, bar, pane;
        auto watch = [&](QWidget* w, Track& t, std::function<QString()> what) {
            auto* f = new Paints;
            f->setParent(w);
            f->seen = [&t, what, &clock, this] {
                if (!form_->SolvingAll()) return;
                t.at << clock.nsecsElapsed();
                t.shown << what();
            };
            w->installEventFilter(f);
        };
        watch(Memo()->viewport(), memo, [&, this] {
            const QString first = MemoLines().value(0);  // "k = N ", once a step is shown
            const int k = first.mid(4).trimmed().toInt();
            if (first.startsWith("k = ") &&
                ReadAll("info.txt") != QByteArray::fromStdString(RunLogText(bisections.at(k))))
                staleLogs << first + "|" + ReadAll("info.txt");
            return first;
        });
        watch(Bar(), bar, [this] { return QString::number(Bar()->Position()); });
        watch(form_->findChild<PaneWidget*>("Image_fs"), pane, [this] { return QString::number(Ws().k); });

        QVERIFY(SolveAll());
        QVERIFY2(staleLogs.isEmpty(), qPrintable(staleLogs.join(" ; ")));
        for (Track* t : {&memo, &bar, &pane}) {
            QVERIFY(t->shown.size() >= 2);
            QVERIFY(t->shown.first() != t->shown.last());
            // The last slice ends with the last step, as short as it comes.
            for (int i = 1; i + 1 < t->at.size(); ++i)
                QVERIFY2(t->at[i] - t->at[i - 1] >= frame, qPrintable(QString("paints %1 ns apart").arg(t->at[i] - t->at[i - 1])));
        }
    }

    // Escape or closing the window ends the sweep before the next step; what was drawn
    // stays, and no bitmap is saved.
    void stopSolveAll_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape")           << "escape";
        QTest::newRow("Escape from memo") << "escape in memo";
        QTest::newRow("closing")          << "close";
    }
    void stopSolveAll() {
        QFETCH(QString, how);
        constexpr int records = 200;
        WriteTestcase(1, records);
        Load(1);
        QSignalSpy done(form_.get(), &TForm1::SolveAllDone);
        Click("Button1");
        // Also ends when the sweep finishes early, so that the next check can tell a sweep too
        // short to be stopped from one that did not start.
        QVERIFY(QTest::qWaitFor([&] { return steps_.size() >= 3 || !done.isEmpty(); }, 20000));
        QVERIFY(done.isEmpty());
        // The sweep shows 1, 2, 3 and so on once each, so the count of steps is also the number of
        // the last one shown.
        const int stopped = steps_.size();
        if (how == "close") {
            form_->close();
        } else {
            QWidget* target = how == "escape" ? static_cast<QWidget*>(form_.get()) : Memo();
            if (target == Memo()) Memo()->setFocus();
            QTest::keyClick(target, Qt::Key_Escape);
        }
        // The signal must have come by the time the key press or close() returns; no event loop
        // runs in between.
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().first().toBool(), false);
        // A slice of the sweep still waiting in the event loop would run now and add to steps_.
        QTest::qWait(50);
        QCOMPARE(steps_.size(), stopped);
        QVERIFY(stopped < records - 1);

        QCOMPARE(QDir().entryList({"*.bmp"}, QDir::Files), QStringList());
        QCOMPARE(Bar()->Position(), stopped);
        QCOMPARE(Ws().k, stopped);
        QVERIFY(!form_->SolvingAll());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        if (how != "close") {
            QVERIFY(Bar()->isEnabled());
            for (const char* b : {"Button1", "Button2", "Button3"}) QVERIFY(Button(b)->isEnabled());
        }
        const QByteArray runLog = ReadAll("info.txt");
        QList<int> steps;
        // Each step is solved once, as in the window, so a stop must leave exactly what these
        // steps drew, wrote and reported, with no half of a further step.
        for (int k = 1; k <= stopped; ++k) steps << k;
        const auto ref = RunReference("data_testcase1.txt", steps);
        QVERIFY(ref);
        ExpectSameAsReference(*ref, runLog);
        QCOMPARE(errors_, QStringList());
    }

    // Every report line stays one line; a line wider than the memo scrolls instead.
    void memoNeverWraps() {
        // A last record of values that take all fifteen digits and an exponent.
        const std::string v = "-1.23456789012345e-300";
        const std::string five = v + " " + v + " " + v + " " + v + " " + v + "\n";
        const std::string four = v + " " + v + " " + v + " " + v + "\n";
        const std::string three = v + " " + v + " " + v + "\n";
        // The added record holds 20 numbers on five lines of 5, 4, 4, 3 and 4. It follows ten
        // generated ones, so it is record 10 counted from 0, and step 10 shows it.
        WriteTestcase(1, 10, "1.1 " + v + " " + v + " " + v + " " + v + "\n" + four + four + three + four);
        Load(1);
        QCOMPARE(Ws().testcase.kmax, 11);
        Bar()->setValue(10);
        QCOMPARE(MemoLines().value(7), QStringLiteral(" x[k] = -1.23456789012345E-300 "));
        QCOMPARE(Memo()->lineWrapMode(), QPlainTextEdit::NoWrap);
        const QTextDocument* doc = Memo()->document();
        QCOMPARE(doc->blockCount(), 19);
        int widest = 0;
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            QVERIFY(b.layout());
            // One layout line per paragraph means that the line was not wrapped, whatever its
            // width.
            QCOMPARE(b.layout()->lineCount(), 1);
            widest = std::max(widest, Memo()->fontMetrics().horizontalAdvance(b.text()));
        }
        // Without a line wider than the memo the check above would hold even with wrapping on, so
        // the test makes sure that it had something to wrap.
        QVERIFY2(widest > Memo()->viewport()->width(), "no line is wider than the memo");
        QVERIFY(Memo()->horizontalScrollBar()->maximum() > 0);
    }

    void solveAllBeforeLoad() {
        // A sweep without steps still reports its end, and as completed, not as stopped.
        QVERIFY(SolveAll());
        QCOMPARE(steps_, QList<int>());
        QCOMPARE(errors_, QStringList());
        // Asks for files of whatever name, so neither a bitmap nor info.txt may have been written.
        QCOMPARE(QDir().entryList(QDir::Files), QStringList());
        QCOMPARE(Memo()->toPlainText(), QStringLiteral("Memo1"));
    }

    // The eight bitmaps are replaced together: one that cannot be created leaves none.
    void solveAllStopsAtFileItCannotCreate() {
        WriteTestcase(1, 5);
        Load(1);
        QVERIFY(QDir().mkdir("a.bmp"));
        QVERIFY(SolveAll());
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].contains(Here("a.bmp")), qPrintable(errors_[0]));
        QCOMPARE(QDir().entryList({"*.bmp"}, QDir::Files, QDir::Name), QStringList());
        QVERIFY(!form_->SolvingAll());
        QVERIFY(Button("Button1")->isEnabled());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // Until a test case with a step is loaded, neither the user nor the program can run one.
    void noStepWithoutTwoRecords_data() {
        QTest::addColumn<QList<int>>("loads");  // records of each load of test case 1
        QTest::newRow("before any load")      << QList<int>{};
        QTest::newRow("header only")          << QList<int>{0};
        QTest::newRow("one record")           << QList<int>{1};
        QTest::newRow("one record after five") << QList<int>{5, 1};
    }
    void noStepWithoutTwoRecords() {
        QFETCH(QList<int>, loads);
        for (int records : loads) {
            WriteTestcase(1, records);
            Load(1);
            // Leaves the bar away from 1 and a step in the memo, so that the one record loaded
            // next replaces a test case that had steps.
            if (records >= 2) Bar()->setValue(3);
        }
        QCOMPARE(errors_, QStringList());
        // A load without records gives one warning, while a single record gives none although it
        // has no step to run either.
        QCOMPARE(warnings_.size(), loads.count(0));  // "no records"; see noRecords
        steps_.clear();
        const QString memo = Memo()->toPlainText();

        QVERIFY(!Bar()->isEnabled());
        QTest::keyClick(Bar(), Qt::Key_Right);
        // Disabling a widget stops the user's input but not setValue(), so the window itself has
        // to turn this move down.
        Bar()->setValue(Bar()->Position() + 1);
        QVERIFY(SolveAll());
        QCOMPARE(steps_, QList<int>());
        QCOMPARE(errors_, QStringList());
        QCOMPARE(Memo()->toPlainText(), memo);
    }

    void failingLoad_data() {
        QTest::addColumn<int>("before");        // records loaded first; 0: nothing loaded
        QTest::addColumn<QString>("kind");      // what stands at data_testcase2.txt
        QTest::newRow("missing, nothing loaded")   << 0 << "missing";
        QTest::newRow("missing, after a load")     << 30 << "missing";
        QTest::newRow("unreadable, after a load")  << 30 << "folder";
        QTest::newRow("cut in the header, after a load") << 30 << "short";
    }
    void failingLoad() {
        QFETCH(int, before);
        QFETCH(QString, kind);
        if (before) {
            WriteTestcase(1, before);
            Load(1);
            Bar()->setValue(3);
        }
        // A folder at the file's place exists but cannot be read as a file, which is a different
        // failure from a missing one.
        if (kind == "folder") QVERIFY(QDir().mkdir("data_testcase2.txt"));
        if (kind == "short") {
            QFile f("data_testcase2.txt");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("0.1\n1\n6000\n");
        }
        steps_.clear();
        // Taken after the first load and its step, so the comparison covers a window in use as
        // well as a fresh one.
        const Snapshot was = Take();

        Load(2);
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].contains(Here("data_testcase2.txt")), qPrintable(errors_[0]));
        QCOMPARE(warnings_, QStringList());
        QCOMPARE(steps_, QList<int>());
        QVERIFY(Take() == was);
    }

    // An input that never ends or never comes fails the load at once, naming the file, and
    // the test case loaded before it stays.
    void inputThatNeverEndsOrNeverComes_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("want");  // in the error, after the file's name
        QTest::newRow("link to /dev/zero") << "zero" << ": larger than the limit of 1073741824 bytes";
        QTest::newRow("FIFO without a writer") << "fifo" << ": gives no data";
        QTest::newRow("FIFO whose writer writes nothing") << "idle writer" << ": gives no data";
    }
    void inputThatNeverEndsOrNeverComes() {
        QFETCH(QString, kind);
        QFETCH(QString, want);
        WriteTestcase(1, 30);
        Load(1);
        Bar()->setValue(3);
        QVERIFY(QFile::remove("data_testcase1.txt"));
        const std::string file = Here("data_testcase1.txt").toStdString();
        int writer = -1;
        if (kind == "zero") {
            QVERIFY(QFile::link("/dev/zero", "data_testcase1.txt"));
        } else {
            QCOMPARE(mkfifo(file.c_str(), 0600), 0);
            // Open for reading and writing: a writer that needs no reader to start.
            if (kind == "idle writer") QVERIFY((writer = open(file.c_str(), O_RDWR | O_CLOEXEC)) >= 0);
        }
        steps_.clear();
        const Snapshot was = Take();
        {
            // Reading the endless device stops at the limit: well within this much more.
            std::unique_ptr<MemoryCap> cap;
            if (kind == "zero" && !kSanitized) cap = std::make_unique<MemoryCap>(3 * DefaultMaxInputSize);
            // A load stuck on the FIFO sees its end once the watchdog lets go of every writer.
            Watchdog watchdog([&] {
                if (writer >= 0) close(std::exchange(writer, -1));
                const int wake = open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (wake >= 0) close(wake);
            });
            Load(1);
            QVERIFY2(!watchdog.Disarm(), "the load waited on the FIFO");
        }
        if (writer >= 0) close(writer);
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_[0].startsWith(Here("data_testcase1.txt") + want), qPrintable(errors_[0]));
        QCOMPARE(warnings_, QStringList());
        QCOMPARE(steps_, QList<int>());
        QVERIFY(Take() == was);
    }

    // However many things a load has to say, they come in one box, once.
    void warningsShownOnce_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<QStringList>("want");  // among the box's lines, in this order
        QTest::newRow("record cut short") << 10 << "1 2 3 4 5\n6 7 8 9\n" << QStringList{"record 11 ends early"};
        QTest::newRow("no complete record") << 0 << "1 2 3 4 5\n6 7 8 9\n"
                                            << QStringList{"record 1 ends early", "no records"};
        // A negative count means that the tail is the whole file, with no generated header or
        // records before it.
        QTest::newRow("words, no number") << -1 << "abc\ndef\nxyz\n"
                                          << QStringList{"reading stops at 'abc', a word", "p1 = 0",
                                                         "p4 = 0", "p5 = 0", "p9 = 0", "p10 = 0",
                                                         "record 1 ends early", "no records"};
    }
    void warningsShownOnce() {
        QFETCH(int, records);
        QFETCH(QString, tail);
        QFETCH(QStringList, want);
        if (records >= 0) {
            WriteTestcase(1, records, tail.toStdString());
        } else {
            QFile f("data_testcase1.txt");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(tail.toUtf8());
        }
        Load(1);
        QCOMPARE(errors_, QStringList());
        // Counts boxes, not warnings: the several lines of one load must arrive as a single
        // message.
        QCOMPARE(warnings_.size(), 1);
        // Each warning on a line of its own, naming the file the window read; the loader
        // may have more to say than the rows name.
        const QStringList lines = warnings_[0].split('\n');
        for (const QString& line : lines)
            QVERIFY2(line.startsWith(Here("data_testcase1.txt")), qPrintable(line));
        // `at` moves forward and is not reset between the wanted texts, so they must come in the
        // given order, while other warnings may stand between them.
        int at = 0;
        for (const QString& w : want) {
            while (at < lines.size() && !lines[at].contains(w)) ++at;
            QVERIFY2(at < lines.size(), qPrintable("missing or out of order: " + w));
        }
        QCOMPARE(Ws().testcase.kmax, std::max(records, 0));
        // Fewer than two records have no step, and the bar keeps the maximum of its design state.
        QCOMPARE(Bar()->Max(), records >= 2 ? records - 1 : 500);
    }

    // A file that yields no record still replaces the test case, and says so.
    void noRecords_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("header only")   << QByteArray::fromStdString(TestcaseText(1, 0));
        QTest::newRow("blank lines")   << QByteArray("\n\n  \n");
    }
    void noRecords() {
        QFETCH(QByteArray, file);
        WriteTestcase(1, 30);
        Load(1);
        Bar()->setValue(4);
        QFile f("data_testcase1.txt");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(file);
        // Closing writes out what is still buffered; otherwise the window could read a file that
        // is still empty.
        f.close();
        steps_.clear();
        Load(1);
        QCOMPARE(errors_, QStringList());
        QCOMPARE(warnings_, QStringList{Here("data_testcase1.txt") + ": no records"});
        // The 30 records loaded before are gone: unlike a load that fails, this one replaces them.
        QCOMPARE(Ws().testcase.kmax, 0);
        QVERIFY(!Bar()->isEnabled());
        QCOMPARE(steps_, QList<int>());
    }

    // After a fresh start, one load and "Solve all" the window writes the very bitmaps of
    // the batch tool.
    void bitmapsMatchBatchTool_data() {
        QTest::addColumn<QString>("bundled");  // a bundled file to use; empty: 30 generated records
        QTest::newRow("generated") << "";
        QTest::newRow("bundled test case 1") << TAVREL_SOURCE_DIR "/data/data_testcase1.txt";
    }
    void bitmapsMatchBatchTool() {
        QFETCH(QString, bundled);
        if (bundled.isEmpty()) {
            WriteTestcase(1, 30);
        } else {
            if (!QFile::exists(bundled)) QSKIP("the bundled test case is not there");
            QVERIFY(QFile::copy(bundled, "data_testcase1.txt"));
        }
        Load(1);
        QVERIFY(SolveAll());
        QCOMPARE(errors_, QStringList());

        QProcess batch;
        // The tool writes to a folder of its own, so its bitmaps do not replace those of the
        // window they are compared with.
        batch.start(TAVREL_BATCH, {"solve", "data_testcase1.txt", "--layout", "1", "--out", "batch",
                                   "--quiet"});
        // Also false when the program could not be started, not just when it takes longer than a
        // minute.
        QVERIFY(batch.waitForFinished(60000));
        // Both are checked because the exit code means nothing after a crash.
        QVERIFY2(batch.exitStatus() == QProcess::NormalExit && batch.exitCode() == 0,
                 batch.readAllStandardError().constData());
        for (const char* f : SavedFiles) {
            const QByteArray window = ReadAll(f), tool = ReadAll(QString("batch/") + f);
            // Two missing files would both read as empty and compare equal, so the window's bitmap
            // must have content first.
            QVERIFY2(!window.isEmpty(), f);
            QVERIFY2(window == tool, f);
        }
    }
};

int main(int argc, char** argv) {
    // Lets the tests run without a display, unless the environment already names a platform. It
    // must come before the application object, since Qt picks its platform plugin when that is
    // constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    Form1Test test;
    // Zero when the tests pass and not zero otherwise, which makes it the exit code of the
    // program.
    return QTest::qExec(&test, argc, argv);
}

#include "Form1_test.moc"
