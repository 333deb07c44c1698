/*
 * Puts a TForm1 in a scrolling main window with menus, drops, a status panel and an estimate
 * across steps. Runs come in through OpenRun or FollowRun, which have RequestFor work out how to
 * read them and pass the request to the form; the form's signals then drive what the panel shows.
 * StartFusion picks a FusedRun on its own thread for a whole run, or a LiveFusion fed in slices on
 * the event loop for a followed one, so at most one of fusedRun_ and live_ exists. File actions
 * are off during a sweep, from its first shown step until SolveAllDone.
 */
#include "app/MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sweep/FusedRun.h"
#include "canvas/Bitmap.h"
#include "files/ReplaceFileSet.h"
#include "report/Estimates.h"
#include "report/Format.h"
#include "solver/Cores.h"
#include "testcase/Csv.h"
#include "testcase/RunReader.h"
#include "testcase/Write.h"

namespace {

// Form1's client area: every control inside it.
constexpr QSize ClientArea(1261, 737);
constexpr int MaxRecentRuns = 10;
// In average characters: what the status bar's first line leaves beside the step.
constexpr int MaxRunNameWidth = 40;
// An array of the recent runs, each its path, its format when one was told ("csv" or
// "text") and its parameters file when one was told or chosen.
const QString RecentKey = QStringLiteral("recentRuns");
const QString PathKey = QStringLiteral("path");
const QString FormatKey = QStringLiteral("format");
const QString ParamsKey = QStringLiteral("params");

// Organization and application are both spelled out, so each reader and writer of the recent runs
// opens the same store.
QSettings Settings() { return QSettings(QStringLiteral("Tavrel"), QStringLiteral("Tavrel")); }

std::string FileSystemName(const QString& path) { return QFile::encodeName(path).toStdString(); }
// The inverse of FileSystemName, used on whole messages because they can contain file names in the
// file system's encoding.
QString MessageText(const std::string& text) { return QFile::decodeName(QByteArray::fromStdString(text)); }

// "1 record", "2 records".
QString Count(qint64 n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

QString FormatName(PaneFormat format) {
    switch (format) {
    case PaneFormat::Bmp: return QStringLiteral("BMP");
    case PaneFormat::Png: return QStringLiteral("PNG");
    case PaneFormat::Svg: return QStringLiteral("SVG");
    }
    return {};
}

// The cell of estimates.csv's column `name` for the step, as the table writes it.
QString Cell(std::string_view name, const Testcase& tc, const StepEstimate& e) {
    // Looked up by name in the table's own columns; a name that matches none gives an empty cell,
    // not an error.
    for (const EstimateColumn& c : EstimateColumns())
        if (c.name == name) return QString::fromStdString(EstimateCellText(c, c.value(tc, e)));
    return {};
}

// How long the window feeds a followed run's steps to the filter before it repaints.
constexpr qint64 LiveFusionSliceNanoseconds = 16'000'000;

// The drift rates as the dialog and the command line take them, in the form the batch
// tool's --drift-a and --drift-psi take: a number, or inf for no bound.
std::optional<double> Rate(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);  // the C locale's '.', whatever the user's
    if (!ok) return std::nullopt;
    return v;
}

QString RateText(double v) { return QString::fromStdString(FormatShortest(v)); }

// Asks for the drift rates, showing `last`; none when cancelled.
std::optional<FusionOptions> AskFusion(QWidget* parent, const FusionOptions& last) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("FusionDialog"));
    dialog.setWindowTitle(QObject::tr("Estimate Across Steps"));
    auto* form = new QFormLayout(&dialog);
    auto* intro = new QLabel(QObject::tr("The wind may drift between two records by at most these rates "
                                         "(inf: no bound). Each step's set is met with those of the "
                                         "steps within %1 s of it.")
                                 .arg(RateText(last.lag)));
    intro->setWordWrap(true);
    form->addRow(intro);
    // A last rate without a bound is not shown as inf: the field then offers 0.1, and the one for
    // psi 0.05.
    auto* a = new QLineEdit(std::isfinite(last.drift_a) ? RateText(last.drift_a) : QStringLiteral("0.1"));
    a->setObjectName(QStringLiteral("driftA"));
    auto* psi = new QLineEdit(std::isfinite(last.drift_psi) ? RateText(last.drift_psi) : QStringLiteral("0.05"));
    psi->setObjectName(QStringLiteral("driftPsi"));
    form->addRow(QObject::tr("Drift of &a, per second:"), a);
    form->addRow(QObject::tr("Drift of &psi, radians per second:"), psi);
    auto* why = new QLabel;
    why->setObjectName(QStringLiteral("why"));
    form->addRow(why);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(buttons);
    std::optional<FusionOptions> chosen;
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // OK closes the dialog only with rates that can be used. Otherwise the reason shows under the
    // fields and the dialog stays open with what was typed.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        const std::optional<double> ra = Rate(a->text()), rpsi = Rate(psi->text());
        // Negated comparisons, so that NaN is refused along with negative rates; infinity passes.
        if (!ra || !rpsi || !(*ra >= 0) || !(*rpsi >= 0)) {
            why->setText(QObject::tr("A rate is a number of 0 or more, or inf"));
            return;
        }
        // Starts from the last options, so that the lag and whatever else the dialog does not ask
        // for carry over.
        FusionOptions o = last;
        o.drift_a = *ra;
        o.drift_psi = *rpsi;
        if (const std::string error = FusionOptionsError(o); !error.empty()) {
            why->setText(QString::fromStdString(error));
            return;
        }
        chosen = o;
        dialog.accept();
    });
    // exec returns only when the dialog has closed, so the locals that the handler above refers to
    // are still there when it runs.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return chosen;
}

