#include "app/ClipboardLoader.h"

#include "core/Termination.h"
#include "model/MediaTrack.h"

#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

namespace TW {

ClipboardLoader::ClipboardLoader()
{
    m_pool.setMaxThreadCount(1);
    connect(&m_watcher, &QFutureWatcher<Tracks>::finished, this, [this] {
        const Tracks tracks = m_watcher.result();
        std::function<void(const Tracks &)> done;
        done.swap(m_done);
        for (const QSharedPointer<MediaTrack> &track : tracks) {
            if (!track) {
                qDebug() << "The paste's files were not all loaded; nothing is pasted.";
                return;
            }
        }
        if (done)
            done(tracks);
    });
}

ClipboardLoader::~ClipboardLoader()
{
    *m_stop = true;
    m_watcher.disconnect(this);
    m_watcher.waitForFinished();
    m_pool.waitForDone();
}

bool ClipboardLoader::isBusy() const { return m_watcher.isRunning() || bool(m_done); }

bool ClipboardLoader::load(const QList<ClipboardSegment::Source> &sources, const Tracks &tracks,
                           std::function<void(const Tracks &)> done)
{
    if (isBusy())
        return false;
    m_done = std::move(done);
    const std::shared_ptr<std::atomic<bool>> stop = m_stop;
    m_watcher.setFuture(QtConcurrent::run(&m_pool, [sources, tracks, stop] {
        Tracks loaded = tracks;
        for (int i = 0; i < sources.size() && i < loaded.size(); ++i) {
            if (*stop || Termination::requested())
                break;
            if (!loaded.at(i))
                loaded[i] = ClipboardSegment::loadTrack(sources.at(i));
        }
        return loaded;
    }));
    return true;
}

} // namespace TW
