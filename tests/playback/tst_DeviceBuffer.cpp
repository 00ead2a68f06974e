#include "playback/DeviceBuffer.h"

#include <QtTest>

#include <algorithm>

using namespace TW;

Q_DECLARE_METATYPE(QList<qint64>)

// The device's buffer target, driven by a clock of the test's own: events at
// given microseconds, the target read after each.
class tst_DeviceBuffer : public QObject
{
    Q_OBJECT

    static constexpr qint64 S = 1000000;

private slots:
    // Each event is a time in microseconds: positive, the device asked for
    // more (plays on) then; negative, it ran dry at minus that time. The
    // targets after each event are in ms.
    void targetFollowsUnderruns_data()
    {
        QTest::addColumn<QList<qint64>>("events");
        QTest::addColumn<QList<qint64>>("targetsMs");
        const qint64 quiet = DeviceBuffer::kQuietUs;
        QTest::newRow("idle: stays at the start")
            << QList<qint64>{1, 10 * S, 100 * S, 1000 * S} << QList<qint64>{110, 110, 110, 110};
        QTest::newRow("one underrun doubles it, and it holds")
            << QList<qint64>{1, -2 * S, 3 * S, 2 * S + quiet - 1} << QList<qint64>{110, 220, 220, 220};
        QTest::newRow("underruns grow it up to the bound")
            << QList<qint64>{1, -2 * S, -3 * S, -4 * S, -5 * S, 6 * S} << QList<qint64>{110, 220, 320, 320, 320, 320};
        QTest::newRow("a quiet spell halves it towards the start")
            << QList<qint64>{1, -S, -2 * S, 2 * S + quiet, 2 * S + 2 * quiet + 10 * S, 2 * S + 4 * quiet + 10 * S}
            // The second underrun doubled the quiet spell needed.
            << QList<qint64>{110, 220, 320, 320, 160, 110};
        QTest::newRow("each underrun after a halving lengthens the next spell")
            << QList<qint64>{1,
                             -S,
                             S + quiet,
                             -(S + quiet + S),
                             S + quiet + S + 2 * quiet - 1,
                             S + quiet + S + 2 * quiet}
            << QList<qint64>{110, 220, 110, 220, 220, 110};
    }

    void targetFollowsUnderruns()
    {
        QFETCH(QList<qint64>, events);
        QFETCH(QList<qint64>, targetsMs);
        DeviceBuffer buffer;
        QCOMPARE(buffer.targetUs(), DeviceBuffer::kStartUs);
        for (int i = 0; i < events.size(); ++i) {
            const qint64 before = buffer.targetUs();
            const bool changed = events[i] < 0 ? buffer.underrun(-events[i]) : buffer.playing(events[i]);
            QVERIFY2(buffer.targetUs() == targetsMs[i] * 1000,
                     qPrintable(QString("event %1: %2 us").arg(i).arg(buffer.targetUs())));
            QCOMPARE(changed, buffer.targetUs() != before);
        }
    }

    // The start as the sink's block (the latency the server configured for
    // the sink, ms) sets it: the block and a late request's worth more,
    // never less than the start for a sink that takes one request at a
    // time, never more than the bound. A target below the new start is
    // raised to it; one an underrun grew stays; a busy machine's floor
    // stays the busy start.
    void startFollowsTheSinkBlock_data()
    {
        QTest::addColumn<double>("blockMs");
        QTest::addColumn<double>("startMs");
        QTest::newRow("not told") << 0.0 << 110.0;
        QTest::newRow("one request at a time") << 10.0 << 110.0;
        QTest::newRow("less than a request") << 4.0 << 110.0;
        QTest::newRow("a pipe sink asked for 80 ms in all") << 30.0 << 130.0;
        QTest::newRow("a whole pipe (4 KiB at 44.1 kHz, mono)") << 46.44 << 146.44;
        QTest::newRow("a sink of a fixed 150 ms") << 150.0 << 250.0;
        QTest::newRow("more than the bound leaves") << 400.0 << 320.0;
    }

    void startFollowsTheSinkBlock()
    {
        QFETCH(double, blockMs);
        QFETCH(double, startMs);
        const auto block = qint64(blockMs * 1000.0);
        const auto start = qint64(startMs * 1000.0);
        QCOMPARE(DeviceBuffer::startFor(block), start);

        DeviceBuffer fresh;
        QCOMPARE(fresh.setSinkBlock(block), start > DeviceBuffer::kStartUs);
        QCOMPARE(fresh.targetUs(), start);
        QCOMPARE(fresh.startUs(), start);
        // It halves back to that start, and no further.
        fresh.playing(0);
        fresh.underrun(S);
        const qint64 grown = std::min(2 * start, DeviceBuffer::kBoundUs);
        QCOMPARE(fresh.targetUs(), grown);
        QCOMPARE(fresh.playing(S + DeviceBuffer::kQuietUs), grown > start);
        QCOMPARE(fresh.targetUs(), start);

        DeviceBuffer grownFirst;
        grownFirst.underrun(S);
        grownFirst.underrun(2 * S);
        QVERIFY(!grownFirst.setSinkBlock(block));
        QCOMPARE(grownFirst.targetUs(), DeviceBuffer::kBoundUs);

        DeviceBuffer busy;
        busy.setBusy(true, 0);
        busy.setSinkBlock(block);
        QCOMPARE(busy.targetUs(), std::max(start, DeviceBuffer::kBusyStartUs));
        busy.setBusy(false, S);
        busy.playing(S);
        busy.playing(S + DeviceBuffer::kQuietUs);
        QCOMPARE(busy.targetUs(), std::max(start, DeviceBuffer::kBusyStartUs / 2));
    }

