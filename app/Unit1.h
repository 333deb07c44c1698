#pragma once
// The main window, Form1: the ten image panes of a Workspace, eight labels, the track bar
// that picks a step, the memo that reports it and three buttons (load either bundled test
// case, solve all steps). All state of a run lives in the Workspace; the handlers call the
// core and repaint. Each handler catches its own errors and shows them, so nothing is
// thrown through Qt.
//
// An error inside the track bar's handler while another handler moves the bar ends that
// other handler too, with one message: the inner handler hands the error to the outer one,
// which rethrows it once the bar call returns, so no exception crosses Qt.
//
// A step can be run only while a test case of at least two records is loaded (the steps
// are 1 to kmax - 1); until then the track bar is disabled. A load that fails changes
// nothing but shows its error; a load's warnings, "no records" among them, are shown once,
// in one box. Messages name files by their absolute paths.
//
// "Solve all" runs from the event loop in slices of about one display frame, so the
// window repaints once per slice and stays responsive: meanwhile the buttons and the
// track bar are disabled (input that reaches them is dropped, none is replayed after),
// the cursor shows busy, and Escape or closing the window stops the sweep after the step
// under way. A stopped sweep keeps what it drew and saves no bitmap.
//
// Following a run that another program appends to reads it on the event loop as it
// grows, never waiting: the loaded run is the header and the records seen so far, as a
// load of the file as it stands would give it, and the track bar's range grows with it.
// Each new step is paved once, in slices of a display frame; whenever the run grows the
// frames are rebuilt as a load sets them (the time axis reaches the latest record), so the
// six time series are drawn again from step 1 into the new frames, and the panes show what
// playing steps 1 to the newest after a load of that file shows. Given the run's duration,
// the time axis reaches it from the start instead: the frames then stay as they are while
// the run grows, and only its new steps are drawn, until a record outlasts it. The bar
// stays on the newest step unless it was moved off it, then where it was put. Escape,
// closing, a load or "Solve all" stops
// following; the run stays loaded. A FIFO or standard input is read as its writer writes
// (told by a socket notifier, never waiting); when the writer closes it, what is left is
// paved and following ends, a record cut short dropped with a warning.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "solver/Estimate.h"
#include "testcase/RunReader.h"
#include "workspace/Workspace.h"

class FrameObserver;
class GrowingFile;
class RunReader;
class PaveAhead;
class QPlainTextEdit;
class QPushButton;
class QShortcut;
class QTimer;
class PaneWidget;
class TrackBar;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    enum class MessageKind { Error, Warning };
    using MessageSink = std::function<void(MessageKind, const QString&)>;
    // Where errors and warnings go; message boxes unless replaced (tests record them).
    void SetMessageSink(MessageSink sink) { messages_ = std::move(sink); }

    const Workspace& workspace() const { return ws_; }
    bool SolvingAll() const { return sweep_ != SweepPhase::Idle; }

    // Loads a run of any format through the batch tool's loader, as the buttons load the
    // bundled ones: a failure shows its error and keeps the earlier run. Refused (false,
    // nothing shown) while "Solve all" runs. True when the run was loaded.
    bool LoadRun(const QString& path, ReadRequest request);
    // Whether the last "Solve all" that completed wrote its bitmaps (false: no pane was
    // drawn on, or the error was shown).
    bool BitmapsSaved() const { return bitmapsSaved_; }
    // The estimate of the step shown last (after StepShown).
    const StepEstimate& LastEstimate() const { return lastEstimate_; }
    // Hears every figure of the pane's frame from now on, across loads; null: none.
    void SetFrameObserver(PaneId pane, FrameObserver* observer);

    // Follows the run at `path` ("-": standard input) as it grows (see above), read as
    // LoadRun reads it. A file that cannot be followed shows its error and keeps the run
    // shown. Refused (false, nothing shown) while "Solve all" runs. True when following
    // began.
    // `duration`: the end of the time axis while no record is later (see above).
    bool Follow(const QString& path, ReadRequest request, std::optional<double> duration = std::nullopt);
    // Stops following, keeping the run as far as it was read.
    void StopFollow();
    bool Following() const { return follow_ != nullptr; }
    // The pavings of the followed run's steps 1, 2, ... made so far (none when not
    // following); they start again at each FollowRestarted.
    const std::vector<Paving>& FollowedPavings() const;

signals:
    // After every step run and drawn, with the step it ran. During "Solve all" the memo
    // shows a step's report once the slice it belongs to ends.
    void StepShown(int k);
    // "Solve all" has ended: completed (bitmaps saved or their error shown) or stopped.
    void SolveAllDone(bool completed);
    // A run was loaded from `path` (by a button or LoadRun).
    void RunLoaded(const QString& path);
    // Following began, went on with more records, started over, or ended; `message` says
    // which, for a status bar.
    void FollowChanged(bool following, const QString& message);
    // The followed run starts from its beginning: when following begins, and when its
    // file was truncated or replaced. The loaded run is then what the file holds so far.
    void FollowRestarted();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void TrackBar1Change();
    void SolveAllSlice();
    void StopSolveAll();
    void EscapePressed();
    void FollowTick();

private:
    enum class SweepPhase { Idle, Running, Ending };

    void ShowStep();
    void ShowReport();
    void SolveAndDraw();
    void LoadTestcase(int which);
    void TakeLoadedRun(BoatWindow window, const std::vector<std::string>& warnings);
    QString SaveBitmaps();  // the error, empty when every file was written
    void BeginSolveAll();
    void EndSolveAll(bool dropPendingInput);
    void FinishSolveAll();
    bool CanRunStep() const { return ws_.testcase.kmax >= 2; }
    void Show(MessageKind kind, const QString& text);
    void FollowStart();
    void FollowRedraw();
    void EndFollow(bool ended);
    template <class F>
    void Guarded(F&& handler) noexcept;
    void RethrowNested();

    void CreateControls();
    void SetTabOrder();
    void Connect();

    Workspace ws_;
    MessageSink messages_;
    int handlerDepth_ = 0;
    std::exception_ptr nestedError_;
    SweepPhase sweep_ = SweepPhase::Idle;
    std::int32_t sweepNext_ = 0;  // the step the next slice starts with
    bool sweepMovesBar_ = false;
    QPointer<QWidget> focusBeforeSweep_;
    std::unique_ptr<PaveAhead> ahead_;  // while "Solve all" runs
    std::int32_t lastBissect_ = 0;      // of the step drawn last, for the run log
    QTimer* sweepTimer_ = nullptr;
    QShortcut* escape_ = nullptr;
    StepEstimate lastEstimate_;
    bool bitmapsSaved_ = false;
    std::array<FrameObserver*, PaneCount> observers_{};

    struct Followed;
    std::unique_ptr<Followed> follow_;

    std::array<PaneWidget*, PaneCount> panes_{};
    TrackBar* TrackBar1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
};
