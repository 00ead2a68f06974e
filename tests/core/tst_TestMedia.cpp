// Checks the test media generator itself: every kind of clip is made and
// has the streams the tests rely on.
#include "TestMedia.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using TW::test::TestMedia;

// All slots share the temporary folder, which lets a second request for a kind find the clip made
// earlier.
class TestMediaTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // If ffprobe can't run or prints no JSON, the parsed document is empty and an empty array is
    // returned, so the counts come out 0.
    static QJsonArray streams(const QString &path)
    {
        QProcess p;
        p.start("ffprobe", {"-v", "error", "-print_format", "json", "-show_streams", path});
        p.waitForFinished();
        return QJsonDocument::fromJson(p.readAllStandardOutput()).object().value("streams").toArray();
    }

private slots:
    // The kind is passed as an int and cast back to TestMedia::Kind in kinds().
    void kinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("videoStreams");
        QTest::addColumn<int>("audioStreams");
        QTest::addColumn<int>("firstAudioChannels");
        QTest::newRow("video stereo") << int(TestMedia::VideoStereo) << 1 << 1 << 2;
        QTest::newRow("audio only") << int(TestMedia::AudioOnly) << 0 << 1 << 2;
        QTest::newRow("mono") << int(TestMedia::Mono) << 1 << 1 << 1;
        QTest::newRow("two tracks") << int(TestMedia::TwoAudioTracks) << 1 << 2 << 2;
        // The cover art row expects one video stream, as ffprobe reports the file.
        QTest::newRow("cover art") << int(TestMedia::CoverArt) << 1 << 1 << 2;
        // A silent video has no audio stream, so the expected channel count stays 0.
        QTest::newRow("silent video") << int(TestMedia::SilentVideo) << 1 << 0 << 0;
        QTest::newRow("six channels") << int(TestMedia::SixChannel) << 1 << 1 << 6;
        QTest::newRow("clicking tone") << int(TestMedia::ClickingTone) << 1 << 1 << 2;
    }
    void kinds()
    {
        QFETCH(int, kind);
        QFETCH(int, videoStreams);
        QFETCH(int, audioStreams);
        QFETCH(int, firstAudioChannels);
        const QString path = TestMedia::make(TestMedia::Kind(kind), m_dir.path(), 1.0);
        QVERIFY(!path.isEmpty());
        int v = 0, a = 0, channels = 0;
        for (const auto &s : streams(path)) {
            const QJsonObject o = s.toObject();
            if (o.value("codec_type") == "video")
                ++v;
            // a++ == 0 is true only for the first audio stream, so only that stream's channel
            // count is kept.
            if (o.value("codec_type") == "audio" && a++ == 0)
                channels = o.value("channels").toInt();
        }
        QCOMPARE(v, videoStreams);
        QCOMPARE(a, audioStreams);
        QCOMPARE(channels, firstAudioChannels);
        // A second request reuses the file.
        QCOMPARE(TestMedia::make(TestMedia::Kind(kind), m_dir.path(), 1.0), path);
    }
    void decodeMatchesLength()
    {
        const QString path = TestMedia::make(TestMedia::AudioOnly, m_dir.path(), 1.0);
        const QByteArray raw = TestMedia::decodeS16(path);
        // One second at 44100 Hz, with 2 channels of 2-byte samples, gives 44100 × 2 × 2 = 176400
        // bytes.
        QCOMPARE(raw.size(), 44100 * 2 * 2);
    }
    // What the exports are measured by hears the clip as it was made: the
    // tone, each click where it was put, and the sound to its end.
    void listenToClickingTone()
    {
        // The clip is two seconds long, and four clicks are expected in it.
        const QString path = TestMedia::make(TestMedia::ClickingTone, m_dir.path(), 2.0);
        const TestMedia::Heard heard = TestMedia::listen(path);
        QCOMPARE(heard.clicks.size(), 4);
        // Click k is expected half a spacing after the start of its slot, at (k + 0.5) ×
        // ClickSpacing, within 2 ms.
        for (int k = 0; k < heard.clicks.size(); ++k)
            QVERIFY2(std::fabs(heard.clicks[k] - (k + 0.5) * TestMedia::ClickSpacing) < 0.002,
                     qPrintable(QString::number(heard.clicks[k])));
        QVERIFY2(std::fabs(heard.clickSpacing() - TestMedia::ClickSpacing) < 0.001,
                 qPrintable(QString::number(heard.clickSpacing())));
        // The tone must read within 0.2 Hz of 440, and the sound must last within 30 ms of the 2
        // seconds asked for.
        QVERIFY2(std::fabs(heard.toneHz - 440.0) < 0.2, qPrintable(QString::number(heard.toneHz)));
        QVERIFY2(std::fabs(heard.soundSeconds - 2.0) < 0.03, qPrintable(QString::number(heard.soundSeconds)));
        // A file without a click has neither clicks nor a tone read between them.
        const TestMedia::Heard plain = TestMedia::listen(TestMedia::make(TestMedia::AudioOnly, m_dir.path(), 1.0));
        QVERIFY(plain.clicks.isEmpty());
        // With no clicks, the spacing reads 0.
        QCOMPARE(plain.clickSpacing(), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestMediaTest)
#include "tst_TestMedia.moc"
