#include "playback/TempoPitchStage.h"

#include "playback/PitchTempoFilter.h"

#include "AudioSignals.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

using namespace TW;
using namespace TW::test;

class tst_TempoPitchStage : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString quietThenTone; // 1 s of silence, then 1 s of 440 Hz, stereo

    size_t pull(TempoPitchStage &stage, std::vector<qint16> &out, float tempo)
    {
        size_t got = 0;
        while (got < out.size() / 2) {
            const size_t n = stage.pullAudio(out.data() + got * 2, out.size() / 2 - got, tempo, 0, 1);
            if (n == 0)
                break;
            got += n;
        }
        return got;
    }

    // How many of this process's open files are that file.
    static int openCount(const QString &file)
    {
        const QString wanted = QFileInfo(file).canonicalFilePath();
        int count = 0;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString &fd : fds.entryList(QDir::Files | QDir::System))
            count += QFileInfo(fds.filePath(fd)).symLinkTarget() == wanted ? 1 : 0;
        return count;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        quietThenTone = dir.filePath("quiet-then-tone.raw");
        QVector<qint16> samples(44100 * 2, 0);
        samples += sine(440, 1.0, 2);
        QVERIFY(writeRaw(quietThenTone, samples));
    }

    // A restart reads from the place asked for: from 1 s the tone is
    // heard at once.
    void restartReadsFromThePlace()
    {
        TempoPitchStage stage(44100, 2);
        stage.setSourceFile(quietThenTone);
        QCOMPARE(stage.sourceFile(), quietThenTone);
        std::vector<qint16> out(4410 * 2);
        stage.restartAt(0);
        QCOMPARE(pull(stage, out, 100), size_t(4410));
        QVERIFY(std::all_of(out.begin(), out.end(), [](qint16 v) { return std::abs(int(v)) < 50; }));
        stage.restartAt(1000000);
        QCOMPARE(pull(stage, out, 100), size_t(4410));
        QVERIFY(*std::max_element(out.begin(), out.end()) > 10000);
    }

    // The feed's tempo wins over what the fragment player's setter gave:
    // a second out at 100 % reads about a second of the source, at 50 %
    // about half of one.
    void pullsAtTheTempoAskedFor_data()
    {
        QTest::addColumn<float>("tempo");
        QTest::addColumn<qint64>("read");
        QTest::newRow("100") << 100.0f << qint64(1000000);
        QTest::newRow("50") << 50.0f << qint64(500000);
    }
    void pullsAtTheTempoAskedFor()
    {
        QFETCH(float, tempo);
        QFETCH(qint64, read);
        TempoPitchStage stage(44100, 2);
        stage.setSourceFile(quietThenTone);
        stage.setTempo(tempo == 100.0f ? 50.0f : 100.0f);
        stage.restartAt(0);
        std::vector<qint16> out(44100 * 2);
        QCOMPARE(pull(stage, out, tempo), size_t(44100));
        const qint64 was = stage.getFilter()->getCurrentTimePosition();
        QVERIFY2(std::abs(was - read) < 250000, qPrintable(QString::number(was)));
    }

    // A stage let go of (engine and file) and given its settings meanwhile
    // sounds as one that kept them: the file is opened again and the
    // engine made with the settings given while there was none.
    void releasedStageSoundsAsOneThatKeptItsEngine()
    {
        auto soundOf = [this](bool released) {
            TempoPitchStage stage(44100, 2);
            stage.setSourceFile(quietThenTone);
            stage.prepare();
            if (released) {
                stage.release();
                if (stage.isPrepared())
                    return std::vector<qint16>();
            }
            stage.setTempo(75);
            stage.restartAt(1000000);
            std::vector<qint16> out(22050 * 2);
            pull(stage, out, 75);
            return out;
        };
        const std::vector<qint16> kept = soundOf(false);
        const std::vector<qint16> released = soundOf(true);
        QVERIFY(*std::max_element(kept.begin(), kept.end()) > 10000);
        QVERIFY(released == kept);
    }

    // Only a stage with its engine holds its file open: a thousand stages
    // named their file without one (one per fragment, on standby) open
    // none, where each held it open for a while. The one made ready opens
    // it and sounds; released it closes it; named a file while its engine
    // runs, it opens it at once.
    void fileOpenOnlyWithTheEngine()
    {
        std::vector<std::unique_ptr<TempoPitchStage>> stages;
        for (int i = 0; i < 1000; ++i) {
            stages.push_back(std::make_unique<TempoPitchStage>(44100, 2));
            stages.back()->setSourceFile(quietThenTone);
        }
        QCOMPARE(openCount(quietThenTone), 0);
        TempoPitchStage &ready = *stages.front();
        ready.prepare();
        QCOMPARE(openCount(quietThenTone), 1);
        ready.restartAt(1000000);
        std::vector<qint16> out(4410 * 2);
        QCOMPARE(pull(ready, out, 100), size_t(4410));
        QVERIFY(*std::max_element(out.begin(), out.end()) > 10000);
        ready.release();
        QCOMPARE(openCount(quietThenTone), 0);
        ready.prepare();
        ready.setSourceFile(quietThenTone);
        QCOMPARE(openCount(quietThenTone), 1);
        QCOMPARE(ready.sourceFile(), quietThenTone);
    }

    // A stage put on standby while the feed's reader is in its sound keeps
    // its engine and file until the reader leaves it, and sounds on as one
    // never put on standby (let go of there, the sound started again with
    // a new engine in the middle); left, it lets go of both, and again each
    // time the reader comes and goes. Off standby it keeps them when left.
    void standbyWaitsForTheReaderToLeave()
    {
        auto soundOf = [this](bool standby, TempoPitchStage &stage) {
            stage.setSourceFile(quietThenTone);
            stage.restartAt(900000);
            std::vector<qint16> first(4410 * 2), second(22050 * 2);
            pull(stage, first, 75);
            if (standby)
                stage.setStandby(true);
            pull(stage, second, 75);
            return second;
        };
        TempoPitchStage kept(44100, 2);
        TempoPitchStage putOnStandby(44100, 2);
        const std::vector<qint16> steady = soundOf(false, kept);
        const std::vector<qint16> sound = soundOf(true, putOnStandby);
        QVERIFY(*std::max_element(steady.begin(), steady.end()) > 10000);
        QVERIFY(sound == steady);
        QVERIFY(putOnStandby.isPrepared());
        QCOMPARE(openCount(quietThenTone), 2);

        putOnStandby.leave();
        QVERIFY(!putOnStandby.isPrepared());
        QCOMPARE(openCount(quietThenTone), 1);
        putOnStandby.restartAt(1000000);
        std::vector<qint16> out(4410 * 2);
        QCOMPARE(pull(putOnStandby, out, 100), size_t(4410));
        QVERIFY(*std::max_element(out.begin(), out.end()) > 10000);
        putOnStandby.leave();
        QVERIFY(!putOnStandby.isPrepared());

        kept.leave();
        QVERIFY(kept.isPrepared());
        kept.setStandby(true); // not in its sound: at once
        QVERIFY(!kept.isPrepared());
        QCOMPARE(openCount(quietThenTone), 0);
    }
};

QTEST_MAIN(tst_TempoPitchStage)
#include "tst_TempoPitchStage.moc"
