// Per-project settings: defaults, the "options" element both ways, copies
// and the stream form.
#include "core/Options.h"
#include "core/OptionsHolder.h"
#include "core/Singleton.h"

#include "TestEnv.h"

#include <QDataStream>
#include <QDir>
#include <QDomDocument>
#include <QtTest>

using TW::OptionsHolder;

// Each slot builds its own holders. Only initTestCase and exportFolderFollowsCache touch the
// shared Options object, and the second puts the cache folder back before it returns.
class OptionsHolderTest : public QObject
{
    Q_OBJECT

    static void verifyDefaults(const OptionsHolder &o)
    {
        // The recorded original video bitrate defaults to 25, while the output video bitrate
        // defaults to 1500. The two are checked apart so they can't be mixed up.
        QCOMPARE(o.m_originalvideoWidth, 720);
        QCOMPARE(o.m_originalvideoHeight, 480);
        QCOMPARE(o.m_originalfps, 25.0f);
        QCOMPARE(o.m_originalnumChannels, 1);
        QCOMPARE(o.m_originalvideoBitRate, 25);
        QCOMPARE(o.m_originalaudioSampleRate, 44100);
        QCOMPARE(o.m_videoWidth, 720);
        QCOMPARE(o.m_videoHeight, 480);
        QCOMPARE(o.m_fps, 25.0f);
        QCOMPARE(o.m_numChannels, 1);
        QCOMPARE(o.m_videoBitRate, 1500);
        QCOMPARE(o.m_audioBitRate, 128);
        QCOMPARE(o.m_audioSampleRate, 44100);
        QCOMPARE(o.m_volume, 100.0f);
        QCOMPARE(o.m_pitch, 0.0f);
        QCOMPARE(o.m_tempo, 100.0f);
        QCOMPARE(o.m_minZoom, 1.0f);
        QCOMPARE(o.m_maxZoom, 16.0f);
        QCOMPARE(o.m_numZoomSteps, 20);
        // The default export folder is built from the Options cache folder, with "/export/tmp/"
        // added and native separators applied. So it depends on Options having been loaded in
        // initTestCase.
        QCOMPARE(o.m_exportTempDirPath,
                 QDir::toNativeSeparators(TW::Options::instance()->getPath(TW::CacheFolder) + "/export/tmp/"));
        QCOMPARE(o.m_aspectRatio, QSize(16, 9));
        // The expected step fits (max zoom − min zoom) / steps: (16 − 1) / 20 = 0.75.
        QCOMPARE(o.getZoomStep(), 0.75f);
    }

    // Every field gets a value that differs from its default, so a copy or round trip that drops a
    // field fails instead of matching by chance.
    static OptionsHolder changed()
    {
        OptionsHolder o;
        o.m_originalvideoWidth = 1920;
        o.m_originalvideoHeight = 1080;
        o.m_originalfps = 29.97f;
        o.m_originalnumChannels = 6;
        o.m_originalvideoBitRate = 2500;
        o.m_originalaudioSampleRate = 48000;
        o.m_videoWidth = 640;
        o.m_videoHeight = 360;
        o.m_fps = 30.0f;
        o.m_numChannels = 2;
        o.m_videoBitRate = 900;
        o.m_audioBitRate = 192;
        o.m_audioSampleRate = 22050;
        // Volume, pitch and tempo go through their setters, while verifySame reads the fields back
        // directly. The chosen values are exact in binary floating point.
        o.setProjectVolume(80.5f);
        o.setProjectPitch(-3.5f);
        o.setProjectTempo(75.0f);
        o.m_minZoom = 0.5f;
        o.m_maxZoom = 8.0f;
        o.m_numZoomSteps = 10;
        // The space in the path checks that it survives the XML attribute and the quoted debug
        // form.
        o.m_exportTempDirPath = "/tmp/x y/";
        o.m_aspectRatio = QSize(4, 3);
        return o;
    }

