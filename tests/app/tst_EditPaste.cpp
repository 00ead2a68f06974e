// Cut, copy and paste through the controller on a real clip, with redo, undo
// and redo again; the locks and the clipboard's refusals.
#include "EditFixture.h"

#include "core/TextLimits.h"
#include "model/ClipboardSegment.h"
#include "model/FragmentStreamForm.h"
#include "model/ProjectLimits.h"
#include "model/Project.h"
#include "playback/MediaPlayer.h"

#include <QDomDocument>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSizeGrip>
#include <QStatusBar>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <ctime>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace TW;
using namespace TW::test;

class tst_EditPaste : public QObject, protected EditFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpCase(); }
    void init() { setUp(); }
    void cleanupTestCase() { tearDownCase(); }

    void pasteTable_data();
    void pasteTable();
    void pasteWorkedExample();
    void pasteIntoAnEmptyProject();
    void clipboardRefusals_data();
    void clipboardRefusals();
    void refusalsReadableAtTheDefaultSize_data();
    void refusalsReadableAtTheDefaultSize();
    void copyCarriesOnlyUnlockedTracks();
    void sectionPlayingNothingRefusedWithAWord_data();
    void sectionPlayingNothingRefusedWithAWord();
    void copyPasteManyFragmentsAndFiles_data();
    void copyPasteManyFragmentsAndFiles();
    void cutPasteAtStartUndoTwice();
    void hostileClipboardRefused_data();
    void hostileClipboardRefused();
    void unplayableFilesRefusedOnceLoaded_data();
    void unplayableFilesRefusedOnceLoaded();
    void otherFilesLoadOffTheWindowThread();
    void pasteDroppedWhenAnotherProjectOpens();
    void repeatedPastesKeepThreadsAndMemory();
    void thousandFragmentsKeepTheWindowAnswering_data();
    void thousandFragmentsKeepTheWindowAnswering();
    void editsPastTheBoundRefused_data();
    void editsPastTheBoundRefused();

private:
    // Clipboard bytes of a segment of count fragments of 10 ms, the i-th
    // naming files[i % files.size()], each with the repeat count and volume
    // given.
    static QByteArray segmentBytes(const QStringList &files, int count, int index = 1, int repeat = 1,
                                   float volume = 100.0f);
    static void putOnClipboard(const QByteArray &bytes);
    // Clipboard bytes announcing count fragments, with room for that many
    // of the smallest form (zeros): more than a paste takes is refused
    // before any of them is read.
    static QByteArray countedBytes(int count);
    // Each fragment of the project: its file's name, source span and
    // switches.
    QStringList fragmentsShown() const;
    // What the window told of a refused paste: the status bar's words, then
    // the title, text and whole reason of each message box the fixture
    // answered, a line each.
    QString refusalTold() const;
};

void tst_EditPaste::pasteTable_data()
{
    QTest::addColumn<int>("at");
    QTest::addColumn<bool>("videoLocked");
    QTest::addColumn<bool>("audioLocked");
    QTest::addColumn<QString>("edits");
    QTest::addColumn<QString>("marksAfter");
    // The clipboard holds frames 100 .. 200 (4 seconds).
    const QString same = OriginalMarks;
    const QString startMarks = "L0[120,180] L1[220,360] L2[380,420] L3[500,580] M0@150 M1@250 M2@350 M3@450 M4@550";
    const QString middleMarks = "L0[20,80] L1[120,360] L2[380,420] L3[500,580] M0@50 M1@150 M2@250 M3@450 M4@550";
    QTest::newRow("start, no lock") << 0 << false << false << "clip 100-200 VA | clip 0-D VA" << startMarks;
    QTest::newRow("start, video locked") << 0 << true << false << "clip 100-200 -A | clip 0-D VA" << startMarks;
    QTest::newRow("start, audio locked") << 0 << false << true << "clip 100-200 V- | clip 0-D VA" << startMarks;
    QTest::newRow("start, both locked") << 0 << true << true << "clip 0-D VA" << same;
    QTest::newRow("middle, no lock") << 250 << false << false << "clip 0-250 VA | clip 100-200 VA | clip 250-D VA"
                                     << middleMarks;
    QTest::newRow("middle, video locked")
        << 250 << true << false << "clip 0-250 VA | clip 100-200 -A | clip 250-D VA" << middleMarks;
    QTest::newRow("middle, audio locked")
        << 250 << false << true << "clip 0-250 VA | clip 100-200 V- | clip 250-D VA" << middleMarks;
    QTest::newRow("middle, both locked") << 250 << true << true << "clip 0-D VA" << same;
    QTest::newRow("end, no lock") << -1 << false << false << "clip 0-D VA | clip 100-200 VA" << same;
    QTest::newRow("end, video locked") << -1 << true << false << "clip 0-D VA | clip 100-200 -A" << same;
    QTest::newRow("end, audio locked") << -1 << false << true << "clip 0-D VA | clip 100-200 V-" << same;
    QTest::newRow("end, both locked") << -1 << true << true << "clip 0-D VA" << same;
}

void tst_EditPaste::pasteTable()
{
    QFETCH(int, at);
    QFETCH(bool, videoLocked);
    QFETCH(bool, audioLocked);
    QFETCH(QString, edits);
    QFETCH(QString, marksAfter);
    const QString original = editList();
    select(100, 200);
    m_controller->onCopy();
    QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat("tarnwell/data"));
    // The paste goes in at the play position; the end is the last frame's end.
    const Time position = at < 0 ? media()->getDuration() : Time::fromFrameUnits(at);
    setLocks(videoLocked, audioLocked);
    if (at >= 0) {
        moveTo(at);
        m_controller->onPaste();
    } else {
        QSharedPointer<MediaSegment> segment(new MediaSegment);
        QVERIFY(MediaSegment::fromByteArray(QGuiApplication::clipboard()->mimeData()->data("tarnwell/data"), *segment));
        m_controller->onExecute(new PasteSegmentCommand(segment, position));
    }
    if (videoLocked && audioLocked) {
        QCOMPARE(editList(), withEnd(edits));
        QCOMPARE(marks(), marksAfter);
        return;
    }
    QCOMPARE(stack()->count(), 1);
    QCOMPARE(editList(), withEnd(edits));
    QCOMPARE(marks(), marksAfter);
    QCOMPARE(int(media()->getDuration().toFrameUnits(false)), m_frames + 100);
    stack()->undo();
    QCOMPARE(editList(), original);
    QCOMPARE(marks(), QString(OriginalMarks));
    stack()->redo();
    QCOMPARE(editList(), withEnd(edits));
    QCOMPARE(marks(), marksAfter);
}