    // What an underrun taught is there at the next play: the time the
    // device stands between two plays (a pause, a stop, the time between
    // two projects' devices) is no part of the quiet spell that gives it
    // back. (Counted in, a pause of a minute after a dropout put the next
    // play back at the short start, and it ran dry again.)
    void grownBufferKeptForTheNextPlay()
    {
        const qint64 quiet = DeviceBuffer::kQuietUs;
        DeviceBuffer buffer;
        buffer.playing(0);
        QVERIFY(buffer.underrun(10 * S));
        const qint64 grown = buffer.targetUs();
        QCOMPARE(grown, 2 * DeviceBuffer::kStartUs);
        buffer.playing(20 * S);
        buffer.stopped(30 * S); // 20 s played since the underrun
        buffer.stopped(40 * S); // stopped already: the first counts
        const qint64 back = 30 * S + 10 * quiet;
        buffer.started(back);
        QVERIFY(!buffer.playing(back));
        QVERIFY(!buffer.playing(back + quiet - 20 * S - 1));
        QCOMPARE(buffer.targetUs(), grown);
        QVERIFY(buffer.playing(back + quiet - 20 * S));
        QCOMPARE(buffer.targetUs(), DeviceBuffer::kStartUs);
        // Started without a stop before it: nothing is taken off the spell
        // (the second underrun doubled it).
        buffer.underrun(back + quiet);
        buffer.started(back + quiet + 5 * S);
        QVERIFY(buffer.playing(back + 3 * quiet));
    }

    // A busy machine starts larger and keeps at least that through quiet
    // spells; an underrun there grows it as far as the bound lets it; once
    // the machine is idle again each spell halves it, down to the short
    // start and no further.
    void busyMachineKeepsTheLargerStart()
    {
        const qint64 quiet = DeviceBuffer::kQuietUs;
        DeviceBuffer buffer;
        QVERIFY(buffer.setBusy(true, 0));
        QCOMPARE(buffer.targetUs(), DeviceBuffer::kBusyStartUs);
        QVERIFY(!buffer.setBusy(true, 1));
        buffer.playing(1);
        QVERIFY(!buffer.playing(1 + 3 * quiet));
        QCOMPARE(buffer.targetUs(), DeviceBuffer::kBusyStartUs);
        qint64 now = 2 * S + 3 * quiet;
        buffer.underrun(now);
        const qint64 grown = std::min(2 * DeviceBuffer::kBusyStartUs, DeviceBuffer::kBoundUs);
        QCOMPARE(buffer.targetUs(), grown);
        now += S;
        QVERIFY(!buffer.setBusy(false, now));
        QCOMPARE(buffer.targetUs(), grown);
        // The first underrun leaves the spell at its length.
        QVERIFY(!buffer.playing(now - S + quiet - 1));
        qint64 expected = grown;
        for (qint64 at = now - S + quiet; expected > DeviceBuffer::kStartUs; at += quiet) {
            expected /= 2;
            QVERIFY(buffer.playing(at));
            QCOMPARE(buffer.targetUs(), std::max(expected, DeviceBuffer::kStartUs));
            now = at;
        }
        QVERIFY(!buffer.playing(now + 10 * quiet));
        QCOMPARE(buffer.targetUs(), DeviceBuffer::kStartUs);
    }

    // What an underrun taught stays while the machine is busy, looked at
    // every second as the device does, however long that lasts; the
    // spell that gives it back starts when the machine is last seen busy.
    void grownBufferStaysWhileBusy()
    {
        const qint64 quiet = DeviceBuffer::kQuietUs;
        DeviceBuffer buffer;
        buffer.setBusy(true, 0);
        buffer.playing(0);
        buffer.underrun(S);
        buffer.underrun(2 * S);
        QCOMPARE(buffer.targetUs(), DeviceBuffer::kBoundUs);
        qint64 now = 2 * S;
        for (; now < 2 * S + 20 * quiet; now += S) {
            QVERIFY(!buffer.setBusy(true, now));
            QVERIFY2(!buffer.playing(now) && buffer.targetUs() == DeviceBuffer::kBoundUs,
                     qPrintable(QString("shrank to %1 us at %2 s while busy").arg(buffer.targetUs()).arg(now / S)));
        }
        // Quiet from here: the second underrun doubled the spell needed.
        const qint64 lastBusy = now - S;
        QVERIFY(!buffer.setBusy(false, now));
        QVERIFY(!buffer.playing(lastBusy + 2 * quiet - 1));
        QCOMPARE(buffer.targetUs(), DeviceBuffer::kBoundUs);
        QVERIFY(buffer.playing(lastBusy + 2 * quiet));
        QCOMPARE(buffer.targetUs(), DeviceBuffer::kBoundUs / 2);
    }

