#pragma once

#include "model/Media.h"

#include <mutex>

namespace TW {

// What a media holds, shared with the reader of its project form
// (MediaElementReader), which fills it a piece at a time.
struct Media::Impl
{
    // A standard mutex, so that thread checkers see the locking.
    mutable std::recursive_mutex mutex;
    Time total;
    QList<QSharedPointer<MediaTrackFragment>> fragments;
    QSharedPointer<MediaTimeLine> timeline = QSharedPointer<MediaTimeLine>(new MediaTimeLine);
    MediaFileInfo fileInfo;
    QString filePath;

    // Lays the fragments end to end and makes the total their sum.
    void relay();
    void deleteRange(Time start, Time end);
};

} // namespace TW
