// The program's window around Form1, driven through its real widgets and actions: runs of
// every format opened by the dialog's code path, by argument and by a drop; a file that
// cannot be read keeping the run; the recent runs; the panes saved as the batch tool saves
// them; the status bar's estimate against estimates.csv; a small window reaching every
// control. Each test runs in a fresh folder with fresh settings; messages are recorded.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "TestcaseFiles.h"
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/TrackBar.h"
#include "app/Unit1.h"
#include "report/Format.h"

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Runs the batch tool; its standard error when it fails, else empty.
QString Batch(const QStringList& arguments) {
    QProcess batch;
    batch.start(TAVREL_BATCH, arguments);
    if (!batch.waitForFinished(60000)) return "tavrel-batch did not finish";
    if (batch.exitStatus() != QProcess::NormalExit || batch.exitCode() != 0)
        return QString::fromUtf8(batch.readAllStandardError()) + " (exit " + QString::number(batch.exitCode()) + ")";
    return {};
}

// The row of step k of an estimates.csv, by column name.
QMap<QString, QString> EstimatesRow(const QString& csv, int k) {
    const QList<QByteArray> lines = ReadAll(csv).split('\n');
    QMap<QString, QString> row;
    if (lines.isEmpty()) return row;
    const QList<QByteArray> names = lines.front().split(',');
    for (const QByteArray& line : lines.mid(1)) {
        const QList<QByteArray> cells = line.split(',');
        if (cells.size() != names.size() || cells.front().toInt() != k) continue;
        for (qsizetype i = 0; i < names.size(); ++i) row[QString(names[i])] = QString(cells[i]);
    }
    return row;
}

bool AppendAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write(bytes) == bytes.size();
}

// A layout 1 test case as its header (three lines) and its records (five lines each).
struct RunPieces {
    QByteArray header;
    QList<QByteArray> records;
};
RunPieces Pieces(int records) {
    const QList<QByteArray> lines = QByteArray::fromStdString(TestcaseText(1, records)).split('\n');
    RunPieces r;
    for (int i = 0; i < 3; ++i) r.header += lines[i] + '\n';
    for (int i = 0; i < records; ++i) {
        QByteArray record;
        for (int j = 0; j < 5; ++j) record += lines[3 + 5 * i + j] + '\n';
        r.records << record;
    }
    return r;
}

// Each pane's pixels (none for a pane not drawn on), in table order.
QList<std::vector<TColor>> PanePixels(const Workspace& ws) {
    QList<std::vector<TColor>> all;
    for (const PaneRow& row : PaneTable)
        all << (ws.pane(row.id).HasPicture() ? ws.pane(row.id).Pixels() : std::vector<TColor>());
    return all;
}