void tst_EditPaste::pasteWorkedExample()
{
    const VideoMarkerPtr at50(new VideoMarker(50)), at60(new VideoMarker(60));
    for (const auto &m : {at50, at60})
        timeline()->addMarker(m);
    select(100, 200);
    m_controller->onCopy();
    moveTo(50);
    m_controller->onPaste();
    QCOMPARE(at60->getFrame(), quint64(160));
    QCOMPARE(at50->getFrame(), quint64(50));
    stack()->undo();
    QCOMPARE(at60->getFrame(), quint64(60));
}

void tst_EditPaste::pasteIntoAnEmptyProject()
{
    select(100, 200);
    m_controller->onCopy();
    media()->replaceTrackFragments({});
    media()->updateFragmentPositions();
    m_controller->getMediaPlayer()->updateTrackPlayerCache(DecodingToMemory);
    m_window->setCurrentFrame(0);
    // The gate lets a paste through although the project has no duration;
    // the file, which the project no longer plays, is loaded first.
    m_controller->onPaste();
    QTRY_COMPARE(stack()->count(), 1);
    QCOMPARE(editList(), QStringLiteral("clip 100-200 VA"));
    stack()->undo();
    QVERIFY(media()->isEmpty());
    stack()->redo();
    QCOMPARE(editList(), QStringLiteral("clip 100-200 VA"));
    // Any other command is still refused on an empty project.
    stack()->undo();
    m_controller->onExecute(new VolumeMediaCommand(50.0f));
    QCOMPARE(stack()->count(), 1);
    QVERIFY(test::logged("Command execution denied"));
}

void tst_EditPaste::clipboardRefusals_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why"); // in the status bar, then the box's text and reason; a line each
    QSharedPointer<MediaSegment> good(new MediaSegment);
    good->length = Time(4000000);
    good->addTrack(QSharedPointer<MediaTrackFragment>(new MediaTrackFragment));
    const QByteArray whole = good->toByteArray();
    // The box says once that the section could not be read, and then why.
    const QString unread = "Nothing was pasted: the clipboard's section could not be read.";
    const QString notOne = unread + "\nPaste: " + unread + "\nNot one well-formed segment: ";
    QTest::newRow("another program's text")
        << "text/plain" << QByteArray("hello") << "The clipboard holds no section of a recording; nothing was pasted.";
    QTest::newRow("cut short") << "tarnwell/data" << whole.left(whole.size() - 3)
                               << notOne + "fragment 1 of 1 ends within its volume.";
    QTest::newRow("bytes left over") << "tarnwell/data" << whole + QByteArray(4, '\0')
                                     << notOne + "4 bytes follow its last fragment.";
    QByteArray huge = whole;
    huge[8 + 8 + 1 + 1 + 3] = char(0x7f); // a count far beyond the bytes
    QTest::newRow("impossible count") << "tarnwell/data" << huge
                                      << notOne + QStringLiteral("it announces 127 fragments, but only %1 bytes follow "
                                                                 "(room for at most 1).")
                                                      .arg(whole.size() - 22);
    QTest::newRow("empty") << "tarnwell/data" << QByteArray() << notOne + "it is empty.";
    // A volume beyond what a float holds, as another program may write it.
    QSharedPointer<MediaSegment> loud(new MediaSegment);
    loud->length = Time(4000000);
    loud->addTrack(QSharedPointer<MediaTrackFragment>(new MediaTrackFragment));
    loud->fragments.first()->endPosition = loud->length;
    loud->fragments.first()->volume = 123.25f;
    auto doubleBytes = [](double value) {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << value;
        return bytes;
    };
    QByteArray beyond = loud->toByteArray();
    QCOMPARE(beyond.count(doubleBytes(123.25)), 1);
    beyond.replace(doubleBytes(123.25), doubleBytes(3.5e38));
    QTest::newRow("volume 3.5e38") << "tarnwell/data" << beyond
                                   << unread + "\nPaste: " + unread +
                                          "\nFragment 1 has the setting volume=3.5e+38, which is out of range.";
}

void tst_EditPaste::clipboardRefusals()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    const QString original = editList();
    auto *data = new QMimeData;
    data->setData(format, bytes);
    QGuiApplication::clipboard()->setMimeData(data);
    m_window->statusBar()->clearMessage();
    m_window->setCurrentFrame(100);
    m_controller->onPaste();
    QCOMPARE(stack()->count(), 0);
    QCOMPARE(editList(), original);
    QTRY_COMPARE(refusalTold(), why);
}

QString tst_EditPaste::refusalTold() const
{
    QStringList told{m_window->statusBar()->currentMessage()};
    for (const ModalAnswerer::Seen &seen : m_answers->seen())
        if (seen.kind == ModalAnswerer::Seen::Box)
            told << seen.title + ": " + seen.text << seen.detail;
    return told.join('\n');
}

namespace {

// Whether every line of text fits in width with the font, as it is drawn
// on one line.
bool fitsOneLine(const QFont &font, const QString &text, int width)
{
    return QFontMetrics(font).horizontalAdvance(text) <= width;
}

// The width the status bar draws its message in: from its left margin to
// the first permanent widget shown, or to the size grip (as QStatusBar
// places it).
int messageWidth(QStatusBar *bar)
{
    // While a message shows, the bar hides its other widgets: those still
    // shown are its permanent ones.
    auto *grip = bar->findChild<QSizeGrip *>();
    int right = grip && grip->isVisible() ? grip->x() : bar->width() - 12;
    for (QWidget *child : bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child != grip && child->isVisible())
            right = std::min(right, child->x() - 2);
    return right - 6;
}

} // namespace

// The longest refusals, shown in the window at its first size with the
// default font: the status bar's words fit its width whole, and where the
// reason is longer (file names, values), a box over the window holds it
// whole, wrapped in labels tall enough for every line. The status bar used
// to hold the whole reason, cut off at "...beyond the end of its fi" and
// "...which is ou".
void tst_EditPaste::refusalsReadableAtTheDefaultSize_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why"); // all of it on screen
    QTest::newRow("a time beyond 30 days, of a file of a long name")
        << "30 days"
        << "has the setting end=2592000000001 (beyond 30 days, the longest time a project holds), "
           "which is out of range";
    QTest::newRow("a link of a long name to /proc/kmsg")
        << "kmsg"
        << "which is a link to \"/proc/kmsg\", which is a system file under /proc, not a recording";
    // The folders may be cut; the file's own name never is.
    QTest::newRow("a missing file of a long name") << "missing"
                                                   << "/" + QString(70, 'n') + ".avi\", which does not exist";
    QTest::newRow("an impossible count") << "count"
                                         << "it announces 127 fragments, but only %1 bytes follow";
    QTest::newRow("beyond the end of a file of a long name")
        << "beyond"
        << "has the setting end=2592000000000 (2592000.000 s), beyond the end of its file at 20.";
    QTest::newRow("the picture only, the picture track locked")
        << "locked"
        << "it holds only the picture, and the picture track is locked";
}

