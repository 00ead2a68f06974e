#include "io/ProjectRead.h"

#include "core/OptionsHolder.h"
#include "io/InputController.h"
#include "io/ProjectTracks.h"
#include "model/Media.h"

#include <QElapsedTimer>
#include <QtConcurrent>

#include <atomic>

namespace TW {

struct ProjectRead::Shared
{
    QString path;
    ProjectTracks::Places places;
    QSharedPointer<Media> media{new Media};
    // Made here, on the caller's thread: its defaults read the program's
    // settings.
    OptionsHolder settings;
    QStringList absent;
    QString error;
    std::atomic<bool> stop{false};
    std::atomic<int> permille{0};
    std::atomic<int> step{Reading};
    qint64 bytes = -1;
};

ProjectRead::ProjectRead(const QString &path, QObject *parent) : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->path = path;
    m_shared->places = ProjectTracks::places();
    // A thread of its own: the shared pool may be full of the timeline's
    // picture work, behind which the read would wait, and the program's end
    // would wait for it without a limit.
    connect(&m_watcher, &QFutureWatcher<bool>::finished, this, [this] {
        if (m_shared->stop.load())
            return;
        const bool read = m_watcher.result();
        // The read of the file logs nothing: it may run on while the program
        // ends. What it came to is told here.
        InputController::logRead(m_shared->path, m_shared->bytes, *m_shared->media);
        if (read)
            qDebug() << "The project" << m_shared->path << "is read; settings" << m_shared->settings;
        else
            qDebug() << "The project" << m_shared->path << "was not read:" << m_shared->error;
        emit finished(read);
    });
}

ProjectRead::~ProjectRead()
{
    stop();
    m_watcher.disconnect(this);
    if (!m_watcher.isRunning())
        return;
    // Every step of the read looks at the flag within tens of milliseconds
    // at most, and a probe it runs is killed: the wait is short, and without
    // it the read could log to, or read, what the program's end is
    // destroying. A read held in the kernel is not waited for past the bound.
    QElapsedTimer took;
    took.start();
    if (m_thread.waitForDone(OwnThread::EndWaitMs))
        qDebug() << "The stopped read of" << m_shared->path << "ended" << took.elapsed() << "ms after its stop.";
}

void ProjectRead::start()
{
    if (m_watcher.isRunning())
        return;
    qDebug() << "Loading TWP file, version 2." << m_shared->path;
    const std::shared_ptr<Shared> shared = m_shared;
    m_watcher.setFuture(QtConcurrent::run(m_thread.pool(), [shared] {
        if (!InputController::readProject(shared->path, *shared->media, shared->settings, shared->absent, shared->error,
                                          &shared->stop, &shared->permille, &shared->bytes))
            return false;
        shared->step.store(FindingMedia);
        // A track without pictures plays at the rate of the project read.
        return ProjectTracks::loadAllAtHand(*shared->media, shared->path, shared->places,
                                            double(shared->settings.m_fps), &shared->stop);
    }));
}

void ProjectRead::stop() { m_shared->stop.store(true); }

void ProjectRead::letGo(QObject *owner)
{
    stop();
    OwnThread::handOver(this, owner, m_watcher);
}

bool ProjectRead::isRunning() const { return m_watcher.isRunning(); }

QString ProjectRead::path() const { return m_shared->path; }

int ProjectRead::permille() const { return m_shared->permille.load(std::memory_order_relaxed); }

ProjectRead::Step ProjectRead::step() const { return Step(m_shared->step.load(std::memory_order_relaxed)); }

QSharedPointer<Media> ProjectRead::media() const { return m_shared->media; }

const OptionsHolder &ProjectRead::settings() const { return m_shared->settings; }

QStringList ProjectRead::absentSettings() const { return m_shared->absent; }

QString ProjectRead::errorString() const { return m_shared->error; }

} // namespace TW