// Ends the test program with a message unless disarmed within `seconds`: a fusion that
// does not stop when told to fails the test instead of hanging it.
class Watchdog {
public:
    Watchdog(const char* what, int seconds)
        : thread_([this, what, seconds] {
              std::unique_lock lock(mutex_);
              if (!disarmed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return done_; })) {
                  std::fprintf(stderr, "watchdog: %s took over %d s\n", what, seconds);
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        disarmed_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable disarmed_;
    bool done_ = false;
    std::thread thread_;
};

// The parts of the status bar's fused estimate that a row of a fused estimates.csv gives.
QStringList FusedParts(const QMap<QString, QString>& row) {
    return {"fused a [" + row["fused_a_lo"] + ", " + row["fused_a_hi"] + "]",
            "fused psi arc [" + row["fused_psi_arc_lo"] + ", " + row["fused_psi_arc_hi"] + "]"};
}

void Drop(QWidget* on, const QString& file) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    const QPointF at = QPointF(on->rect().center());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(on, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(on, &drop);
    QVERIFY(drop.isAccepted());
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    QString home_;
    std::unique_ptr<MainWindow> window_;
    QStringList errors_, warnings_;
    QString openAnswer_, paramsAnswer_, folderAnswer_;
    int paramsAsked_ = 0;

    TForm1& Form() const { return window_->form(); }
    const Workspace& Ws() const { return Form().workspace(); }
    TrackBar* Bar() const { return Form().findChild<TrackBar*>("TrackBar1"); }
    QString Here(const QString& name) const { return QDir::current().absoluteFilePath(name); }

    void NewWindow() {
        window_ = std::make_unique<MainWindow>();
        window_->SetMessageSink([this](TForm1::MessageKind kind, const QString& text) {
            (kind == TForm1::MessageKind::Error ? errors_ : warnings_) << text;
        });
        window_->SetChoosers([this] { return openAnswer_; },
                             [this](const QString&) {
                                 ++paramsAsked_;
                                 return paramsAnswer_;
                             },
                             [this](PaneFormat) { return folderAnswer_; });
        window_->resize(1400, 900);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    bool SolveAll() {
        QSignalSpy done(&Form(), &TForm1::SolveAllDone);
        QTest::mouseClick(Form().findChild<QPushButton*>("Button1"), Qt::LeftButton);
        if (done.isEmpty() && !done.wait(60000)) return false;
        return done.size() == 1 && done.first().first().toBool();
    }

    QAction* Action(const char* name) const { return window_->findChild<QAction*>(name); }

    // A run of `records` records in `format` ("layout 1", "layout 2", "csv") at `name`;
    // a log's parameters beside it.
    void WriteRun(const QString& format, const QString& name, int records) {
        if (format == "layout 2") {
            QVERIFY(WriteAll(name, QByteArray::fromStdString(TestcaseText(2, records))));
            return;
        }
        QVERIFY(WriteAll(format == "csv" ? "source.txt" : name, QByteArray::fromStdString(TestcaseText(1, records))));
        if (format == "csv") QCOMPARE(Batch({"convert", "source.txt", "-o", name}), QString());
    }

private slots:
    void init() {
        home_ = QDir::currentPath();
        dir_ = std::make_unique<QTemporaryDir>(QDir(home_).filePath("mainwindow-XXXXXX"));
        QVERIFY(dir_->isValid());
        QVERIFY(QDir::setCurrent(dir_->path()));
        // The recent runs go to settings of the test's own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_->filePath("settings"));
        errors_.clear();
        warnings_.clear();
        openAnswer_.clear(), paramsAnswer_.clear(), folderAnswer_.clear();
        paramsAsked_ = 0;
        NewWindow();
    }
    void cleanup() {
        window_.reset();
        QDir::setCurrent(home_);
        dir_.reset();
    }

    void definitionKept() {
        QCOMPARE(window_->windowTitle(), QStringLiteral("Form1"));
        QCOMPARE(Form().findChild<QPlainTextEdit*>("Memo1")->toPlainText(), QStringLiteral("Memo1"));
        QCOMPARE(Action("actionOpen")->shortcut(), QKeySequence(QKeySequence::Open));
        QCOMPARE(window_->RunText(), QStringLiteral("No run loaded"));
    }

    // Tab leaves the memo for the next control, typing nothing.
    void tabLeavesMemo() {
        auto* memo = Form().findChild<QPlainTextEdit*>("Memo1");
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        memo->setFocus();
        QVERIFY(memo->hasFocus());
        QTest::keyClick(memo, Qt::Key_Tab);
        QCOMPARE(memo->toPlainText(), QStringLiteral("Memo1"));
        QCOMPARE(QApplication::focusWidget(), Form().findChild<QWidget*>("Button1"));
    }

    // Each format by each way in, then a step's estimate in the status bar against the
    // batch tool's estimates.csv for the same file.
    void openEachFormat_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("how");
        for (const char* format : {"layout 1", "layout 2", "csv"})
            for (const char* how : {"dialog", "argument", "drop", "drop on memo"})
                QTest::addRow("%s by %s", format, how) << format << how;
    }
    void openEachFormat() {
        QFETCH(QString, format);
        QFETCH(QString, how);
        constexpr int records = 25;
        const QString name = format == "csv" ? "my run.csv" : "my run.txt";
        WriteRun(format, name, records);
        if (how == "dialog") {
            openAnswer_ = Here(name);
            Action("actionOpen")->trigger();
        } else if (how == "argument") {
            const QByteArray argument = name.toUtf8();
            const char* argv[] = {"tavrel", argument.constData()};
            const CommandLine line = ParseCommandLine(2, argv);
            QCOMPARE(line.error, std::string());
            QCOMPARE(line.run, name);
            QVERIFY(window_->OpenRun(line.run));
        } else {
            Drop(how == "drop" ? static_cast<QWidget*>(window_.get()) : Form().findChild<QPlainTextEdit*>("Memo1"),
                 Here(name));
            QCOMPARE(Form().findChild<QPlainTextEdit*>("Memo1")->toPlainText(), QStringLiteral("Memo1"));
        }
        QCOMPARE(errors_, QStringList());
        QCOMPARE(warnings_, QStringList());
        QCOMPARE(paramsAsked_, 0);
        QCOMPARE(Ws().testcase.kmax, records);
        QCOMPARE(Bar()->Max(), records - 1);
        QVERIFY(Bar()->isEnabled());
        QCOMPARE(window_->RunText(), name);
        QVERIFY2(window_->statusBar()->currentMessage().startsWith("Loaded " + name), qPrintable(window_->statusBar()->currentMessage()));
        QCOMPARE(window_->RecentRuns(), QStringList{Here(name)});

        constexpr int k = 7;
        Bar()->SetPosition(k);
        QCOMPARE(Ws().k, k);
        QCOMPARE(Batch({"solve", name, "--no-images", "--out", "batch", "--quiet"}), QString());
        const QMap<QString, QString> row = EstimatesRow("batch/estimates.csv", k);
        QVERIFY(!row.isEmpty());
        QVERIFY(row["n_boxes"].toInt() > 0);
        const QString shown = window_->EstimateText();
        for (const QString& part : QStringList{QString("k %1 of %2").arg(k).arg(records), "t " + row["t"], row["n_boxes"] + (row["n_boxes"] == "1" ? " box" : " boxes"),
              "a [" + row["a_lo"] + ", " + row["a_hi"] + "]",
              "psi arc [" + row["psi_arc_lo"] + ", " + row["psi_arc_hi"] + "]",
              "v [" + row["v_lo"] + ", " + row["v_hi"] + "]",
              QString(row["covered"] == "1" ? "truth covered" : "truth not covered")})
            QVERIFY2(shown.contains(part), qPrintable(shown + " lacks " + part));
    }

    // The estimate across steps in the status bar against the batch tool's fused columns
    // of the same run with the same rates: the smoother for a loaded run, the causal
    // filter for a followed one. Turned on from the Estimate menu; off again, it goes.
    void fusedEstimate_data() {
        QTest::addColumn<bool>("follow");
        QTest::newRow("loaded: the smoother") << false;
        QTest::newRow("followed: the filter") << true;
    }
    void fusedEstimate() {
        QFETCH(bool, follow);
        constexpr int records = 60;
        WriteRun("layout 1", "run.txt", records);
        int asked = 0;
        window_->SetFusionChooser([&](const FusionOptions& last) {
            ++asked;
            FusionOptions o = last;
            o.drift_a = 0.5;
            o.drift_psi = 0.05;
            return std::optional<FusionOptions>(o);
        });
        Action("actionFuse")->trigger();
        QVERIFY(Action("actionFuse")->isChecked());
        QCOMPARE(asked, 1);
        if (follow) QVERIFY(window_->FollowRun("run.txt"));
        else QVERIFY(window_->OpenRun("run.txt"));
        QVERIFY(QTest::qWaitFor([&] { return window_->FusionDone() && (!follow || Ws().k == records - 1); }, 60000));
        QStringList batch = {"solve", "run.txt", "--no-images", "--out", "batch", "--quiet",
                             "--fuse", "--drift-a", "0.5", "--drift-psi", "0.05"};
        if (follow) batch << "--filter";
        QCOMPARE(Batch(batch), QString());
        bool narrower = false;  // the fused set is not the step's own at every step
        for (const int k : {2, 7, 30, records - 1, 1}) {
            Bar()->SetPosition(k);
            const QMap<QString, QString> row = EstimatesRow("batch/estimates.csv", k);
            QVERIFY(!row.isEmpty());
            QVERIFY(row["fused_n_boxes"].toInt() > 0);
            const QString shown = window_->EstimateText();
            QVERIFY2(shown.startsWith(QString("k %1 of %2").arg(k).arg(records)), qPrintable(shown));
            // The step's own hull begins the second line, the fused one the third.
            QVERIFY2(shown.contains("\na [" + row["a_lo"] + ", " + row["a_hi"] + "]"), qPrintable(shown));
            for (const QString& part : FusedParts(row)) QVERIFY2(shown.contains(part), qPrintable(shown + " lacks " + part));
            QCOMPARE(shown.contains("fused restarted here"), row["fused_reset"] == "1");
            narrower = narrower || row["fused_a_lo"] != row["a_lo"] || row["fused_a_hi"] != row["a_hi"];
        }
        QVERIFY(narrower);
        QCOMPARE(errors_, QStringList());
        Action("actionFuse")->trigger();
        QVERIFY(!Action("actionFuse")->isChecked());
        QVERIFY2(!window_->EstimateText().contains("fused"), qPrintable(window_->EstimateText()));
        QCOMPARE(asked, 1);
    }

    // The dialog of the rates: a rate that is no number is refused in the dialog, a
    // number taken as the batch tool takes it; cancelled, the estimate stays off.
    void fusionDialog() {
        WriteRun("layout 1", "run.txt", 20);
        QVERIFY(window_->OpenRun("run.txt"));
        Bar()->SetPosition(5);
        QString refused;
        auto answer = [&](const QString& a, const QString& psi, bool ok) {
            QTimer::singleShot(0, [&refused, a, psi, ok] {
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                auto* buttons = dialog->findChild<QDialogButtonBox*>();
                if (!ok) {
                    buttons->button(QDialogButtonBox::Cancel)->click();
                    return;
                }
                for (const char* wrong : {"fast", "-0.1", "nan"}) {
                    dialog->findChild<QLineEdit*>("driftA")->setText(wrong);
                    buttons->button(QDialogButtonBox::Ok)->click();
                    QVERIFY2(dialog->isVisible(), wrong);
                    refused += dialog->findChild<QLabel*>("why")->text() + "\n";
                }
                dialog->findChild<QLineEdit*>("driftA")->setText(a);
                dialog->findChild<QLineEdit*>("driftPsi")->setText(psi);
                buttons->button(QDialogButtonBox::Ok)->click();
            });
        };
        answer({}, {}, false);
        Action("actionFuse")->trigger();
        QVERIFY(!Action("actionFuse")->isChecked());
        QVERIFY(!window_->Fusion());
        answer("0.3", "inf", true);
        Action("actionFuse")->trigger();
        QVERIFY(Action("actionFuse")->isChecked());
        QCOMPARE(refused, QString("A rate is a number of 0 or more, or inf\n").repeated(3));
        QVERIFY(window_->Fusion());
        QCOMPARE(window_->Fusion()->drift_a, 0.3);
        QCOMPARE(window_->Fusion()->drift_psi, std::numeric_limits<double>::infinity());
        QVERIFY(!window_->Fusion()->filter);
        QCOMPARE(window_->Fusion()->lag, DefaultFusionLag);
        QVERIFY(QTest::qWaitFor([&] { return window_->FusionDone(); }, 60000));
        QTest::qWait(50);
        QVERIFY2(window_->EstimateText().contains("fused a ["), qPrintable(window_->EstimateText()));
    }

    // Loads and closing stop the background fusion of a long run at once, again and
    // again, and the run loaded last gets its own.
    void fusionStopsOnLoadAndClose() {
        WriteRun("layout 1", "long.txt", 4000);
        WriteRun("layout 1", "short.txt", 15);
        window_->SetFusion(FusionOptions{0.5, 0.05});
        const Watchdog watchdog("stopping the fusion", 120);
        for (int i = 0; i < 10; ++i) {
            QVERIFY(window_->OpenRun("long.txt"));
            QTest::qWait(i * 7 % 40);
            QVERIFY(!window_->FusionDone());
            QVERIFY(window_->OpenRun(i % 2 ? "short.txt" : "long.txt"));
        }
        QVERIFY(window_->OpenRun("short.txt"));
        QVERIFY(QTest::qWaitFor([&] { return window_->FusionDone(); }, 60000));
        Bar()->SetPosition(14);
        QCOMPARE(Batch({"solve", "short.txt", "--no-images", "--out", "batch", "--quiet", "--fuse", "--drift-a", "0.5",
                        "--drift-psi", "0.05"}),
                 QString());
        for (const QString& part : FusedParts(EstimatesRow("batch/estimates.csv", 14)))
            QVERIFY2(window_->EstimateText().contains(part), qPrintable(window_->EstimateText()));
        QVERIFY(window_->OpenRun("long.txt"));
        QTest::qWait(20);
        QVERIFY(!window_->FusionDone());
        window_->close();
        window_.reset();
    }

    // A log with no parameters beside it asks for them; declined, the load fails by name.
    void logAsksForParameters() {
        WriteRun("csv", "run.csv", 12);
        QVERIFY(QDir().mkdir("elsewhere"));
        QVERIFY(QFile::rename("run.params", "elsewhere/boat.params"));
        QVERIFY(!window_->OpenRun("run.csv"));
        QCOMPARE(paramsAsked_, 1);
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_.front().contains("run.csv"), qPrintable(errors_.front()));
        QCOMPARE(Ws().testcase.kmax, 0);
        errors_.clear();
        paramsAnswer_ = Here("elsewhere/boat.params");
        QVERIFY(window_->OpenRun("run.csv"));
        QCOMPARE(paramsAsked_, 2);
        QCOMPARE(errors_, QStringList());
        QCOMPARE(Ws().testcase.kmax, 12);
    }