void tst_EditPaste::refusalsReadableAtTheDefaultSize()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    // Names as long as a refusal quotes them.
    const QString longName = m_dir.filePath(QString(70, 'n') + ".avi");
    const QString clip = m_original->track->getName();
    QByteArray bytes;
    if (kind == "30 days" || kind == "beyond") {
        // A link of that name to the clip: a file of its own to the paste.
        QFile::remove(longName);
        QVERIFY(QFile::link(clip, longName));
        MediaSegment segment;
        QSharedPointer<MediaTrackFragment> fragment(new MediaTrackFragment);
        fragment->track->setSource(longName, m_original->track->getTrackIndex(), longName);
        fragment->endPosition = Time(MediaTrackFragment::MaxTime + (kind == "30 days" ? 1 : 0));
        segment.fragments.append(fragment);
        segment.length = kind == "30 days" ? Time(1000000) : fragment->endPosition;
        bytes = segment.toByteArray();
    } else if (kind == "kmsg") {
        QFile::remove(longName);
        QVERIFY(QFile::link(QStringLiteral("/proc/kmsg"), longName));
        bytes = segmentBytes({longName}, 2);
    } else if (kind == "missing") {
        QFile::remove(longName);
        bytes = segmentBytes({longName}, 1);
    } else if (kind == "count") {
        bytes = segmentBytes({clip}, 1);
        bytes[8 + 8 + 1 + 1 + 3] = char(0x7f);
        why = why.arg(bytes.size() - 22);
    } else {
        MediaSegment segment;
        QSharedPointer<MediaTrackFragment> fragment(new MediaTrackFragment);
        fragment->track->setSource(clip, m_original->track->getTrackIndex(), m_original->track->getOrigName());
        fragment->endPosition = Time(200000);
        fragment->playAudio = false;
        segment.fragments.append(fragment);
        segment.length = fragment->endPosition;
        bytes = segment.toByteArray();
        setLocks(true, false);
    }
    putOnClipboard(bytes);
    // The fixture's answerer would close the box before it is measured.
    m_answers.reset();
    auto answerAgain = qScopeGuard([this] { m_answers = std::make_unique<ModalAnswerer>(); });
    const QSize size = m_window->size();
    auto sizeAgain = qScopeGuard([this, size] { m_window->resize(size); });
    m_window->resize(MainWindow::DefaultSize);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QCOMPARE(m_window->width(), MainWindow::DefaultSize.width());
    QStatusBar *status = m_window->statusBar();
    status->clearMessage();
    m_controller->onPaste();
    QMessageBox *box = nullptr;
    // After the progress of the files' loading, if any.
    QTRY_VERIFY_WITH_TIMEOUT(status->currentMessage().contains("pasted"), 120000);
    box = m_window->findChild<QMessageBox *>(QStringLiteral("pasteRefusal"));
    auto closeBox = qScopeGuard([&box] {
        if (box)
            box->close();
    });
    QCOMPARE(stack()->count(), 0);

    const QString shown = status->currentMessage();
    const int room = messageWidth(status);
    QVERIFY2(fitsOneLine(status->font(), shown, room),
             qPrintable(QString("\"%1\" is %2 px wide; the status bar shows %3 px")
                            .arg(shown)
                            .arg(QFontMetrics(status->font()).horizontalAdvance(shown))
                            .arg(room)));
    if (shown.contains(why))
        return;
    // Not in the status bar: whole in the box, every label tall enough for
    // its text wrapped at its width, the box within the window's width.
    QVERIFY2(box && box->isVisible(), qPrintable(shown));
    QVERIFY2(box->informativeText().contains(why), qPrintable(box->informativeText()));
    QVERIFY2(box->width() <= MainWindow::DefaultSize.width(), qPrintable(QString::number(box->width())));
    bool reasonShown = false;
    for (QLabel *label : box->findChildren<QLabel *>()) {
        if (label->text().isEmpty() || !label->isVisible())
            continue;
        const QRect needed = QFontMetrics(label->font())
                                 .boundingRect(QRect(0, 0, label->contentsRect().width(), 100000),
                                               Qt::TextWordWrap | Qt::TextWrapAnywhere, label->text());
        QVERIFY2(needed.width() <= label->contentsRect().width() && needed.height() <= label->contentsRect().height(),
                 qPrintable(QString("\"%1\" needs %2 x %3 px, its label has %4 x %5")
                                .arg(label->text())
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(label->contentsRect().width())
                                .arg(label->contentsRect().height())));
        reasonShown = reasonShown || label->text().contains(why);
    }
    QVERIFY(reasonShown);
}

void tst_EditPaste::copyCarriesOnlyUnlockedTracks()
{
    setLocks(true, false);
    select(100, 200);
    m_controller->onCopy();
    MediaSegment segment;
    QVERIFY(MediaSegment::fromByteArray(QGuiApplication::clipboard()->mimeData()->data("tarnwell/data"), segment));
    QVERIFY(!segment.video);
    QVERIFY(segment.audio);
    for (const auto &f : segment.fragments)
        QVERIFY(!f->playVideo);
    // Nothing of it may go in while the audio is locked.
    setLocks(false, true);
    m_controller->onPaste();
    QCOMPARE(stack()->count(), 0);
    QVERIFY(test::logged("Unable to paste any data."));
    // Equal ends are no selection: the clipboard stays as it was.
    setLocks(false, false);
    select(150, 150);
    test::clearLog();
    m_controller->onCopy();
    QVERIFY(test::logged("No selection."));
}

// The whole road of a user: select on the ruler, the side panel's Cut,
// the play position to the start, Paste, and the toolbar's Undo twice.
void tst_EditPaste::cutPasteAtStartUndoTwice()
{
    const QString original = editList();
    select(100, 200);
    m_window->getEditVideoWidget()->button("cutBtn")->click();
    QCOMPARE(editList(), withEnd("clip 0-100 VA | clip 200-D VA"));
    moveTo(0);
    m_window->getEditVideoWidget()->button("pasteBtn")->click();
    QCOMPARE(editList(), withEnd("clip 100-200 VA | clip 0-100 VA | clip 200-D VA"));
    QCOMPARE(stack()->count(), 2);
    QVERIFY(QMetaObject::invokeMethod(m_window->getTopToolbar(), "undoButtonClicked"));
    QVERIFY(QMetaObject::invokeMethod(m_window->getTopToolbar(), "undoButtonClicked"));
    QCOMPARE(editList(), original);
    QCOMPARE(marks(), QString(OriginalMarks));
    QVERIFY(stack()->isClean());
}

