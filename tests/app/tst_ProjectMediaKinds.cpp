// Every project the program writes opens again, whatever the media holds:
// a sound file has no picture size, a silent video no sample rate, an Opus
// stream no bitrate, and a slideshow shows a picture every two seconds.
// What ffmpeg does not report is written as -1, as older builds wrote it
// too; settings that would do harm are still refused.
#include "ProjectFileFixture.h"

// Qt Test calls initTestCase once before all test functions, init before every test function and
// every data row, and cleanupTestCase once at the end, so each row starts from the fixture's setUp
// state.
class tst_ProjectMediaKinds : public QObject, protected ProjectFileFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { setUpCase(); }
    void init() { setUp(); }
    void cleanupTestCase() { tearDownCase(); }

    void savedProjectOpensAgain_data();
    void savedProjectOpensAgain();
    void projectOfAnOlderBuildOpens();
    void harmfulSettingsAreRefused_data();
    void harmfulSettingsAreRefused();

private:
    // A clip of the named kind in the test's folder, made once.
    QString media(const QString &kind);
    // Parses the project text and returns the named attribute of the root's first options child.
    // It returns an empty string when the text is not well-formed XML, when there is no options
    // element, or when the attribute is absent.
    QString optionsAttribute(const QByteArray &project, const QString &name) const;
};

// Maps a row's kind to a TestMedia recipe written under path("kinds"). An unknown kind returns an
// empty string, and the caller reports that with the kind in its message.
QString tst_ProjectMediaKinds::media(const QString &kind)
{
    // Mono sound where the kind has a picture too.
    TestMedia::Shape withPicture;
    // Only the WebM and slideshow recipes take this shape; the sound file and silent video use
    // their recipes' own defaults.
    withPicture.channels = 1;
    if (kind == "sound file")
        return TestMedia::make(TestMedia::FlacSong, path("kinds"));
    if (kind == "silent video")
        return TestMedia::make(TestMedia::SilentVideo, path("kinds"));
    if (kind == "WebM with Opus")
        return TestMedia::make(TestMedia::WebmOpus, path("kinds"), withPicture);
    if (kind == "slideshow at 0.5 fps") {
        // A copy of the mono shape, lengthened to six seconds; at the 0.5 fps the row expects,
        // that holds three pictures.
        TestMedia::Shape slides = withPicture;
        slides.seconds = 6.0;
        return TestMedia::make(TestMedia::Slideshow, path("kinds"), slides);
    }
    return QString();
}

QString tst_ProjectMediaKinds::optionsAttribute(const QByteArray &project, const QString &name) const
{
    QDomDocument document;
    // Unparsable text yields an empty string, so the QCOMPARE fails against the expected text
    // instead of reading an empty document.
    if (!document.setContent(project))
        return QString();
    return document.documentElement().firstChildElement("options").attribute(name);
}

// The media is opened, saved as a project, something else opened, and the
// project opened again: it opens without a word and holds what was saved.
// Each row names one value ffmpeg's check leaves unknown for that media
// and the text the program writes for it.
void tst_ProjectMediaKinds::savedProjectOpensAgain_data()
{
    // Columns: the media kind, the options attribute read from the saved file, and the exact text
    // it must hold.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("written");
    QTest::newRow("sound file: no picture size") << "sound file"
                                                 << "video_width"
                                                 << "-1";
    QTest::newRow("sound file: no aspect ratio") << "sound file"
                                                 << "aspect_ratio_x"
                                                 << "-1";
    QTest::newRow("silent video: no sample rate") << "silent video"
                                                  << "original_audio_sample_rate"
                                                  << "-1";
    QTest::newRow("WebM: no Opus bitrate") << "WebM with Opus"
                                           << "audio_bitrate"
                                           << "-1";
    // The only row whose value is reported: a rate below one frame a second is written as the
    // fraction, not as -1.
    QTest::newRow("slideshow: a picture every two seconds") << "slideshow at 0.5 fps"
                                                            << "original_fps"
                                                            << "0.5";
}

