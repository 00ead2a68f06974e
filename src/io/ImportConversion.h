#pragma once

#include "core/AudioTrackInfo.h"
#include "core/VideoInputFile.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <memory>

namespace TW {

// One source converted into the conversion cache, beside the window. A
// source whose finished conversion is recorded with the source as it is
// now is taken at once, running no tool; any other is read whole for its
// content name on a thread of its own, then converted by the cache (ffmpeg,
// run from the event loop of the thread that made this object). progress
// and finished are sent on that thread; finished once, never after
// cancel(). A conversion that does not finish leaves nothing of its output:
// cancel() stops the read, kills ffmpeg and removes what it wrote, and so
// does the object's end.
class ImportConversion : public QObject
{
    Q_OBJECT

public:
    // audioStream: the source's stream taken as the sound (the probe's
    // track id), -1 for the first.
    ImportConversion(const QString &source, int audioStream, QObject *parent = nullptr);
    ~ImportConversion() override;

    // The source's audio streams as probed for this open, kept with the
    // conversion's record for the next open.
    void setProbedAudio(const QVector<AudioTrackInfo> &tracks);
    void start();
    void cancel();
    bool isRunning() const;

    // After finished(true): the conversion's facts and its file.
    VideoInputFile result() const;
    QString convertedPath() const;
    // After finished(false): why, as a sentence for the user (the title is
    // "Video Import").
    QString failure() const;

    // Why a conversion of source that ffmpeg ended with an error failed:
    // a full disk where the output goes, a file that holds no media ffmpeg
    // knows, or a file it could not convert. Probes the source (ffprobe)
    // unless stop is set; for any thread.
    static QString whyFailed(const QString &source, const QString &output, const std::atomic<bool> *stop);

signals:
    // The source is not in the cache as it is: it is read and converted,
    // which takes a while (a progress is worth showing).
    void converting();
    void progress(int percent);
    void finished(bool converted);

private:
    void named(const QString &contentName, bool known);
    void converted();
    void failed(const QString &output);
    void end(bool converted);

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace TW
