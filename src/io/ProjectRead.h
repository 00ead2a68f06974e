#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include "core/OwnThread.h"

#include <memory>

namespace TW {

class Media;
class OptionsHolder;

// The slow part of opening a project of the XML form on a thread of its
// own, while the window goes on answering: its file is read and checked
// into a media and settings of its own (reading no setting of the
// program's and logging nothing), then the media's tracks whose files are
// at hand are loaded (ProjectTracks::loadAllAtHand: the probe of each
// file, whose record goes into the conversion cache, and libvlc's look at
// it through the program's one libvlc instance; these steps log). finished
// is emitted on the thread that started the read, once; the media and
// settings are then the caller's to take. The project, the player and the
// window are not touched until then (the places the read looks in are
// taken when it is made), so letting it go leaves them as they were.
//
// stop() lets a running read go: it ends at its next check, finished is
// not emitted, and what it read is dropped. The file is read 4 MB at a time
// and its text checked every few hundred items, so that a stop is seen
// within milliseconds there; the run of a track's probe looks at the flag
// every 50 ms and kills the probe, the wait for libvlc's look at a file
// every 20 ms and stops it.
// letGo does not wait for it. The destructor does, for a bounded time
// (OwnThread::EndWaitMs): a read that looks at its flag ends within it,
// before the log and the libvlc instance it reaches go. One held in the
// kernel longer (a file on a stalled mount) is left to the process and ends
// once the kernel lets it go: held in the project's file, it reaches
// nothing but what it shares with this object; held in a track's load (the
// killed probe of a file there, a record of the conversion cache read), it
// still logs a line or two (to the error output once the logger is gone)
// and lets go of what libvlc made for the track.
class ProjectRead : public QObject
{
    Q_OBJECT

public:
    // What the read is doing, for the window to say.
    enum Step { Reading, FindingMedia };

    explicit ProjectRead(const QString &path, QObject *parent = nullptr);
    // Stops the read and waits for its thread to let go of it.
    ~ProjectRead() override;

    void start();
    void stop();
    // Stops the read and hands it to owner, which deletes it once it has
    // ended (or, ended itself first, waits for it then).
    void letGo(QObject *owner);
    bool isRunning() const;
    QString path() const;
    // How far the read has come, 0 to 1000, and its step.
    int permille() const;
    Step step() const;

    // What was read, after finished(true).
    QSharedPointer<Media> media() const;
    const OptionsHolder &settings() const;
    QStringList absentSettings() const;
    // Why the read failed, after finished(false).
    QString errorString() const;

signals:
    void finished(bool read);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    OwnThread m_thread;
    QFutureWatcher<bool> m_watcher;
};

} // namespace TW
