#pragma once

#include "model/ProjectWriter.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QThreadPool>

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
// stays as it was, and finished is not emitted. The destructor stops it and
// waits for its thread (milliseconds), so none is left running while the
// program ends.
class ProjectWrite : public QObject
{
    Q_OBJECT

public:
    ProjectWrite(std::shared_ptr<const ProjectWriter::Snapshot> snapshot, const QString &path,
                 QObject *parent = nullptr);
    ~ProjectWrite() override;

    void start();
    void stop();
    bool isRunning() const;
    QString path() const;
    // How far the write has come, 0 to 1000.
    int permille() const;
    // Why the file was not written, for the user, after finished(false).
    QString errorString() const;

signals:
    void finished(bool written);

private:
    struct Shared;
    static bool writeFile(Shared &shared);
    std::shared_ptr<Shared> m_shared;
    QThreadPool m_pool;
    QFutureWatcher<bool> m_watcher;
};

} // namespace TW