    // With streamSubset set, only the fields the stream form carries are compared: 11 integers and
    // 7 floats, which matches the byte count checked in stream(). QCOMPARE compares floats
    // fuzzily, so 29.97 may come back with a last-bit difference.
    static void verifySame(const OptionsHolder &a, const OptionsHolder &b, bool streamSubset = false)
    {
        QCOMPARE(a.m_originalvideoWidth, b.m_originalvideoWidth);
        QCOMPARE(a.m_originalvideoHeight, b.m_originalvideoHeight);
        QCOMPARE(a.m_originalfps, b.m_originalfps);
        QCOMPARE(a.m_originalnumChannels, b.m_originalnumChannels);
        QCOMPARE(a.m_originalvideoBitRate, b.m_originalvideoBitRate);
        QCOMPARE(a.m_originalaudioSampleRate, b.m_originalaudioSampleRate);
        QCOMPARE(a.m_videoWidth, b.m_videoWidth);
        QCOMPARE(a.m_videoHeight, b.m_videoHeight);
        QCOMPARE(a.m_fps, b.m_fps);
        QCOMPARE(a.m_numChannels, b.m_numChannels);
        QCOMPARE(a.m_videoBitRate, b.m_videoBitRate);
        QCOMPARE(a.m_audioSampleRate, b.m_audioSampleRate);
        QCOMPARE(a.m_volume, b.m_volume);
        QCOMPARE(a.m_pitch, b.m_pitch);
        QCOMPARE(a.m_tempo, b.m_tempo);
        QCOMPARE(a.m_minZoom, b.m_minZoom);
        QCOMPARE(a.m_maxZoom, b.m_maxZoom);
        QCOMPARE(a.m_numZoomSteps, b.m_numZoomSteps);
        // Audio bitrate, export folder and aspect ratio are not in the stream, so the comparison
        // stops here for it.
        if (streamSubset)
            return;
        QCOMPARE(a.m_audioBitRate, b.m_audioBitRate);
        QCOMPARE(a.m_exportTempDirPath, b.m_exportTempDirPath);
        QCOMPARE(a.m_aspectRatio, b.m_aspectRatio);
    }

private slots:
    // The home is isolated before Options loads, so the settings read and written are the test's
    // own. The application name and version are set before that load.
    void initTestCase()
    {
        TW::test::isolateHome();
        QCoreApplication::setApplicationName("Tarnwell");
        QCoreApplication::setApplicationVersion("2");
        TW::Options::instance()->loadFromFile(true);
    }

    // A fresh holder, a reset() of a changed one and the shared singleton must all hold the same
    // defaults. No slot in this file changes the singleton.
    void defaults()
    {
        OptionsHolder fresh;
        verifyDefaults(fresh);
        OptionsHolder o = changed();
        o.reset();
        verifyDefaults(o);
        QVERIFY(TW::Singleton<OptionsHolder>::instance());
        verifyDefaults(*TW::Singleton<OptionsHolder>::instance());
    }

    // The export folder is computed when a holder is constructed. So the cache folder is changed
    // first, and the holder made afterwards must follow it.
    void exportFolderFollowsCache()
    {
        TW::Options *options = TW::Options::instance();
        const QString before = options->getPath(TW::CacheFolder);
        options->setPath(TW::CacheFolder, before + "2");
        OptionsHolder o;
        QCOMPARE(o.m_exportTempDirPath, QDir::toNativeSeparators(before + "2/export/tmp/"));
        options->setPath(TW::CacheFolder, before);
    }

    void copies()
    {
        const OptionsHolder source = changed();
        OptionsHolder copy(source);
        verifySame(copy, source);
        // An explicit value shows that the copy carries the changed data, not just data that
        // agrees with the source.
        QCOMPARE(copy.m_originalvideoBitRate, 2500);
        OptionsHolder assigned;
        assigned = source;
        verifySame(assigned, source);
        assigned = assigned; // self-assignment changes nothing
        verifySame(assigned, source);
    }

    void writtenAttributes()
    {
        QDomDocument doc;
        const QDomElement e = OptionsHolder().toDomElement(doc, "options");
        QCOMPARE(e.tagName(), QString("options"));
        // 22 attributes, with the aspect ratio written as aspect_ratio_x and aspect_ratio_y.
        QCOMPARE(e.attributes().count(), 22);
        // Whole float values are written without a fraction, so 25.0 becomes "25" and 16.0 becomes
        // "16".
        QCOMPARE(e.attribute("fps"), QString("25"));
        QCOMPARE(e.attribute("pitch"), QString("0"));
        QCOMPARE(e.attribute("tempo"), QString("100"));
        QCOMPARE(e.attribute("num_zoom_steps"), QString("20"));
        QCOMPARE(e.attribute("aspect_ratio_x"), QString("16"));
        QCOMPARE(e.attribute("aspect_ratio_y"), QString("9"));
        QCOMPARE(e.attribute("original_video_bitrate"), QString("25"));
        QCOMPARE(e.attribute("max_zoom"), QString("16"));
        // 29.97 is written in its short form rather than with the float's full binary expansion.
        QCOMPARE(changed().toDomElement(doc, "options").attribute("original_fps"), QString("29.97"));
    }

