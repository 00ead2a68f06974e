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
// into a media and settings of its own, then the media's tracks whose
// files are at hand are loaded (the probe of each file and libvlc's look
// at it; see InputController::loadTracksAtHand). finished is emitted on the
// thread that started the read, once; the media and settings are then the
// caller's to take. Nothing outside the read is touched until then (the
// places it looks in are taken when it is made), so letting it go leaves
// everything as it was.
//
// stop() lets a running read go: it ends at its next check (a few
// milliseconds, a running probe killed), finished is not emitted, and what
// it read is dropped. letGo does not wait for it. The destructor does, for
// a bounded time (OwnThread): a read that looks at its flag ends within
// milliseconds, before the objects it logs to or reads go; one held in the
// kernel (a stalled mount) is left to the process, and reaches nothing but
// what it shares with this object once it is let go.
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