// The one local file a drag carries, or none.
std::optional<QString> DroppedFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return std::nullopt;
    const QList<QUrl> urls = data->urls();
    // Two files at once, or a link to a web page, count as none, and the drag is then not taken
    // for a run.
    if (urls.size() != 1 || !urls.front().isLocalFile()) return std::nullopt;
    return urls.front().toLocalFile();
}

}  // namespace

// A line of text that takes the width it is given, eliding its end when that is too
// little, the whole of it in its tooltip then.
class ElidedLine : public QWidget {
public:
    explicit ElidedLine(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setMinimumHeight(fontMetrics().height());
    }
    void SetText(const QString& text) {
        text_ = text;
        UpdateTip();
        update();
    }
    const QString& Text() const { return text_; }
    // What shows at the present width.
    QString Shown() const { return fontMetrics().elidedText(text_, Qt::ElideRight, contentsRect().width()); }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()}; }
    // A minimum width of 0 lets the layout squeeze the line, so a long message is elided instead
    // of widening the window.
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, Shown());
    }
    // What fits depends on the width, so the tooltip has to be worked out again at each resize,
    // not just with each new text.
    void resizeEvent(QResizeEvent*) override { UpdateTip(); }

private:
    // No tooltip while the whole text shows.
    void UpdateTip() { setToolTip(Shown() == text_ ? QString() : text_); }
    QString text_;
};

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Form1"));
    setAcceptDrops(true);

    form_ = new TForm1;
    // Inside the scroll area the form is at least its client area, so that a smaller
    // window scrolls to every control instead of cutting them off.
    form_->setMinimumSize(ClientArea);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("ClientArea"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // Lets the form grow with a larger window; below the form's minimum size the scroll bars take
    // over.
    scroll_->setWidgetResizable(true);
    // The scroll area takes ownership of the form here, which was created without a parent.
    scroll_->setWidget(form_);
    setCentralWidget(scroll_);
    // The memo takes drops of text itself: a run's file dropped on it opens the run.
    if (auto* memo = form_->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))) memo->installEventFilter(this);

    // The default sink, a modal box per message. The form and the window's own Error share it, and
    // SetMessageSink replaces it for both.
    messages_ = [this](TForm1::MessageKind kind, const QString& text) {
        const QString title = QCoreApplication::applicationName();
        if (kind == TForm1::MessageKind::Error)
            QMessageBox::critical(this, title, text);
        else
            QMessageBox::warning(this, title, text);
    };
    form_->SetMessageSink(messages_);
    // The choosers are stored functions, so that SetChoosers can put others in place of the
    // dialogs. An empty answer means the user cancelled.
    chooseOpen_ = [this] {
        return QFileDialog::getOpenFileName(this, tr("Open Run"), QString(),
                                            tr("Runs (*.txt *.csv);;Test cases (*.txt);;Logs (*.csv);;All files (*)"));
    };
    chooseParams_ = [this](const QString& log) {
        return QFileDialog::getOpenFileName(this, tr("Parameters of %1").arg(QFileInfo(log).fileName()),
                                            QFileInfo(log).absolutePath(),
                                            tr("Parameters (*.params);;All files (*)"));
    };
    chooseFolder_ = [this](PaneFormat format) {
        return QFileDialog::getExistingDirectory(this, tr("Save Panes as %1 in").arg(FormatName(format)));
    };

    chooseFusion_ = [this](const FusionOptions& last) { return AskFusion(this, last); };
    liveTimer_ = new QTimer(this);
    // Single shot with no delay: it fires on the next pass of the event loop, so painting and
    // input get their turn between two slices. FeedLiveFusion starts it again while pavings are
    // left.
    liveTimer_->setSingleShot(true);
    liveTimer_->setInterval(0);
    connect(liveTimer_, &QTimer::timeout, this, [this] {
        FeedLiveFusion();
        if (!form_->SolvingAll()) ShowEstimate();
    });

    // Recorder i belongs to SavedPanes[i]; SavePanes counts on the same pairing when it writes
    // SVG.
    for (std::size_t i = 0; i < SavedPanes.size(); ++i) form_->SetFrameObserver(SavedPanes[i], &recorders_[i]);

    // One line would not hold the step's estimate at the design width (a hull's bounds
    // are written to the last digit, as estimates.csv has them): the status bar's message,
    // the step and the run's name share the first line, the hulls have the second, under
    // them all. The status bar's own message area would only have what the widest line
    // leaves, so its messages are shown on the first line instead, elided when even
    // that is too narrow for them.
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("EstimatePanel"));
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(0);
    grid->setHorizontalSpacing(2 * panel->fontMetrics().averageCharWidth());
    const auto line = [panel](const char* name) {
        auto* l = new QLabel(panel);
        l->setObjectName(QLatin1String(name));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Kept while empty: the status bar keeps its height from step to step.
        l->setMinimumHeight(l->fontMetrics().height());
        return l;
    };
    message_ = new ElidedLine(panel);
    message_->setObjectName(QStringLiteral("StatusMessage"));
    stepLine_ = line("StepEstimate");
    run_ = line("RunName");
    run_->setTextInteractionFlags(Qt::NoTextInteraction);
    hullLine_ = line("StepHulls");
    hullLine_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fusedLine_ = line("FusedEstimate");
    fusedLine_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fusedLine_->hide();
    grid->addWidget(message_, 0, 0);
    grid->addWidget(stepLine_, 0, 1);
    grid->addWidget(run_, 0, 2);
    grid->addWidget(hullLine_, 1, 0, 1, 3);
    grid->addWidget(fusedLine_, 2, 0, 1, 3);
    // Only the message's column stretches: the step and the run's name keep the width they need,
    // and the message gets the rest.
    grid->setColumnStretch(0, 1);
    // A permanent widget stays visible while the status bar has a temporary message, so the
    // estimate is not covered by it.
    statusBar()->addPermanentWidget(panel, 1);
    // The signal also comes with an empty text when a message is cleared, which empties this line
    // too.
    connect(statusBar(), &QStatusBar::messageChanged, message_, &ElidedLine::SetText);
    ShowRunName(tr("No run loaded"), QString());

    CreateMenus();
    connect(form_, &TForm1::RunLoaded, this, [this](const QString& path) {
        const Testcase& tc = form_->workspace().testcase;
        const QString name = QFileInfo(path).fileName();
        ShowRunName(name, QDir::toNativeSeparators(path));
        ClearEstimate();
        statusBar()->showMessage(tr("Loaded %1: %2").arg(name, Count(tc.kmax, "record", "records")));
        // Last, with the new run in the workspace: it drops the fusion of the run before and
        // starts one for this run.
        StartFusion();
    });
    connect(form_, &TForm1::StepShown, this, [this] {
        // During a sweep the step's text is left alone until SweepEnded. The file actions are
        // switched together, so the first one tells for all of them, and the disabling runs once
        // per sweep.
        if (!form_->SolvingAll()) {
            FeedLiveFusion();
            ShowEstimate();
        } else if (fileActions_.front()->isEnabled()) {
            SetFileActionsEnabled(false);  // a sweep began
        }
    });
    // The run so far is a run of its own: the filter starts over with it.
    connect(form_, &TForm1::FollowRestarted, this, &MainWindow::StartFusion);
    connect(form_, &TForm1::SolveAllDone, this, &MainWindow::SweepEnded);
    connect(form_, &TForm1::FollowChanged, this, [this](bool, const QString& message) {
        statusBar()->showMessage(message);
        // Fewer than two records make no step, so an estimate still showing would belong to an
        // earlier run.
        if (form_->workspace().testcase.kmax < 2) ClearEstimate();
    });

    // The design size, or what the screen has room for; with room for the line of the
    // estimate across steps, so that turning it on does not make the client area scroll.
    const int fusedLine = fusion_ ? 0 : fusedLine_->minimumHeight();
    const QSize design(ClientArea.width(), ClientArea.height() + menuBar()->sizeHint().height() +
                                               statusBar()->sizeHint().height() + fusedLine);
    QSize size = design;
    // Each side is limited on its own: with 1280 by 720 available the window becomes 1261 by 720,
    // and the client area scrolls.
    if (const QScreen* s = screen()) size = size.boundedTo(s->availableGeometry().size());
    resize(size);
}