    void xmlRoundTrip()
    {
        const OptionsHolder source = changed();
        QDomDocument doc;
        // The element is put under a root so it can be found again by name after the text is
        // parsed.
        QDomElement root = doc.createElement("tarnwell_project");
        doc.appendChild(root);
        root.appendChild(source.toDomElement(doc, "options"));
        QDomDocument reread;
        // The round trip goes through the document's text, so every written attribute must parse
        // back.
        QVERIFY(reread.setContent(doc.toString()));
        OptionsHolder back;
        back.fromDomElement(reread.documentElement().firstChildElement("options"));
        verifySame(back, source);
    }

    // Each row sets one attribute only, and all other attributes are missing.
    void partialAndBadAttributes_data()
    {
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QString>("text");
        QTest::newRow("fps only") << "fps"
                                  << "30";
        QTest::newRow("width not a number") << "video_width"
                                            << "abc";
        QTest::newRow("fps not a number") << "fps"
                                          << "x";
        QTest::newRow("aspect x only") << "aspect_ratio_x"
                                       << "4";
    }
    void partialAndBadAttributes()
    {
        QFETCH(QString, attribute);
        QFETCH(QString, text);
        QDomDocument doc;
        QDomElement e = doc.createElement("options");
        e.setAttribute(attribute, text);
        OptionsHolder o;
        // fromDomElement returns a message about unreadable attributes, and an empty message when
        // all of them could be read.
        const QString unreadable = o.fromDomElement(e);
        // A text that is no number is told, naming it.
        const bool number = text.toDouble() != 0.0;
        QCOMPARE(unreadable.isEmpty(), number);
        if (!number)
            QVERIFY2(unreadable.startsWith(QStringLiteral("%1=\"%2\", which is not a").arg(attribute, text)),
                     qPrintable(unreadable));
        // A separate default holder gives the values that the untouched fields must still have.
        const OptionsHolder defaults;
        if (attribute == "fps") {
            bool ok = false;
            const float fps = text.toFloat(&ok);
            // Unreadable text is stored as 0 rather than leaving the default in place. "x" gives
            // 0, and "30" gives 30.
            QCOMPARE(o.m_fps, ok ? fps : 0.0f);
        } else if (attribute == "video_width") {
            QCOMPARE(o.m_videoWidth, 0);
        } else {
            // Only the x part is replaced and y keeps its default: 16:9 becomes 4:9.
            QCOMPARE(o.m_aspectRatio, QSize(4, 9));
        }
        // Everything else keeps its value.
        QCOMPARE(o.m_videoHeight, defaults.m_videoHeight);
        QCOMPARE(o.m_tempo, defaults.m_tempo);
        QCOMPARE(o.m_exportTempDirPath, defaults.m_exportTempDirPath);
    }

    void zoomStepWithoutSteps()
    {
        OptionsHolder o;
        // With no steps the result stays 0.75, the value for the default 20 steps. With 5 steps it
        // is (16 − 1) / 5 = 3.0.
        o.m_numZoomSteps = 0;
        QCOMPARE(o.getZoomStep(), 0.75f);
        o.m_numZoomSteps = 5;
        QCOMPARE(o.getZoomStep(), 3.0f);
    }

    void stream()
    {
        const OptionsHolder source = changed();
        QByteArray bytes;
        {
            // The writer is scoped so that it is gone before the byte count is read.
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << source;
        }
        // 11 integers of 4 bytes and 7 floats written as doubles.
        QCOMPARE(bytes.size(), 11 * 4 + 7 * 8);
        QDataStream in(bytes);
        OptionsHolder back;
        in >> back;
        // An Ok status means reading did not run past the end of the bytes.
        QCOMPARE(in.status(), QDataStream::Ok);
        verifySame(back, source, true);
        QCOMPARE(back.m_audioBitRate, OptionsHolder().m_audioBitRate); // not in the stream
    }

    void debugForm()
    {
        QString text;
        // QDebug writes into the string, so the text of each field can be checked.
        QDebug(&text) << changed();
        QVERIFY(text.startsWith("(OptionsHolder:"));
        QVERIFY(text.contains("m_fps 30"));
        QVERIFY(text.contains("\"/tmp/x y/\""));
        QVERIFY(text.contains("QSize(4, 3)"));
        // The text is trimmed so that trailing spaces added by QDebug don't matter.
        QVERIFY(text.trimmed().endsWith(")"));
    }
};

// A core application without a GUI is enough for these tests.
QTEST_GUILESS_MAIN(OptionsHolderTest)
#include "tst_OptionsHolder.moc"
