#pragma once

#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace TW {

struct ControllerContext;
class InputController;
class Media;
class MediaOpen;
class ProjectRead;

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
    // Asks about unsaved changes before the window closes: Save (closes
    // once written), Discard or Cancel. True when the window may close.
    bool confirmClose();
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
    void mediaOpened(bool opened);
    void keepAfterCancel(const QString &fileName);
    void replaceProject(const QString &fileName, const QSharedPointer<Media> &loaded,
                        const std::function<bool(InputController &)> &load);
    void startRead(const QString &fileName);
    void readFinished(bool read);
    void beginOpening(const QString &fileName, bool cancellable);
    void endOpening();
    void openSucceeded(const QString &fileName);
    void showNextMarks();
    void openFailed();
    void failAndTell(const QString &fileName, const QString &problem);
    bool saveProject(const QString &path);
    bool saveProjectAs();
    QSet<QString> filesOfOpenProject() const;

    ControllerContext &c;
    // The read of a project's file while it runs.
    std::unique_ptr<ProjectRead> m_read;
    // The open of any other file, until it is adopted or given up.
    std::unique_ptr<MediaOpen> m_media;
    // The open going on ends with playing.
    bool m_playWhenOpen = false;
    QTimer m_readProgress;
    // The opened project's bookmarks and loops reach the ruler in slices
    // from the event loop.
    struct MarksToShow;
    std::unique_ptr<MarksToShow> m_marks;
    QTimer m_marksTimer;
};

} // namespace TW