MainWindow::~MainWindow() {
    // Its thread tells this window of its progress: told to stop first, after which it
    // tells nothing.
    fusedRun_.reset();
    // The form's frames point at the recorders, which go first.
    for (const PaneId id : SavedPanes) form_->SetFrameObserver(id, nullptr);
}

void MainWindow::CreateMenus() {
    fileMenu_ = menuBar()->addMenu(tr("&File"));
    QAction* open = fileMenu_->addAction(tr("&Open…"), this, &MainWindow::Open);
    open->setObjectName(QStringLiteral("actionOpen"));
    open->setShortcut(QKeySequence::Open);
    open->setStatusTip(tr("Open a run: a test case of either layout, or a CSV log"));
    recentMenu_ = fileMenu_->addMenu(tr("Open &Recent"));
    recentMenu_->setObjectName(QStringLiteral("menuRecent"));
    fileMenu_->addSeparator();
    QAction* png = fileMenu_->addAction(tr("&Save Panes as PNG…"), this, [this] { SavePanesAs(PaneFormat::Png); });
    png->setObjectName(QStringLiteral("actionSavePng"));
    png->setShortcut(QKeySequence::SaveAs);
    QAction* svg = fileMenu_->addAction(tr("Save Panes as S&VG…"), this, [this] { SavePanesAs(PaneFormat::Svg); });
    svg->setObjectName(QStringLiteral("actionSaveSvg"));
    QAction* bmp = fileMenu_->addAction(tr("Save Panes as &BMP…"), this, [this] { SavePanesAs(PaneFormat::Bmp); });
    bmp->setObjectName(QStringLiteral("actionSaveBmp"));
    // Actions of other modes (following a run as it grows) go after this separator.
    fileMenu_->addSeparator()->setObjectName(QStringLiteral("modes"));
    QAction* follow = fileMenu_->addAction(tr("&Follow…"), this, &MainWindow::Follow);
    follow->setObjectName(QStringLiteral("actionFollow"));
    follow->setStatusTip(tr("Follow a run that another program appends to; Escape stops"));
    fileMenu_->addSeparator();
    QMenu* estimate = menuBar()->addMenu(tr("&Estimate"));
    estimate->setObjectName(QStringLiteral("menuEstimate"));
    fuseAction_ = estimate->addAction(tr("&Across Steps…"));
    fuseAction_->setObjectName(QStringLiteral("actionFuse"));
    fuseAction_->setCheckable(true);
    fuseAction_->setStatusTip(tr("Show the wind estimate across steps, the wind drifting by at most a given rate"));
    // triggered, not toggled: SetFusion calls setChecked, which would emit toggled and come back
    // here, while triggered comes only from the user's choice.
    connect(fuseAction_, &QAction::triggered, this, &MainWindow::ToggleFusion);
    QAction* quit = fileMenu_->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    // The actions that load or save a run, switched off during a sweep. Quit and the estimate
    // across steps are not among them and stay available.
    fileActions_ = {open, png, svg, bmp, follow, recentMenu_->menuAction()};
    // Needs fileMenu_ and recentMenu_ from above.
    UpdateRecentMenu();
}

