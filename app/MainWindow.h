#pragma once
// The program's window around Form1: a File menu (open any run, recent runs, save the
// panes as pictures), drops of a run's file, and a status bar with the loaded run and the
// estimate of the step shown. Form1's client area sits unchanged in a scroll area, so a
// screen smaller than it still reaches every control; at its design size or larger it
// looks as it does alone. The caption stays "Form1".
//
// A run is read by the batch tool's loader, told by its name: a ".csv" file is a log whose
// parameters are in the ".params" file beside it (asked for when there is none), its
// columns read as the log options of the session say (SetLogColumns), any other file a
// test case of either layout, told from its first data line.

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/Unit1.h"
#include "drawing/Svg.h"
#include "solver/Fusion.h"
#include "testcase/LogColumns.h"
#include "workspace/Panes.h"

class ElidedLine;
class FusedRun;
class LiveFusion;
class QAction;
class QLabel;
class QMenu;
class QScrollArea;
class QTimer;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    TForm1& form() const { return *form_; }
    QScrollArea& scrollArea() const { return *scroll_; }

    // Where errors and warnings go, the form's included; message boxes unless replaced.
    void SetMessageSink(TForm1::MessageSink sink);
    // What the dialogs answer; the file dialogs unless replaced (tests answer them). An
    // empty answer is a cancel.
    using OpenChooser = std::function<QString()>;                    // a run to open
    using ParamsChooser = std::function<QString(const QString& log)>;  // a log's parameters
    using FolderChooser = std::function<QString(PaneFormat format)>;  // where panes go
    void SetChoosers(OpenChooser open, ParamsChooser params, FolderChooser folder);
    // The drift rates of the estimate across steps, asked for with the last ones shown;
    // none is a cancel. A dialog unless replaced.
    using FusionChooser = std::function<std::optional<FusionOptions>(const FusionOptions& last)>;
    void SetFusionChooser(FusionChooser chooser);
    // How the columns of every CSV log opened or followed from now on give the fields, as
    // the batch tool's log options say; none by default.
    void SetLogColumns(LogColumns log) { log_ = std::move(log); }

    // The estimate across steps, shown beside the step's own in the status bar: with
    // options, a loaded run is fused as `tavrel-batch solve --fuse` fuses it (the
    // smoother, in the background), a followed one by the causal filter as its steps
    // come (`follow --fuse`); none turns it off. Only the drift rates, the filter flag
    // and the lag are read. The panes are not changed by it.
    void SetFusion(std::optional<FusionOptions> options);
    const std::optional<FusionOptions>& Fusion() const { return fusion_; }
    // Whether every step of the run shown has its fused estimate (or the solve of them
    // ended with an error); true when the fusion is off.
    bool FusionDone() const;

    // How a run is read where its name does not say (a CSV log on standard input, say):
    // as a CSV log (true) or a test case (false), and its parameters file (a log's header
    // values, or those that replace a test case's). By default a log is told by its name,
    // its parameters are in the file beside it, and a test case has its own.
    struct RunFormat {
        std::optional<bool> csv;
        QString params;
    };
    // Loads the run at `path` (see above); true when it was loaded. A failure shows its
    // error and keeps the run shown.
    bool OpenRun(const QString& path, const RunFormat& how = {});
    // Follows the run at `path` ("-": standard input) as another program appends to it
    // (TForm1::Follow), its format and parameters told as OpenRun tells them; true when
    // following began. `duration`: the end of the time panes' axis (TForm1::Follow).
    bool FollowRun(const QString& path, const RunFormat& how = {}, std::optional<double> duration = std::nullopt);
    // Writes the saved panes drawn on into `folder` in `format`, as the batch tool writes
    // them, replacing them together; true when written. A failure shows its error.
    bool SavePanes(const QString& folder, PaneFormat format);

    // The runs opened last, the newest first; each is reopened from the menu as it was
    // read (its format and parameters file as told or chosen then).
    QStringList RecentRuns() const;
    // The loaded run's name (whole, however the status bar elides it) and the step's
    // estimate as the status bar shows it, its lines joined by newlines: the step and its
    // count of boxes, the hulls, and the estimate across steps when it is on.
    QString RunText() const;
    QString EstimateText() const;

    // The File menu; the place for actions of other modes (see the separator named
    // "modes").
    QMenu* fileMenu() const { return fileMenu_; }

public slots:
    void Open();
    void Follow();
    void SavePanesAs(PaneFormat format);
    // The "Across Steps…" action: asks for the drift rates when it turns on.
    void ToggleFusion(bool on);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateMenus();
    void UpdateRecentMenu();
    struct RecentRun {
        QString path;
        RunFormat how;
    };
    QList<RecentRun> LoadRecent() const;
    void AddRecent(const RecentRun& run);
    void ShowEstimate();
    void ClearEstimate();
    void ShowRunName(const QString& name, const QString& tip);
    void SweepEnded(bool completed);
    void SetFileActionsEnabled(bool enabled);
    void Error(const QString& text);
    // `kept`, when given, is told how to read the run again as it is read now.
    std::optional<ReadRequest> RequestFor(const QString& absolute, const RunFormat& how, RunFormat* kept = nullptr);
    void StartFusion();
    void FeedLiveFusion();
    QString FusedText(std::int32_t k) const;

    TForm1* form_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    // The status bar's panel: its message, the step and the run's name on the first line,
    // the hulls on the second, the estimate across steps on a third while it is on.
    ElidedLine* message_ = nullptr;  // the status bar's message
    QLabel* run_ = nullptr;
    QString runName_;
    QLabel* stepLine_ = nullptr;
    QLabel* hullLine_ = nullptr;
    QLabel* fusedLine_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    QList<QAction*> fileActions_;  // those a sweep disables
    TForm1::MessageSink messages_;
    OpenChooser chooseOpen_;
    ParamsChooser chooseParams_;
    FolderChooser chooseFolder_;
    FusionChooser chooseFusion_;
    QAction* fuseAction_ = nullptr;
    std::optional<FusionOptions> fusion_;
    LogColumns log_;
    FusionOptions lastFusion_;  // what the dialog shows
    std::unique_ptr<FusedRun> fusedRun_;  // of a loaded run
    std::unique_ptr<LiveFusion> live_;    // of a followed one
    QTimer* liveTimer_ = nullptr;         // feeds live_ a frame at a time
    // Vector copies of the saved panes, heard since the window opened.
    std::array<SvgRecorder, SavedPaneCount> recorders_;
};

