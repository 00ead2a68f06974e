#include "io/ProjectWrite.h"

#include <QSaveFile>
#include <QtConcurrent>

#include <atomic>

namespace TW {

struct ProjectWrite::Shared
{
    std::shared_ptr<const ProjectWriter::Snapshot> snapshot;
    QString path;
    QString error;
    std::atomic<bool> stop{false};
    std::atomic<int> permille{0};
};

ProjectWrite::ProjectWrite(std::shared_ptr<const ProjectWriter::Snapshot> snapshot, const QString &path,
                           QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->snapshot = std::move(snapshot);
    m_shared->path = path;
    // A thread of its own: the shared pool may be full of the timeline's
    // picture work, behind which the write would wait.
    m_pool.setMaxThreadCount(1);
    connect(&m_watcher, &QFutureWatcher<bool>::finished, this, [this] {
        if (!m_shared->stop.load())
            emit finished(m_watcher.result());
    });
}

ProjectWrite::~ProjectWrite()
{
    stop();
    m_watcher.disconnect(this);
    // The write looks at its flag every few hundred elements: the wait is
    // short, and its file is given up (or, committing, completed) by then.
    m_pool.waitForDone();
}

void ProjectWrite::start()
{
    if (m_watcher.isRunning())
        return;
    const std::shared_ptr<Shared> shared = m_shared;
    m_watcher.setFuture(QtConcurrent::run(&m_pool, [shared] { return writeFile(*shared); }));
}

void ProjectWrite::stop() { m_shared->stop.store(true); }

bool ProjectWrite::isRunning() const { return m_watcher.isRunning(); }

QString ProjectWrite::path() const { return m_shared->path; }

int ProjectWrite::permille() const { return m_shared->permille.load(std::memory_order_relaxed); }

QString ProjectWrite::errorString() const { return m_shared->error; }

bool ProjectWrite::writeFile(Shared &shared)
{
    QSaveFile file(shared.path);
    // Unbuffered: the writer hands over its text in large pieces, and a
    // short write (a full disk) shows in each one's count; a buffered short
    // write is not reported by commit().
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text | QIODevice::Unbuffered)) {
        shared.error = file.errorString();
        return false;
    }
    // A file left uncommitted is removed with its object: the old one stays.
    if (!ProjectWriter::write(*shared.snapshot, file, shared.error, &shared.stop, &shared.permille) ||
        shared.stop.load()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        shared.error = file.errorString();
        return false;
    }
    return true;
}

} // namespace TW
