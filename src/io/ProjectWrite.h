#pragma once

#include "core/OwnThread.h"
#include "model/ProjectWriter.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <memory>

namespace TW {

// A project's file written on a thread of its own while the window goes
// on answering: the snapshot of the project's values it is given is
// written by ProjectWriter into a QSaveFile beside the file, which replaces
// the file only once it is whole (committed), so that the file at path is
// either the old one or the new one, never a part. finished is emitted on
// the thread that started the write, once it has ended by itself.
//
// The write reaches nothing but its snapshot and its file: no setting of
// the program, no log. stop() gives it up: it ends at its next check (every
// few hundred elements; a commit under way is let finish), the file at path
// stays as it was, its temporary file is removed, and finished is not
// emitted. letGo does not wait for it; the destructor does, for a bounded
// time (OwnThread): a write held in the kernel (its file's open, a write or
// a sync on a mount that stopped answering) is left to the process, which
// ends without it; the file at path is then the old one still.
//
// One write of a file runs at a time in the process: a write given up but
// still held keeps the next write of that file waiting (until it ends, or
// the next one is stopped too), so that the older text never replaces the
// newer one.
class ProjectWrite : public QObject
{
    Q_OBJECT

public:
    ProjectWrite(std::shared_ptr<const ProjectWriter::Snapshot> snapshot, const QString &path,
                 QObject *parent = nullptr);
    ~ProjectWrite() override;

    void start();
    void stop();
    // Stops the write and hands it to owner, which deletes it once it has
    // ended (or, ended itself first, waits for it then).
    void letGo(QObject *owner);
    bool isRunning() const;
    QString path() const;
    // How far the write has come, 0 to 1000.
    int permille() const;
    // Why the file was not written, for the user, after finished(false).
    QString errorString() const;

    // Whether a write of the file at path (or of the file it links to)
    // runs in this process, given up or not: a temporary file beside it
    // may be that write's own.
    static bool isWriting(const QString &path);

signals:
    void finished(bool written);

private:
    struct Shared;
    static bool writeFile(Shared &shared);
    std::shared_ptr<Shared> m_shared;
    QFutureWatcher<bool> m_watcher;
    // Last, so it goes first: its end waits (bounded) for the write.
    OwnThread m_thread;
};

} // namespace TW