    void badFileKeepsRun_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");  // written first unless empty
        QTest::newRow("missing") << "gone.txt" << QByteArray();
        QTest::newRow("not a test case") << "words.txt" << QByteArray("these are no numbers\n");
        QTest::newRow("a folder") << "folder.txt" << QByteArray();
        QTest::newRow("a log without its columns") << "log.csv" << QByteArray("x,y\n1,2\n");
    }
    void badFileKeepsRun() {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        if (!bytes.isEmpty()) QVERIFY(WriteAll(file, bytes));
        if (file == "folder.txt") QVERIFY(QDir().mkdir(file));
        WriteRun("layout 1", "good.txt", 20);
        QVERIFY(window_->OpenRun("good.txt"));
        Bar()->SetPosition(3);
        const QString estimate = window_->EstimateText();
        QVERIFY(!estimate.isEmpty());
        QVERIFY(!window_->OpenRun(file));
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_.front().contains(file), qPrintable(errors_.front()));
        QCOMPARE(Ws().testcase.kmax, 20);
        QCOMPARE(Ws().k, 3);
        QCOMPARE(window_->RunText(), QStringLiteral("good.txt"));
        QCOMPARE(window_->EstimateText(), estimate);
        QCOMPARE(window_->RecentRuns(), QStringList{Here("good.txt")});
    }

    void recentRuns() {
        for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
            WriteRun("layout 1", name, 10);
            QVERIFY(window_->OpenRun(name));
        }
        QVERIFY(window_->OpenRun("one.txt"));  // moves to the top, once
        const QStringList want = {Here("one.txt"), Here("three.txt"), Here("two.txt")};
        QCOMPARE(window_->RecentRuns(), want);
        // Kept for the next window, whose menu opens them.
        NewWindow();
        QCOMPARE(window_->RecentRuns(), want);
        QMenu* recent = window_->findChild<QMenu*>("menuRecent");
        QVERIFY(recent && recent->isEnabled());
        QList<QAction*> runs;
        for (QAction* a : recent->actions())
            if (a->data().isValid()) runs << a;
        QCOMPARE(runs.size(), 3);
        QCOMPARE(runs[1]->data().toString(), Here("three.txt"));
        runs[1]->trigger();
        QCOMPARE(window_->RunText(), QStringLiteral("three.txt"));
        QCOMPARE(window_->RecentRuns().front(), Here("three.txt"));
        QCOMPARE(errors_, QStringList());
    }

    // A run opened with a format or a parameters file of its own (told, or chosen in the
    // dialog) is reopened from the next window's menu read as it was: the same records and
    // header values, nothing asked, whatever .params lies beside it by then.
    void recentRunReadAsItWas_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("format");  // "csv", "text" or "" for none told
        QTest::addColumn<QString>("params");  // told; "" for none
        QTest::addColumn<QString>("chosen");  // the dialog's answer
        QTest::addColumn<bool>("besideLater");  // another .params beside it before reopening
        const QString boat = "elsewhere/boat.params";
        QTest::newRow("log, parameters told") << "lab.csv" << "" << boat << "" << false;
        QTest::newRow("log, parameters told, another beside later") << "lab.csv" << "" << boat << "" << true;
        QTest::newRow("log, parameters chosen") << "lab.csv" << "" << "" << boat << false;
        QTest::newRow("log, parameters chosen, another beside later") << "lab.csv" << "" << "" << boat << true;
        QTest::newRow("log named as a test case") << "lab.txt" << "csv" << boat << "" << false;
        QTest::newRow("test case, parameters replaced") << "case.txt" << "" << boat << "" << true;
        QTest::newRow("test case, told text") << "case.csv" << "text" << "" << "" << false;
    }
    void recentRunReadAsItWas() {
        QFETCH(QString, name);
        QFETCH(QString, format);
        QFETCH(QString, params);
        QFETCH(QString, chosen);
        QFETCH(bool, besideLater);
        constexpr int records = 14;
        const bool log = name.startsWith("lab");
        // A log's parameters are written beside it; they go elsewhere with another p2.
        WriteRun("csv", "converted.csv", records);
        QByteArray header = ReadAll("converted.params");
        QVERIFY(header.contains("\np2 = "));
        const QList<QByteArray> lines = header.split('\n');
        QByteArray changed, other;
        for (const QByteArray& line : lines) {
            if (line.isEmpty()) continue;
            changed += (line.startsWith("p2 = ") ? QByteArray("p2 = 61") : line) + '\n';
            other += (line.startsWith("p2 = ") ? QByteArray("p2 = 62") : line) + '\n';
        }
        QVERIFY(QDir().mkdir("elsewhere"));
        QVERIFY(WriteAll("elsewhere/boat.params", changed));
        if (log) {
            QVERIFY(QFile::rename("converted.csv", name));
        } else {
            QVERIFY(WriteAll(name, QByteArray::fromStdString(TestcaseText(1, records))));
        }
        MainWindow::RunFormat how;
        if (!format.isEmpty()) how.csv = format == "csv";
        how.params = params;
        paramsAnswer_ = chosen;
        QVERIFY(window_->OpenRun(name, how));
        QCOMPARE(errors_, QStringList());
        QCOMPARE(paramsAsked_, chosen.isEmpty() ? 0 : 1);
        QCOMPARE(Ws().testcase.kmax, records);
        const double p2 = Ws().testcase.p2;
        QCOMPARE(p2, params.isEmpty() && chosen.isEmpty() ? Ws().testcase.p2 : 61.0);
        const std::vector<double> x = Ws().testcase.x;

        if (besideLater) QVERIFY(WriteAll(QFileInfo(name).completeBaseName() + ".params", other));
        NewWindow();
        paramsAsked_ = 0;
        paramsAnswer_.clear();
        QMenu* recent = window_->findChild<QMenu*>("menuRecent");
        QAction* again = nullptr;
        for (QAction* a : recent->actions())
            if (a->data().toString() == Here(name)) again = a;
        QVERIFY(again);
        again->trigger();
        QCOMPARE(errors_, QStringList());
        QCOMPARE(paramsAsked_, 0);
        QCOMPARE(window_->RunText(), name);
        QCOMPARE(Ws().testcase.kmax, records);
        QCOMPARE(Ws().testcase.p2, p2);
        QCOMPARE(Ws().testcase.x, x);
    }

    // The recent runs kept by an earlier version, a list of paths, are each opened as
    // their names say.
    void recentRunsOfEarlierVersion() {
        WriteRun("layout 1", "old.txt", 10);
        window_.reset();
        {
            QSettings settings("Tavrel", "Tavrel");
            settings.setValue("recentRuns", QStringList{Here("old.txt")});
        }
        NewWindow();
        QCOMPARE(window_->RecentRuns(), QStringList{Here("old.txt")});
        QMenu* recent = window_->findChild<QMenu*>("menuRecent");
        QVERIFY(recent->actions().size() > 0 && recent->actions().front()->data().isValid());
        recent->actions().front()->trigger();
        QCOMPARE(errors_, QStringList());
        QCOMPARE(Ws().testcase.kmax, 10);
        QCOMPARE(window_->RecentRuns(), QStringList{Here("old.txt")});
    }

    // After "Solve all", the panes saved in each format are the batch tool's files of
    // the same run, byte for byte; a folder that cannot take them gets none.
    void savePanesAs_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("extension");
        QTest::newRow("PNG") << int(PaneFormat::Png) << "actionSavePng" << "png";
        QTest::newRow("SVG") << int(PaneFormat::Svg) << "actionSaveSvg" << "svg";
        QTest::newRow("BMP") << int(PaneFormat::Bmp) << "actionSaveBmp" << "bmp";
    }
    void savePanesAs() {
        QFETCH(int, format);
        QFETCH(QString, action);
        QFETCH(QString, extension);
        WriteTestcase(1, 30);
        QTest::mouseClick(Form().findChild<QPushButton*>("Button2"), Qt::LeftButton);
        QCOMPARE(window_->RunText(), QStringLiteral("data_testcase1.txt"));
        QVERIFY(SolveAll());
        QVERIFY2(window_->statusBar()->currentMessage().contains("bitmaps are saved"),
                 qPrintable(window_->statusBar()->currentMessage()));
        QVERIFY(QDir().mkdir("saved"));
        folderAnswer_ = Here("saved");
        Action(qPrintable(action))->trigger();
        QCOMPARE(errors_, QStringList());
        QCOMPARE(Batch({"solve", "data_testcase1.txt", "--layout", "1", "--out", "batch", "--quiet", "--png", "--svg"}),
                 QString());
        const QStringList saved = QDir("saved").entryList(QDir::Files, QDir::Name);
        QCOMPARE(saved.size(), SavedPaneCount);
        for (const PaneId id : SavedPanes) {
            const QString file = QString::fromStdString(PaneFileName(id, static_cast<PaneFormat>(format)));
            QVERIFY2(file.endsWith("." + extension), qPrintable(file));
            const QByteArray mine = ReadAll("saved/" + file);
            QVERIFY2(!mine.isEmpty(), qPrintable(file));
            QVERIFY2(mine == ReadAll("batch/" + file), qPrintable(file));
        }
        QVERIFY(window_->statusBar()->currentMessage().startsWith("Saved 8 panes as " + extension.toUpper()));

        QVERIFY(!window_->SavePanes(Here("no such folder"), static_cast<PaneFormat>(format)));
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_.front().contains("no such folder"), qPrintable(errors_.front()));
        QVERIFY(!QDir("no such folder").exists());
    }

    void nothingToSave() {
        folderAnswer_ = Here(".");
        Action("actionSavePng")->trigger();
        QCOMPARE(errors_, QStringList());
        QVERIFY(window_->statusBar()->currentMessage().contains("no file written"));
        QCOMPARE(QDir().entryList({"*.png"}, QDir::Files), QStringList());
    }

    void stoppedSweepSaysSo() {
        WriteTestcase(1, 200);
        QTest::mouseClick(Form().findChild<QPushButton*>("Button2"), Qt::LeftButton);
        QSignalSpy shown(&Form(), &TForm1::StepShown);
        QSignalSpy done(&Form(), &TForm1::SolveAllDone);
        QTest::mouseClick(Form().findChild<QPushButton*>("Button1"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return shown.size() >= 3 || !done.isEmpty(); }, 20000));
        QVERIFY(done.isEmpty());
        QVERIFY(!Action("actionOpen")->isEnabled());
        QTest::keyClick(&Form(), Qt::Key_Escape);
        QCOMPARE(done.size(), 1);
        QVERIFY(Action("actionOpen")->isEnabled());
        QVERIFY2(window_->statusBar()->currentMessage().contains("stopped at step " + QString::number(Ws().k)),
                 qPrintable(window_->statusBar()->currentMessage()));
        QVERIFY(window_->EstimateText().startsWith(QString("k %1 of 200").arg(Ws().k)));
    }

    // A run that the test appends to, a record at a time at a set rate, followed from the
    // Follow action: the track bar's range grows with it, the newest step is shown, and the
    // panes, the memo and the status bar's estimate are those of a fresh window that loads
    // the file as it stands and plays steps 1 to the newest. Escape stops following.
    void followGrowingRun() {
        constexpr int first = 3, pause = 15, records = 40;
        const RunPieces run = Pieces(records);
        QByteArray written = run.header;
        for (int i = 0; i < first; ++i) written += run.records[i];
        QVERIFY(WriteAll("live run.txt", written));
        int next = first, stopAt = pause;
        QTimer writer;
        writer.setInterval(15);
        connect(&writer, &QTimer::timeout, [&] {
            if (next >= stopAt) return;
            QVERIFY(AppendAll("live run.txt", run.records[next]));
            written += run.records[next++];
        });
        QList<int> maxima;
        connect(&Form(), &TForm1::StepShown, [&] {
            if (maxima.isEmpty() || maxima.back() != Bar()->Max()) maxima << Bar()->Max();
        });
        openAnswer_ = Here("live run.txt");
        Action("actionFollow")->trigger();
        QVERIFY(Form().Following());
        QCOMPARE(window_->RunText(), QStringLiteral("live run.txt"));
        writer.start();

        // What a fresh window shows after loading the file as it stands and playing it.
        auto sameAsLoaded = [&](int count) {
            QVERIFY(QTest::qWaitFor([&] { return Ws().testcase.kmax == count && Ws().k == count - 1; }, 20000));
            QCOMPARE(Bar()->Max(), count - 1);
            QCOMPARE(Bar()->Position(), count - 1);
            QVERIFY(WriteAll("as it stands.txt", written));
            MainWindow loaded;
            loaded.SetMessageSink([this](TForm1::MessageKind, const QString& text) { errors_ << text; });
            QVERIFY(loaded.OpenRun("as it stands.txt"));
            // Steps 1 to the newest played, as "Solve all" plays them.
            QSignalSpy done(&loaded.form(), &TForm1::SolveAllDone);
            QTest::mouseClick(loaded.form().findChild<QPushButton*>("Button1"), Qt::LeftButton);
            QVERIFY(!done.isEmpty() || done.wait(20000));
            QVERIFY(PanePixels(Ws()) == PanePixels(loaded.form().workspace()));
            QCOMPARE(Form().findChild<QPlainTextEdit*>("Memo1")->toPlainText(),
                     loaded.form().findChild<QPlainTextEdit*>("Memo1")->toPlainText());
            QCOMPARE(window_->EstimateText(), loaded.EstimateText());
            QVERIFY(window_->EstimateText().startsWith(QString("k %1 of %2").arg(count - 1).arg(count)));
        };
        sameAsLoaded(pause);
        // The window answers while it follows.
        QVERIFY2(window_->statusBar()->currentMessage().startsWith("Following live run.txt"),
                 qPrintable(window_->statusBar()->currentMessage()));
        stopAt = records;
        sameAsLoaded(records);
        QCOMPARE(errors_, QStringList());
        QVERIFY2(maxima.size() >= 4, qPrintable(QString::number(maxima.size())));
        QVERIFY(std::is_sorted(maxima.begin(), maxima.end()));

        QTest::keyClick(&Form(), Qt::Key_Escape);
        QVERIFY(!Form().Following());
        QVERIFY2(window_->statusBar()->currentMessage().startsWith("Stopped following live run.txt at 40 records"),
                 qPrintable(window_->statusBar()->currentMessage()));
        QVERIFY(AppendAll("live run.txt", Pieces(records + 1).records.back()));
        QTest::qWait(300);
        QCOMPARE(Ws().testcase.kmax, records);
        QCOMPARE(Bar()->Max(), records - 1);
    }

    // Followed with the run's duration, the time panes' axis reaches it from the first
    // record on, while the run grows record by record, the bar moved off the newest step
    // (where it stays as the run grows) and back between; a record later than the
    // duration moves the axis as without one. Once the run is whole, the panes are those
    // of loading it and playing every step.
    void followForDuration_data() {
        QTest::addColumn<int>("outlastedAt");  // the record count past the duration; 0: never
        QTest::addColumn<bool>("given");
        QTest::newRow("the whole run's duration") << 0 << true;
        QTest::newRow("outlasted on the way") << 22 << true;
        QTest::newRow("none") << 0 << false;
    }
    void followForDuration() {
        QFETCH(int, outlastedAt);
        QFETCH(bool, given);
        constexpr int first = 3, records = 32, awayAt = 12, backAt = 16;
        const RunPieces run = Pieces(records);
        QByteArray whole = run.header;
        for (const QByteArray& r : run.records) whole += r;
        QVERIFY(WriteAll("whole.txt", whole));
        MainWindow loaded;
        loaded.SetMessageSink([this](TForm1::MessageKind, const QString& text) { errors_ << text; });
        QVERIFY(loaded.OpenRun("whole.txt"));
        const std::vector<double> t = loaded.form().workspace().testcase.t;
        // Between two records' times, so that the one after is later.
        const double duration = outlastedAt > 0 ? (t[outlastedAt - 2] + t[outlastedAt - 1]) / 2 : t.back();

        QByteArray written = run.header;
        for (int i = 0; i < first; ++i) written += run.records[i];
        QVERIFY(WriteAll("live.txt", written));
        QVERIFY(window_->FollowRun("live.txt", {}, given ? std::optional<double>(duration) : std::nullopt));
        for (int count = first; count <= records; ++count) {
            if (count > first) QVERIFY(AppendAll("live.txt", run.records[count - 1]));
            if (count == awayAt) QVERIFY(QTest::qWaitFor([&] { return Ws().testcase.kmax == count - 1; }, 20000));
            if (count == awayAt) Bar()->SetPosition(5);
            if (count == backAt) QVERIFY(QTest::qWaitFor([&] { return Ws().testcase.kmax == count - 1; }, 20000));
            if (count == backAt) Bar()->SetPosition(Bar()->Max());
            const bool away = count >= awayAt && count < backAt;
            QVERIFY2(QTest::qWaitFor([&] {
                         return Ws().testcase.kmax == count && Form().FollowedPavings().size() == std::size_t(count - 1) &&
                                Ws().k == (away ? 5 : count - 1);
                     }, 20000),
                     qPrintable(QString("at %1 records, step %2 shown").arg(count).arg(Ws().k)));
            const double axis = given ? std::max(duration, t[count - 1]) : t[count - 1];
            for (const PaneRow& row : PaneTable)
                if (row.x.from == AxisFrom::Time) {
                    QCOMPARE(Ws().frame(row.id).xrange.inf, 0.0);
                    QCOMPARE(Ws().frame(row.id).xrange.sup, axis);
                }
        }
        QVERIFY(Form().Following());
        QSignalSpy done(&loaded.form(), &TForm1::SolveAllDone);
        QTest::mouseClick(loaded.form().findChild<QPushButton*>("Button1"), Qt::LeftButton);
        QVERIFY(!done.isEmpty() || done.wait(20000));
        QCOMPARE(Ws().k, records - 1);
        QVERIFY(PanePixels(Ws()) == PanePixels(loaded.form().workspace()));
        QCOMPARE(window_->EstimateText(), loaded.EstimateText());
        QCOMPARE(errors_, QStringList());
    }

    // A long run already written is caught up with in pieces, the panes shown now and
    // then on the way, each time with the steps paved since; once caught up they are those
    // of loading it and playing every step.
    void followCatchesUp() {
        constexpr int records = 1500;
        QVERIFY(WriteAll("long.txt", QByteArray::fromStdString(TestcaseText(1, records))));
        int shown = 0;
        connect(&Form(), &TForm1::StepShown, [&] { ++shown; });
        QVERIFY(window_->FollowRun("long.txt"));
        QVERIFY(QTest::qWaitFor([&] { return Ws().k == records - 1; }, 60000));
        qInfo("shown %d times on the way", shown);
        MainWindow loaded;
        loaded.SetMessageSink([this](TForm1::MessageKind, const QString& text) { errors_ << text; });
        QVERIFY(loaded.OpenRun("long.txt"));
        QSignalSpy done(&loaded.form(), &TForm1::SolveAllDone);
        QTest::mouseClick(loaded.form().findChild<QPushButton*>("Button1"), Qt::LeftButton);
        QVERIFY(!done.isEmpty() || done.wait(60000));
        QVERIFY(PanePixels(Ws()) == PanePixels(loaded.form().workspace()));
        QCOMPARE(window_->EstimateText(), loaded.EstimateText());
        QCOMPARE(errors_, QStringList());
    }

    // A followed file truncated or replaced is followed again from its beginning; a file
    // that cannot be followed keeps the run shown.
    void followStartsOver_data() {
        QTest::addColumn<bool>("replace");
        QTest::newRow("truncated") << false;
        QTest::newRow("replaced") << true;
    }
    void followStartsOver() {
        QFETCH(bool, replace);
        QVERIFY(!window_->FollowRun("no such run.txt"));
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_.front().contains("no such run.txt"), qPrintable(errors_.front()));
        errors_.clear();
        QVERIFY(WriteAll("run.txt", QByteArray::fromStdString(TestcaseText(1, 30))));
        QVERIFY(window_->FollowRun("run.txt"));
        QVERIFY(QTest::qWaitFor([&] { return Ws().k == 29; }, 20000));
        if (replace) {
            QVERIFY(WriteAll("new.txt", QByteArray::fromStdString(TestcaseText(1, 12))));
            QVERIFY(QFile::remove("run.txt"));
            QVERIFY(QFile::rename("new.txt", "run.txt"));
        } else {
            QVERIFY(WriteAll("run.txt", QByteArray::fromStdString(TestcaseText(1, 12))));
        }
        QVERIFY(QTest::qWaitFor([&] { return Ws().testcase.kmax == 12 && Ws().k == 11; }, 20000));
        QCOMPARE(Bar()->Max(), 11);
        QVERIFY(Form().Following());
        QCOMPARE(errors_, QStringList());
        window_->close();
        QVERIFY(!Form().Following());
    }

    // A FIFO, and a pipe as standard input, followed as the test writes to them a record
    // at a time: the run grows as it is written, and when the writer closes it the
    // window shows what a fresh window shows after loading those bytes and playing every
    // step; a record cut short by the close is dropped with one warning.
    void followStream_data() {
        QTest::addColumn<bool>("standardInput");
        QTest::addColumn<bool>("cutShort");
        QTest::addColumn<bool>("csv");  // a CSV log, with --format csv and --params
        QTest::newRow("FIFO") << false << false << false;
        QTest::newRow("standard input") << true << false << false;
        QTest::newRow("FIFO, the last record cut short") << false << true << false;
        QTest::newRow("a CSV log on standard input") << true << false << true;
        QTest::newRow("a CSV log in a FIFO, cut short") << false << true << true;
    }
    void followStream() {
        QFETCH(bool, standardInput);
        QFETCH(bool, cutShort);
        QFETCH(bool, csv);
        constexpr int records = 30;
        RunPieces run = Pieces(records + 1);
        MainWindow::RunFormat how;
        if (csv) {
            // The same run as a log: its comment and header row, then a row a record.
            WriteRun("csv", "source.csv", records + 1);
            run = {};
            bool named = false;  // the header row has been seen
            for (const QByteArray& line : ReadAll("source.csv").split('\n')) {
                if (line.isEmpty()) continue;
                if (line.startsWith('#') || !named) {
                    named = named || !line.startsWith('#');
                    run.header += line + '\n';
                } else {
                    run.records << line + '\n';
                }
            }
            QCOMPARE(run.records.size(), records + 1);
            how = {true, Here("source.params")};
        }
        int writeEnd = -1, savedInput = -1;
        if (standardInput) {
            int fds[2];
            QVERIFY(::pipe(fds) == 0);
            savedInput = ::dup(STDIN_FILENO);
            QVERIFY(savedInput >= 0 && ::dup2(fds[0], STDIN_FILENO) == STDIN_FILENO);
            ::close(fds[0]);
            writeEnd = fds[1];
            QVERIFY(window_->FollowRun("-", how));
            // The window reads a copy of its own: standard input is the test's again.
            QVERIFY(::dup2(savedInput, STDIN_FILENO) == STDIN_FILENO);
            ::close(savedInput);
            QCOMPARE(window_->RunText(), QStringLiteral("standard input"));
        } else {
            QVERIFY(::mkfifo("live.fifo", 0600) == 0);
            QVERIFY(window_->FollowRun("live.fifo", how));
            writeEnd = ::open("live.fifo", O_WRONLY | O_CLOEXEC);
            QVERIFY(writeEnd >= 0);
            QCOMPARE(window_->RunText(), QStringLiteral("live.fifo"));
        }
        QVERIFY(Form().Following());
        QByteArray written;
        auto write = [&](const QByteArray& bytes) {
            QCOMPARE(::write(writeEnd, bytes.data(), static_cast<std::size_t>(bytes.size())), bytes.size());
            written += bytes;
        };
        write(run.header);
        int next = 0;
        QList<int> maxima;
        connect(&Form(), &TForm1::StepShown, [&] {
            if (maxima.isEmpty() || maxima.back() != Bar()->Max()) maxima << Bar()->Max();
        });
        QTimer writer;
        writer.setInterval(10);
        connect(&writer, &QTimer::timeout, [&] {
            if (next < records) write(run.records[next++]);
        });
        writer.start();
        QVERIFY(QTest::qWaitFor([&] { return next == records && Ws().k == records - 1; }, 30000));
        writer.stop();
        QByteArray whole = written;
        if (cutShort) write(run.records[records].left(run.records[records].size() / 2));
        ::close(writeEnd);
        QVERIFY(QTest::qWaitFor([&] { return !Form().Following(); }, 30000));
        QCOMPARE(Ws().testcase.kmax, records);
        QCOMPARE(Bar()->Max(), records - 1);
        const QString name = standardInput ? "standard input" : "live.fifo";
        QVERIFY2(window_->statusBar()->currentMessage() == name + " has ended: 30 records",
                 qPrintable(window_->statusBar()->currentMessage()));
        // A test case's record cut short is dropped with a warning; a log's row cut short is
        // a row that cannot be read, an error that names its line.
        QCOMPARE(warnings_.size(), cutShort && !csv ? 1 : 0);
        QCOMPARE(errors_.size(), cutShort && csv ? 1 : 0);
        if (!errors_.isEmpty()) QVERIFY2(errors_.front().contains(QString("line %1").arg(records + 3)), qPrintable(errors_.front()));
        errors_.clear();
        QVERIFY2(maxima.size() >= 3, qPrintable(QString::number(maxima.size())));

        QVERIFY(WriteAll("as written.txt", whole));
        MainWindow loaded;
        loaded.SetMessageSink([this](TForm1::MessageKind, const QString& text) { errors_ << text; });
        QVERIFY(loaded.OpenRun("as written.txt", how));
        QSignalSpy done(&loaded.form(), &TForm1::SolveAllDone);
        QTest::mouseClick(loaded.form().findChild<QPushButton*>("Button1"), Qt::LeftButton);
        QVERIFY(!done.isEmpty() || done.wait(20000));
        QVERIFY(PanePixels(Ws()) == PanePixels(loaded.form().workspace()));
        QCOMPARE(Form().findChild<QPlainTextEdit*>("Memo1")->toPlainText(),
                 loaded.form().findChild<QPlainTextEdit*>("Memo1")->toPlainText());
        QCOMPARE(window_->EstimateText(), loaded.EstimateText());
        QCOMPARE(errors_, QStringList());
    }

    // The command line: a run, or a run to follow, the rates of the estimate across
    // steps, the batch tool's log options; and what is refused, with the reason.
    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("run");
        QTest::addColumn<QString>("follow");  // "(none)" for none
        QTest::addColumn<QString>("fuse");    // "RA RPSI", or empty for none
        QTest::addColumn<QString>("error");   // a part of the error, or empty for none
        const QString none = "(none)";
        // How that run is read: --format and --params.
        QTest::newRow("a log on standard input") << QStringList{"--format", "csv", "--params", "boat.params", "--follow", "-"}
                                                 << "" << "-" << "" << "";
        QTest::newRow("a test case's own parameters") << QStringList{"--params", "boat.params", "--format=text", "run.csv"}
                                                      << "run.csv" << none << "" << "";
        QTest::newRow("format without a run") << QStringList{"--format", "csv"} << "" << none << "" << "go with RUN";
        QTest::newRow("params without a run") << QStringList{"--params", "p"} << "" << none << "" << "go with RUN";
        QTest::newRow("unknown format") << QStringList{"--format", "xml", "run.txt"} << "" << none << "" << "xml";
        QTest::newRow("nothing") << QStringList{} << "" << none << "" << "";
        QTest::newRow("a run") << QStringList{"my run.txt"} << "my run.txt" << none << "" << "";
        QTest::newRow("follow") << QStringList{"--follow", "a run.txt"} << "" << "a run.txt" << "" << "";
        QTest::newRow("follow=") << QStringList{"--follow=b.csv"} << "" << "b.csv" << "" << "";
        QTest::newRow("follow standard input") << QStringList{"--follow", "-"} << "" << "-" << "" << "";
        QTest::newRow("follow without a file") << QStringList{"--follow"} << "" << none << "" << "--follow";
        QTest::newRow("follow for a duration") << QStringList{"--follow", "a.txt", "--duration", "90.5"} << "" << "a.txt" << "" << "";
        QTest::newRow("duration without follow") << QStringList{"--duration", "60", "a.txt"} << "" << none << "" << "with --follow";
        QTest::newRow("duration of 0") << QStringList{"--follow", "a.txt", "--duration", "0"} << "" << none << "" << "'0'";
        QTest::newRow("duration not finite") << QStringList{"--follow", "a.txt", "--duration", "inf"} << "" << none << "" << "'inf'";
        QTest::newRow("duration no number") << QStringList{"--follow", "a.txt", "--duration", "long"} << "" << none << "" << "'long'";
        QTest::newRow("follow and a run") << QStringList{"--follow", "a.txt", "b.txt"} << "" << none << "" << "excludes";
        QTest::newRow("two runs") << QStringList{"a.txt", "b.txt"} << "" << none << "" << "b.txt";
        QTest::newRow("fuse") << QStringList{"--fuse", "0.5,0.05", "run.txt"} << "run.txt" << none << "0.5 0.05" << "";
        QTest::newRow("fuse inf") << QStringList{"--fuse=inf,0.1"} << "" << none << "inf 0.1" << "";
        QTest::newRow("fuse one rate") << QStringList{"--fuse", "0.5"} << "" << none << "" << "RA,RPSI";
        QTest::newRow("fuse below 0") << QStringList{"--fuse", "0.5,-1"} << "" << none << "" << "'0.5,-1'";
        QTest::newRow("fuse no number") << QStringList{"--fuse", "fast,0.1"} << "" << none << "" << "'fast,0.1'";
        QTest::newRow("log options") << QStringList{"--units", "theta=deg", "--latlon", "lat,lon", "log.csv"}
                                     << "log.csv" << none << "" << "";
        QTest::newRow("bad unit") << QStringList{"--units", "theta=grad", "log.csv"} << "" << none << "" << "grad";
        QTest::newRow("bad latlon") << QStringList{"--latlon", "lat"} << "" << none << "" << "LAT,LON";
        QTest::newRow("unknown option") << QStringList{"--colour", "red"} << "" << none << "" << "--colour";
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, run);
        QFETCH(QString, follow);
        QFETCH(QString, fuse);
        QFETCH(QString, error);
        std::vector<QByteArray> bytes{"tavrel"};
        for (const QString& a : arguments) bytes.push_back(a.toUtf8());
        std::vector<const char*> argv;
        for (const QByteArray& b : bytes) argv.push_back(b.constData());
        const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        if (!error.isEmpty()) {
            QVERIFY2(QString::fromStdString(line.error).contains(error), line.error.c_str());
            return;
        }
        QCOMPARE(line.error, std::string());
        QCOMPARE(line.run, run);
        QCOMPARE(line.follow.value_or("(none)"), follow);
        QCOMPARE(line.fuse.has_value(), !fuse.isEmpty());
        if (line.fuse)
            QCOMPARE(QString::fromStdString(FormatShortest(line.fuse->drift_a) + " " + FormatShortest(line.fuse->drift_psi)), fuse);
        if (arguments.contains("--units")) {
            QCOMPARE(line.log.units.size(), std::size_t{1});
            QCOMPARE(line.log.lat, std::string("lat"));
        }
        QCOMPARE(line.csv.has_value(), arguments.contains("--format") || arguments.contains("--format=text"));
        if (line.csv) QCOMPARE(*line.csv, arguments.contains("csv"));
        QCOMPARE(line.params, QString(arguments.contains("--params") ? "boat.params" : ""));
        QCOMPARE(line.duration.has_value(), arguments.contains("--duration"));
        if (line.duration)
            QCOMPARE(QString::fromStdString(FormatShortest(*line.duration)), arguments[arguments.indexOf("--duration") + 1]);
    }

    // A lab's own log, opened with the log options the command line gave (degrees, a
    // compass heading, ISO time stamps, a column of its own name, a text column): the
    // status bar's estimate is the batch tool's row for the same log and options, and a
    // test-case file opened in the same session is read as before.
    void labLogWithOptions() {
        constexpr int records = 25;
        WriteRun("csv", "plain.csv", records);
        // The converted log, rewritten as a lab writes one.
        const QList<QByteArray> lines = ReadAll("plain.csv").split('\n');
        QList<QByteArray> names;
        QByteArray lab;
        int row = 0;
        for (const QByteArray& line : lines) {
            if (line.isEmpty() || line.startsWith('#')) continue;
            QList<QByteArray> cells = line.split(',');
            if (names.isEmpty()) {
                names = cells;
                cells[names.indexOf("theta")] = "heading";
                cells[names.indexOf("dx")] = "vel_e";
                cells[names.indexOf("u1")] = "rudder_deg";
                cells[names.indexOf("t")] = "stamp";
                cells << "note";
            } else {
                const int th = static_cast<int>(names.indexOf("theta")), u1 = static_cast<int>(names.indexOf("u1"));
                cells[th] = QByteArray::number(90 - cells[th].toDouble() * 180 / M_PI, 'g', 17);
                cells[u1] = QByteArray::number(cells[u1].toDouble() * 180 / M_PI, 'g', 17);
                cells[names.indexOf("t")] = QByteArray("2024-05-01T12:00:") + (row < 100 ? "0" : "") +
                                            QByteArray::number(row / 10) + "." + QByteArray::number(row % 10) + "+02:00";
                cells << (row % 2 ? "calm" : "gusty");
                ++row;
            }
            lab += cells.join(',') + '\n';
        }
        QVERIFY(WriteAll("lab.csv", lab));
        QVERIFY(QFile::copy("plain.params", "lab.params"));
        const QStringList options = {"--units", "heading=deg,u1=deg", "--heading-column", "heading",
                                     "--column", "dx=vel_e,u1=rudder_deg", "--time-column", "stamp"};
        // Without the options the log cannot be read; with them, from the command line, it can.
        QVERIFY(!window_->OpenRun("lab.csv"));
        QCOMPARE(errors_.size(), 1);
        errors_.clear();
        std::vector<QByteArray> bytes{"tavrel"};
        for (const QString& a : options) bytes.push_back(a.toUtf8());
        std::vector<const char*> argv;
        for (const QByteArray& b : bytes) argv.push_back(b.constData());
        const CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        QCOMPARE(line.error, std::string());
        window_->SetLogColumns(line.log);
        openAnswer_ = Here("lab.csv");
        Action("actionOpen")->trigger();
        QCOMPARE(errors_, QStringList());
        QCOMPARE(Ws().testcase.kmax, records);
        QCOMPARE(Batch(QStringList{"solve", "lab.csv", "--no-images", "--out", "batch", "--quiet"} + options), QString());
        for (const int k : {3, 11, records - 1}) {
            Bar()->SetPosition(k);
            const QMap<QString, QString> r = EstimatesRow("batch/estimates.csv", k);
            QVERIFY(!r.isEmpty());
            QVERIFY(r["n_boxes"].toInt() > 0);
            const QString shown = window_->EstimateText();
            for (const QString& part : QStringList{QString("k %1 of %2").arg(k).arg(records), "t " + r["t"],
                                                   "a [" + r["a_lo"] + ", " + r["a_hi"] + "]",
                                                   "psi arc [" + r["psi_arc_lo"] + ", " + r["psi_arc_hi"] + "]"})
                QVERIFY2(shown.contains(part), qPrintable(shown + " lacks " + part));
        }
        // The options are for logs: a test case is read as ever.
        WriteRun("layout 1", "case.txt", 12);
        QVERIFY(window_->OpenRun("case.txt"));
        QCOMPARE(errors_, QStringList());
        QCOMPARE(Ws().testcase.kmax, 12);
    }

    // At the design width every field of the status bar's estimate is whole, on every
    // step of the bundled run (its hulls written to the last digit), beside a short or a
    // long run's name, with the estimate across steps or without: each line's label is as
    // wide as its text, inside the status bar, and overlaps no other; the load's message
    // is whole beside them. A message too long for its room is cut at its end and is whole
    // in its tooltip.
    void statusBarFitsDesignWidth_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fuse");
        const QString longName = "a run recorded on the lake on a gusty afternoon, second attempt, after the reefing.txt";
        QTest::newRow("short name") << "run.txt" << false;
        QTest::newRow("long name") << longName << false;
        QTest::newRow("long name, fused") << longName << true;
    }
    void statusBarFitsDesignWidth() {
        QFETCH(QString, name);
        QFETCH(bool, fuse);
        QVERIFY(QFile::copy(TAVREL_SOURCE_DIR "/data/data_testcase1.txt", name));
        window_->resize(1261, 900);
        if (fuse) {
            FusionOptions o;
            o.drift_a = 0.5;
            o.drift_psi = 0.05;
            window_->SetFusion(o);
        }
        QVERIFY(window_->OpenRun(name));
        QVERIFY(QTest::qWaitFor([&] { return window_->FusionDone(); }, 60000));
        QStatusBar* bar = window_->statusBar();
        QCOMPARE(bar->width(), 1261);
        QVERIFY2(bar->currentMessage().startsWith("Loaded " + name), qPrintable(bar->currentMessage()));
        QStringList lines = {"StepEstimate", "StepHulls", "RunName", "StatusMessage"};
        if (fuse) lines << "FusedEstimate";
        // The text each line shows in full.
        const auto text = [bar](QWidget* line) {
            if (auto* label = qobject_cast<QLabel*>(line)) return label->text();
            return bar->currentMessage();
        };
        // Downwards: the track bar starts at the first step, which is not solved on loading.
        for (int k = Ws().testcase.kmax - 1; k >= 1; --k) {
            Bar()->SetPosition(k);
            QCOMPARE(Ws().k, k);
            // The new texts' sizes go up the layouts one posted event at a level.
            for (int i = 0; i < 4; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QList<QRect> taken;
            for (const QString& line : lines) {
                auto* label = window_->findChild<QWidget*>(line);
                QVERIFY2(label && label->isVisible(), qPrintable(line));
                const QString where = QString("step %1, %2 \"%3\", %4 px wide")
                                          .arg(k)
                                          .arg(line, text(label))
                                          .arg(label->contentsRect().width());
                QVERIFY2(!text(label).isEmpty(), qPrintable(where));
                const QFontMetrics metrics = label->fontMetrics();
                QVERIFY2(label->contentsRect().width() >= metrics.horizontalAdvance(text(label)), qPrintable(where));
                QVERIFY2(label->contentsRect().height() >= metrics.height(), qPrintable(where));
                const QRect in(label->mapTo(bar, QPoint(0, 0)), label->size());
                QVERIFY2(bar->rect().contains(in), qPrintable(where));
                for (const QRect& other : taken) QVERIFY2(!in.intersects(other), qPrintable(where));
                taken << in;
            }
        }
        // A name too long for its place is elided in the middle, whole in its tooltip.
        auto* run = window_->findChild<QLabel*>("RunName");
        QCOMPARE(window_->RunText(), name);
        QVERIFY(run->text().startsWith(name.left(6)));
        QVERIFY(run->text().endsWith(name.right(6)));
        QCOMPARE(run->toolTip(), QDir::toNativeSeparators(Here(name)));
        auto* message = window_->findChild<QWidget*>("StatusMessage");
        QCOMPARE(message->toolTip(), QString());
        const QString tooLong = QString("every word of a message far too long for the status bar ").repeated(4);
        bar->showMessage(tooLong);
        QCOMPARE(message->toolTip(), tooLong);
        bar->clearMessage();
        QCOMPARE(message->toolTip(), QString());
    }

    // A window smaller than the client area scrolls to every control; a larger one shows
    // the form at its design layout, with no scroll bar.
    void smallWindowReachesEveryControl() {
        window_->resize(800, 500);
        QTest::qWait(20);
        QScrollArea& scroll = window_->scrollArea();
        QVERIFY(scroll.verticalScrollBar()->maximum() > 0);
        QVERIFY(scroll.horizontalScrollBar()->maximum() > 0);
        for (const char* name : {"TrackBar1", "Memo1", "Button1", "Image_deltas"}) {
            auto* w = Form().findChild<QWidget*>(name);
            QVERIFY(w);
            // Scrolled to the control's corner, as far as the bars go.
            scroll.horizontalScrollBar()->setValue(w->x());
            scroll.verticalScrollBar()->setValue(w->y());
            // Whole when it fits; otherwise as much of it as the window holds.
            const QRect inViewport(w->mapTo(scroll.viewport(), QPoint(0, 0)), w->size());
            const QRect shown = inViewport & scroll.viewport()->rect();
            QVERIFY2(shown.height() == std::min(w->height(), scroll.viewport()->height()), name);
            QVERIFY2(shown.width() == std::min(w->width(), scroll.viewport()->width()), name);
        }
        window_->resize(1400, 900);
        QTest::qWait(20);
        QCOMPARE(scroll.verticalScrollBar()->maximum(), 0);
        QCOMPARE(scroll.horizontalScrollBar()->maximum(), 0);
        QCOMPARE(Form().findChild<QWidget*>("TrackBar1")->geometry(), QRect(8, 672, 1233, 45));
        QCOMPARE(Form().pos(), QPoint(0, 0));
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MainWindow_test.moc"
