// The track bar's rules: Change on every move of the position, by program or by key, and
// never for a set to the same position; positions limited to the range; a maximum below
// the minimum refused.

#include <QSignalSpy>
#include <QWheelEvent>
#include <QTest>

#include "app/TrackBar.h"

// Drives a TrackBar through its setters, keys and the wheel, checking where the position ends and
// how often Change fires. Each slot ending in _data fills a table, and the slot of the same name
// without the suffix runs once per row, fetching values by column name. Every run builds fresh
// bars and passes them through Prepare. Spies are attached only after that, so signals from the
// setup are not counted.
class TrackBarTest : public QObject {
    Q_OBJECT

    // A bar as the window has it: 1 to 500, a page of 2.
    static void Prepare(TrackBar& bar, int position) {
        // Range before position: a position set first would be limited to whatever range the bar
        // had at that moment.
        bar.SetMax(500);
        bar.SetMin(1);
        bar.setPageStep(2);
        bar.SetPosition(position);
    }

private slots:
    void setPosition_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("want");
        QTest::addColumn<int>("changes");
        QTest::newRow("same position")    << 1 << 1 << 1 << 0;
        QTest::newRow("inside the range") << 1 << 7 << 7 << 1;
        QTest::newRow("to the maximum")   << 7 << 500 << 500 << 1;
        QTest::newRow("above the range")  << 7 << 900 << 500 << 1;
        QTest::newRow("below the range")  << 7 << -3 << 1 << 1;
        // The request is limited before it is compared: 501 becomes 500, equal to the start, so no
        // Change, while 900 from 7 ends at 500 and counts once.
        QTest::newRow("above, at max")    << 500 << 501 << 500 << 0;
    }
    void setPosition() {
        QFETCH(int, start);
        QFETCH(int, set);
        QFETCH(int, want);
        QFETCH(int, changes);
        TrackBar bar;
        Prepare(bar, start);
        QSignalSpy spy(&bar, &TrackBar::Change);
        bar.SetPosition(set);
        QCOMPARE(bar.Position(), want);
        QCOMPARE(spy.count(), changes);
    }

    void setMax_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("wantMax");
        QTest::addColumn<int>("wantPosition");
        QTest::addColumn<int>("changes");
        QTest::newRow("above the position")   << 3 << 119 << 119 << 3 << 0;
        QTest::newRow("at the position")      << 99 << 99 << 99 << 99 << 0;
        // Lowering the maximum pulls the position along, and that counts as a move: 150 becomes 99
        // with one Change.
        QTest::newRow("below the position")   << 150 << 99 << 99 << 99 << 1;
        QTest::newRow("equal to the minimum") << 5 << 1 << 1 << 1 << 1;
        // A refused maximum leaves everything as it was; limiting it to 1 instead would drag the
        // position from 150 to 1.
        QTest::newRow("below the minimum")    << 150 << 0 << 500 << 150 << 0;
        QTest::newRow("negative")             << 150 << -1 << 500 << 150 << 0;
    }
    void setMax() {
        QFETCH(int, start);
        QFETCH(int, max);
        QFETCH(int, wantMax);
        QFETCH(int, wantPosition);
        QFETCH(int, changes);
        TrackBar bar;
        Prepare(bar, start);
        QSignalSpy spy(&bar, &TrackBar::Change);
        bar.SetMax(max);
        QCOMPARE(bar.Min(), 1);
        QCOMPARE(bar.Max(), wantMax);
        QCOMPARE(bar.Position(), wantPosition);
        QCOMPARE(spy.count(), changes);
    }

    void minAboveMaxIgnored() {
        TrackBar bar;
        Prepare(bar, 3);
        QSignalSpy spy(&bar, &TrackBar::Change);
        // 501 is the smallest minimum that must be refused, one above the maximum of 500.
        bar.SetMin(501);
        QCOMPARE(bar.Min(), 1);
        QCOMPARE(bar.Max(), 500);
        QCOMPARE(bar.Position(), 3);
        QCOMPARE(spy.count(), 0);
    }

    // The handler sees the new position when it runs, and a position set from inside the
    // handler runs it again at once, nested.
    void changeFromInsideChange() {
        TrackBar bar;
        Prepare(bar, 1);
        QList<int> seen;
        connect(&bar, &TrackBar::Change, &bar, [&] {
            seen << bar.Position();
            if (bar.Position() > 10) bar.SetPosition(10);
            // The negative entry marks the handler's exit and reads the position afresh, so the
            // outer run records -10, not -40.
            seen << -bar.Position();
        });
        bar.SetPosition(40);
        // Outer entry 40, nested entry 10, nested exit -10, outer exit -10. A handler run later
        // instead of nested would give 40, -10, 10, -10.
        QCOMPARE(seen, (QList<int>{40, 10, -10, -10}));
    }

    void keys_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("want");
        QTest::addColumn<int>("changes");
        QTest::newRow("right")              << 1 << int(Qt::Key_Right) << 2 << 1;
        QTest::newRow("down")               << 1 << int(Qt::Key_Down) << 2 << 1;
        QTest::newRow("left")               << 5 << int(Qt::Key_Left) << 4 << 1;
        QTest::newRow("up")                 << 5 << int(Qt::Key_Up) << 4 << 1;
        QTest::newRow("page down")          << 5 << int(Qt::Key_PageDown) << 7 << 1;
        QTest::newRow("page up")            << 5 << int(Qt::Key_PageUp) << 3 << 1;
        QTest::newRow("left at minimum")    << 1 << int(Qt::Key_Left) << 1 << 0;
        QTest::newRow("up at minimum")      << 1 << int(Qt::Key_Up) << 1 << 0;
        // A full page of 2 would reach 0; the move is cut short at 1 but still counts as one
        // Change.
        QTest::newRow("page up near min")   << 2 << int(Qt::Key_PageUp) << 1 << 1;
        QTest::newRow("right at maximum")   << 500 << int(Qt::Key_Right) << 500 << 0;
        QTest::newRow("down at maximum")    << 500 << int(Qt::Key_Down) << 500 << 0;
        QTest::newRow("page down near max") << 499 << int(Qt::Key_PageDown) << 500 << 1;
        QTest::newRow("end")                << 3 << int(Qt::Key_End) << 500 << 1;
        QTest::newRow("home")               << 3 << int(Qt::Key_Home) << 1 << 1;
        QTest::newRow("home at minimum")    << 1 << int(Qt::Key_Home) << 1 << 0;
    }
    void keys() {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, want);
        QFETCH(int, changes);
        TrackBar bar;
        Prepare(bar, start);
        QSignalSpy spy(&bar, &TrackBar::Change);
        // A click is a press and a release, so the expected count of one also shows that the
        // release moves nothing.
        QTest::keyClick(&bar, static_cast<Qt::Key>(key));
        QCOMPARE(bar.Position(), want);
        QCOMPARE(spy.count(), changes);
    }

    // The wheel moves the position the way the arrow keys of its direction do.
    void wheel_data() {
        QTest::addColumn<int>("delta");  // of one turn, in eighths of a degree
        QTest::addColumn<int>("key");    // the key of the same direction
        QTest::newRow("up")   << 120 << int(Qt::Key_Up);
        QTest::newRow("down") << -120 << int(Qt::Key_Down);
    }
    void wheel() {
        QFETCH(int, delta);
        QFETCH(int, key);
        TrackBar byKey, byWheel;
        // Both bars start at 50, far from either end, so no limit can hide a move.
        Prepare(byKey, 50);
        Prepare(byWheel, 50);
        QTest::keyClick(&byKey, static_cast<Qt::Key>(key));
        const QPointF at(byWheel.width() / 2.0, byWheel.height() / 2.0);
        QWheelEvent turn(at, byWheel.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&byWheel, &turn);
        // Needed before the comparison below: a wheel that did nothing would leave 50, which is
        // not below 50, and so would agree with the Down key.
        QVERIFY(byWheel.Position() != 50);
        // Only the direction is compared, so a wheel turn may cover more positions than a key
        // press.
        QCOMPARE(byWheel.Position() < 50, byKey.Position() < 50);
    }
};

QTEST_MAIN(TrackBarTest)
#include "TrackBar_test.moc"