// The window keeps a copy and the form gets the original, so both report in the same place.
void MainWindow::SetMessageSink(TForm1::MessageSink sink) {
    messages_ = sink;
    form_->SetMessageSink(std::move(sink));
}

// An empty function is allowed: its callers treat it as a cancelled dialog.
void MainWindow::SetChoosers(OpenChooser open, ParamsChooser params, FolderChooser folder) {
    chooseOpen_ = std::move(open);
    chooseParams_ = std::move(params);
    chooseFolder_ = std::move(folder);
}

void MainWindow::SetFusionChooser(FusionChooser chooser) { chooseFusion_ = std::move(chooser); }

// The action has already flipped its check mark when this runs. A cancelled dialog gives no
// options, and SetFusion then takes the mark off again.
void MainWindow::ToggleFusion(bool on) {
    if (!on) {
        SetFusion(std::nullopt);
        return;
    }
    const std::optional<FusionOptions> options = chooseFusion_ ? chooseFusion_(lastFusion_) : std::nullopt;
    SetFusion(options);
}

void MainWindow::SetFusion(std::optional<FusionOptions> options) {
    fusion_ = std::move(options);
    // Kept when the fusion is turned off, so that the dialog opens with the last rates used.
    if (fusion_) lastFusion_ = *fusion_;
    fuseAction_->setChecked(fusion_.has_value());
    fusedLine_->setVisible(fusion_.has_value());
    // Before ShowEstimate, so that the line describes the new fusion and not the one just
    // replaced.
    StartFusion();
    if (!form_->SolvingAll()) ShowEstimate();
}

