#include "app/Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <bit>
#include <exception>
#include <optional>
#include <utility>

#include "app/GrowingFile.h"
#include "app/PaneWidget.h"
#include "app/TrackBar.h"
#include "canvas/Bitmap.h"
#include "files/ReadFile.h"
#include "solver/StepSolver.h"
#include "sweep/StepSolve.h"
#include "sweep/PaveAhead.h"
#include "report/StepReport.h"
#include "testcase/Load.h"
#include "testcase/Measurements.h"
#include "workspace/SolveAll.h"

namespace {

// The design font, where the machine has it; otherwise a sans-serif of the same widths
// (Arial's or Helvetica's) when there is one. A label keeps its design size whatever
// font it gets (see LabelFont), so that it covers no more of its pane than the design.
QFont DesignFont(int pixelSize) {
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    font.setFamily(QStringLiteral("Sans Serif"));
    for (const char* name : {"MS Sans Serif", "Arial", "Liberation Sans", "Arimo", "Nimbus Sans",
                             "Helvetica"}) {
        if (QFontDatabase::hasFamily(QLatin1String(name))) {
            font.setFamily(QLatin1String(name));
            break;
        }
    }
    font.setPixelSize(pixelSize);
    return font;
}

// How far a letter reaches left of the text's origin (a "T" of some fonts does): the
// label's indent, so that the letter is not cut off at its left edge.
int LeftOverhang(const QFont& font, const QString& text) {
    return std::max(0, -QFontMetrics(font).tightBoundingRect(text).left());
}

// The label's font: the design font, narrowed where a fallback's letters are wider than
// the design's, so that the text fits the design width instead of being cut off. Its
// size in pixels stays the design's.
QFont LabelFont(QFont font, const QString& text, int width) {
    auto fits = [&](const QFont& f) {
        const QFontMetrics fm(f);
        const int indent = LeftOverhang(f, text);
        return indent + fm.horizontalAdvance(text) <= width && indent + fm.tightBoundingRect(text).right() < width;
    };
    for (int stretch = 99; !fits(font) && stretch >= 50; --stretch) font.setStretch(stretch);
    return font;
}

constexpr int WindowFontPixels = 11;
constexpr int LabelFontPixels = 16;

// Where the window reads and writes its fixed file names: the working directory, named
// absolutely so that a message says which folder was looked in.
QString WorkingPath(const char* name) { return QDir::current().absoluteFilePath(QLatin1String(name)); }
std::string FileSystemName(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString MessageText(const std::string& text) { return QFile::decodeName(QByteArray::fromStdString(text)); }

// How long one slice of "Solve all" runs before the window repaints: one display frame.
qint64 FrameNanoseconds(const QScreen* screen) {
    const qreal hz = screen ? screen->refreshRate() : 0;
    return static_cast<qint64>(1e9 / (hz >= 20 && hz <= 480 ? hz : 60));
}

QString ErrorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

// How often a followed file is looked at when nothing told of a change; and, while a long
// run is caught up with, how often the panes show how far it has come.
constexpr int FollowPollMilliseconds = 100;
constexpr qint64 FollowCatchUpRedrawNanoseconds = 250'000'000;
// The bytes one look at a followed file reads, so that a huge file is read in pieces.
constexpr std::size_t FollowReadBytes = 1 << 20;

}  // namespace

// A followed run: its file, the reader that holds its records so far, and the pavings of
// its steps, each made once.
struct TForm1::Followed {
    QString path;
    std::string name;  // in messages
    QString fileName;  // in the status bar's
    ReadRequest request;    // with the parameters file's values in `given`
    BoatWindow window = BoatWindow::Testcase1;
    GrowingFile file;
    std::unique_ptr<RunReader> reader;
    std::vector<Paving> pavings;  // of steps 1, 2, ...
    std::int32_t newest = 0;      // the newest step when last shown, 0 for none
    std::optional<double> duration;
    // The panes hold steps 1 to `drawn` drawn in order into frames of this time axis and
    // boat window, and nothing else; 0: the next redraw starts from blank panes.
    std::int32_t drawn = 0;
    double drawnAxisEnd = 0;
    BoatWindow drawnWindow = BoatWindow::Testcase1;
    QElapsedTimer sinceRedraw;
    QTimer* timer = nullptr;
    QFileSystemWatcher* watcher = nullptr;  // of a regular file
    QSocketNotifier* notifier = nullptr;    // of a stream
    bool ended = false;                     // the stream has ended: what is left is paved
    std::vector<std::string> endWarnings;   // of the read's end
};

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setFont(DesignFont(WindowFontPixels));
    setGeometry(155, 214, 1017, 425);
    messages_ = [this](MessageKind kind, const QString& text) {
        const QString title = QCoreApplication::applicationName();
        if (kind == MessageKind::Error)
            QMessageBox::critical(this, title, text);
        else
            QMessageBox::warning(this, title, text);
    };
    CreateControls();
    SetTabOrder();
    Connect();
}

