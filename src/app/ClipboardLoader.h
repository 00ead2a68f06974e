#pragma once

#include "model/ClipboardSegment.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

namespace TW {

class MediaTrack;

// Loads the files a pasted segment names, one after the other on a thread
// of its own, so that the window never waits for ffprobe or libvlc on what
// another program put on the clipboard; the tracks come back on the thread
// that asked. One paste at a time.
class ClipboardLoader : public QObject
{
    Q_OBJECT
public:
    using Tracks = QList<QSharedPointer<MediaTrack>>;

    ClipboardLoader();
    // Stops after the file being loaded and waits for it; done is not
    // called.
    ~ClipboardLoader() override;

    bool isBusy() const;
    // Loads every source whose track is null in tracks (one entry per
    // source), then calls done on this object's thread with all of them.
    // False, and nothing started, while another load runs.
    bool load(const QList<ClipboardSegment::Source> &sources, const Tracks &tracks,
              std::function<void(const Tracks &)> done);

private:
    QThreadPool m_pool;
    QFutureWatcher<Tracks> m_watcher;
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    std::function<void(const Tracks &)> m_done;
};

} // namespace TW
