#pragma once

#include "core/VideoInputFile.h"

#include "core/ToolProcess.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace TW {

// Converts one input file into the form it is played from: an AVI file with
// MPEG-2 video (groups of 4 pictures, 10 Mbit/s, the input's frame rate)
// and 16-bit PCM audio at 44100 Hz (one channel for a mono input, else two).
// Two ffmpeg runs: a check that reads ffmpeg's description of the input,
// then the conversion. The record is filled as the runs go; every change of
// state or percentage is announced by progressUpdated(). A complete
// conversion is marked by an empty file named after the output plus
// ".finished", written last; a finished output found on disk is reused.
class VideoInputConverter : public QObject
{
    Q_OBJECT

public:
    // Pictures from one key picture to the next in a converted file (it has
    // no reordered pictures).
    static constexpr int KeyframeInterval = 4;

    // Keeps a reference to the record (owned by the caller, it must outlive
    // the converter) and starts the check run at once.
    VideoInputConverter(VideoInputFile &file, QObject *parent = nullptr);
    // Ends a running ffmpeg without reporting anything more.
    ~VideoInputConverter() override;

    // Stops the running ffmpeg; nothing more is reported and the record is
    // left as it is.
    void cancel();

    // The record being filled.
    const VideoInputFile &getFile() const;

    void startChecking();
    void startConversion();

    // The arguments of the conversion run for a checked record.
    static QStringList conversionArguments(const VideoInputFile &file);
    // The frame rate used when the input gives none (or none that is
    // usable); also the rate converted at when the input's is slower than
    // MPEG-2 carries.
    static constexpr float DefaultFps = 25.0f;

    // The line parsers, public so that the reading of ffmpeg's text can be
    // checked line by line.
    void parseLine(const QString &line);
    void parseLineChecking(const QString &line);
    void parseLineConverting(const QString &line);
    // Settles what the check left open: the size the pictures are shown at
    // (a quarter turn swaps width and height), the aspect ratio (guessed
    // from the frame size when the input gave no display aspect ratio) and a
    // usable frame rate (one that MPEG-2 carries, or one slower than it
    // carries, which is converted at the default rate). Called when the
    // check run has ended.
    void completeCheck();

    // Streams whose starts lie closer together than this are taken as
    // starting together.
    static constexpr double MinStreamOffset = 0.001;
    // Reads ffprobe's JSON account of the source's streams (their start
    // times, the sound's exact length in an MP4 family container) into the
    // record's soundDelay, soundEnd and soundOverrun, for the streams the
    // conversion takes (the first video stream that is no still picture,
    // the chosen or else the first audio stream).
    static void readStreamTimes(const QByteArray &json, VideoInputFile *file);
    // Whether a conversion made without keeping the streams' starts and
    // without cutting the sound's padding differs from one made now: the
    // streams start apart, or the sound's padding runs on for more than a
    // sliver (low-rate AAC, 80 ms at 8 kHz).
    static bool timingMatters(const VideoInputFile &file);

signals:
    void progressUpdated();

private slots:
    void readLine(const QString &line);
    void finished(TW::ToolProcess::Verdict verdict);

private:
    void runffmpeg(const QStringList &args);
    void startTimingProbe();
    void passCheck();
    void fail();

    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace TW