QByteArray tst_EditPaste::segmentBytes(const QStringList &files, int count, int index, int repeat, float volume)
{
    MediaSegment segment;
    QList<QSharedPointer<MediaTrack>> tracks;
    for (const QString &file : files) {
        tracks.append(QSharedPointer<MediaTrack>(new MediaTrack));
        tracks.last()->setSource(file, index, file);
    }
    constexpr qint64 piece = 10000;
    for (int i = 0; i < count; ++i) {
        QSharedPointer<MediaTrackFragment> fragment(new MediaTrackFragment);
        fragment->track = tracks.at(i % tracks.size());
        fragment->endPosition = Time(piece);
        fragment->timelinePosition = Time(piece * i);
        fragment->repeatCount = repeat;
        fragment->volume = volume;
        segment.fragments.append(fragment);
    }
    segment.length = Time(piece * count);
    return segment.toByteArray();
}

namespace {

// A figure of this process's /proc/self/status line ("Threads", "VmRSS").
qint64 processFigure(const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

// Ten pastes of ten fragments of the open file, then their undos: the
// threads stay within a few decoders of what they were (each fragment's
// player held a decoder with its threads, 40 threads a paste), and the
// memory grows by far less than a decoder per fragment (it grew by some
// 9 MB a fragment).
void tst_EditPaste::repeatedPastesKeepThreadsAndMemory()
{
    const QSharedPointer<MediaTrack> opened = media()->getTrackFragments().first()->track;
    putOnClipboard(segmentBytes({opened->getName()}, 10, opened->getTrackIndex()));
    const QSharedPointer<MediaPlayer> player = m_controller->getMediaPlayer();
    // The players are made again with each edit: one per fragment.
    auto built = [this, &player] {
        const int n = int(media()->getTrackFragments().size());
        return player->getFragmentPlayer(n - 1) && !player->getFragmentPlayer(n);
    };
    const qint64 threadsBefore = processFigure("Threads");
    const qint64 residentBefore = processFigure("VmRSS");
    QVERIFY(threadsBefore > 0 && residentBefore > 0);
    for (int i = 1; i <= 10; ++i) {
        m_controller->onPaste();
        QTRY_COMPARE_WITH_TIMEOUT(stack()->count(), i, 60000);
        QVERIFY(built());
    }
    QCOMPARE(media()->getTrackFragments().size(), 101);
    const qint64 threadsGrown = processFigure("Threads") - threadsBefore;
    const qint64 residentGrownMb = (processFigure("VmRSS") - residentBefore) / 1024;
    qInfo("100 fragments pasted: %lld more threads, %lld MB more resident", threadsGrown, residentGrownMb);
    QVERIFY2(threadsGrown <= 40, qPrintable(QString::number(threadsGrown)));
    QVERIFY2(residentGrownMb <= 300, qPrintable(QString::number(residentGrownMb)));
    while (stack()->canUndo())
        stack()->undo();
    QCOMPARE(media()->getTrackFragments().size(), 1);
    QVERIFY(built());
    // The thread pool's idle threads expire on their own.
    QTRY_VERIFY_WITH_TIMEOUT(processFigure("Threads") - threadsBefore <= 16, 60000);
}

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The figures mean nothing under a sanitizer; the paths are still run.
constexpr bool Measured = false;
#else
constexpr bool Measured = true;
#endif

// Processor time the calling thread has used, in milliseconds: unlike the
// time on the clock it does not grow when other programs share the machine.
qint64 threadCpuMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// What the window thread went through for one gesture: the longest stretch
// of its processor time between two turns of the event loop (the gesture's
// own call included), the longest on the clock (waits count there: a parse
// waited for uses little processor), and whether the status bar showed a
// messages the status bar gave meanwhile.
struct Hold
{
    qint64 longestMs = -1; // -1: done never came
    qint64 longestWallMs = -1;
    QStringList told;
};

Hold holdOf(QWidget *window, const std::function<void()> &gesture, const std::function<bool()> &done)
{
    Hold hold;
    hold.longestMs = 0;
    hold.longestWallMs = 0;
    QStatusBar *status = window->findChild<QStatusBar *>();
    const QMetaObject::Connection telling = status ? QObject::connect(status, &QStatusBar::messageChanged,
                                                                      [&hold](const QString &text) {
                                                                          if (!text.isEmpty())
                                                                              hold.told << text;
                                                                      })
                                                   : QMetaObject::Connection();
    const auto untell = qScopeGuard([telling] { QObject::disconnect(telling); });
    QElapsedTimer wall;
    wall.start();
    qint64 lastTurn = threadCpuMs(), lastWall = 0;
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, [&] {
        const qint64 now = threadCpuMs(), nowWall = wall.elapsed();
        hold.longestMs = std::max(hold.longestMs, now - lastTurn);
        hold.longestWallMs = std::max(hold.longestWallMs, nowWall - lastWall);
        lastTurn = now;
        lastWall = nowWall;
    });
    turns.start(0);
    gesture();
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 300000) {
            hold.longestMs = -1;
            return hold;
        }
        QTest::qWait(5);
    }
    hold.longestMs = std::max(hold.longestMs, threadCpuMs() - lastTurn);
    hold.longestWallMs = std::max(hold.longestWallMs, wall.elapsed() - lastWall);
    return hold;
}

} // namespace

void tst_EditPaste::thousandFragmentsKeepTheWindowAnswering_data()
{
    QTest::addColumn<bool>("otherFile");
    QTest::newRow("of the open file") << false;
    QTest::newRow("of a file the project does not play") << true;
}

