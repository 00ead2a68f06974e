// Importing media files that are damaged, empty, not media at all, or
// lack a picture or sound, and sound of more than two channels.
#include "io/InputController.h"

#include "InputControllerFixture.h"

#include <QRandomGenerator>
#include <QtTest>

class InputControllerBadMediaTest : public InputControllerFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpFixture(false); }
    void init() { resetUser(); }

    // The bad media inputs: each opens with loaded tracks or fails with a
    // reason the user gets to see; the progress dialog never stays up.
    void badMediaInputs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("expected"); // 1 opens, 0 fails, -1 either
        QTest::newRow("empty file") << "empty" << 0;
        QTest::newRow("random bytes named mp4") << "random" << 0;
        QTest::newRow("truncated mp4") << "truncated" << 0;
        QTest::newRow("no audio") << "silent" << -1;
        QTest::newRow("no video") << "audio" << -1;
        QTest::newRow("six channels") << "six" << 1;
    }
    void badMediaInputs()
    {
        QFETCH(QString, kind);
        QFETCH(int, expected);
        QString source;
        if (kind == "empty") {
            source = writeFile(path("empty.mp4"), QByteArray());
        } else if (kind == "random") {
            QByteArray bytes(64 * 1024, '\0');
            QRandomGenerator generator(7);
            for (char &c : bytes)
                c = char(generator.bounded(256));
            source = writeFile(path("random.mp4"), bytes);
        } else if (kind == "truncated") {
            source = writeFile(path("truncated.mp4"), readFile(m_clip).left(3000));
        } else if (kind == "silent") {
            source = TestMedia::make(TestMedia::SilentVideo, m_dir.path(), 1.0);
        } else if (kind == "audio") {
            source = TestMedia::make(TestMedia::AudioOnly, m_dir.path(), 1.0);
        } else if (kind == "six") {
            source = TestMedia::make(TestMedia::SixChannel, m_dir.path(), 1.0);
        }
        QVERIFY(!source.isEmpty());

        auto media = QSharedPointer<Media>::create();
        QString error;
        const bool loaded = open(source, media, &error);
        if (expected >= 0)
            QCOMPARE(loaded, expected == 1);
        if (loaded) {
            QVERIFY(!media->getTrackFragments().isEmpty());
            QVERIFY(allTracksLoaded(*media));
            QVERIFY(media->getDuration() > TW::Time(0));
            QVERIFY(projectOptions().m_numChannels >= 1 && projectOptions().m_numChannels <= 2);
        } else {
            QVERIFY2(!error.isEmpty() || !m_user.boxes.isEmpty(), "a failed open must say why");
            QVERIFY(!m_user.dialogVisibleAfterwards);
            if (!m_user.boxes.isEmpty())
                QCOMPARE(m_user.boxes.first().first, QString("Video Import"));
            // Bytes that are no media at all are called so, as a warning.
            if (kind == "empty" || kind == "random") {
                const QString told = m_user.warnings.isEmpty() ? error : m_user.warnings.first().second;
                QVERIFY2(told.contains("not a media file that ffmpeg can read"), qPrintable(told));
            }
        }
        QVERIFY(!InputController::isBusy());
    }

    void sixChannelsPlayAsTwo()
    {
        const QString source = TestMedia::make(TestMedia::SixChannel, m_dir.path(), 1.0);
        auto media = QSharedPointer<Media>::create();
        QVERIFY(open(source, media));
        QCOMPARE(projectOptions().m_numChannels, 2);
    }
};

QTEST_MAIN(InputControllerBadMediaTest)
#include "tst_InputControllerBadMedia.moc"
