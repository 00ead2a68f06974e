#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>

namespace TW {

class Media;
class OptionsHolder;

// The slow part of opening a project of the XML form (reading and checking
// its file into a media and settings of its own) on a thread of its own,
// while the window goes on answering. finished is emitted on the thread
// that started the read, once; the media and settings are then the
// caller's to take. Nothing outside the read is touched until then, so
// letting it go leaves everything as it was.
//
// stop() lets a running read go: it ends at its next check (a few
// milliseconds), finished is not emitted, and what it read is dropped.
// Neither letGo nor the destructor waits for a read that is still
// unwinding after its stop (a large document takes a moment to free, more
// on a busy machine): a read destroyed while it runs (the program ending)
// keeps its thread and what it reads until it ends.
class ProjectRead : public QObject
{
    Q_OBJECT

public:
    explicit ProjectRead(const QString &path, QObject *parent = nullptr);
    ~ProjectRead() override;

    void start();
    void stop();
    // Stops the read and hands it to owner, which deletes it once it has
    // ended (or, ending first, leaves it to end by itself).
    void letGo(QObject *owner);
    bool isRunning() const;
    QString path() const;
    // How far the read has come, 0 to 1000.
    int permille() const;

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
    // Left to the read itself when destroyed while it runs.
    QThreadPool *m_pool;
    QFutureWatcher<bool> m_watcher;
};

} // namespace TW