// A paste of a thousand fragments, its undo and its redo each leave the
// window answering: none holds the window thread long between two turns of
// its event loop (its processor time is measured, so a loaded machine does
// not count; nor do waits on the clock, unless they last seconds: every
// fragment's player used to parse its file again and wait for it, 14 to
// 22 s in one event). Once the player has caught up, every fragment has its own player
// in order, a seek into the pasted part is played by that fragment's, and
// the project saves whole.
void tst_EditPaste::thousandFragmentsKeepTheWindowAnswering()
{
    QFETCH(bool, otherFile);
    constexpr int Pasted = 1000;
    QString file = m_original->track->getName();
    int index = m_original->track->getTrackIndex();
    if (otherFile) {
        file = TestMedia::make(TestMedia::VideoStereo, m_dir.filePath("thousand"), 2.0);
        QVERIFY(!file.isEmpty());
        index = 1;
    }
    putOnClipboard(segmentBytes({file}, Pasted, index));
    moveTo(100);
    const Time duration = media()->getDuration();
    const QSharedPointer<MediaPlayer> player = m_controller->getMediaPlayer();
    // The player has caught up with the edit list: one player per
    // fragment, each playing its own, and ready to play.
    auto caughtUp = [this, &player](int pushed) {
        return [this, &player, pushed] {
            const QList<QSharedPointer<MediaTrackFragment>> fragments = media()->getTrackFragments();
            const int n = int(fragments.size());
            if (stack()->index() != pushed || player->getPhase() == MediaPlayer::Preparing)
                return false;
            const auto last = player->getFragmentPlayer(n - 1);
            return last && last->getSource() == fragments.last().data() && !player->getFragmentPlayer(n);
        };
    };

    const Hold paste = holdOf(
        m_window, [this] { m_controller->onPaste(); }, caughtUp(1));
    QCOMPARE(stack()->count(), 1);
    const Hold undo = holdOf(
        m_window, [this] { stack()->undo(); }, caughtUp(0));
    QCOMPARE(editList(), withEnd("clip 0-D VA"));
    const Hold redo = holdOf(
        m_window, [this] { stack()->redo(); }, caughtUp(1));
    // The log is captured: the figures go to the output.
    std::printf("%d fragments: the window was held at most %lld ms of processor (%lld ms on the clock) by the "
                "paste, %lld (%lld) by its undo, %lld (%lld) by the redo\n",
                Pasted, paste.longestMs, paste.longestWallMs, undo.longestMs, undo.longestWallMs, redo.longestMs,
                redo.longestWallMs);
    std::fflush(stdout);
    // The load of a file the project does not play yet is said as it
    // starts, however soon it ends. The rest is short: the timeline makes
    // widgets for what is in view only, and the player's rebuild shows its
    // own progress only once it goes on over several turns.
    if (otherFile)
        QVERIFY2(paste.told.contains(QStringLiteral("Preparing the paste: 0 of 1 files loaded.")),
                 qPrintable(paste.told.join(" | ")));
    for (const Hold &hold : {paste, undo, redo}) {
        QVERIFY(hold.longestMs >= 0);
        if (Measured) {
            QVERIFY2(hold.longestMs < 500, qPrintable(QString::number(hold.longestMs)));
            // The clock's figure grows on a loaded machine (and with the
            // sound reader's turns, which an edit waits for): only a hold of
            // many seconds fails (the parses waited for took 14 to 22 s).
            QVERIFY2(hold.longestWallMs < 5000, qPrintable(QString::number(hold.longestWallMs)));
        }
    }

    // The whole paste is there, split the clip at frame 100, and plays.
    const QList<QSharedPointer<MediaTrackFragment>> fragments = media()->getTrackFragments();
    QCOMPARE(fragments.size(), Pasted + 2);
    QCOMPARE(media()->getDuration(), duration + Time(qint64(Pasted) * 10000));
    for (int i = 0; i < fragments.size(); ++i) {
        const auto fragmentPlayer = player->getFragmentPlayer(i);
        QVERIFY(fragmentPlayer);
        QCOMPARE(fragmentPlayer->getSource(), fragments.at(i).data());
    }
    QCOMPARE(fragments.at(Pasted)->track->getName(), file);
    // Frame 349 shows the last pasted fragments (frames 100 .. 350).
    const int lastPasted = 349;
    player->seek(lastPasted, true, true);
    const int current = player->getCurrentIndex();
    QVERIFY2(current > Pasted - 10 && current <= Pasted, qPrintable(QString::number(current)));
    QCOMPARE(fragments.at(current)->track->getName(), file);
    QTRY_VERIFY_WITH_TIMEOUT(!player->getCurrentFragmentPlayer()->isOnStandby(), 10000);
    QVERIFY(player->getCurrentFragmentPlayer()->getProvider()->getMedia());

    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("project"));
    document.appendChild(root);
    root.appendChild(media()->toDomElement(document, QStringLiteral("media")));
    QCOMPARE(document.toByteArray().count("<track_fragment"), qsizetype(Pasted + 2));
}

void tst_EditPaste::putOnClipboard(const QByteArray &bytes)
{
    auto *data = new QMimeData;
    data->setData(QLatin1String(MediaSegment::MimeType), bytes);
    QGuiApplication::clipboard()->setMimeData(data);
}

namespace {

// Watches a named pipe from another thread: whenever something has opened
// it for reading, the watcher notices (its own open for writing succeeds)
// and closes it again, so that the reader gets the end at once instead of
// waiting for good.
class PipeWatch
{
public:
    explicit PipeWatch(const QByteArray &path) : m_path(path)
    {
        m_thread = std::thread([this] {
            while (!m_stop) {
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    m_opened = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~PipeWatch() { stop(); }
    // True when a reader opened the pipe.
    bool stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_opened;
    }

private:
    QByteArray m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_opened{false};
    std::thread m_thread;
};

} // namespace

// What another program may put on the clipboard under our type: files that
// are not regular files are refused before anything opens them (a pipe
// would hold its reader, and with it the window, for good), and a segment
// larger than a paste takes is refused before anything is loaded.
void tst_EditPaste::hostileClipboardRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why"); // as the refusal's box tells it
    QTest::newRow("named pipe") << "pipe"
                                << "Fragment 2 names \"%1/pipe\", which is a named pipe, not a recording";
    QTest::newRow("link to a named pipe") << "link to pipe"
                                          << "Fragment 1 names \"%1/pipe.avi\", which is a link to \"%1/pipe\", "
                                             "which is a named pipe";
    QTest::newRow("device") << "device"
                            << "Fragment 1 names \"/dev/zero\", which is a device, not a recording";
    QTest::newRow("folder") << "folder"
                            << "Fragment 1 names \"%1\", which is a folder, not a recording";
    QTest::newRow("missing file") << "missing"
                                  << "Fragment 1 names \"%1/gone.avi\", which does not exist";
    QTest::newRow("no file named") << "no name"
                                   << "Fragment 1 names no file";
    // Files the kernel makes up as they are read: refused at once, like
    // devices (ffprobe and then libvlc would each wait 30 s on them).
    QTest::newRow("/proc/kmsg") << "kmsg"
                                << "Fragment 2 names \"/proc/kmsg\", which is a system file under /proc";
    QTest::newRow("link to /proc/kmsg") << "link to kmsg"
                                        << "Fragment 1 names \"%1/kmsg.avi\", which is a link to \"/proc/kmsg\", "
                                           "which is a system file under /proc";
    QTest::newRow("file missing from /proc") << "missing from proc"
                                             << "Fragment 1 names \"/proc/lesson.avi\", which does not exist";
    QTest::newRow("one fragment more than a project holds") << "fragments"
                                                            << "fragments, more than";
    QTest::newRow("100,000 fragments more than a project holds") << "100000"
                                                                 << "fragments, more than";
    // Values the program never writes: refused before any file is loaded.
    QTest::newRow("volume inf") << "volume inf"
                                << "volume=inf";
    QTest::newRow("volume 1e30") << "volume 1e30"
                                 << "volume=1e+30";
    QTest::newRow("repeat 2^31-1") << "repeat 2^31-1"
                                   << "repeat=2147483647";
    QTest::newRow("repeat -5") << "repeat -5"
                               << "repeat=-5";
    QTest::newRow("audio index 1000") << "index 1000"
                                      << "index=1000";
    QTest::newRow("no fragment") << "none"
                                 << "no fragment";
}

void tst_EditPaste::hostileClipboardRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    if (why.contains("%1"))
        why = why.arg(m_dir.path());
    const QString original = editList();
    const QString clip = m_original->track->getName();
    const QString pipe = m_dir.filePath("pipe");
    QFile::remove(pipe);
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QStringList files;
    int count = 3;
    if (kind == "pipe") {
        files << clip << pipe;
    } else if (kind == "link to pipe") {
        const QString link = m_dir.filePath("pipe.avi");
        QFile::remove(link);
        QVERIFY(QFile::link(pipe, link));
        files << link;
    } else if (kind == "device") {
        files << QStringLiteral("/dev/zero");
    } else if (kind == "folder") {
        files << m_dir.path();
    } else if (kind == "missing") {
        files << m_dir.filePath("gone.avi");
    } else if (kind == "kmsg") {
        files << clip << QStringLiteral("/proc/kmsg");
    } else if (kind == "link to kmsg") {
        const QString link = m_dir.filePath("kmsg.avi");
        QFile::remove(link);
        QVERIFY(QFile::link(QStringLiteral("/proc/kmsg"), link));
        files << link;
    } else if (kind == "missing from proc") {
        files << QStringLiteral("/proc/lesson.avi");
    } else if (kind == "no name") {
        files << QString();
    }
    QByteArray bytes;
    if (kind == "fragments")
        bytes = countedBytes(ClipboardSegment::MaxFragments + 1);
    else if (kind == "100000")
        bytes = countedBytes(ClipboardSegment::MaxFragments + 100000);
    else if (!files.isEmpty())
        bytes = segmentBytes(files, count);
    else if (kind == "volume inf")
        bytes = segmentBytes({clip}, 3, 1, 1, std::numeric_limits<float>::infinity());
    else if (kind == "volume 1e30")
        bytes = segmentBytes({clip}, 3, 1, 1, 1e30f);
    else if (kind == "repeat 2^31-1")
        bytes = segmentBytes({clip}, 3, 1, std::numeric_limits<int>::max());
    else if (kind == "repeat -5")
        bytes = segmentBytes({clip}, 3, 1, -5);
    else if (kind == "index 1000")
        bytes = segmentBytes({clip}, 3, 1000);
    else if (kind == "none")
        bytes = segmentBytes({clip}, 0);
    putOnClipboard(bytes);
    m_window->statusBar()->clearMessage();
    clearLog();

