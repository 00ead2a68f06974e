#include "io/ProjectWrite.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace TW {

namespace {

// The files being written in the process, each under the names it is
// reached by. Never destroyed: a write left to the process may reach it
// after the program's objects have gone.
struct Writing
{
    std::mutex mutex;
    std::condition_variable ended;
    QStringList files;
};

Writing &writing()
{
    static Writing *const all = new Writing;
    return *all;
}

// The file's path, and the file it links to: the save writes beside that one.
QStringList namesOf(const QString &path)
{
    const QFileInfo info(path);
    QStringList names{info.absoluteFilePath()};
    const QString target = info.canonicalFilePath();
    if (!target.isEmpty() && target != names.first())
        names << target;
    return names;
}

bool anyIn(const QStringList &names, const QStringList &files)
{
    return std::any_of(names.cbegin(), names.cend(), [&](const QString &name) { return files.contains(name); });
}

} // namespace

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
    // picture work, behind which the write would wait, and the program's
    // end would wait for it without a limit.
    connect(&m_watcher, &QFutureWatcher<bool>::finished, this, [this] {
        if (!m_shared->stop.load())
            emit finished(m_watcher.result());
    });
}

ProjectWrite::~ProjectWrite()
{
    stop();
    m_watcher.disconnect(this);
    // The write looks at its flag every few hundred elements, so its file
    // is given up (or, committing, completed) within milliseconds; one held
    // in the kernel is waited for a bounded time (m_thread's end).
}

void ProjectWrite::start()
{
    if (m_watcher.isRunning())
        return;
    const std::shared_ptr<Shared> shared = m_shared;
    m_watcher.setFuture(QtConcurrent::run(m_thread.pool(), [shared] { return writeFile(*shared); }));
}

void ProjectWrite::stop() { m_shared->stop.store(true); }

void ProjectWrite::letGo(QObject *owner)
{
    stop();
    OwnThread::handOver(this, owner, m_watcher);
}

bool ProjectWrite::isRunning() const { return m_watcher.isRunning(); }

QString ProjectWrite::path() const { return m_shared->path; }

int ProjectWrite::permille() const { return m_shared->permille.load(std::memory_order_relaxed); }

QString ProjectWrite::errorString() const { return m_shared->error; }

bool ProjectWrite::isWriting(const QString &path)
{
    const QStringList names = namesOf(path);
    Writing &all = writing();
    const std::lock_guard<std::mutex> lock(all.mutex);
    return anyIn(names, all.files);
}

bool ProjectWrite::writeFile(Shared &shared)
{
    // Waits for an earlier write of the file still under way (given up, and
    // held by its file system); the names are looked up before anything is
    // made beside the file.
    const QStringList names = namesOf(shared.path);
    Writing &all = writing();
    {
        std::unique_lock<std::mutex> lock(all.mutex);
        while (anyIn(names, all.files)) {
            if (shared.stop.load())
                return false;
            all.ended.wait_for(lock, std::chrono::milliseconds(20));
        }
        all.files += names;
    }
    struct Written
    {
        Writing &all;
        const QStringList &names;
        ~Written()
        {
            {
                const std::lock_guard<std::mutex> lock(all.mutex);
                for (const QString &name : names)
                    all.files.removeOne(name);
            }
            all.ended.notify_all();
        }
    } written{all, names};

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
