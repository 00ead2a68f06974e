// Opening paths into the project: telling projects from media files, the
// project forms (the XML form and the old text form) and their bad inputs,
// and reading projects without their media for the cache clearing.
#include "io/InputController.h"

#include "core/OptionsHolder.h"
#include "model/MediaTimeLine.h"
#include "model/ProjectLimits.h"
#include "model/ProjectReader.h"
#include "model/VideoLoop.h"

#include "InputControllerFixture.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <sys/stat.h>

class InputControllerTest : public InputControllerFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpFixture(true); }
    void init() { resetUser(); }

    // The first bytes decide the kind of a file; only the root's opening tag
    // at the very start makes an XML project, and anything else before it
    // is named in the refusal.
    void detectsKindByFirstBytes_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("refusal"); // empty: an XML project
        QTest::newRow("xml project") << QByteArray() << "";
        QTest::newRow("xml declaration first") << QByteArray("<?xml version=\"1.0\"?>\n")
                                               << "it begins with an XML declaration, where a project begins with "
                                                  "its <tarnwell_project> element.";
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF") << "it begins with a byte order mark";
        QTest::newRow("leading blank") << QByteArray(" ") << "it begins with blank space";
        QTest::newRow("comment first") << QByteArray("<!-- saved -->") << "it begins with a comment";
    }
    void detectsKindByFirstBytes()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, refusal);
        const QString file = writeFile(path("head.twp"), head + readFile(m_clipProject));
        for (const bool projectsOnly : {true, false}) {
            auto media = QSharedPointer<Media>::create();
            QString error;
            // Without its media: anything else is refused without being
            // imported.
            QCOMPARE(open(file, media, &error, projectsOnly, false), refusal.isEmpty());
            QCOMPARE(m_user.dialogsMade, 0);
            if (!refusal.isEmpty())
                QVERIFY2(error.startsWith(QStringLiteral("\"%1\" is not a Tarnwell project: ").arg(file)) &&
                             error.contains(refusal),
                         qPrintable(error));
        }
    }

    // A file meant as a project that is none is refused with what is wrong
    // with it, never handed to ffmpeg as media (no conversion starts, no
    // box but the refusal), and nothing in it is expanded or fetched.
    void badProjectFilesSayWhy_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason"); // "*" for any text
        QByteArray laughs = "<!DOCTYPE lolz [<!ENTITY l0 \"lol\">";
        for (int i = 1; i < 10; ++i)
            laughs += QStringLiteral("<!ENTITY l%1 \"%2\">")
                          .arg(i)
                          .arg(QStringLiteral("&l%1;").arg(i - 1).repeated(10))
                          .toUtf8();
        laughs += "]><lolz>&l9;</lolz>";
        QByteArray utf16("\xFF\xFE");
        for (const char c : QByteArray("<tarnwell_project version=\"2\"/>"))
            utf16.append(c).append('\0');
        QTest::newRow("entity expansion") << "laughs.twp" << laughs << "it declares entities";
        QTest::newRow("external entity") << "passwd.mp4"
                                         << QByteArray("<!DOCTYPE tarnwell_project [<!ENTITY x SYSTEM "
                                                       "\"file:///etc/passwd\">]><tarnwell_project>&x;"
                                                       "</tarnwell_project>")
                                         << "it declares entities";
        QTest::newRow("another root element") << "other.twp" << QByteArray("<project version=\"2\"/>")
                                              << "its root element is <project>, where a project's is "
                                                 "<tarnwell_project>";
        QTest::newRow("empty file") << "empty.twp" << QByteArray() << "it is empty";
        QTest::newRow("binary bytes") << "binary.twp" << QByteArray("\x1A\x45\xDF\xA3\0\0", 6)
                                      << "it is not text: it holds binary bytes (the first at byte 0)";
        QTest::newRow("UTF-16") << "wide.twp" << utf16 << "it is UTF-16 text, where a project is UTF-8";
        QTest::newRow("XML error") << "broken.xml"
                                   << QByteArray("<?xml version=\"1.0\"?>\n\n<tarnwell_project version=2>")
                                   << "it is not well-formed XML: * (line 3)";
    }
    void badProjectFilesSayWhy()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString file = writeFile(path(name), content);
        auto media = QSharedPointer<Media>::create();
        QString error;
        QVERIFY(!open(file, media, &error));
        QVERIFY2(error.startsWith(QStringLiteral("\"%1\" is not a Tarnwell project: ").arg(file)) &&
                     error.endsWith('.'),
                 qPrintable(error));
        // Each part of the reason ("*" stands for any text), in order.
        qsizetype at = 0;
        for (const QString &part : reason.split('*')) {
            at = error.indexOf(part, at);
            QVERIFY2(at >= 0, qPrintable(error));
        }
        QVERIFY(media->isEmpty());
        QCOMPARE(m_user.dialogsMade, 0);
        QVERIFY(m_user.boxes.isEmpty());
    }

    void oldTextForm_data()
    {
        QTest::addColumn<bool>("projectsOnly");
        QTest::newRow("opening") << false;
        QTest::newRow("projects only") << true;
    }
    // A project of the old text form opens its media file with the project's
    // pitch and tempo and one loop; where only XML projects are wanted (the
    // cache clearing) it is refused.
    void oldTextForm()
    {
        QFETCH(bool, projectsOnly);
        const QString file = writeFile(path("old.twp"), "[Tarnwell Project]\nAviFullPath=" + m_clip.toUtf8() +
                                                            "\npitch=2\ntempo=-25\nstartloop=1.9\nendloop=2\n");
        auto media = QSharedPointer<Media>::create();
        QString error;
        QCOMPARE(open(file, media, &error, projectsOnly), !projectsOnly);
        QCOMPARE(m_user.dialogsMade, projectsOnly ? 0 : m_user.dialogsMade);
        if (projectsOnly) {
            QVERIFY(error.contains("old text form"));
            QVERIFY(media->isEmpty());
            return;
        }
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(media->getTrackFragments().size(), 1);
        const OptionsHolder *options = Singleton<OptionsHolder>::instance();
        QCOMPARE(options->getProjectPitch(), 2.0f);
        QCOMPARE(options->getProjectTempo(), 75.0f);
        const auto loops = media->getTimeline()->getLoops();
        QCOMPARE(loops.size(), 1);
        const double fps = options->m_fps;
        QCOMPARE(loops.first()->getStartFrame(), int(1 * fps));
        QCOMPARE(loops.first()->getEndFrame(), int(2 * fps));
        QCOMPARE(loops.first()->getPitch(), 2.0f);
        QCOMPARE(loops.first()->getTempo(), 75.0f);
    }

    void oldTextFormRefusals_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("loop without end") << QByteArray("pitch=0\ntempo=0\nstartloop=1\n") << "line 5:";
        QTest::newRow("tempo out of range") << QByteArray("pitch=0\ntempo=500\nstartloop=1\nendloop=2\n") << "line 4:";
        QTest::newRow("blanks around the equals sign")
            << QByteArray("pitch=0\ntempo = 5\nstartloop=1\nendloop=2\n") << "no \"tempo\"";
    }
    void oldTextFormRefusals()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        const QString file =
            writeFile(path("broken-old.twp"), "[Tarnwell Project]\navifullpath=" + m_clip.toUtf8() + "\n" + text);
        auto media = QSharedPointer<Media>::create();
        QString error;
        QVERIFY(!open(file, media, &error, false));
        QVERIFY2(error.contains("could not be read") && error.contains(message), qPrintable(error));
        QVERIFY(media->isEmpty());
        QCOMPARE(m_user.dialogsMade, 0);
    }

    // Devices, pipes, folders and files of the system, also behind a link,
    // are refused at once, saying what they are, instead of being read for
    // ever (a pipe without a writer would hold this test).
    void nonRegularFilesAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said"); // after the quoted name
        QTest::newRow("device") << "device"
                                << "is a device, not a recording or a project.";
        QTest::newRow("link to a device") << "link"
                                          << "is a link to \"/dev/zero\", which is a device, not a recording or a "
                                             "project.";
        QTest::newRow("pipe") << "fifo"
                              << "is a named pipe, not a recording or a project.";
        QTest::newRow("folder") << "folder"
                                << "is a folder, not a recording or a project.";
        QTest::newRow("/proc/version") << "proc"
                                       << "is a system file under /proc, not a recording or a project.";
    }
    void nonRegularFilesAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        QString target;
        if (kind == "device") {
            target = "/dev/zero";
        } else if (kind == "proc") {
            // A regular file the kernel makes up (/proc/kcore is one too,
            // where a container does not hide it).
            target = "/proc/version";
        } else if (kind == "link") {
            target = path("zero.mp4");
            QFile::remove(target);
            QVERIFY(QFile::link("/dev/zero", target));
        } else if (kind == "fifo") {
            target = path("pipe.mp4");
            QFile::remove(target);
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        } else {
            target = path("folder.mp4");
            QVERIFY(QDir().mkpath(target));
        }
        auto media = QSharedPointer<Media>::create();
        QString error;
        QVERIFY(!open(target, media, &error));
        QCOMPARE(error, QStringLiteral("\"%1\" %2").arg(target, said));
        QCOMPARE(m_user.dialogsMade, 0);
    }

    void unreadablePathFails_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("said");
        QTest::newRow("missing file") << "nowhere.twp"
                                      << "Unable to open";
        QTest::newRow("folder") << "folder.twp"
                                << "is a folder";
    }
    void unreadablePathFails()
    {
        QFETCH(QString, name);
        QFETCH(QString, said);
        QDir(m_dir.path()).mkpath("folder.twp");
        auto media = QSharedPointer<Media>::create();
        QString error;
        QVERIFY(!open(path(name), media, &error));
        QVERIFY2(error.contains(said), qPrintable(error));
        QCOMPARE(media->getFilePath(), path(name));
        QCOMPARE(m_user.dialogsMade, 0);
    }

    // Reading for cache clearing: projects only, media not touched.
    void readingWithoutMediaCheckLeavesTracksUnloaded()
    {
        auto media = QSharedPointer<Media>::create();
        QVERIFY(open(m_clipProject, media, nullptr, true, false));
        QCOMPARE(media->getTrackFragments().size(), 1);
        QVERIFY(!media->getTrackFragments().first()->track->isLoaded());
        QCOMPARE(m_user.dialogsMade, 0);
        QVERIFY(m_user.missingAsked.isEmpty());
    }

    // A read told to stop ends before it reads the file, refused as stopped,
    // and leaves the caller's media, settings and absent list as they were;
    // one not stopped reads the same file whole.
    void readProjectStopped()
    {
        auto media = QSharedPointer<Media>::create();
        OptionsHolder settings;
        settings.m_fps = 30.0f;
        QStringList absent{QStringLiteral("kept")};
        QString error;
        std::atomic<bool> stop{true};
        QVERIFY(!InputController::readProject(m_clipProject, *media, settings, absent, error, &stop));
        QCOMPARE(error, TW::ProjectReader::wasStopped(QDir::toNativeSeparators(m_clipProject)));
        QVERIFY(media->isEmpty());
        QCOMPARE(settings.m_fps, 30.0f);
        QCOMPARE(absent, QStringList{QStringLiteral("kept")});
        stop.store(false);
        QVERIFY2(InputController::readProject(m_clipProject, *media, settings, absent, error, &stop),
                 qPrintable(error));
        QCOMPARE(media->getTrackFragments().size(), 1);
    }

    // The bad project inputs: each is refused with a reason, and a refused
    // project leaves the current settings alone.
    void badProjects_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("version 3") << "version 3";
        QTest::newRow("no version") << "no version";
        QTest::newRow("version not a number") << "version two";
        QTest::newRow("other root") << "other root";
        QTest::newRow("missing options") << "no options";
        QTest::newRow("missing media") << "no media";
        QTest::newRow("frame rate 1e-6") << "fps 1e-6";
        QTest::newRow("frame rate 1e30") << "fps 1e30";
        QTest::newRow("frame rate nan") << "fps nan";
        QTest::newRow("tempo 0") << "tempo 0";
        QTest::newRow("nested 100000 deep") << "deep";
        QTest::newRow("larger than any project") << "huge";
    }
    void badProjects()
    {
        QFETCH(QString, change);
        QDomDocument document;
        QVERIFY(document.setContent(readFile(m_clipProject)));
        QDomElement root = document.documentElement();
        if (change == "version 3")
            root.setAttribute("version", "3");
        else if (change == "no version")
            root.removeAttribute("version");
        else if (change == "version two")
            root.setAttribute("version", "two");
        else if (change == "other root")
            root.setTagName("tarnwell_projects");
        else if (change == "no options")
            root.removeChild(root.firstChildElement("options"));
        else if (change == "no media")
            root.removeChild(root.firstChildElement("media"));
        else if (change.startsWith("fps "))
            root.firstChildElement("options").setAttribute("fps", change.mid(4));
        else if (change == "tempo 0")
            root.firstChildElement("options").setAttribute("tempo", "0");
        QByteArray bytes = document.toByteArray(1);
        if (change == "deep") {
            const int at = bytes.indexOf("<options");
            bytes.insert(at, QByteArray("<x>").repeated(100000) + QByteArray("</x>").repeated(100000));
        }
        const QString file = writeFile(path("bad.twp"), bytes);
        if (change == "huge") {
            QFile grown(file);
            QVERIFY(grown.open(QIODevice::ReadWrite));
            QVERIFY(grown.resize(TW::ProjectLimits::MaxBytes + 1)); // sparse
        }

        projectOptions().setProjectTempo(61.0f);
        auto media = QSharedPointer<Media>::create();
        QString error;
        QVERIFY(!open(file, media, &error));
        QVERIFY(!error.isEmpty());
        if (change.startsWith("fps") || change == "tempo 0")
            QVERIFY2(error.contains("out of range"), qPrintable(error));
        // A byte past the bound is named a mebibyte more than the bound.
        if (change == "huge")
            QVERIFY2(error.contains(QString("it is %1 MB, larger than the %2 MB a project file may be.")
                                        .arg(TW::ProjectLimits::MaxBytes / TW::ProjectLimits::MiB + 1)
                                        .arg(TW::ProjectLimits::MaxBytes / TW::ProjectLimits::MiB)),
                     qPrintable(error));
        QVERIFY(media->isEmpty());
        QCOMPARE(projectOptions().getProjectTempo(), 61.0f);
        QCOMPARE(m_user.dialogsMade, 0);
    }

    // Garbage in every attribute: opens or fails, never a crash or hang.
    void garbageAttributes_data()
    {
        QTest::addColumn<QString>("garbage");
        QTest::newRow("word") << "garbage";
        QTest::newRow("negative") << "-99999999999999999999";
        QTest::newRow("empty") << "";
        QTest::newRow("control characters") << QString("\x01\x02");
    }
    void garbageAttributes()
    {
        QFETCH(QString, garbage);
        QDomDocument document;
        QVERIFY(document.setContent(readFile(m_clipProject)));
        const QDomNodeList all = document.elementsByTagName("*");
        for (int i = 0; i < all.size(); ++i) {
            QDomElement element = all.at(i).toElement();
            if (element == document.documentElement())
                continue;
            const QDomNamedNodeMap attributes = element.attributes();
            for (int a = 0; a < attributes.size(); ++a)
                element.setAttribute(attributes.item(a).nodeName(), garbage);
        }
        const QString file = writeFile(path("garbage.twp"), document.toByteArray(1));
        auto media = QSharedPointer<Media>::create();
        QString error;
        if (open(file, media, &error))
            QVERIFY(allTracksLoaded(*media));
        else
            QVERIFY(!error.isEmpty() || !m_user.boxes.isEmpty());
        QVERIFY(m_user.missingAsked.size() <= 1);
    }

    // A project cut short at every tenth byte: refused with a reason (or, for
    // a cut that keeps the file whole, opened), never a crash or hang.
    void truncatedProjects()
    {
        const QByteArray whole = readFile(m_clipProject);
        QVERIFY(whole.size() > 100);
        for (int length = 0; length < whole.size(); length += 10) {
            m_user = User();
            const QString file = writeFile(path("cut.twp"), whole.left(length));
            auto media = QSharedPointer<Media>::create();
            QString error;
            const bool loaded = open(file, media, &error);
            if (loaded) {
                QVERIFY2(allTracksLoaded(*media), qPrintable(QString("cut at %1").arg(length)));
            } else {
                QVERIFY2(!error.isEmpty() || !m_user.boxes.isEmpty(),
                         qPrintable(QString("cut at %1 failed silently").arg(length)));
            }
            QVERIFY(!InputController::isBusy());
        }
    }
};

QTEST_MAIN(InputControllerTest)
#include "tst_InputController.moc"