// Opens the media and adds a loop. It saves as a project, checks one attribute in the file, opens
// another clip, then reopens the project and compares its text with the text taken before.
void tst_ProjectMediaKinds::savedProjectOpensAgain()
{
    QFETCH(QString, kind);
    QFETCH(QString, attribute);
    QFETCH(QString, written);
    const QString file = media(kind);
    // An empty path means media() did not know the kind or the clip could not be made.
    QVERIFY2(!file.isEmpty(), qPrintable(kind));
    QVERIFY(openQuietly(file));
    // Frames 5 to 20 at tempo 80. The loop is added through a command on the undo stack, so the
    // clean check after saving shows the save reset it.
    QSharedPointer<VideoLoop> loop(new VideoLoop);
    loop->setStartFrame(5);
    loop->setEndFrame(20);
    loop->setTempo(80.0f);
    m_controller->onExecute(new AddLoopCommand(loop));

    // The project is named after the clip's complete base name; for example, a clip "a.b.flac"
    // gives "a.b.twp" in the test folder.
    const QString project = path(QFileInfo(file).completeBaseName() + ".twp");
    // Removing any file left by an earlier row ensures the bytes read below come only from this
    // save.
    QFile::remove(project);
    m_answers->answerFile(project);
    m_controller->saveCurrentProjectAs();
    QVERIFY(waitForSave(m_controller));
    QVERIFY(m_controller->getUndoStack()->isClean());
    const QByteArray saved = readFile(project);
    QCOMPARE(optionsAttribute(saved, attribute), written);
    // Taken while the saved media is still open, to compare with the same text after the reopen.
    const QByteArray before = projectText();

    // Another clip is shown first, so the reopen really loads from the project file.
    QVERIFY(openQuietly(m_otherClip));
    // Cleared so that boxes() holds only what the reopen shows; any box fails the test, and they
    // are listed joined by '|'.
    m_answers->clear();
    open(project);
    QVERIFY2(m_answers->boxes().isEmpty(), qPrintable(m_answers->boxes().join('|')));
    const QSharedPointer<Media> reopened = m_controller->getMedia();
    QVERIFY(!reopened->isEmpty());
    QVERIFY(allTracksLoaded(*reopened));
    QCOMPARE(reopened->getFilePath(), project);
    QCOMPARE(reopened->getTimeline()->getLoopCount(), 1);
    QCOMPARE(projectText(), before);
}

