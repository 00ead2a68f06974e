#pragma once

#include "core/OwnThread.h"
#include "model/ClipboardSegment.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QSharedPointer>

#include <atomic>
#include <functional>
#include <memory>

namespace TW {

class MediaTrack;

// Loads the files a pasted segment names, one after the other on a thread
// of its own, so that the window never waits for ffprobe or libvlc on what
// another program put on the clipboard, nor for the extraction of their
// sound (where it is not read in place); the tracks come back on the thread
// that asked. One paste at a time; a paste of many files reports its
// progress and stops when told (another project opened).
class ClipboardLoader : public QObject
{
    Q_OBJECT
public:
    using Tracks = QList<QSharedPointer<MediaTrack>>;

    ClipboardLoader();
    // Stops the load and waits for it a bounded time (OwnThread): a load
    // held in the kernel (a file on a mount that stopped answering) is left
    // to the process, sharing nothing but what it owns; done is not called.
    ~ClipboardLoader() override;

    bool isBusy() const;
    // Loads every source whose track is null in tracks (one entry per
    // source), then calls done on this object's thread with all of them,
    // or with a null entry for each file left unloaded when it was stopped.
    // False, and nothing started, while another load runs.
    bool load(const QList<ClipboardSegment::Source> &sources, const Tracks &tracks,
              std::function<void(const Tracks &)> done);

public slots:
    // The running load stops after the file being loaded; done still
    // comes, with what was loaded.
    void stop();

signals:
    // So many of the files to load are loaded (emitted on this object's
    // thread).
    void progress(int loaded, int files);

private:
    QFutureWatcher<Tracks> m_watcher;
    // Set when this loader goes; each load also has a flag of its own.
    std::shared_ptr<std::atomic<bool>> m_ending = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> m_stopLoad;
    std::function<void(const Tracks &)> m_done;
    int m_files = 0;
    // Last, so it goes first: its end waits (bounded) for the load.
    OwnThread m_thread;
};

} // namespace TW