    PipeWatch watch(QFile::encodeName(pipe));
    m_controller->onPaste();
    QCoreApplication::processEvents();
    QVERIFY2(!watch.stop(), "something opened the pipe");
    QTRY_VERIFY2(refusalTold().contains("Nothing was pasted") && refusalTold().contains(why),
                 qPrintable(refusalTold()));
    QCOMPARE(stack()->count(), 0);
    QCOMPARE(editList(), original);
    QVERIFY(!logged("Loading media track"));
    if (kind.contains("kmsg")) {
        // Nothing was left being prepared: the next paste is not held up
        // (it was, for a minute, while ffprobe and libvlc waited on
        // /proc/kmsg).
        putOnClipboard(segmentBytes({clip}, 2, m_original->track->getTrackIndex()));
        m_controller->onPaste();
        QVERIFY(!m_window->statusBar()->currentMessage().contains("still being prepared"));
        QTRY_COMPARE_WITH_TIMEOUT(stack()->count(), 1, 120000);
    }
}

QByteArray tst_EditPaste::countedBytes(int count)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << qint64(0) << qint64(0) << true << true << qint32(count);
    }
    return bytes + QByteArray(qsizetype(count) * FragmentStreamForm::MinBytes, '\0');
}

// Regular files that are no media the program plays, and an audio track
// that a file with sound does not have: loaded off the window thread like
// any other file, then refused with a word in the status bar. Nothing is
// pasted, so no saved project names such a file (it would not open again).
void tst_EditPaste::unplayableFilesRefusedOnceLoaded_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("/etc/passwd") << "passwd"
                                 << "is not a media file that can be played";
    QTest::newRow("a text file named as a video") << "text"
                                                  << "is not a media file that can be played";
    QTest::newRow("audio track 99 of a file with sound") << "index 99"
                                                         << "has no stream 99";
    // A span that its file does not hold, named with its end and the
    // file's (the clip lasts 20 s).
    QTest::newRow("an hour of the clip") << "hour"
                                         << "fragment 1 (of \"%1\") has the setting end=3600000000 (3600.000 s), "
                                            "beyond the end of its file at 20.";
    QTest::newRow("30 days of the clip") << "30 days"
                                         << "has the setting end=2592000000000 (2592000.000 s), beyond the end of "
                                            "its file at 20.";
}

void tst_EditPaste::unplayableFilesRefusedOnceLoaded()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    const QString original = editList();
    QString file = QStringLiteral("/etc/passwd");
    int index = 1;
    if (kind == "text") {
        file = writeFile(m_dir.filePath("lesson.avi"), "Not a recording at all.\n");
    } else if (kind == "index 99") {
        file = TestMedia::make(TestMedia::VideoStereo, m_dir.filePath("other"), 2.0);
        index = 99;
    }
    QByteArray bytes;
    if (kind == "hour" || kind == "30 days") {
        // Of the clip the project plays: its loaded track is shared.
        file = m_original->track->getName();
        if (why.contains("%1"))
            why = why.arg(TextLimits::quotedPath(file)); // a long path with its file's own name
        MediaSegment segment;
        QSharedPointer<MediaTrackFragment> fragment(new MediaTrackFragment);
        fragment->track->setSource(file, m_original->track->getTrackIndex(), m_original->track->getOrigName());
        fragment->endPosition = Time(kind == "hour" ? qint64(3600) * 1000000 : MediaTrackFragment::MaxTime);
        segment.fragments.append(fragment);
        segment.length = fragment->endPosition;
        bytes = segment.toByteArray();
    }
    QVERIFY(!file.isEmpty());
    putOnClipboard(bytes.isEmpty() ? segmentBytes({file}, 2, index) : bytes);
    m_window->statusBar()->clearMessage();
    clearLog();
    m_controller->onPaste();
    QTRY_VERIFY_WITH_TIMEOUT(logged("Clipboard section refused"), 120000);
    QTRY_VERIFY2(refusalTold().contains("Nothing was pasted") && refusalTold().contains(why),
                 qPrintable(refusalTold()));
    QCOMPARE(stack()->count(), 0);
    QCOMPARE(editList(), original);
    // The next paste is not held up by the refused one.
    putOnClipboard(segmentBytes({m_original->track->getName()}, 2));
    m_controller->onPaste();
    QTRY_COMPARE_WITH_TIMEOUT(stack()->count(), 1, 120000);
}