TForm1::~TForm1() {
    if (sweep_ != SweepPhase::Idle) EndSolveAll(false);
    follow_.reset();
}

void TForm1::CreateControls() {
    // Sizes come from the panes themselves.
    for (const PaneRow& p : PaneTable) {
        auto* w = new PaneWidget(ws_.pane(p.id), this);
        w->setObjectName(QLatin1String(p.name));
        w->move(p.left, p.top);
        panes_[static_cast<int>(p.id)] = w;
    }

    // Created after the panes, so drawn over them, each on its own background.
    const QFont labelFont = DesignFont(LabelFontPixels);
    for (const PaneRow& row : PaneTable) {
        const PaneLabel& p = row.label;
        if (p.name == nullptr) continue;
        auto* label = new QLabel(QLatin1String(p.text), this);
        label->setObjectName(QLatin1String(p.name));
        label->setFont(LabelFont(labelFont, label->text(), p.width));
        // The text from the label's very corner, as the design draws it: no margin, and
        // no indent but a letter's overhang. A line taller than the label is centred, so
        // that only its empty leading, not its letters, falls outside.
        label->setMargin(0);
        label->setIndent(LeftOverhang(label->font(), label->text()));
        label->setAlignment(Qt::AlignLeft |
                            (label->fontMetrics().height() > p.height ? Qt::AlignVCenter : Qt::AlignTop));
        label->setAutoFillBackground(true);
        label->setBackgroundRole(QPalette::Window);
        label->setGeometry(p.left, p.top, p.width, p.height);
        label->raise();
    }

    TrackBar1 = new TrackBar(this);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setGeometry(8, 672, 1233, 45);
    TrackBar1->SetMax(500);
    TrackBar1->SetMin(1);
    TrackBar1->SetPosition(1);
    TrackBar1->setPageStep(2);
    TrackBar1->setTickInterval(1);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    TrackBar1->setEnabled(false);  // until a test case with a step to run is loaded

    Memo1 = new QPlainTextEdit(QStringLiteral("Memo1"), this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(1072, 24, 185, 481);
    // A report line wrapped in two would show a step as more lines than it has.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab moves the focus on, as a desktop memo's does, instead of typing a tab.
    Memo1->setTabChangesFocus(true);

    auto button = [this](const char* name, const char* text, int left, int top, int width) {
        auto* b = new QPushButton(QLatin1String(text), this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(left, top, width, 25);
        return b;
    };
    Button1 = button("Button1", "Solve all", 24, 104, 75);
    Button2 = button("Button2", "Load Testcase 1", 24, 16, 97);
    Button3 = button("Button3", "Load Testcase 2", 24, 48, 97);

    sweepTimer_ = new QTimer(this);
    sweepTimer_->setInterval(0);
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape_->setContext(Qt::WindowShortcut);
    escape_->setEnabled(false);  // only "Solve all" and following have something to stop
}

void TForm1::SetTabOrder() {
    QWidget::setTabOrder(TrackBar1, Memo1);
    QWidget::setTabOrder(Memo1, Button1);
    QWidget::setTabOrder(Button1, Button2);
    QWidget::setTabOrder(Button2, Button3);
}

void TForm1::Connect() {
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(TrackBar1, &TrackBar::Change, this, &TForm1::TrackBar1Change);
    connect(sweepTimer_, &QTimer::timeout, this, &TForm1::SolveAllSlice);
    connect(escape_, &QShortcut::activated, this, &TForm1::EscapePressed);
}

void TForm1::Show(MessageKind kind, const QString& text) {
    if (messages_) messages_(kind, text);
}

template <class F>
void TForm1::Guarded(F&& handler) noexcept {
    ++handlerDepth_;
    try {
        handler();
    } catch (...) {
        if (handlerDepth_ > 1) {
            if (!nestedError_) nestedError_ = std::current_exception();
        } else {
            Show(MessageKind::Error, ErrorText(std::current_exception()));
        }
    }
    --handlerDepth_;
}

void TForm1::RethrowNested() {
    if (nestedError_) std::rethrow_exception(std::exchange(nestedError_, nullptr));
}

void TForm1::Button2Click() {
    Guarded([this] { LoadTestcase(1); });
}

void TForm1::Button3Click() {
    Guarded([this] { LoadTestcase(2); });
}

void TForm1::LoadTestcase(int which) {
    StopFollow();
    const QString path = WorkingPath(which == 1 ? Testcase1File : Testcase2File);
    const LoadResult r = LoadTestcaseFile(ws_.testcase, FileSystemName(path), which);
    if (!r.ok) {
        Show(MessageKind::Error, MessageText(r.error));
        return;
    }
    TakeLoadedRun(which == 1 ? BoatWindow::Testcase1 : BoatWindow::Testcase2, r.warnings);
    emit RunLoaded(path);
}

bool TForm1::LoadRun(const QString& path, ReadRequest request) {
    if (sweep_ != SweepPhase::Idle) return false;
    bool loaded = false;
    Guarded([&] {
        StopFollow();
        // Read on the event loop: an input that has nothing ready fails at once.
        request.waiting = Waiting::Never;
        RunLoad r = LoadRunFile(FileSystemName(path), request);
        if (!r.ok) {
            Show(MessageKind::Error, MessageText(r.error));
            return;
        }
        ws_.testcase = std::move(r.testcase);
        // A CSV log is drawn in the world window of layout 1, as the batch tool draws it.
        TakeLoadedRun(LayoutOf(r.format) == 2 ? BoatWindow::Testcase2 : BoatWindow::Testcase1, r.warnings);
        loaded = true;
    });
    if (loaded) emit RunLoaded(path);
    return loaded;
}

void TForm1::TakeLoadedRun(BoatWindow window, const std::vector<std::string>& warnings) {
    // Lowering the maximum below the position runs the new test case's last step at once,
    // through the priors and frames of the previous one.
    TrackBar1->SetMax(ws_.testcase.kmax - 1);
    RethrowNested();
    ws_.SetPriors();
    ws_.RebuildFrames(window);
    for (const PaneRow& p : PaneTable) ws_.frame(p.id).observer = observers_[static_cast<int>(p.id)];
    TrackBar1->setEnabled(CanRunStep());

    QStringList lines;
    for (const std::string& w : warnings) lines << MessageText(w);
    if (!lines.isEmpty()) Show(MessageKind::Warning, lines.join(QLatin1Char('\n')));
}

void TForm1::SetFrameObserver(PaneId pane, FrameObserver* observer) {
    observers_[static_cast<int>(pane)] = observer;
    ws_.frame(pane).observer = observer;
}

void TForm1::TrackBar1Change() {
    // "Solve all" moves the bar to the step it has just shown. Running that step again
    // would change nothing that shows or is written: the same report, the same run log,
    // and a step drawn twice leaves the pixels it leaves once.
    if (sweepMovesBar_) return;
    Guarded([this] {
        if (!CanRunStep()) return;
        const int last = ws_.testcase.kmax - 1;
        if (TrackBar1->Position() > last) {
            TrackBar1->SetPosition(last);  // runs this handler again, nested
            RethrowNested();
        }
        ws_.k = TrackBar1->Position();
        ShowStep();
    });
}

void TForm1::ShowStep() {
    ShowReport();
    SolveAndDraw();
}

void TForm1::ShowReport() {
    // The whole report in one go: the text the memo would hold after appending the
    // entries one by one, laid out once instead of eighteen times.
    Memo1->setPlainText(QString::fromStdString(
        StepReportText(ws_.testcase, ws_.k, QLocale().decimalPoint().toStdString())));
}

void TForm1::SolveAndDraw() {
    // A step of the user's choosing on top of a followed run's history: the next redraw
    // of the history starts from blank panes.
    if (follow_) follow_->drawn = 0;
    for (const PaneRow& p : PaneTable)
        if (p.cleared_each_step) ws_.frame(p.id).Clear();
    if (ahead_) {
        const PaveAhead::Step step = ahead_->Take();
        DrawSolvedStep(ws_, step.measurements, step.paving);  // the slice writes the run log at its end
        lastBissect_ = step.paving.n_bissect;
        lastEstimate_ = Summarize(ws_.testcase, ws_.k, step.paving);
    } else {
        // SolveStep's work, keeping the paving for the step's estimate.
        const Measurements m = MeasurementsAt(ws_.testcase, ws_.k);
        const Paving p = Pave(ws_.testcase.p1, PriorBox(ws_.priors), m);
        DrawSolvedStep(ws_, m, p);
        WriteRunLog(p.n_bissect);
        lastBissect_ = p.n_bissect;
        lastEstimate_ = Summarize(ws_.testcase, ws_.k, p);
    }
    // Painted when the event loop next runs: once per step for the track bar, once per
    // slice for "Solve all".
    for (PaneWidget* p : panes_) p->Refresh();
    emit StepShown(ws_.k);
}

void TForm1::Button1Click() {
    Guarded([this] {
        if (sweep_ != SweepPhase::Idle) return;
        StopFollow();
        ws_.k = 1;
        if (ws_.k <= ws_.testcase.kmax - 1) {
            sweepNext_ = 1;
            BeginSolveAll();
            return;
        }
        const QString error = SaveBitmaps();
        if (!error.isEmpty()) Show(MessageKind::Error, error);
        emit SolveAllDone(true);
    });
}

void TForm1::BeginSolveAll() {
    sweep_ = SweepPhase::Running;
    // The steps are paved on another thread while this one draws, writes and paints.
    ahead_ = std::make_unique<PaveAhead>(ws_.testcase, PriorBox(ws_.priors),
                                         sweepNext_, ws_.testcase.kmax - 1);
    QWidget* focus = QApplication::focusWidget();
    focusBeforeSweep_ = focus && isAncestorOf(focus) ? focus : nullptr;
    for (QWidget* w : {static_cast<QWidget*>(TrackBar1), static_cast<QWidget*>(Button1),
                       static_cast<QWidget*>(Button2), static_cast<QWidget*>(Button3)})
        w->setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    escape_->setEnabled(true);
    sweepTimer_->start();
}

void TForm1::SolveAllSlice() {
    if (sweep_ != SweepPhase::Running) return;
    Guarded([this] {
        try {
            const qint64 frame = FrameNanoseconds(screen());
            QElapsedTimer slice;
            slice.start();
            for (;;) {
                ws_.k = sweepNext_++;
                // The window is seen once per slice: only the slice's last step needs its
                // report laid out and its run log written.
                SolveAndDraw();
                sweepMovesBar_ = true;
                TrackBar1->SetPosition(ws_.k);
                sweepMovesBar_ = false;
                const bool last = ws_.k >= ws_.testcase.kmax - 1;
                if (last || sweep_ != SweepPhase::Running || slice.nsecsElapsed() >= frame) {
                    WriteRunLog(lastBissect_);
                    ShowReport();
                    if (sweep_ != SweepPhase::Running) return;  // stopped from inside the step
                    if (last) {
                        ws_.k = ws_.testcase.kmax;
                        FinishSolveAll();
                    }
                    return;
                }
            }
        } catch (...) {
            // The window takes input again, and the error is shown once.
            sweepMovesBar_ = false;
            if (sweep_ != SweepPhase::Idle) {
                EndSolveAll(true);
                emit SolveAllDone(false);
            }
            throw;
        }
    });
}

void TForm1::FinishSolveAll() {
    sweepTimer_->stop();
    escape_->setEnabled(false);
    sweep_ = SweepPhase::Ending;
    const QString error = SaveBitmaps();
    EndSolveAll(true);
    if (!error.isEmpty()) Show(MessageKind::Error, error);
    emit SolveAllDone(true);
}

void TForm1::StopSolveAll() {
    if (sweep_ != SweepPhase::Running) return;
    EndSolveAll(true);
    emit SolveAllDone(false);
}

void TForm1::EndSolveAll(bool dropPendingInput) {
    sweepTimer_->stop();
    escape_->setEnabled(false);
    sweep_ = SweepPhase::Ending;
    ahead_.reset();
    // Clicks and keys that arrived during the sweep are delivered while the controls are
    // still disabled, so they are dropped here instead of running once the sweep is over.
    if (dropPendingInput) QCoreApplication::processEvents();
    TrackBar1->setEnabled(CanRunStep());
    Button1->setEnabled(true);
    Button2->setEnabled(true);
    Button3->setEnabled(true);
    QGuiApplication::restoreOverrideCursor();
    if (focusBeforeSweep_ && focusBeforeSweep_->isEnabled()) focusBeforeSweep_->setFocus();
    sweep_ = SweepPhase::Idle;
}

void TForm1::EscapePressed() {
    if (follow_) StopFollow();
    else StopSolveAll();
}

void TForm1::closeEvent(QCloseEvent* event) {
    StopFollow();
    if (sweep_ == SweepPhase::Running) {
        EndSolveAll(false);
        emit SolveAllDone(false);
    }
    QWidget::closeEvent(event);
}

QString TForm1::SaveBitmaps() {
    const SaveResult r = SaveSavedPanes(ws_, FileSystemName(QDir::current().absolutePath()));
    bitmapsSaved_ = r.ok && r.written;
    return r.ok ? QString() : MessageText(r.error);
}

bool TForm1::Follow(const QString& path, ReadRequest request, std::optional<double> duration) {
    if (sweep_ != SweepPhase::Idle) return false;
    bool started = false;
    Guarded([&] {
        StopFollow();
        auto f = std::make_unique<Followed>();
        f->path = path;
        const std::string file = FileSystemName(path);
        f->name = InputName(file);
        f->fileName = path == QLatin1String("-") ? tr("standard input") : QFileInfo(path).fileName();
        request.waiting = Waiting::Never;
        // The parameters file is read once: a start over of the run reads only the run again.
        HeaderValues given = request.given;
        if (const RunLoad p = ReadParams(request, given); !p.ok) {
            Show(MessageKind::Error, MessageText(p.error));
            return;
        }
        request.given = given;
        request.params.clear();
        f->request = request;
        f->duration = duration;
        if (const std::string why = f->file.Open(file); !why.empty()) {
            Show(MessageKind::Error, MessageText(f->name + ": " + why));
            return;
        }
        f->timer = new QTimer(this);
        f->timer->setSingleShot(true);
        connect(f->timer, &QTimer::timeout, this, &TForm1::FollowTick);
        QTimer* timer = f->timer;
        if (f->file.Stream()) {
            // Told when the writer writes or closes; read on the event loop, never waiting.
            f->notifier = new QSocketNotifier(f->file.Descriptor(), QSocketNotifier::Read, this);
            connect(f->notifier, &QSocketNotifier::activated, timer, [timer] { timer->start(0); });
        } else {
            // Told at once of a write where the system can; the timer looks anyway.
            f->watcher = new QFileSystemWatcher(QStringList{path}, this);
            connect(f->watcher, &QFileSystemWatcher::fileChanged, timer, [timer] { timer->start(0); });
        }
        follow_ = std::move(f);
        FollowStart();
        escape_->setEnabled(true);
        follow_->timer->start(0);
        started = true;
    });
    if (started) emit FollowChanged(true, tr("Following %1").arg(follow_->fileName));
    return started;
}

void TForm1::StopFollow() { EndFollow(false); }

void TForm1::EndFollow(bool ended) {
    if (!follow_) return;
    const std::unique_ptr<Followed> f = std::move(follow_);
    // Possibly inside the timer's own signal.
    f->timer->stop();
    f->timer->deleteLater();
    if (f->watcher) f->watcher->deleteLater();
    if (f->notifier) {
        f->notifier->setEnabled(false);
        f->notifier->deleteLater();
    }
    if (sweep_ == SweepPhase::Idle) escape_->setEnabled(false);
    const QString records = QStringLiteral("%1 %2").arg(ws_.testcase.kmax).arg(
        QLatin1String(ws_.testcase.kmax == 1 ? "record" : "records"));
    emit FollowChanged(false, ended ? tr("%1 has ended: %2").arg(f->fileName, records)
                                    : tr("Stopped following %1 at %2").arg(f->fileName, records));
}

const std::vector<Paving>& TForm1::FollowedPavings() const {
    static const std::vector<Paving> none;
    return follow_ ? follow_->pavings : none;
}

void TForm1::FollowStart() {
    Followed& f = *follow_;
    f.reader = std::make_unique<RunReader>(f.name, f.request);
    f.pavings.clear();
    f.newest = 0;
    f.drawn = 0;
    f.sinceRedraw.start();
    // The run is the file as it stands: nothing yet, so no step to run.
    ws_.testcase = f.reader->Run();
    ws_.SetPriors();
    sweepMovesBar_ = true;
    TrackBar1->SetMax(ws_.testcase.kmax - 1);
    sweepMovesBar_ = false;
    TrackBar1->setEnabled(CanRunStep());
    emit FollowRestarted();
}

void TForm1::FollowTick() {
    if (!follow_) return;
    Guarded([this] {
        Followed& f = *follow_;
        QElapsedTimer slice;
        slice.start();
        std::string bytes, error;
        const GrowingFile::Change change = f.file.Read(bytes, FollowReadBytes, error);
        if (!error.empty()) {
            const QString text = MessageText(f.name + ": " + error);
            StopFollow();
            Show(MessageKind::Error, text);
            return;
        }
        QString message;
        if (change != GrowingFile::Change::None) {
            // The run so far ends here: the file's new content is a run of its own.
            FollowStart();
            f.watcher->removePaths(f.watcher->files());
            f.watcher->addPath(f.path);
            message = change == GrowingFile::Change::Truncated
                          ? tr("%1 was truncated: following it from its beginning").arg(f.fileName)
                          : tr("%1 was replaced: following the new file").arg(f.fileName);
        }
        if (!bytes.empty()) f.reader->Feed(bytes);
        if (f.reader->Failed()) {
            // The records before the error stay loaded, as they were shown.
            const RunLoad r = f.reader->Finish();
            StopFollow();
            Show(MessageKind::Error, MessageText(r.error));
            return;
        }
        std::optional<RunLoad> end;
        if (f.file.Ended() && !f.ended) {
            // The writer has closed the stream: the read ends, a record it cut short with it.
            // The stream stays readable at its end: nothing more to be told of.
            f.ended = true;
            f.notifier->setEnabled(false);
            end = f.reader->Finish();
            if (!end->ok) {
                // The records before the error stay loaded, as they were shown.
                EndFollow(true);
                Show(MessageKind::Error, MessageText(end->error));
                return;
            }
            f.endWarnings = end->warnings;
        }
        const bool grown = (end ? end->testcase.kmax : f.reader->Records()) != ws_.testcase.kmax;
        if (end && grown) {
            ws_.testcase = std::move(end->testcase);
            f.window = LayoutOf(end->format) == 2 ? BoatWindow::Testcase2 : BoatWindow::Testcase1;
        } else if (grown) {
            ws_.testcase = f.reader->Run();
            // A log is drawn in the world window of layout 1, as a load draws it.
            f.window = LayoutOf(f.reader->Format()) == 2 ? BoatWindow::Testcase2 : BoatWindow::Testcase1;
        }
        const qint64 frame = FrameNanoseconds(screen());
        const std::size_t before = f.pavings.size();
        while (static_cast<std::int32_t>(f.pavings.size()) < ws_.testcase.kmax - 1 && slice.nsecsElapsed() < frame) {
            const std::int32_t k = static_cast<std::int32_t>(f.pavings.size()) + 1;
            f.pavings.push_back(Pave(ws_.testcase.p1, PriorBox(ws_.priors), MeasurementsAt(ws_.testcase, k)));
        }
        const bool caughtUp = static_cast<std::int32_t>(f.pavings.size()) >= ws_.testcase.kmax - 1;
        // A long run already written is caught up with in slices; drawing its history
        // again after each would cost more than paving it.
        if ((grown || f.pavings.size() != before || change != GrowingFile::Change::None) &&
            (caughtUp || f.sinceRedraw.nsecsElapsed() >= FollowCatchUpRedrawNanoseconds))
            FollowRedraw();
        if (f.ended && caughtUp) {
            QStringList lines;
            for (const std::string& w : f.endWarnings) lines << MessageText(w);
            EndFollow(true);
            if (!lines.isEmpty()) Show(MessageKind::Warning, lines.join(QLatin1Char('\n')));
            return;
        }
        f.timer->start(caughtUp && f.file.AtEnd() ? FollowPollMilliseconds : 0);
        if (!message.isEmpty()) emit FollowChanged(true, message);
        else if (grown)
            emit FollowChanged(true, tr("Following %1: %2 %3")
                                         .arg(f.fileName)
                                         .arg(ws_.testcase.kmax)
                                         .arg(QLatin1String(ws_.testcase.kmax == 1 ? "record" : "records")));
    });
}

void TForm1::FollowRedraw() {
    Followed& f = *follow_;
    f.sinceRedraw.start();
    const auto last = static_cast<std::int32_t>(f.pavings.size());
    // A bar moved off the newest step stays where it was put, however often the run grows.
    const bool atNewest = f.newest == 0 || TrackBar1->Position() >= f.newest;
    // The bar is set here; its handler would run a step of its own.
    sweepMovesBar_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{sweepMovesBar_};
    // As a load of the file as it stands sets them; the time axis to the duration, if
    // given and not yet outlasted.
    TrackBar1->SetMax(ws_.testcase.kmax - 1);
    ws_.SetPriors();
    const double axisEnd = f.duration ? std::max(*f.duration, ws_.testcase.tmax) : ws_.testcase.tmax;
    // Frames unchanged (the run has not moved the time axis) take only the new steps: the
    // panes then hold what drawing every step again from blank panes would leave.
    const bool sameFrames = f.drawn > 0 && f.drawn <= last &&
                            std::bit_cast<std::uint64_t>(axisEnd) == std::bit_cast<std::uint64_t>(f.drawnAxisEnd) &&
                            f.window == f.drawnWindow;
    if (!sameFrames) {
        f.drawn = 0;
        ws_.RebuildFrames(f.window, axisEnd);
        for (const PaneRow& p : PaneTable) ws_.frame(p.id).observer = observers_[static_cast<int>(p.id)];
    }
    TrackBar1->setEnabled(CanRunStep());
    if (last < 1) return;
    if (!sameFrames) {
        // The history again from blank panes, into the new frames.
        for (const PaneRow& p : PaneTable) {
            ws_.frame(p.id).Clear();
            ws_.pane(p.id) = Pane(p.width, p.height);
        }
    }
    auto draw = [this, &f](std::int32_t k) {
        ws_.k = k;
        for (const PaneRow& p : PaneTable)
            if (p.cleared_each_step) ws_.frame(p.id).Clear();
        DrawSolvedStep(ws_, MeasurementsAt(ws_.testcase, k), f.pavings[static_cast<std::size_t>(k - 1)]);
    };
    for (std::int32_t k = f.drawn + 1; k <= last; ++k) draw(k);
    f.drawn = last;
    f.drawnAxisEnd = axisEnd;
    f.drawnWindow = f.window;
    const std::int32_t shown = atNewest ? last : std::clamp(TrackBar1->Position(), 1, last);
    if (shown != last) {
        draw(shown);
        f.drawn = 0;  // no longer the history in order
    }
    TrackBar1->SetPosition(shown);
    const Paving& p = f.pavings[static_cast<std::size_t>(shown - 1)];
    WriteRunLog(p.n_bissect);
    lastBissect_ = p.n_bissect;
    lastEstimate_ = Summarize(ws_.testcase, shown, p);
    ShowReport();
    for (PaneWidget* w : panes_) w->Refresh();
    f.newest = last;
    emit StepShown(shown);
}
