/*
 * Test helpers that drive a MainController through opens and saves by polling its isOpening and
 * isSaving flags while QTest::qWait runs the event loop. They also build project files by editing
 * the XML a save would write, make new test clips, give up an open through the opening bar or a
 * close, and check that a window still takes input. writeManyFragments depends on openQuietly,
 * which clears the undo stack first so opening asks nothing. It then depends on projectText for
 * the template XML.
 */
#include "ProjectFiles.h"

#include <QDeadlineTimer>
#include <QTest>

#include "app/MainController.h"
#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "model/Media.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"
#include "model/ProjectWriter.h"
#include "ui/MainWindow.h"
#include "ui/OpeningBar.h"

#include "TestMedia.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QUndoStack>

namespace TW::test {

bool allTracksLoaded(const Media &media)
{
    // A fragment whose track pointer is null counts as not loaded; media with no fragments gives
    // true.
    for (const auto &fragment : media.getTrackFragments()) {
        if (!fragment->track || !fragment->track->isLoaded())
            return false;
    }
    return true;
}

bool waitForOpen(MainController *controller, int milliseconds)
{
    // Polls every 5 ms; qWait processes events, so work the open posts to this thread keeps
    // running during the wait.
    QDeadlineTimer deadline(milliseconds);
    while (controller->isOpening() && !deadline.hasExpired())
        QTest::qWait(5);
    // Reads the flag again rather than the deadline, so an open that ends just as time runs out
    // still counts as ended.
    return !controller->isOpening();
}

bool waitForSave(MainController *controller, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    // Same polling as waitForOpen, on the save flag.
    while (controller->isSaving() && !deadline.hasExpired())
        QTest::qWait(5);
    return !controller->isSaving();
}

bool openAndWait(MainController *controller, const QString &file, int milliseconds)
{
    controller->openFile(file);
    return waitForOpen(controller, milliseconds);
}

bool openQuietly(MainController *controller, const QString &file)
{
    // With the stack empty and clean nothing counts as unsaved, so the new open replaces the
    // project without a question that would stall the wait.
    controller->getUndoStack()->clear();
    controller->getUndoStack()->setClean();
    // The wait's result is not checked here; a timed-out or failed open shows up below as empty
    // media or unloaded tracks.
    openAndWait(controller, file);
    const QSharedPointer<Media> media = controller->getMedia();
    return !media->isEmpty() && allTracksLoaded(*media);
}

QByteArray projectText(MainController *controller)
{
    return ProjectWriter::text(*controller->getMedia(), *Singleton<OptionsHolder>::instance());
}

QString writeManyFragments(MainController *controller, const QString &clip, int fragments, bool ownStretches,
                           const QString &path)
{
    // The clip is opened first so the saved XML holds one fragment element to serve as the
    // template.
    if (!openQuietly(controller, clip))
        return QString();
    QDomDocument document;
    if (!document.setContent(projectText(controller)))
        return QString();
    // Only the first tracks element is edited, and its first child is taken as the template
    // fragment.
    QDomElement tracks = document.elementsByTagName(QStringLiteral("tracks")).at(0).toElement();
    const QDomElement first = tracks.firstChildElement();
    if (first.isNull())
        return QString();
    constexpr qint64 Step = 80000; // two frames
    for (int i = 0; i < fragments; ++i) {
        QDomElement fragment = first.cloneNode(true).toElement();
        // Starts cycle through 25 values: i = 30 gives start 5 * 80000 = 400000 and end 480000,
        // while position 30 * 80000 = 2400000 keeps fragments back to back.
        const qint64 start = i % 25 * Step;
        if (ownStretches)
            fragment.setAttribute(QStringLiteral("volume"), 50 + i % 5000 * 0.01);
        fragment.firstChildElement(QStringLiteral("start")).setAttribute(QStringLiteral("units"), start);
        fragment.firstChildElement(QStringLiteral("end")).setAttribute(QStringLiteral("units"), start + Step);
        fragment.firstChildElement(QStringLiteral("position")).setAttribute(QStringLiteral("units"), i * Step);
        tracks.appendChild(fragment);
    }
    // The template is removed only after every copy was cloned from it.
    tracks.removeChild(first);
    // Duration is fragments * Step, the end of the last fragment; 100 fragments give 8000000.
    document.elementsByTagName(QStringLiteral("duration"))
        .at(0)
        .toElement()
        .setAttribute(QStringLiteral("units"), fragments * Step);
    return writeFile(path, document.toByteArray(1));
}

QString freshClip(const QString &parent, int number, const QString &name)
{
    // Each number gets its own folder, fresh<number>; mkpath also succeeds when the folder already
    // exists.
    const QString folder = QDir(parent).filePath(QStringLiteral("fresh%1").arg(number));
    if (!QDir().mkpath(folder))
        return QString();
    // The length argument grows by 0.04 per number, so number 3 gives 2.12 and clips of different
    // numbers differ in content.
    const QString made = TestMedia::make(TestMedia::VideoStereo, folder, 2.0 + 0.04 * number);
    const QString named = QDir(folder).filePath(name);
    // QFile::rename fails when a file of that name already exists, which gives an empty result.
    return !made.isEmpty() && QFile::rename(made, named) ? named : QString();
}

void giveUpOpen(MainController *controller, const QString &how)
{
    OpeningBar *bar = controller->getMainWindow()->getOpeningBar();
    if (how == QLatin1String("cancel")) {
        auto *cancel = bar->findChild<QPushButton *>(QStringLiteral("openingCancel"));
        // On failure QVERIFY returns from this function, and nothing is clicked.
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
    } else if (how == QLatin1String("escape")) {
        auto *escape = bar->findChild<QShortcut *>(QStringLiteral("openingEscape"));
        QVERIFY(escape);
        // Emitting activated directly acts as the shortcut's key press, without needing keyboard
        // focus.
        emit escape->activated();
    } else {
        // Any other string than "cancel" or "escape" lands here, and confirmClose must answer
        // true.
        QVERIFY(controller->confirmClose());
    }
}

void verifyWindowAnswers(QMainWindow *window)
{
    QMenuBar *bar = window->menuBar();
    QVERIFY(!bar->actions().isEmpty());
    QAction *first = bar->actions().constFirst();
    QVERIFY(first->menu());
    // Clicks the middle of the first menu's title in the bar.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(first).center());
    QTRY_VERIFY2(first->menu()->isVisible(), "the click on the menu bar was not taken");
    // Closed so that the popup does not take the input of later steps.
    first->menu()->close();
    int turns = 0;
    QTimer tick;
    // Twenty ticks of a 10 ms timer need the thread's event loop to keep dispatching; up to 60 s
    // is allowed for that.
    QObject::connect(&tick, &QTimer::timeout, [&turns] { ++turns; });
    tick.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(turns >= 20, 60000);
}

} // namespace TW::test