// Whether there is nothing left to wait for. Following 10 records, that is once 9 steps are added;
// with the fusion off, or no run to fuse, it is true at once. A FusedRun that stopped on an error
// counts as done too.
bool MainWindow::FusionDone() const {
    if (!fusion_) return true;
    const Testcase& tc = form_->workspace().testcase;
    if (live_) return live_->Added() >= tc.kmax - 1;
    return fusedRun_ == nullptr || fusedRun_->Finished();
}

void MainWindow::StartFusion() {
    liveTimer_->stop();
    // Waits for the solving thread to stop, so the old and the new fusion never run at the same
    // time.
    fusedRun_.reset();
    live_.reset();
    if (!fusion_) return;
    const Workspace& ws = form_->workspace();
    if (form_->Following()) {
        live_ = std::make_unique<LiveFusion>(ws.testcase, ws.priors, *fusion_);
        // Steps solved before the fusion was turned on are fed from the first one, as many as fit
        // in a slice.
        FeedLiveFusion();
        return;
    }
    if (ws.testcase.kmax < 2) return;
    FusionOptions smoother = *fusion_;
    // A whole run is there from the start, so it gets the smoother whatever the options say;
    // LiveFusion forces the opposite.
    smoother.filter = false;
    // Told on the solving thread; looked at on this one.
    fusedRun_ = std::make_unique<FusedRun>(ws.testcase, ws.priors, smoother, UsableCores(), [this] {
        // Posted to the window's thread, since widgets may only be touched there. The call can
        // arrive after fusedRun_ was dropped or replaced, so it looks at the present one instead
        // of relying on the one that sent it.
        QMetaObject::invokeMethod(this, [this] {
            if (fusedRun_ && fusedRun_->Finished() && !fusedRun_->Error().empty())
                statusBar()->showMessage(tr("The estimate across steps stopped: %1")
                                             .arg(QString::fromStdString(fusedRun_->Error())));
            if (!form_->SolvingAll()) ShowEstimate();
        }, Qt::QueuedConnection);
    });
}

void MainWindow::FeedLiveFusion() {
    if (!live_) return;
    // Step k's paving is at index k - 1, so the number of steps added is also the index of the
    // next paving to add.
    const std::vector<Paving>& pavings = form_->FollowedPavings();
    QElapsedTimer slice;
    // The time is checked before each step, not within one: at 5 ms a step, four are added (at 0,
    // 5, 10 and 15 ms) and the loop ends at 20 ms.
    slice.start();
    while (static_cast<std::size_t>(live_->Added()) < pavings.size() &&
           slice.nsecsElapsed() < LiveFusionSliceNanoseconds)
        live_->Add(pavings[static_cast<std::size_t>(live_->Added())]);
    // The rest waits for the timer; with nothing left it stays stopped until the next step shown.
    if (static_cast<std::size_t>(live_->Added()) < pavings.size()) liveTimer_->start();
}

// The third line for step k: its fused hulls, or why there are none yet. A FusedRun may still be
// solving or have stopped on an error; a step the live filter has not reached reads "not yet".
QString MainWindow::FusedText(std::int32_t k) const {
    const Testcase& tc = form_->workspace().testcase;
    const std::optional<FusedEstimate> f = live_ ? live_->At(k) : fusedRun_ ? fusedRun_->At(k) : std::nullopt;
    if (!f) {
        if (fusedRun_ && !fusedRun_->Finished())
            return tr("fused: solving, %1 of %2 steps").arg(fusedRun_->Done()).arg(fusedRun_->Steps());
        if (fusedRun_ && !fusedRun_->Error().empty()) return tr("fused: stopped");
        return tr("fused: not yet");
    }
    const StepEstimate& e = f->estimate;
    // An empty set has no hull to write, so the cells are not asked for.
    if (e.n_boxes == 0) return tr("fused: no box");
    auto hull = [&](const char* lo, const char* hi) {
        return QStringLiteral("[%1, %2]").arg(Cell(lo, tc, e), Cell(hi, tc, e));
    };
    QStringList parts;
    parts << tr("fused a %1").arg(hull("a_lo", "a_hi")) << tr("fused psi arc %1").arg(hull("psi_arc_lo", "psi_arc_hi"));
    if (f->reset) parts << tr("fused restarted here");
    return parts.join(QStringLiteral("   "));
}

void MainWindow::Error(const QString& text) {
    if (messages_) messages_(TForm1::MessageKind::Error, text);
}

void MainWindow::Open() {
    const QString path = chooseOpen_ ? chooseOpen_() : QString();
    if (!path.isEmpty()) OpenRun(path);
}

