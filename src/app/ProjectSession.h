#pragma once

#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace TW {

struct ControllerContext;
class InputController;
class Media;
class MediaOpen;
class OptionsHolder;
class ProjectMediaOpen;
class ProjectRead;
class ProjectWrite;
class SaveLeftovers;

// The open project as a file: opening a file (a project or a media file),
// saving, saving under a new name, asking about unsaved changes before a
// close, the recent files, the window title, and the conversion cache of
// what no project uses any more.
class ProjectSession
{
public:
    explicit ProjectSession(ControllerContext &context);
    ~ProjectSession();

    // Opens a project or a media file beside the window: what the file is,
    // a project's read, a media file's probes, its conversion and libvlc's
    // look at it run on threads of their own or from the event loop; the
    // open ends later: isOpening() tells whether it goes on. Until the
    // project is replaced, cancelOpen() gives it up and leaves the open
    // project as it was.
    // With play, the project plays once it is open.
    void openFile(const QString &name, bool play = false);
    bool isOpening() const;
    // Gives up the open, if it can still be given up (see openFile); true
    // when nothing is left of it.
    bool cancelOpen();
    void saveCurrentProject();
    void saveCurrentProjectAs();
    // Asks about unsaved changes before the window closes: Save (false now;
    // the window is closed again once the changes are written), Discard or
    // Cancel. True when the window may close. A save under way is given up
    // first (the file stays as it was).
    bool confirmClose();
    // A save is written beside the window from the moment it starts until
    // its end arrives from the event loop; giveUpSave() ends it at once and
    // leaves the file as it was (the program's end does): the write is let
    // go, and the program's end waits for it a bounded time.
    bool isSaving() const;
    void giveUpSave();
    // Removes the cached conversion of the file at path, unless the open
    // project plays it.
    void clearCachedData(const QString &path);
    // Removes the conversions that no project uses.
    void clearVideoCache();

private:
    void setWindowTitle();
    void resetWindowView();
    void copyTrackFlags();
    // A file's open, in ProjectSessionMedia.cpp: what it is, and for a
    // media file (or an old project's) the whole open.
    void startOpen(const QString &fileName);
    void showOpenStep();
    void showFindStep();
    void mediaOpened(bool opened);
    void keepAfterCancel(const QString &fileName);
    void replaceProject(const QString &fileName, const QSharedPointer<Media> &loaded,
                        const std::function<bool(InputController &)> &load);
    void startRead(const QString &fileName);
    void readFinished(bool read);
    // A project's media that its read could not load, found beside the
    // window (ProjectSessionMedia.cpp).
    void findMedia(const QString &fileName, const QSharedPointer<Media> &loaded, const OptionsHolder &settings,
                   const QStringList &absent);
    void mediaFound(const QString &fileName, bool found, const QStringList &absent);
    void beginOpening(const QString &fileName, bool cancellable);
    void endOpening();
    void openSucceeded(const QString &fileName);
    void showNextMarks();
    void openFailed();
    void failAndTell(const QString &fileName, const QString &problem);
    void saveProject(const QString &path, const std::function<void(bool)> &then);
    void saveFinished(bool written);
    void tellNotSaved(const QString &path, const QString &problem);
    QString askSavePath();
    void saveProjectAs(const std::function<void(bool)> &then);
    void saveThenOpen(const QString &fileName, bool play);
    void openNow(const QString &fileName, bool play);
    QSet<QString> filesOfOpenProject() const;

    ControllerContext &c;
    // The read of a project's file while it runs.
    std::unique_ptr<ProjectRead> m_read;
    // The open of any other file, until it is adopted or given up.
    std::unique_ptr<MediaOpen> m_media;
    // The search for the media of a project read, until it is adopted or
    // given up.
    std::unique_ptr<ProjectMediaOpen> m_find;
    // The open going on ends with playing.
    bool m_playWhenOpen = false;
    QTimer m_readProgress;
    // The write of the project's file while it runs, and what follows it.
    std::unique_ptr<ProjectWrite> m_write;
    std::function<void(bool)> m_afterSave;
    QTimer m_saveProgress;
    // What interrupted saves left beside a project saved or opened, looked
    // for on a thread of its own.
    std::unique_ptr<SaveLeftovers> m_leftovers;
    // The opened project's bookmarks and loops reach the ruler in slices
    // from the event loop.
    struct MarksToShow;
    std::unique_ptr<MarksToShow> m_marks;
    QTimer m_marksTimer;
};

} // namespace TW