// A section whose fragments play nothing, or only a track that is
// locked, is not pasted, and the status bar says why.
void tst_EditPaste::sectionPlayingNothingRefusedWithAWord_data()
{
    QTest::addColumn<bool>("playVideo");
    QTest::addColumn<bool>("playAudio");
    QTest::addColumn<bool>("videoLocked");
    QTest::addColumn<bool>("audioLocked");
    QTest::addColumn<QString>("why");
    QTest::newRow("neither picture nor sound") << false << false << false << false << "neither picture nor sound";
    QTest::newRow("picture only, picture locked") << true << false << true << false << "only the picture";
    QTest::newRow("sound only, sound locked") << false << true << false << true << "only the sound";
}

void tst_EditPaste::sectionPlayingNothingRefusedWithAWord()
{
    QFETCH(bool, playVideo);
    QFETCH(bool, playAudio);
    QFETCH(bool, videoLocked);
    QFETCH(bool, audioLocked);
    QFETCH(QString, why);
    const QString original = editList();
    MediaSegment segment;
    QSharedPointer<MediaTrack> track(new MediaTrack);
    track->setSource(m_original->track->getName(), m_original->track->getTrackIndex(),
                     m_original->track->getOrigName());
    for (int i = 0; i < 3; ++i) {
        QSharedPointer<MediaTrackFragment> fragment(new MediaTrackFragment);
        fragment->track = track;
        fragment->startPosition = Time(i * 400000);
        fragment->endPosition = Time(i * 400000 + 200000);
        fragment->playVideo = playVideo;
        fragment->playAudio = playAudio;
        segment.fragments.append(fragment);
    }
    segment.length = Time(3 * 200000);
    putOnClipboard(segment.toByteArray());
    setLocks(videoLocked, audioLocked);
    m_window->statusBar()->clearMessage();
    moveTo(100);
    m_controller->onPaste();
    const QString status = m_window->statusBar()->currentMessage();
    QVERIFY2(status.contains("was not pasted") && status.contains(why), qPrintable(status));
    QVERIFY(logged("Unable to paste any data."));
    QCOMPARE(stack()->count(), 0);
    QCOMPARE(editList(), original);
}

QStringList tst_EditPaste::fragmentsShown() const
{
    QStringList shown;
    for (const auto &f : media()->getTrackFragments())
        shown << QStringLiteral("%1 %2-%3 %4%5")
                     .arg(QFileInfo(f->track->getName()).fileName())
                     .arg(f->startPosition.unitCount)
                     .arg(f->endPosition.unitCount)
                     .arg(f->playVideo ? "V" : "-")
                     .arg(f->playAudio ? "A" : "-");
    return shown;
}

// Whatever the program copies, it pastes: a stretch of a project of many
// fragments over many files, copied and pasted into an emptied project,
// whose files are then all loaded anew off the window thread, which keeps
// answering.
void tst_EditPaste::copyPasteManyFragmentsAndFiles_data()
{
    QTest::addColumn<int>("fragments");
    QTest::addColumn<int>("files");
    QTest::newRow("3 fragments of 1 file") << 3 << 1;
    QTest::newRow("60 fragments of 17 files") << 60 << 17;
}

void tst_EditPaste::copyPasteManyFragmentsAndFiles()
{
    QFETCH(int, fragments);
    QFETCH(int, files);
    const QString source = m_original->track->getName();
    const int index = m_original->track->getTrackIndex();
    QList<QSharedPointer<MediaTrack>> tracks;
    for (int i = 0; i < files; ++i) {
        const QString copy = m_dir.filePath(QStringLiteral("part%1.%2").arg(i).arg(QFileInfo(source).suffix()));
        QVERIFY(QFile::exists(copy) || QFile::copy(source, copy));
        tracks << QSharedPointer<MediaTrack>(new MediaTrack(copy, index, copy));
        QVERIFY(tracks.last()->isLoaded());
    }
    // Pieces of two frames from all over the files, every other one
    // without its sound.
    QList<QSharedPointer<MediaTrackFragment>> list;
    for (int i = 0; i < fragments; ++i) {
        QSharedPointer<MediaTrackFragment> fragment(new MediaTrackFragment);
        fragment->track = tracks.at(i % files);
        fragment->startPosition = Time(qint64(i) * 200000);
        fragment->endPosition = Time(qint64(i) * 200000 + 80000);
        fragment->playAudio = i % 2 == 0;
        list << fragment;
    }
    const QSharedPointer<MediaPlayer> player = m_controller->getMediaPlayer();
    media()->replaceTrackFragments(list);
    media()->updateFragmentPositions();
    m_controller->updateTimeline();
    player->updateTrackPlayerCache(DecodingToMemory);
    const QStringList copied = fragmentsShown();
    QCOMPARE(copied.size(), fragments);
    select(0, int(media()->getDuration().toFrameUnits(false)));
    m_controller->onCopy();

    media()->replaceTrackFragments({});
    media()->updateFragmentPositions();
    player->updateTrackPlayerCache(DecodingToMemory);
    m_window->setCurrentFrame(0);
    int turns = 0;
    QTimer beat;
    beat.setInterval(5);
    connect(&beat, &QTimer::timeout, this, [&turns] { ++turns; });
    beat.start();
    m_window->statusBar()->clearMessage();
    m_controller->onPaste();
    QCOMPARE(stack()->count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(stack()->count(), 1, 300000);
    beat.stop();
    QVERIFY(turns > 0);
    QCOMPARE(fragmentsShown(), copied);
    QSet<const MediaTrack *> pasted;
    for (const auto &fragment : media()->getTrackFragments())
        pasted.insert(fragment->track.data());
    QCOMPARE(pasted.size(), files);
    stack()->undo();
    QVERIFY(media()->isEmpty());
    stack()->redo();
    QCOMPARE(fragmentsShown(), copied);
}

// A section of a file the project does not play yet: the file is loaded
// once, on another thread, while the window goes on; the paste follows and
// its fragments share the one track. A second paste asked for meanwhile
// is refused.
namespace {

// Counts the loads of one file's track, on the window thread and elsewhere.
struct LoadCount
{
    static inline QThread *windowThread = nullptr;
    static inline QString file;
    static inline std::atomic<int> onWindow{0};
    static inline std::atomic<int> elsewhere{0};
    static inline QtMessageHandler previous = nullptr;

    explicit LoadCount(const QString &path)
    {
        windowThread = QThread::currentThread();
        file = path;
        onWindow = 0;
        elsewhere = 0;
        previous = qInstallMessageHandler(&LoadCount::handle);
    }
    ~LoadCount() { qInstallMessageHandler(previous); }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (text.startsWith(QLatin1String("Loading media track")) && text.contains(file))
            ++(QThread::currentThread() == windowThread ? onWindow : elsewhere);
        if (previous)
            previous(type, context, text);
    }
};

} // namespace