// Works out how a run is to be read, asking for a parameters file when a CSV log has none beside
// it. No request means that a sweep is running, which the status bar then says. The format to
// remember with the run goes to kept, which may be null and is left untouched on refusal.
std::optional<ReadRequest> MainWindow::RequestFor(const QString& absolute, const RunFormat& how,
                                                  RunFormat* kept) {
    if (form_->SolvingAll()) {
        statusBar()->showMessage(tr("Solve all is running: press Escape to stop it, then open the run"));
        return std::nullopt;
    }
    const std::string file = FileSystemName(absolute);
    ReadRequest request;
    // The parameters' path is made absolute, so that a recent run still finds them when the
    // program is started in another directory.
    RunFormat again{how.csv, how.params.isEmpty() ? QString() : QFileInfo(how.params).absoluteFilePath()};
    if (!again.params.isEmpty()) request.params = FileSystemName(again.params);
    // A format that was told wins over the name: a run.txt told to be csv is read as a log, and a
    // run.csv told to be text is not.
    if (how.csv.value_or(IsCsvName(file))) {
        request.format = InputFormat::Csv;
        request.log = log_;
        if (how.params.isEmpty()) {
            // Standard input has no file beside it. Its name stays empty, which is no file, so the
            // chooser is asked straight away.
            QString params = absolute == QLatin1String("-") ? QString() : MessageText(ParamsFileName(file));
            if (!QFileInfo(params).isFile()) params = chooseParams_ ? chooseParams_(absolute) : QString();
            // No parameters file: the log's own columns may still give every header value.
            if (!params.isEmpty()) request.params = FileSystemName(QFileInfo(params).absoluteFilePath());
            // One chosen is the run's from now on; the one beside it is found again.
            if (!params.isEmpty() && params != MessageText(ParamsFileName(file)))
                again.params = QFileInfo(params).absoluteFilePath();
        }
    }
    if (kept) *kept = again;
    return request;
}

bool MainWindow::OpenRun(const QString& path, const RunFormat& how) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    RunFormat again;
    const std::optional<ReadRequest> request = RequestFor(absolute, how, &again);
    // Listed among the recent runs only once it has loaded, so a run that was refused or could not
    // be read does not get there.
    if (!request || !form_->LoadRun(absolute, *request)) return false;
    AddRecent({absolute, again});
    return true;
}

void MainWindow::Follow() {
    const QString path = chooseOpen_ ? chooseOpen_() : QString();
    if (!path.isEmpty()) FollowRun(path);
}

bool MainWindow::FollowRun(const QString& path, const RunFormat& how, std::optional<double> duration) {
    const bool standardInput = path == QLatin1String("-");
    // The "-" is kept as it is: absoluteFilePath would make it a file of that name in the current
    // directory.
    const QString absolute = standardInput ? path : QFileInfo(path).absoluteFilePath();
    const std::optional<ReadRequest> request = RequestFor(absolute, how);
    // On failure the name and the estimate of the run before stay in place. A followed run is not
    // added to the recent ones.
    if (!request || !form_->Follow(absolute, *request, duration)) return false;
    const QString name = standardInput ? tr("standard input") : QFileInfo(absolute).fileName();
    ShowRunName(name, standardInput ? name : QDir::toNativeSeparators(absolute));
    ClearEstimate();
    return true;
}

// Writes each pane with a picture into one file set, committed at the end. A bitmap or PNG that
// fails abandons the set at once, while a file that could not be written shows up in the commit.
// True only when files were saved.
bool MainWindow::SavePanes(const QString& folder, PaneFormat format) {
    const Workspace& ws = form_->workspace();
    const std::filesystem::path dir(FileSystemName(QFileInfo(folder).absoluteFilePath()));
    ReplaceFileSet files;
    for (std::size_t i = 0; i < SavedPanes.size(); ++i) {
        const PaneId id = SavedPanes[i];
        const Pane& pane = ws.pane(id);
        if (!pane.HasPicture()) continue;  // as the batch tool: a pane never drawn on gives no file
        ReplaceFile& f = files.Add((dir / PaneFileName(id, format)).string());
        SaveResult r;
        switch (format) {
        case PaneFormat::Bmp: r = WriteBmp(pane, f); break;
        case PaneFormat::Png: r = WritePng(pane, f); break;
        case PaneFormat::Svg:
            // The SVG is written from the drawing recorded for the pane, part by part, not from
            // its pixels.
            recorders_[i].Write(ws.frame(id), [&f](std::string_view part) { f.Write(part); });
            break;
        }
        (void)f.Close();  // a failure is kept for the commit
        if (!r.ok) {
            files.Abandon();
            Error(MessageText(r.error));
            return false;
        }
    }
    // Checked before the commit, so that an empty set is reported as nothing drawn and not as a
    // save.
    if (files.Size() == 0) {
        statusBar()->showMessage(tr("No pane has been drawn on yet: no file written"));
        return false;
    }
    if (const FileResult c = files.Commit(); !c.ok) {
        Error(MessageText(c.error));
        return false;
    }
    statusBar()->showMessage(tr("Saved %1 as %2 in %3")
                                 .arg(Count(static_cast<qint64>(files.Size()), "pane", "panes"), FormatName(format),
                                      QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath())));
    return true;
}

