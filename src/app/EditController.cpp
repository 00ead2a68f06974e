#include "app/EditController.h"

#include "app/AddBookmarkCommand.h"
#include "app/AddLoopCommand.h"
#include "app/ClipboardLoader.h"
#include "app/ControllerContext.h"
#include "app/MainController.h"
#include "app/PasteSegmentCommand.h"
#include "app/SilenceSegmentCommand.h"
#include "app/DeleteSegmentCommand.h"
#include "app/VolumeMediaCommand.h"
#include "app/VolumeSegmentCommand.h"
#include "core/Time.h"
#include "dialogs/EditSilenceDialog.h"
#include "dialogs/EditVolumeDialog.h"
#include "io/ResourceManager.h"
#include "model/Media.h"
#include "model/MediaSegment.h"
#include "model/MediaTimeLine.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFactory.h"
#include "model/MediaTrackFragment.h"
#include "model/Project.h"
#include "model/ProjectLimits.h"
#include "playback/MediaPlayer.h"
#include "ui/MainWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QTime>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
#include <optional>

namespace TW {

EditController::EditController(ControllerContext &context) : c(context) {}

EditController::~EditController() = default;

// The selected section, when there is a project, a usable selection and
// a track that is not locked; null (and a log line saying why) if not.
QSharedPointer<MediaSegment> EditController::selectedForEditing()
{
    if (c.projectEmpty() || !c.mainWindow)
        return {};
    if (c.mainWindow->isVideoLocked() && c.mainWindow->isAudioLocked()) {
        qDebug() << "Both tracks are locked.";
        return {};
    }
    if (!selectionUsable()) {
        qDebug() << "No selection.";
        return {};
    }
    const QSharedPointer<MediaSegment> segment = getSelectedSegment(c.mainWindow->getSelection());
    if (!segment)
        qDebug() << "Null segment.";
    return segment;
}

bool EditController::selectionUsable() const
{
    if (!c.mainWindow)
        return false;
    const PairInt selection = c.mainWindow->getSelection();
    return selection.first != -1 && selection.second != -1 && selection.first != selection.second;
}

// The selected span as a segment of the project; null when the frames
// make no span.
QSharedPointer<MediaSegment> EditController::getSelectedSegment(QPair<int, int> selection) const
{
    qDebug() << "Obtaining segment for selection:" << selection.first << selection.second;
    if (selection.second == -1 || selection.first == -1 || selection.first == selection.second) {
        qDebug() << "Selection is empty. Returning null segment.";
        return {};
    }
    const QSharedPointer<MediaSegment> segment =
        c.media()->getSegment(Time::fromFrameUnits(selection.first), Time::fromFrameUnits(selection.second));
    if (segment)
        qDebug() << "Returning segment:" << *segment;
    else
        qDebug() << "Returning null segment.";
    return segment;
}

// The volume every fragment has, when they all have the same; else the
// unchanged 100 %.
float EditController::wholeProjectVolume() const
{
    const auto fragments = c.media()->getTrackFragments();
    if (fragments.isEmpty())
        return 100.0f;
    const float first = fragments.constFirst()->volume;
    for (const auto &fragment : fragments) {
        if (!sameSetting(fragment->volume, first))
            return 100.0f;
    }
    return first;
}

// The volume of the fragment under the play position. At the very end
// of the project no fragment lies there; a fragment's default, the
// unchanged volume of 100 %, is used then.
float EditController::volumeUnderPosition() const
{
    const qint64 now = qMax<qint64>(0, c.player->getCurrentMediaTime().unitCount);
    if (const QSharedPointer<MediaTrackFragment> fragment =
            c.media()->getTrackForPosition(static_cast<unsigned long long>(now)))
        return fragment->volume;
    qDebug() << "No fragment under the play position.";
    return 100.0f;
}

void EditController::onDelete()
{
    logSlot("onDelete");
    qDebug() << "Begin deleting segment.";
    const QSharedPointer<MediaSegment> segment = selectedForEditing();
    if (!segment)
        return;
    // The play position must not stay inside what goes.
    const qint64 now = c.player->getCurrentMediaTime().unitCount;
    if (now >= segment->start.unitCount && now <= (segment->start + segment->length).unitCount) {
        const qint64 frame = segment->start.toFrameUnits(false);
        c.mainWindow->setCurrentFrame(long(frame));
        c.player->seek((unsigned long)frame, true, true);
    }
    onExecute(new DeleteSegmentCommand(*c.project, segment));
}

void EditController::onCut()
{
    logSlot("onCut");
    qDebug() << "Begin cutting segment.";
    if (c.projectEmpty())
        return;
    onCopy();
    onDelete();
}

void EditController::onCopy()
{
    logSlot("onCopy");
    qDebug() << "Begin copying segment.";
    const QSharedPointer<MediaSegment> segment = selectedForEditing();
    if (!segment)
        return;
    const bool videoLocked = c.mainWindow->isVideoLocked();
    const bool audioLocked = c.mainWindow->isAudioLocked();
    // Only the unlocked tracks are copied.
    if (videoLocked)
        segment->setVideoEnabled(false, true);
    if (audioLocked)
        segment->setAudioEnabled(false, true);
    auto *data = new QMimeData;
    data->setData(QLatin1String(MediaSegment::MimeType), segment->toByteArray());
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void EditController::onPaste()
{
    logSlot("onPaste");
    qDebug() << "Begin pasting segment.";
    if (!c.mainWindow)
        return;
    const bool videoLocked = c.mainWindow->isVideoLocked();
    const bool audioLocked = c.mainWindow->isAudioLocked();
    if (videoLocked && audioLocked) {
        qDebug() << "Both tracks are locked.";
        return;
    }
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data) {
        qDebug() << "Clipboard does not contain mime data.";
        c.showStatus(MainController::tr("The clipboard holds nothing to paste."));
        return;
    }
    if (!data->hasFormat(QLatin1String(MediaSegment::MimeType))) {
        qDebug() << "Clipboard does not contain Tarnwell data";
        c.showStatus(MainController::tr("The clipboard holds no section of a recording; nothing was pasted."));
        return;
    }
    qDebug() << "Clipboard contains Tarnwell data";
    // The bytes may come from any program: the checked reader takes exactly
    // one usable segment or nothing, and opens no file while it reads.
    ClipboardSegment form;
    QString problem;
    if (!form.read(data->data(QLatin1String(MediaSegment::MimeType)), &problem)) {
        qDebug() << "Clipboard data is not a readable segment:" << problem;
        // The box's text says that it could not be read; its detail why.
        if (!problem.isEmpty())
            problem[0] = problem.at(0).toUpper();
        tellPasteRefused(MainController::tr("Nothing was pasted: the clipboard's section could not be read."),
                         problem + QLatin1Char('.'));
        return;
    }
    const QString nothing = form.nothingToPaste(videoLocked, audioLocked);
    if (!nothing.isEmpty()) {
        qDebug() << "Unable to paste any data." << nothing;
        c.showStatus(MainController::tr("The clipboard's section was not pasted: %1.").arg(nothing));
        return;
    }
    // Said before any of its files is loaded: the paste is made of its
    // fragments and the one it goes into, cut in two.
    const qint64 held = c.media()->getTrackFragments().size();
    if (!ProjectLimits::fragmentsFit(held + form.fragmentCount() + 1)) {
        qDebug() << "A paste of" << form.fragmentCount() << "fragments into" << held << "is refused.";
        tellPasteRefused(MainController::tr("Nothing was pasted: the project would hold too many fragments."),
                         MainController::tr("The clipboard's section has %1 fragments; pasted into the project's %2, "
                                            "they could take it past the %3 a project may hold.")
                             .arg(form.fragmentCount())
                             .arg(held)
                             .arg(ProjectLimits::MaxFragments));
        return;
    }
    const Time position = Time::fromFrameUnits(qMax(0, c.mainWindow->getCurFrame()));
    // A file the project plays already keeps its loaded track; any other is
    // loaded off the window thread, and the paste follows once it is.
    const QHash<ClipboardSegment::Source, QSharedPointer<MediaTrack>> known = loadedTracks();
    ClipboardLoader::Tracks tracks;
    for (const ClipboardSegment::Source &source : form.sources())
        tracks.append(known.value(source));
    const QWeakPointer<Media> media = c.media().toWeakRef();
    auto paste = [this, form, position, media](const ClipboardLoader::Tracks &loaded) {
        if (media.toStrongRef() != c.media()) {
            qDebug() << "Another project was opened while the paste was prepared; nothing is pasted.";
            return;
        }
        if (loaded.contains(QSharedPointer<MediaTrack>())) {
            qDebug() << "The paste's files were not all loaded; nothing is pasted.";
            return;
        }
        // Only files the program plays: a fragment of any other would be
        // saved and keep the project from opening again.
        const QString unplayable = form.tracksProblem(loaded);
        if (!unplayable.isEmpty()) {
            qDebug() << "Clipboard section refused:" << unplayable;
            tellPasteRefused(
                MainController::tr("Nothing was pasted: the clipboard's section cannot be played from its files."),
                MainController::tr("The clipboard's section could not be pasted: %1.").arg(unplayable));
            return;
        }
        const QSharedPointer<MediaSegment> segment = form.makeSegment(loaded);
        qDebug() << "Pasting segment:" << *segment;
        onExecute(new PasteSegmentCommand(*c.project, segment, position));
    };
    if (!tracks.contains(QSharedPointer<MediaTrack>())) {
        paste(tracks);
        return;
    }
    if (!clipboardLoader) {
        clipboardLoader = std::make_unique<ClipboardLoader>();
        // A paste meant for a project that is gone stops loading at once.
        if (c.project)
            QObject::connect(c.project, &Project::mediaReplaced, clipboardLoader.get(), &ClipboardLoader::stop);
        QObject::connect(
            clipboardLoader.get(), &ClipboardLoader::progress, clipboardLoader.get(), [this](int done, int files) {
                c.showStatus(MainController::tr("Preparing the paste: %1 of %2 files loaded.").arg(done).arg(files));
            });
    }
    if (!clipboardLoader->load(form.sources(), tracks, paste)) {
        qDebug() << "A paste is still being prepared.";
        c.showStatus(MainController::tr("The previous paste is still being prepared; nothing was pasted."));
        return;
    }
    const int files = int(std::count(tracks.cbegin(), tracks.cend(), QSharedPointer<MediaTrack>()));
    qDebug() << "Loading" << files << "files of the clipboard's section.";
    // Said at once, however soon the load ends: a paste of a file that takes
    // seconds to load is not taken for one that did nothing.
    c.showStatus(MainController::tr("Preparing the paste: %1 of %2 files loaded.").arg(0).arg(files));
}

// The reasons a paste is refused for name files and values, longer than
// the status bar is wide: the bar says in a few words that nothing was
// pasted, and a box over the window gives the whole reason, wrapped to its
// width. Opened, not run: the window waits for nothing meanwhile. A later
// refusal replaces it.
void EditController::tellPasteRefused(const QString &summary, const QString &reason)
{
    c.showStatus(summary);
    if (!c.mainWindow)
        return;
    delete refusal.data();
    auto *box =
        new QMessageBox(QMessageBox::Warning, MainController::tr("Paste"), summary, QMessageBox::Ok, c.mainWindow);
    box->setObjectName(QStringLiteral("pasteRefusal"));
    box->setInformativeText(reason);
    // File names are shown as they are, never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    refusal = box;
}

// The loaded tracks of the open project by their files, to be shared by
// what is pasted.
QHash<ClipboardSegment::Source, QSharedPointer<MediaTrack>> EditController::loadedTracks() const
{
    QHash<ClipboardSegment::Source, QSharedPointer<MediaTrack>> tracks;
    for (const QSharedPointer<MediaTrackFragment> &fragment : c.media()->getTrackFragments()) {
        const QSharedPointer<MediaTrack> &track = fragment->track;
        if (!track || !track->isLoaded())
            continue;
        const ClipboardSegment::Source source{track->getName(), track->getTrackIndex(), track->getOrigName()};
        if (!tracks.contains(source))
            tracks.insert(source, track);
    }
    return tracks;
}

void EditController::onVolume()
{
    logSlot("onVolume");
    qDebug() << "Begin applying volume.";
    if (c.projectEmpty() || !c.mainWindow)
        return;
    if (c.mainWindow->isAudioLocked()) {
        qDebug() << "Audio track is locked.";
        return;
    }
    // The dialog starts at the volume in force; a new volume is returned,
    // or none when the user cancels or keeps it.
    auto askVolume = [this](float startVolume) -> std::optional<float> {
        qDebug() << "Volume dialog starts at" << startVolume;
        EditVolumeDialog dialog(c.mainWindow, startVolume);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        const float volume = float(dialog.getOptions().getVolume());
        if (sameSetting(volume, startVolume))
            return std::nullopt;
        return volume;
    };
    if (selectionUsable()) {
        qDebug() << "Applying volume to segment.";
        // Asked before the dialog: the section's two ends cut in two.
        if (refusesGrowth(2))
            return;
        const std::optional<float> volume = askVolume(volumeUnderPosition());
        if (!volume)
            return;
        const PairInt selection = c.mainWindow->getSelection();
        onExecute(new VolumeSegmentCommand(*c.project, Time::fromFrameUnits(selection.first),
                                           Time::fromFrameUnits(selection.second), *volume));
        return;
    }
    qDebug() << "No selection, applying volume to whole project";
    // The whole project's volume lives in its fragments; the project's own
    // volume is the volume slider's level.
    const std::optional<float> volume = askVolume(wholeProjectVolume());
    if (!volume)
        return;
    onExecute(new VolumeMediaCommand(*c.project, *volume));
    c.player->updatePlaybackSettings();
}

void EditController::onInsertSilence()
{
    logSlot("onInsertSilence");
    qDebug() << "Begin inserting silence.";
    if (c.projectEmpty() || !c.mainWindow)
        return;
    if (c.mainWindow->isAudioLocked()) {
        qDebug() << "Audio is locked.";
        return;
    }
    // Asked before the dialog: the silence and the fragment it goes into,
    // cut in two.
    if (refusesGrowth(2))
        return;
    EditSilenceDialog dialog(c.mainWindow);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const float seconds = dialog.getLength();
    qDebug() << "Inserting" << seconds << "seconds of silence.";
    if (seconds >= 3600.0f) {
        QMessageBox::information(c.mainWindow, MainController::tr("Information"),
                                 MainController::tr("You cannot insert more than 1 hour of silence at once."),
                                 QMessageBox::Ok);
        return;
    }
    // The silence file is an ordinary source: its sound is known to be
    // silent, so none of it is copied or extracted.
    const QString path = ResourceManager::silenceFilePath();
    const qint64 length = qint64(double(seconds) * 1000000.0);
    QSharedPointer<MediaTrackFragment> fragment(new MediaTrackFragment);
    fragment->track = MediaTrackFactory::createMediaTrackFromFile(path, 0);
    fragment->startPosition = Time(0);
    fragment->endPosition = Time(length);
    fragment->timelinePosition = Time(0);
    fragment->repeatCount = 1;
    fragment->playVideo = true;
    fragment->playAudio = false;
    fragment->volume = 100.0f;
    const QSharedPointer<MediaSegment> segment = MediaSegment::createSilence();
    segment->length = Time(length);
    segment->addTrack(fragment);

    Time position(0);
    switch (dialog.getPosition()) {
    case 1:
        position = c.media()->getDuration();
        break;
    case 2:
        position = Time::fromFrameUnits(qMax(0, c.mainWindow->getCurFrame()));
        break;
    default:
        break;
    }
    onExecute(new PasteSegmentCommand(*c.project, segment, position));
}

void EditController::onSilenceSection()
{
    logSlot("onSilenceSection");
    qDebug() << "Begin silencing section.";
    if (c.projectEmpty() || !c.mainWindow)
        return;
    if (c.mainWindow->isAudioLocked()) {
        qDebug() << "Audio is locked.";
        return;
    }
    if (!selectionUsable()) {
        qDebug() << "No selection.";
        return;
    }
    const PairInt selection = c.mainWindow->getSelection();
    onExecute(new SilenceSegmentCommand(*c.project, Time::fromFrameUnits(selection.first),
                                        Time::fromFrameUnits(selection.second)));
}

void EditController::onUndo()
{
    logSlot("onUndo");
    if (!c.refuses(WindowCommand::Edit))
        c.undoStack->undo();
}

void EditController::onRedo()
{
    logSlot("onRedo");
    if (c.refuses(WindowCommand::Edit))
        return;
    // Done again under other locks, a delete may put back more than it took.
    const auto *growing = dynamic_cast<const FragmentsAdded *>(c.undoStack->command(c.undoStack->index()));
    if (growing && refusesGrowth(growing->mostFragmentsAdded()))
        return;
    c.undoStack->redo();
}

bool EditController::refusesGrowth(qint64 added)
{
    const qint64 held = c.media()->getTrackFragments().size();
    if (ProjectLimits::fragmentsFit(held + added))
        return false;
    qDebug() << "An edit that may add" << added << "fragments to" << held << "is refused.";
    c.showStatus(MainController::tr("Nothing was changed: the project holds %1 fragments, and this edit could take it "
                                    "past the %2 a project may hold.")
                     .arg(held)
                     .arg(ProjectLimits::MaxFragments),
                 8000);
    return true;
}

bool EditController::refusesNewMark(const QUndoCommand *command)
{
    const bool bookmark = dynamic_cast<const AddBookmarkCommand *>(command);
    if (!bookmark && !dynamic_cast<const AddLoopCommand *>(command))
        return false;
    const QSharedPointer<MediaTimeLine> timeline = c.media() ? c.media()->getTimeline() : nullptr;
    if (!timeline)
        return false;
    const qint64 held = bookmark ? timeline->getMarkers().size() : timeline->getLoopCount();
    if (bookmark ? ProjectLimits::bookmarksFit(held + 1) : ProjectLimits::loopsFit(held + 1))
        return false;
    qDebug() << "A" << (bookmark ? "bookmark" : "loop") << "more for the" << held << "held is refused.";
    c.showStatus(bookmark ? MainController::tr("No bookmark was added: the project holds %1 bookmarks, the most a "
                                               "project may hold.")
                                .arg(held)
                          : MainController::tr("No loop was added: the project holds %1 loops, the most a project "
                                               "may hold.")
                                .arg(held),
                 8000);
    return true;
}

void EditController::onExecute(QUndoCommand *command)
{
    logSlot("onExecute");
    if (!command)
        return;
    if (c.refuses(WindowCommand::Edit)) {
        delete command;
        return;
    }
    if (const auto *growing = dynamic_cast<const FragmentsAdded *>(command);
        growing && refusesGrowth(growing->mostFragmentsAdded())) {
        delete command;
        return;
    }
    if (refusesNewMark(command)) {
        delete command;
        return;
    }
    // Every command but a paste (which may fill an empty project) needs a
    // project with a duration.
    if (!dynamic_cast<PasteSegmentCommand *>(command) &&
        (!c.media() || c.media()->getTotalDuration() < QTime(0, 0, 0, 1))) {
        qDebug() << "Command execution denied";
        delete command;
        return;
    }
    qDebug() << "Executing command:" << command->text();
    c.undoStack->push(command);
}

void EditController::clearClipboard()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    // Only our own data goes; what another program put there stays.
    const QMimeData *data = clipboard->mimeData(QClipboard::Clipboard);
    if (data && data->hasFormat(QLatin1String(MediaSegment::MimeType)) && clipboard->ownsClipboard())
        clipboard->clear(QClipboard::Clipboard);
}
} // namespace TW