void tst_EditPaste::otherFilesLoadOffTheWindowThread()
{
    const QString other = TestMedia::make(TestMedia::VideoStereo, m_dir.filePath("other"), 2.0);
    QVERIFY(!other.isEmpty());
    const QString original = editList();
    const Time duration = media()->getDuration();
    putOnClipboard(segmentBytes({other}, 20));
    moveTo(100);
    {
        LoadCount loads(other);
        m_controller->onPaste();
        // The paste waits for the file: its track comes back through the
        // event loop, which has not turned yet.
        QCOMPARE(stack()->count(), 0);
        m_window->statusBar()->clearMessage();
        m_controller->onPaste();
        QVERIFY2(m_window->statusBar()->currentMessage().contains("still being prepared"),
                 qPrintable(m_window->statusBar()->currentMessage()));
        QTRY_COMPARE_WITH_TIMEOUT(stack()->count(), 1, 120000);
        QCOMPARE(LoadCount::onWindow.load(), 0);
        QCOMPARE(LoadCount::elsewhere.load(), 1);
    }
    QCOMPARE(media()->getDuration(), duration + Time(20 * 10000));
    QSet<const MediaTrack *> tracks;
    int pasted = 0;
    for (const auto &fragment : media()->getTrackFragments()) {
        if (fragment->track->getName() == other) {
            ++pasted;
            tracks.insert(fragment->track.data());
            QVERIFY(fragment->track->isLoaded());
        }
    }
    QCOMPARE(pasted, 20);
    QCOMPARE(tracks.size(), 1);

    // A later edit keeps a copy of the edit list for its undo: the twenty
    // fragments share the one copy of their track, the file loaded once.
    {
        LoadCount loads(other);
        m_controller->onExecute(new VolumeSegmentCommand(Time(0), Time(1000000), 50.0f));
        QCOMPARE(stack()->count(), 2);
        QCOMPARE(LoadCount::onWindow.load() + LoadCount::elsewhere.load(), 1);
    }
    stack()->undo();
    tracks.clear();
    for (const auto &fragment : media()->getTrackFragments()) {
        if (fragment->track->getName() == other)
            tracks.insert(fragment->track.data());
    }
    QCOMPARE(tracks.size(), 1);

    stack()->undo();
    QCOMPARE(editList(), original);
    // Nothing is left waiting: the next paste goes ahead.
    stack()->redo();
    QCOMPARE(media()->getDuration(), duration + Time(20 * 10000));
}

// The paste whose file is still being loaded when another project is
// opened goes nowhere.
void tst_EditPaste::pasteDroppedWhenAnotherProjectOpens()
{
    const QString other = TestMedia::make(TestMedia::VideoStereo, m_dir.filePath("other"), 2.0);
    QVERIFY(!other.isEmpty());
    putOnClipboard(segmentBytes({other}, 5));
    const QSharedPointer<Media> kept = media();
    Project *project = Project::current();
    QVERIFY(project);
    m_controller->onPaste();
    project->setMedia(QSharedPointer<Media>(new Media));
    QTRY_VERIFY_WITH_TIMEOUT(logged("Another project was opened while the paste was prepared"), 120000);
    QCOMPARE(stack()->count(), 0);
    QVERIFY(media()->isEmpty());
    project->setMedia(kept);
}

// An edit that could take the project past the most fragments it may hold
// is refused with words before anything changes, and before a dialog asks
// for its values: a paste (its fragments and the one it goes into, cut in
// two), a section's silence or volume and inserted silence (the two ends
// cut), a delete (one cut, or with a track locked the locked track's
// content put back as fragments of their own).
void tst_EditPaste::editsPastTheBoundRefused_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("room"); // fragments the project may still take
    QTest::newRow("paste of two, room for two") << "paste" << 2;
    QTest::newRow("silence of a section, room for one") << "silence" << 1;
    QTest::newRow("volume of a section, room for one") << "volume" << 1;
    QTest::newRow("inserted silence, room for one") << "insert silence" << 1;
    QTest::newRow("delete, none left") << "delete" << 0;
    QTest::newRow("delete with the sound locked, room for two") << "delete, sound locked" << 2;
}

void tst_EditPaste::editsPastTheBoundRefused()
{
    QFETCH(QString, edit);
    QFETCH(int, room);
    const QString clip = m_original->track->getName();
    putOnClipboard(segmentBytes({clip}, 2, m_original->track->getTrackIndex()));
    // As many fragments as leave that room, without a player made for them:
    // nothing gets as far as playing them.
    const int held = ProjectLimits::MaxFragments - room;
    media()->replaceTrackFragments(QList<QSharedPointer<MediaTrackFragment>>(held, m_original));
    const auto restore = qScopeGuard([this] { media()->replaceTrackFragments({m_original}); });
    setLocks(false, edit.contains("sound locked"));
    select(100, 200);
    m_window->statusBar()->clearMessage();
    bool dialogShown = false;
    auto cancelIfShown = [&dialogShown](QDialog *dialog) {
        dialogShown = true;
        dialog->reject();
    };
    if (edit == "paste")
        m_controller->onPaste();
    else if (edit == "silence")
        m_controller->onSilenceSection();
    else if (edit == "volume") {
        answerDialog<EditVolumeDialog>(cancelIfShown);
        m_controller->onVolume();
    } else if (edit == "insert silence") {
        answerDialog<EditSilenceDialog>(cancelIfShown);
        m_controller->onInsertSilence();
    } else {
        m_controller->onDelete();
    }
    QTRY_VERIFY2(
        refusalTold().contains(QStringLiteral("past the %1 a project may hold").arg(ProjectLimits::MaxFragments)),
        qPrintable(refusalTold()));
    QVERIFY(refusalTold().contains(edit == "paste" ? "Nothing was pasted" : "Nothing was changed"));
    QVERIFY(!dialogShown);
    QCOMPARE(stack()->count(), 0);
    QCOMPARE(media()->getTrackFragments().size(), held);
    // A paste refused so loads none of its files.
    if (edit == "paste")
        QVERIFY(!logged("Loading media track"));
}

int main(int argc, char **argv)
{
    isolateHome();
    Q_INIT_RESOURCE(resources);
    // The test's own arguments (test functions to run) are no files to open.
    int appArgc = 1;
    Application app(appArgc, argv);
    tst_EditPaste tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_EditPaste.moc"