// A sound file's project as older builds wrote it: -1 for every value
// ffmpeg did not report, the output size and aspect ratio included.
void tst_ProjectMediaKinds::projectOfAnOlderBuildOpens()
{
    const QString song = media("sound file");
    QVERIFY(!song.isEmpty());
    // The conversion the project names, made by opening the song once.
    QVERIFY(openQuietly(song));
    // The first fragment's track names the conversion made by this open; its name and index are
    // written into the older-style text so the project points at a conversion that exists.
    const QSharedPointer<MediaTrack> track = m_controller->getMedia()->getTrackFragments().first()->track;
    const QString converted = track->getName();
    // The text is version 2 and has -1 for every unreported size and rate. arg(song, converted)
    // fills %1 (used twice) and %2; the later arg(index) fills %3, the lowest marker left. Both
    // strings are HTML-escaped so quotes or ampersands in paths stay valid inside attributes.
    const QString older = writeFile(
        path("older.twp"),
        QStringLiteral(
            "<tarnwell_project version=\"2\">\n"
            " <media>\n"
            "  <file path=\"%1\"/>\n"
            "  <duration units=\"2000000\"/>\n"
            "  <info/>\n"
            "  <timeline bookmarks_created=\"0\" loops_created=\"0\" video_locked=\"0\" video_playable=\"1\""
            " audio_locked=\"0\" audio_playable=\"1\">\n"
            "   <loops>\n"
            "    <loop name=\"L1\" start=\"3\" end=\"30\" tempo=\"75\" pitch=\"-2\" count=\"999\" delay=\"-1\""
            " volume=\"100\"/>\n"
            "   </loops>\n"
            "   <markers/>\n"
            "  </timeline>\n"
            "  <tracks>\n"
            "   <track_fragment repeat=\"1\" play_video=\"1\" play_audio=\"1\">\n"
            "    <start units=\"0\"/>\n"
            "    <end units=\"2000000\"/>\n"
            "    <position units=\"0\"/>\n"
            "    <track name=\"%2\" index=\"%3\" orig_name=\"%1\"/>\n"
            "   </track_fragment>\n"
            "  </tracks>\n"
            " </media>\n"
            " <options original_video_width=\"-1\" original_video_height=\"-1\" original_fps=\"-1\""
            " original_num_channels=\"2\" original_video_bitrate=\"-1\" original_audio_sample_rate=\"48000\""
            " video_width=\"-1\" video_height=\"-1\" fps=\"25\" num_channels=\"2\" video_bitrate=\"-1\""
            " audio_bitrate=\"-1\" audio_sample_rate=\"44100\" volume=\"100\" pitch=\"0\" tempo=\"90\""
            " min_zoom=\"1\" max_zoom=\"16\" num_zoom_steps=\"20\" export_temp_dir_path=\"/tmp/export/tmp/\""
            " aspect_ratio_x=\"-1\" aspect_ratio_y=\"-1\"/>\n"
            "</tarnwell_project>\n")
            .arg(song.toHtmlEscaped(), converted.toHtmlEscaped())
            .arg(track->getTrackIndex())
            .toUtf8());

    QVERIFY(openQuietly(m_otherClip));
    m_answers->clear();
    open(older);
    QVERIFY2(m_answers->boxes().isEmpty(), qPrintable(m_answers->boxes().join('|')));
    const QSharedPointer<Media> reopened = m_controller->getMedia();
    QVERIFY(!reopened->isEmpty());
    QVERIFY(allTracksLoaded(*reopened));
    // The -1 width and aspect ratio are kept as read, not replaced with a size.
    QCOMPARE(projectOptions()->m_videoWidth, -1);
    QCOMPARE(projectOptions()->m_aspectRatio, QSize(-1, -1));
    // The 90 comes from the options' tempo attribute, and the 75 below comes from the loop's tempo
    // attribute.
    QCOMPARE(projectOptions()->getProjectTempo(), 90.0f);
    QCOMPARE(reopened->getTimeline()->getLoopCount(), 1);
    QCOMPARE(reopened->getTimeline()->getLoops().first()->getTempo(), 75.0f);
}

// What would divide by zero, convert an infinite number or play silence is
// still refused, in the project's settings and in its loops, with the
// setting named.
void tst_ProjectMediaKinds::harmfulSettingsAreRefused_data()
{
    // Columns: the tag of the element to change, its attribute, and the text written into it.
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("value");
    QTest::newRow("frame rate 0") << "options"
                                  << "fps"
                                  << "0";
    QTest::newRow("source frame rate nan") << "options"
                                           << "original_fps"
                                           << "nan";
    QTest::newRow("source frame rate -inf") << "options"
                                            << "original_fps"
                                            << "-inf";
    // Positive but tiny: a rate of 1e-30 is refused like zero.
    QTest::newRow("source frame rate 1e-30") << "options"
                                             << "original_fps"
                                             << "1e-30";
    // One million is refused as an output width.
    QTest::newRow("output width 1e6") << "options"
                                      << "video_width"
                                      << "1000000";
    QTest::newRow("loop tempo nan") << "loop"
                                    << "tempo"
                                    << "nan";
    QTest::newRow("loop tempo 0") << "loop"
                                  << "tempo"
                                  << "0";
    QTest::newRow("loop tempo 1e-30") << "loop"
                                      << "tempo"
                                      << "1e-30";
    QTest::newRow("loop pitch inf") << "loop"
                                    << "pitch"
                                    << "inf";
    QTest::newRow("loop pitch -13") << "loop"
                                    << "pitch"
                                    << "-13";
    QTest::newRow("loop volume nan") << "loop"
                                     << "volume"
                                     << "nan";
    // Values that once opened without a word: a fragment played at full
    // scale, a delay cut to 32 bits, bookmarks off the timeline.
    QTest::newRow("fragment volume inf") << "track_fragment"
                                         << "volume"
                                         << "inf";
    QTest::newRow("fragment volume 1e30") << "track_fragment"
                                          << "volume"
                                          << "1e30";
    // 10^12 is beyond a 32-bit int, whose largest value is 2147483647.
    QTest::newRow("loop delay 1e12") << "loop"
                                     << "delay"
                                     << "1000000000000";
    // The older project above opens with a delay of -1, but a count of -1 is refused.
    QTest::newRow("loop count -1") << "loop"
                                   << "count"
                                   << "-1";
    QTest::newRow("bookmark at frame -1") << "marker"
                                          << "frame"
                                          << "-1";
    // 2^62 fits in a signed 64-bit integer, yet it is still refused as a bookmark frame.
    QTest::newRow("bookmark at frame 2^62") << "marker"
                                            << "frame"
                                            << "4611686018427387904";
}