void MainWindow::SavePanesAs(PaneFormat format) {
    const QString folder = chooseFolder_ ? chooseFolder_(format) : QString();
    if (!folder.isEmpty()) SavePanes(folder, format);
}

QList<MainWindow::RecentRun> MainWindow::LoadRecent() const {
    QSettings settings = Settings();
    QList<RecentRun> runs;
    const int n = settings.beginReadArray(RecentKey);
    for (int i = 0; i < n; ++i) {
        settings.setArrayIndex(i);
        RecentRun r;
        r.path = settings.value(PathKey).toString();
        const QString format = settings.value(FormatKey).toString();
        // A missing format leaves csv without a value, so the run is read as its name says, which
        // is not the same as having been told text.
        if (!format.isEmpty()) r.how.csv = format == QLatin1String("csv");
        r.how.params = settings.value(ParamsKey).toString();
        if (!r.path.isEmpty()) runs << r;
    }
    // Closed before the key is read below: inside the array it would be looked up under the
    // array's own prefix.
    settings.endArray();
    // The list of paths that earlier versions kept: each read as its name says.
    if (n == 0)
        for (const QString& path : settings.value(RecentKey).toStringList()) runs << RecentRun{path, {}};
    return runs;
}

QStringList MainWindow::RecentRuns() const {
    QStringList paths;
    for (const RecentRun& r : LoadRecent()) paths << r.path;
    return paths;
}

void MainWindow::AddRecent(const RecentRun& run) {
    QList<RecentRun> runs = LoadRecent();
    // A run opened again moves to the front with its newest format: with A, B, C listed, opening C
    // gives C, A, B.
    runs.removeIf([&](const RecentRun& r) { return r.path == run.path; });
    runs.prepend(run);
    while (runs.size() > MaxRecentRuns) runs.removeLast();
    QSettings settings = Settings();
    // Format and parameters are written only when set, so without this an entry could pick up
    // those of the run that had its index before.
    settings.remove(RecentKey);
    settings.beginWriteArray(RecentKey, static_cast<int>(runs.size()));
    for (int i = 0; i < runs.size(); ++i) {
        const RecentRun& r = runs[i];
        settings.setArrayIndex(i);
        settings.setValue(PathKey, r.path);
        if (r.how.csv) settings.setValue(FormatKey, *r.how.csv ? QStringLiteral("csv") : QStringLiteral("text"));
        if (!r.how.params.isEmpty()) settings.setValue(ParamsKey, r.how.params);
    }
    settings.endArray();
    settings.sync();
    UpdateRecentMenu();
}

void MainWindow::UpdateRecentMenu() {
    recentMenu_->clear();
    const QList<RecentRun> runs = LoadRecent();
    for (int i = 0; i < runs.size(); ++i) {
        const RecentRun& run = runs[i];
        QAction* a = recentMenu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(run.path).fileName()),
                                            this, [this, run] { OpenRun(run.path, run.how); });
        QString tip = QDir::toNativeSeparators(run.path);
        if (!run.how.params.isEmpty())
            tip += tr(", parameters %1").arg(QDir::toNativeSeparators(run.how.params));
        a->setStatusTip(tip);
        a->setData(run.path);
    }
    if (!runs.isEmpty()) {
        recentMenu_->addSeparator();
        recentMenu_->addAction(tr("&Clear Menu"), this, [this] {
            QSettings settings = Settings();
            settings.remove(RecentKey);
            settings.sync();
            UpdateRecentMenu();
        });
    }
    // Off with no runs to list, and during a sweep, even if the list is rebuilt while one is under
    // way.
    recentMenu_->setEnabled(!runs.isEmpty() && !form_->SolvingAll());
}

// The whole name, where the label may show it elided.
QString MainWindow::RunText() const { return runName_; }

// The panel as text: the step, its hulls and, with the fusion on, the fused line, one below the
// other. Empty while no step is shown.
QString MainWindow::EstimateText() const {
    if (stepLine_->text().isEmpty()) return {};
    QString text = stepLine_->text() + QLatin1Char('\n') + hullLine_->text();
    if (fusion_) text += QLatin1Char('\n') + fusedLine_->text();
    return text;
}

