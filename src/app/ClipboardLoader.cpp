/*
 * Runs a paste's file loads as one task on the loader's own thread pool and hands the result back
 * through a QFutureWatcher. load() stores the callback and a fresh stop flag. The task copies the
 * tracks, fills in the null entries in order and reports a running count as progress. The finished
 * handler takes the callback out, drops the stop flag and calls it, so isBusy stays true until
 * then.
 */
#include "app/ClipboardLoader.h"

#include "core/Termination.h"
#include "io/ResourceManager.h"
#include "model/MediaTrack.h"

#include <QDebug>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace TW {

ClipboardLoader::ClipboardLoader()
{
    connect(&m_watcher, &QFutureWatcher<Tracks>::finished, this, [this] {
        // A future with no result gives done an empty list.
        const Tracks tracks = m_watcher.future().resultCount() > 0 ? m_watcher.result() : Tracks();
        std::function<void(const Tracks &)> done;
        // Swapped out and the stop flag dropped before the call, so done may start a new load from
        // inside itself.
        done.swap(m_done);
        m_stopLoad.reset();
        if (done)
            done(tracks);
    });
    connect(&m_watcher, &QFutureWatcher<Tracks>::progressValueChanged, this,
            [this](int loaded) { emit progress(loaded, m_files); });
}

ClipboardLoader::~ClipboardLoader()
{
    *m_ending = true;
    m_watcher.disconnect(this);
}

bool ClipboardLoader::isBusy() const { return m_watcher.isRunning() || bool(m_done); }

void ClipboardLoader::stop()
{
    if (m_stopLoad)
        *m_stopLoad = true;
}

bool ClipboardLoader::load(const QList<ClipboardSegment::Source> &sources, const Tracks &tracks,
                           std::function<void(const Tracks &)> done)
{
    if (isBusy())
        return false;
    m_done = std::move(done);
    // Counts the null entries, the progress range: e.g. tracks {t, null, null} gives 2 files to
    // load.
    m_files = int(std::count(tracks.cbegin(), tracks.cend(), QSharedPointer<MediaTrack>()));
    m_stopLoad = std::make_shared<std::atomic<bool>>(false);
    // The task holds its own copies of the flags, so they outlive this loader if the task runs
    // longer.
    const std::shared_ptr<std::atomic<bool>> ending = m_ending, stopLoad = m_stopLoad;
    const int files = m_files;
    m_watcher.setFuture(
        QtConcurrent::run(m_thread.pool(), [sources, tracks, ending, stopLoad, files](QPromise<Tracks> &promise) {
            promise.setProgressRange(0, files);
            Tracks loaded = tracks;
            int count = 0;
            // Stops at the shorter of the two lists; entries past the sources keep whatever tracks
            // held.
            for (int i = 0; i < sources.size() && i < loaded.size(); ++i) {
                if (*ending || *stopLoad || Termination::requested())
                    break;
                if (!loaded.at(i)) {
                    loaded[i] = ClipboardSegment::loadTrack(sources.at(i));
                    // The sound the fragments' players read, extracted here
                    // rather than by the first of them on the window thread.
                    // Given up when the loader goes (not on a stop, which
                    // lets this file's load end).
                    if (loaded.at(i)->isLoaded() && loaded.at(i)->hasAudioTrack())
                        ResourceManager::tryExtractAudioSamples(loaded.at(i), nullptr, ending.get());
                    // Counts only loaded files, so progress reaches files once every null entry
                    // has been filled.
                    promise.setProgressValue(++count);
                }
            }
            promise.addResult(loaded);
        }));
    return true;
}

} // namespace TW