    // The kernel's CPU pressure report read as busy or idle; a report that
    // is not one (an old kernel, a changed format) says nothing, so that the
    // load average decides.
    void busyFromPressure_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<int>("expected"); // -1 unset, 0 idle, 1 busy
        const QByteArray full = "\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n";
        QTest::newRow("idle") << "some avg10=0.00 avg60=0.00 avg300=0.00 total=1234" + full << 0;
        QTest::newRow("a little waiting") << "some avg10=9.99 avg60=40.00 avg300=50.00 total=1" + full << 0;
        QTest::newRow("at the threshold") << "some avg10=10.00 avg60=0.00 avg300=0.00 total=1" + full << 1;
        QTest::newRow("busy") << "some avg10=79.87 avg60=35.55 avg300=12.16 total=5787883291" + full << 1;
        QTest::newRow("no full line") << QByteArray("some avg10=55.10 avg60=1.00 avg300=1.00 total=9") << 1;
        QTest::newRow("empty") << QByteArray() << -1;
        QTest::newRow("full first") << QByteArray("full avg10=90.00 avg60=0 avg300=0 total=0\n") << -1;
        QTest::newRow("not a number") << QByteArray("some avg10=high avg60=0 avg300=0 total=0\n") << -1;
        QTest::newRow("out of range") << QByteArray("some avg10=150.00 avg60=0 avg300=0 total=0\n") << -1;
        QTest::newRow("cut short") << QByteArray("some avg") << -1;
    }
    void busyFromPressure()
    {
        QFETCH(QByteArray, report);
        QFETCH(int, expected);
        const std::optional<bool> busy = DeviceBuffer::busyFromPressure(report);
        QCOMPARE(busy.has_value() ? int(*busy) : -1, expected);
    }

    // The kernel's load report on a machine of 8 cores: busy when as many
    // threads are runnable now as there are cores, or the last minute's
    // load is as high; a text that is not such a report says nothing.
    void busyFromLoad_data()
    {
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<int>("expected"); // -1 unset, 0 idle, 1 busy
        QTest::newRow("idle") << QByteArray("0.95 4.35 5.90 3/812 12345\n") << 0;
        QTest::newRow("a worker on half the cores") << QByteArray("4.10 3.00 2.00 6/812 12345\n") << 0;
        QTest::newRow("a worker on every core, just begun") << QByteArray("0.80 0.20 0.10 9/812 12345\n") << 1;
        QTest::newRow("runnable as many as cores") << QByteArray("0.00 0.00 0.00 8/812 1\n") << 1;
        QTest::newRow("the last minute busy, quiet now") << QByteArray("8.00 3.00 1.00 1/812 1\n") << 1;
        QTest::newRow("empty") << QByteArray() << -1;
        QTest::newRow("no counts") << QByteArray("0.95 4.35 5.90") << -1;
        QTest::newRow("counts without a slash") << QByteArray("0.95 4.35 5.90 3 1") << -1;
        QTest::newRow("not a number") << QByteArray("high 4.35 5.90 3/812 1") << -1;
    }
    void busyFromLoad()
    {
        QFETCH(QByteArray, report);
        QFETCH(int, expected);
        const std::optional<bool> busy = DeviceBuffer::busyFromLoad(report, 8);
        QCOMPARE(busy.has_value() ? int(*busy) : -1, expected);
    }

    // The bound and the start stand in the order the growth needs, and no
    // number of underruns takes the target past the bound.
    void boundHolds()
    {
        QVERIFY(DeviceBuffer::kBoundUs >= DeviceBuffer::kBusyStartUs);
        QVERIFY(DeviceBuffer::kBusyStartUs > DeviceBuffer::kStartUs);
        DeviceBuffer buffer;
        for (int i = 1; i <= 50; ++i) {
            buffer.underrun(i * S);
            QVERIFY(buffer.targetUs() <= DeviceBuffer::kBoundUs);
        }
        QCOMPARE(buffer.targetUs(), DeviceBuffer::kBoundUs);
        QCOMPARE(buffer.underruns(), 50);
    }
};

QTEST_GUILESS_MAIN(tst_DeviceBuffer)
#include "tst_DeviceBuffer.moc"
