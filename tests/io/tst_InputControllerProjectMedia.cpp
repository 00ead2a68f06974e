// Finding a project's media again when it is opened: in the conversion
// cache, by converting the source anew, by asking the user for a missing
// source; and the program's own silence, which is never converted.
#include "io/InputController.h"

#include "io/ResourceManager.h"
#include "model/MediaTrackFactory.h"

#include "InputControllerFixture.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>

class InputControllerProjectMediaTest : public InputControllerFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpFixture(true); }
    void init() { resetUser(); }

    // A saved project opens again with the same edit list and settings, its
    // converted file found in the cache without converting anything. The
    // project's path is the file opened, not the one it was saved from.
    void projectRoundTrip()
    {
        auto media = QSharedPointer<Media>::create();
        QVERIFY(open(m_clip, media));
        projectOptions().setProjectTempo(75.0f);
        projectOptions().setProjectPitch(2.0f);
        const QString file = writeFile(path("round.twp"), projectXml(*media, projectOptions()));

        projectOptions().reset();
        m_user = User();
        auto reopened = QSharedPointer<Media>::create();
        QString error;
        QVERIFY2(open(file, reopened, &error), qPrintable(error));
        QCOMPARE(m_user.dialogsMade, 0);
        QCOMPARE(reopened->getFilePath(), file);
        QCOMPARE(reopened->getTrackFragments().size(), 1);
        QVERIFY(allTracksLoaded(*reopened));
        const auto track = reopened->getTrackFragments().first()->track;
        const auto before = media->getTrackFragments().first()->track;
        QCOMPARE(track->getName(), before->getName());
        QCOMPARE(track->getOrigName(), before->getOrigName());
        QCOMPARE(track->getTrackIndex(), before->getTrackIndex());
        QCOMPARE(reopened->getDuration(), media->getDuration());
        QCOMPARE(projectOptions().getProjectTempo(), 75.0f);
        QCOMPARE(projectOptions().getProjectPitch(), 2.0f);
        QCOMPARE(projectOptions().m_originalvideoWidth, 320);
    }

    // Inserted silence is the program's own media file, played as it is: a
    // project holding it opens without any conversion and without a new
    // file in the cache, its track on the silence file itself. A project
    // saved by another installation names that one's silence file, and
    // finds this one's. A conversion, should one start, is cancelled at
    // once rather than spend a minute on an hour of silence.
    void insertedSilenceIsNeverConverted_data()
    {
        QTest::addColumn<QString>("savedSilence");
        QTest::newRow("saved here") << QString();
        QTest::newRow("saved by another installation") << QString("/opt/elsewhere/share/tarnwell/silence_1_hour.avi");
    }
    void insertedSilenceIsNeverConverted()
    {
        QFETCH(QString, savedSilence);
        const QString silence = TW::ResourceManager::silenceFilePath();
        QVERIFY2(QFileInfo(silence).isFile(), qPrintable(silence));
        auto media = QSharedPointer<Media>::create();
        QVERIFY(open(m_clip, media));
        media->addTrack(TW::MediaTrackFactory::createMediaTrackFromFile(silence, 0));
        QByteArray xml = projectXml(*media, projectOptions());
        QVERIFY(xml.contains(QDir::toNativeSeparators(silence).toUtf8()));
        if (!savedSilence.isEmpty())
            xml.replace(QDir::toNativeSeparators(silence).toUtf8(), savedSilence.toUtf8());
        const QString file = writeFile(path("silence.twp"), xml);

        const auto cacheFiles = [this] { return QDir(cacheFolder()).entryList(QDir::Files, QDir::Name); };
        const QStringList cachedBefore = cacheFiles();
        projectOptions().reset();
        m_user = User();
        m_user.onProgressShown = [](FakeProgress *dialog) { emit dialog->cancelled(); };
        auto reopened = QSharedPointer<Media>::create();
        QString error;
        QVERIFY2(open(file, reopened, &error), qPrintable(error));
        QCOMPARE(m_user.dialogsMade, 0);
        QVERIFY(m_user.missingAsked.isEmpty());
        QVERIFY(m_user.boxes.isEmpty());
        QCOMPARE(cacheFiles(), cachedBefore);
        QVERIFY(allTracksLoaded(*reopened));
        const auto fragments = reopened->getTrackFragments();
        QCOMPARE(fragments.size(), 2);
        QCOMPARE(fragments.first()->track->getName(), QDir::toNativeSeparators(m_clipConverted));
        const auto track = fragments.last()->track;
        QCOMPARE(track->getName(), QDir::toNativeSeparators(silence));
        QCOMPARE(track->getOrigName(), QDir::toNativeSeparators(silence));
        QCOMPARE(track->getTrackIndex(), 0);
        QVERIFY(track->getDuration() >= TW::Time(3600LL * 1000000));
        QCOMPARE(reopened->getDuration(), media->getDuration());
    }

    void cacheListingIncludesSubfolders()
    {
        QDir(cacheFolder()).mkpath("kept/deeper");
        const QString moved = QDir(cacheFolder()).filePath("kept/deeper/moved.avi");
        QFile::remove(moved);
        QVERIFY(QFile::copy(m_clipConverted, moved));
        QVERIFY(writeFile(moved + ".finished", QByteArray()) == moved + ".finished");
        const QString file = writeFile(path("sub.twp"), projectOver(moved, path("gone.mp4")));
        auto media = QSharedPointer<Media>::create();
        QString error;
        QVERIFY2(open(file, media, &error), qPrintable(error));
        QCOMPARE(m_user.dialogsMade, 0);
        QVERIFY(m_user.missingAsked.isEmpty());
        QCOMPARE(media->getTrackFragments().first()->track->getName(), QDir::toNativeSeparators(moved));
        QVERIFY(allTracksLoaded(*media));
    }

    // A converted file that is gone, or was cut short (no ".finished"
    // marker beside it), is made again from its source.
    void missingConversionIsMadeAgainFromSource_data()
    {
        QTest::addColumn<bool>("partialLeft");
        QTest::newRow("converted file gone") << false;
        QTest::newRow("conversion cut short") << true;
    }
    void missingConversionIsMadeAgainFromSource()
    {
        QFETCH(bool, partialLeft);
        const QString converted = QDir(cacheFolder()).filePath("partial.avi");
        QFile::remove(converted);
        if (partialLeft)
            QVERIFY(writeFile(converted, readFile(m_clipConverted).left(20000)) == converted);
        const QString file = writeFile(path("reconvert.twp"), projectOver(converted, m_clip));
        auto media = QSharedPointer<Media>::create();
        QString error;
        QVERIFY2(open(file, media, &error), qPrintable(error));
        // The source's conversion is in the cache, unchanged: it is found
        // without converting (no progress to show).
        QCOMPARE(m_user.dialogsMade, 0);
        QVERIFY(m_user.missingAsked.isEmpty());
        const auto track = media->getTrackFragments().first()->track;
        QVERIFY(track->isLoaded());
        QVERIFY(QFile::exists(track->getName()));
        QCOMPARE(track->getName(), QDir::toNativeSeparators(m_clipConverted));
        QCOMPARE(track->getOrigName(), QDir::toNativeSeparators(m_clip));
        QCOMPARE(track->getChannels(), 2);
    }

    // A conversion cut short is not used even when its source is gone: the
    // source is asked for instead of playing a part of the media.
    void unfinishedConversionIsNeverUsed()
    {
        const QString converted = QDir(cacheFolder()).filePath("cut-short.avi");
        QVERIFY(writeFile(converted, readFile(m_clipConverted).left(20000)) == converted);
        QFile::remove(converted + ".finished");
        const QString missing = path("gone-away.mp4");
        const QString file = writeFile(path("cut-short.twp"), projectOver(converted, missing));
        auto media = QSharedPointer<Media>::create();
        QString error;
        QVERIFY(!open(file, media, &error));
        QCOMPARE(m_user.missingAsked, QStringList{QDir::toNativeSeparators(missing)});
        QVERIFY(media->getTrackFragments().isEmpty() || !allTracksLoaded(*media));
    }

    // A fragment that reaches past the end of its file as it is loaded now
    // is refused, naming its end and the file's, as a paste refuses it.
    // What the program writes opens: a span to the file's very end, or a
    // frame past it (a file probed a little shorter than when the span was
    // cut).
    void spanBeyondItsFileRefused_data()
    {
        QTest::addColumn<qint64>("end");
        QTest::addColumn<bool>("fromFileEnd"); // end counts from the end written
        QTest::addColumn<QString>("refusal");  // empty: opened
        QTest::newRow("to the file's end, as written") << qint64(0) << true << "";
        QTest::newRow("a frame past it") << qint64(40000) << true << "";
        QTest::newRow("an hour of a 1 s file")
            << qint64(3600000000) << false
            << "has the setting end=3600000000 (3600.000 s), beyond the end of its file "
               "at ";
        QTest::newRow("30 days of a 1 s file")
            << qint64(2592000000000) << false
            << "has the setting end=2592000000000 (2592000.000 s), beyond the end of its file at ";
    }
    void spanBeyondItsFileRefused()
    {
        QFETCH(qint64, end);
        QFETCH(bool, fromFileEnd);
        QFETCH(QString, refusal);
        QDomDocument document;
        QVERIFY(bool(document.setContent(readFile(m_clipProject))));
        QDomElement endElement = document.elementsByTagName("track_fragment").at(0).firstChildElement("end");
        const qint64 written = endElement.attribute("units").toLongLong();
        QVERIFY(written > 900000 && written < 1100000);
        endElement.setAttribute("units", QString::number(fromFileEnd ? written + end : end));
        const QString file = writeFile(path("beyond.twp"), document.toByteArray(1));

        auto media = QSharedPointer<Media>::create();
        QString error;
        const bool opened = open(file, media, &error);
        QCOMPARE(m_user.dialogsMade, 0);
        if (refusal.isEmpty()) {
            QVERIFY2(opened, qPrintable(error));
            QVERIFY(allTracksLoaded(*media));
            return;
        }
        QVERIFY(!opened);
        const QString lasts = QString::number(double(written) / 1e6, 'f', 3) + " s.";
        QVERIFY2(error.startsWith(QStringLiteral("The project \"%1\" could not be opened: the section 1 (from \"%2\") ")
                                      .arg(QDir::toNativeSeparators(file), QFileInfo(m_clip).fileName())) &&
                     error.contains(refusal) && error.endsWith(lasts),
                 qPrintable(error));
    }

    void missingSourceIsAskedFor_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("user gives a file") << true;
        QTest::newRow("user gives none") << false;
    }
    void missingSourceIsAskedFor()
    {
        QFETCH(bool, answered);
        const QString missing = path("moved-away/clip.mp4");
        const QString file =
            writeFile(path("missing.twp"), projectOver(QDir(cacheFolder()).filePath("lost.avi"), missing));
        if (answered)
            m_user.missingAnswers << m_clip;
        auto media = QSharedPointer<Media>::create();
        QString error;
        const bool loaded = open(file, media, &error);
        QCOMPARE(m_user.missingAsked, QStringList{QDir::toNativeSeparators(missing)});
        QCOMPARE(loaded, answered);
        if (answered) {
            const auto track = media->getTrackFragments().first()->track;
            QVERIFY(track->isLoaded());
            QCOMPARE(track->getOrigName(), QDir::toNativeSeparators(m_clip));
            QVERIFY(m_user.boxes.isEmpty());
        } else {
            QCOMPARE(m_user.boxes.size(), 1);
            QCOMPARE(m_user.boxes.first(),
                     qMakePair(QString("Open Project"), QString("Open project has been cancelled")));
            QVERIFY(error.isEmpty());
        }
    }

    // A source that is there but is no file to read (a device, a pipe with
    // no writer, a folder, a link to a device, a file of /proc) is never
    // opened: the user is told what it is, then asked for the file as for
    // a missing one; a missing one is asked for without a word. A file of
    // the same kinds given in its place is refused the same way and asked
    // for again.
    void unusableSourceSaysWhy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said"); // after the quoted source; empty: nothing said
        QTest::newRow("device") << "device"
                                << "is a device, not a media file.";
        QTest::newRow("named pipe") << "fifo"
                                    << "is a named pipe, not a media file.";
        QTest::newRow("folder") << "folder"
                                << "is a folder, not a media file.";
        QTest::newRow("link to /dev/zero") << "link"
                                           << "is a link to \"/dev/zero\", which is a device, not a media file.";
        QTest::newRow("file of /proc") << "proc"
                                       << "is a system file under /proc, not a media file.";
        QTest::newRow("missing") << "missing"
                                 << "";
    }
    void unusableSourceSaysWhy()
    {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        QString source;
        if (kind == "device") {
            source = "/dev/zero";
        } else if (kind == "proc") {
            source = "/proc/version";
        } else if (kind == "fifo") {
            source = path("pipe.mp4");
            QFile::remove(source);
            QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
        } else if (kind == "folder") {
            source = path("folder.mp4");
            QVERIFY(QDir().mkpath(source));
        } else if (kind == "link") {
            source = path("zero.mp4");
            QFile::remove(source);
            QVERIFY(QFile::link("/dev/zero", source));
        } else {
            source = path("nowhere/clip.mp4");
        }
        const QString file =
            writeFile(path("unusable.twp"), projectOver(QDir(cacheFolder()).filePath("lost.avi"), source));
        // First the same file again (refused again), then the clip.
        if (!said.isEmpty())
            m_user.missingAnswers << source;
        m_user.missingAnswers << m_clip;
        auto media = QSharedPointer<Media>::create();
        QString error;
        QVERIFY2(open(file, media, &error), qPrintable(error));
        QVERIFY(allTracksLoaded(*media));
        QCOMPARE(media->getTrackFragments().first()->track->getOrigName(), QDir::toNativeSeparators(m_clip));
        QCOMPARE(m_user.missingAsked.size(), said.isEmpty() ? 1 : 2);
        if (said.isEmpty()) {
            QVERIFY(m_user.boxes.isEmpty());
            return;
        }
        QCOMPARE(m_user.warnings.size(), 2);
        QCOMPARE(m_user.warnings.at(0),
                 qMakePair(QString("Open Project"), QStringLiteral("The project's media \"%1\" %2 Choose the file "
                                                                   "to use in its place.")
                                                        .arg(source, said)));
        QCOMPARE(m_user.warnings.at(1),
                 qMakePair(QString("Open Project"), QStringLiteral("\"%1\" %2").arg(source, said)));
    }

    // Giving no file for the second of three missing sources ends the open
    // there: the third is not asked for.
    void noFileForSecondMissingSourceStopsAsking()
    {
        QDomDocument document;
        QVERIFY(document.setContent(readFile(m_clipProject)));
        QDomElement tracks = document.documentElement().firstChildElement("media").firstChildElement("tracks");
        const QDomElement first = tracks.firstChildElement("track_fragment");
        QVERIFY(!first.isNull());
        tracks.appendChild(first.cloneNode(true));
        tracks.appendChild(first.cloneNode(true));
        int n = 0;
        for (QDomElement f = tracks.firstChildElement("track_fragment"); !f.isNull();
             f = f.nextSiblingElement("track_fragment")) {
            QDomElement track = f.firstChildElement("track");
            ++n;
            track.setAttribute("name", QDir(cacheFolder()).filePath(QString("lost%1.avi").arg(n)));
            track.setAttribute("orig_name", path(QString("gone%1.mp4").arg(n)));
        }
        QCOMPARE(n, 3);
        const QString file = writeFile(path("three.twp"), document.toByteArray(1));
        m_user.missingAnswers << m_clip << QString();
        auto media = QSharedPointer<Media>::create();
        QVERIFY(!open(file, media));
        QCOMPARE(m_user.missingAsked, (QStringList{path("gone1.mp4"), path("gone2.mp4")}));
        QCOMPARE(m_user.boxes.size(), 1);
        QCOMPARE(m_user.boxes.first().first, QString("Open Project"));
    }

    // A cancelled conversion while finding a project's media ends the open:
    // no project with unloaded tracks comes out of it.
    void cancelledReconversionFailsOpen()
    {
        const QString source = path("recancel.mkv");
        QVERIFY(QFile::copy(TestMedia::make(TestMedia::Mono, m_dir.path(), 1.0), source));
        const QString file =
            writeFile(path("recancel.twp"), projectOver(QDir(cacheFolder()).filePath("lost.avi"), source));
        m_user.onProgressShown = [](FakeProgress *dialog) { emit dialog->cancelled(); };
        auto media = QSharedPointer<Media>::create();
        QVERIFY(!open(file, media));
        QCOMPARE(m_user.boxes.size(), 1);
        QCOMPARE(m_user.boxes.first().second, QString("Video Import Cancelled."));
    }
};

QTEST_MAIN(InputControllerProjectMediaTest)
#include "tst_InputControllerProjectMedia.moc"