// Run names are any length: a long one is elided in its middle, where names of runs of
// one series differ least, and is whole in the tooltip.
void MainWindow::ShowRunName(const QString& name, const QString& tip) {
    runName_ = name;
    const QFontMetrics metrics = run_->fontMetrics();
    // At an average character width of 7 pixels the name gets 280; wide letters make it fewer than
    // 40 characters.
    run_->setText(metrics.elidedText(name, Qt::ElideMiddle, MaxRunNameWidth * metrics.averageCharWidth()));
    run_->setToolTip(tip);
}

void MainWindow::ClearEstimate() {
    stepLine_->clear();
    hullLine_->clear();
    fusedLine_->clear();
}

void MainWindow::ShowEstimate() {
    const Testcase& tc = form_->workspace().testcase;
    const StepEstimate& e = form_->LastEstimate();
    // A run of kmax records has steps 1 to kmax - 1: of 10 records, step 9 is the last that shows,
    // and 0 or 10 clears the lines.
    if (e.k < 1 || e.k >= tc.kmax) {
        ClearEstimate();
        return;
    }
    auto hull = [&](const char* lo, const char* hi) {
        return QStringLiteral("[%1, %2]").arg(Cell(lo, tc, e), Cell(hi, tc, e));
    };
    const QString gap = QStringLiteral("   ");
    QStringList step;
    step << tr("k %1 of %2").arg(e.k).arg(tc.kmax) << tr("t %1").arg(Cell("t", tc, e))
         << Count(e.n_boxes, "box", "boxes");
    if (!tc.truth_known) step << tr("truth unknown");
    else step << (e.covered ? tr("truth covered") : tr("truth not covered"));
    stepLine_->setText(step.join(gap));
    QStringList hulls;
    // With no box there are no hulls, and the line is left empty; its minimum height keeps the
    // panel from moving.
    if (e.n_boxes > 0)
        hulls << tr("a %1").arg(hull("a_lo", "a_hi")) << tr("psi arc %1").arg(hull("psi_arc_lo", "psi_arc_hi"))
              << tr("v %1").arg(hull("v_lo", "v_hi"));
    hullLine_->setText(hulls.join(gap));
    // Looks up the same step as the lines above, so all three describe one k.
    fusedLine_->setText(fusion_ ? FusedText(e.k) : QString());
}

void MainWindow::SweepEnded(bool completed) {
    // Undoes what the sweep's first StepShown did, whether the sweep ran to its end or was
    // stopped.
    SetFileActionsEnabled(true);
    // The text was held back during the sweep, so it catches up here with the last step solved.
    ShowEstimate();
    if (!completed) {
        statusBar()->showMessage(tr("Solve all stopped at step %1: the panes keep what was drawn, no bitmap was saved")
                                     .arg(form_->workspace().k));
    } else if (form_->BitmapsSaved()) {
        statusBar()->showMessage(tr("Solve all done: the bitmaps are saved in %1")
                                     .arg(QDir::toNativeSeparators(QDir::currentPath())));
    } else {
        bool drawn = false;
        // One pane with a picture means there was something to save, so the save failed; with
        // none, there was nothing to save.
        for (const PaneId id : SavedPanes) drawn = drawn || form_->workspace().pane(id).HasPicture();
        statusBar()->showMessage(drawn ? tr("Solve all done, but the bitmaps could not be saved")
                                       : tr("Solve all done: no pane was drawn on (every paving empty), no bitmap saved"));
    }
}

void MainWindow::SetFileActionsEnabled(bool enabled) {
    for (QAction* a : fileActions_) a->setEnabled(enabled);
    // The loop has enabled Open Recent as well, so an empty list has to turn it off again.
    if (enabled) recentMenu_->setEnabled(!RecentRuns().isEmpty());
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // A drag not accepted here brings no drop, so during a sweep the window does not offer to take
    // the file.
    if (!form_->SolvingAll() && DroppedFile(event->mimeData())) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const std::optional<QString> file = DroppedFile(event->mimeData());
    if (!file) return;
    event->acceptProposedAction();
    // Checks for a sweep again by way of RequestFor, in case one has begun since the drag came in.
    OpenRun(*file);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so this cast fits both cases.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Anything but a single local file, such as dragged text, goes on to the memo as usual.
        if (!DroppedFile(drag->mimeData())) break;
        if (form_->SolvingAll()) drag->ignore();
        else drag->acceptProposedAction();
        // True also when the drag was refused: the memo must not see it, or it could accept the
        // file for itself.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!DroppedFile(drop->mimeData())) break;
        // Handled by the window's own drop code, so a file dropped on the memo opens just as it
        // does elsewhere.
        dropEvent(drop);
        return true;
    }
    default: break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The form is closed with its window: that stops a sweep under way.
    form_->close();
    // The fusion ends with the window too: no further slice is run, and the reset waits for the
    // solving thread.
    liveTimer_->stop();
    fusedRun_.reset();
    QMainWindow::closeEvent(event);
}