// Saves a project with one named loop and one named bookmark, edits one attribute of the saved
// XML, and expects the open to show exactly one out-of-range box naming the setting and, for loops
// and bookmarks, their names.
void tst_ProjectMediaKinds::harmfulSettingsAreRefused()
{
    QFETCH(QString, element);
    QFETCH(QString, attribute);
    QFETCH(QString, value);
    QVERIFY(openQuietly(m_clip));
    QSharedPointer<VideoLoop> loop(new VideoLoop);
    loop->setName(QStringLiteral("verse"));
    loop->setStartFrame(5);
    loop->setEndFrame(20);
    m_controller->onExecute(new AddLoopCommand(loop));
    QSharedPointer<VideoMarker> bookmark(new VideoMarker(12));
    bookmark->setName(QStringLiteral("chorus"));
    m_controller->onExecute(new AddBookmarkCommand(bookmark));
    // Given without a suffix; the file is read back as harmful.twp.
    m_answers->answerFile(path("harmful"));
    m_controller->saveCurrentProjectAs();
    QVERIFY(waitForSave(m_controller));

    QDomDocument document;
    QVERIFY(document.setContent(readFile(path("harmful.twp"))));
    QDomNodeList found = document.elementsByTagName(element);
    // Exactly one element must carry the tag, so the edited element is the one the box must name.
    QCOMPARE(found.size(), 1);
    found.at(0).toElement().setAttribute(attribute, value);
    // The changed document is written out with an indent of one space per level.
    const QString bad = writeFile(path("harmful_changed.twp"), document.toByteArray(1));

    QVERIFY(openQuietly(m_otherClip));
    m_answers->clear();
    open(bad);
    QCOMPARE(m_answers->boxes().size(), 1);
    const QString box = m_answers->boxes().first();
    QVERIFY2(box.contains(QStringLiteral("out of range")) && box.contains(attribute + "="), qPrintable(box));
    if (element == "loop")
        QVERIFY2(box.contains(QStringLiteral("\"verse\"")), qPrintable(box));
    if (element == "marker")
        QVERIFY2(box.contains(QStringLiteral("\"chorus\"")), qPrintable(box));
    // After the refusal no media is shown; the other clip opened before it does not stay.
    QVERIFY(m_controller->getMedia()->isEmpty());
}

// The home directory is isolated before the Application is built. The Application gets the count
// from test::applicationArgc(), while qExec sees the full argc and argv for the test runner's
// options.
int main(int argc, char **argv)
{
    test::isolateHome();
    Q_INIT_RESOURCE(resources);
    Application app(test::applicationArgc(), argv);
    tst_ProjectMediaKinds tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_ProjectMediaKinds.moc"
