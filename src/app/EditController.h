#pragma once

#include "model/ClipboardSegment.h"

#include <QHash>
#include <QPair>
#include <QPointer>
#include <QSharedPointer>

#include <memory>

class QMessageBox;
class QUndoCommand;

namespace TW {

class ClipboardLoader;
struct ControllerContext;
class MediaSegment;
class MediaTrack;

// The edits of the open project: delete, cut, copy, paste, volume, inserted
// silence and silenced sections, made as undo commands on the selection and
// the play position the window shows; undo and redo; the clipboard.
class EditController
{
public:
    explicit EditController(ControllerContext &context);
    ~EditController();

    void onDelete();
    void onCut();
    void onCopy();
    // Pastes the clipboard's section at the play position. The files it
    // names that the project does not play yet are loaded first, off the
    // window thread; the paste follows when they are.
    void onPaste();
    void onVolume();
    void onInsertSilence();
    void onSilenceSection();
    void onUndo();
    void onRedo();
    // Pushes the command onto the undo stack (which runs it), or deletes
    // it when the project gives it nothing to act on.
    void onExecute(QUndoCommand *command);
    void clearClipboard();

private:
    QSharedPointer<MediaSegment> selectedForEditing();
    // A selection counts when both ends are set and differ.
    bool selectionUsable() const;
    QSharedPointer<MediaSegment> getSelectedSegment(QPair<int, int> selection) const;
    float wholeProjectVolume() const;
    float volumeUnderPosition() const;
    QHash<ClipboardSegment::Source, QSharedPointer<MediaTrack>> loadedTracks() const;
    // A refused paste: summary in the status bar, the whole reason in a
    // message box over the window.
    void tellPasteRefused(const QString &summary, const QString &reason);
    // Whether an edit that may add that many fragments could take the
    // project past the most it may hold; said on screen when it could.
    bool refusesGrowth(qint64 added);
    // Whether the command adds a bookmark or a loop to a project that holds
    // the most it may; said on screen when it does.
    bool refusesNewMark(const QUndoCommand *command);

    ControllerContext &c;
    std::unique_ptr<ClipboardLoader> clipboardLoader;
    QPointer<QMessageBox> refusal;
};

} // namespace TW
