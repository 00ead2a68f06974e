#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

namespace TW {

// Where ffmpeg must start reading a file so that the first picture it gives
// is the one a player shows at a given time. Every picture taken from a
// file at a time (a snapshot, a printed frame, a timeline thumbnail) is
// read through it.
//
// A seek before the input keeps the pictures stamped at or after the seek
// time, and two things put that off in the converted files (AVI, MPEG-2):
// - their pictures are stamped one frame late (the first at 0.04 s at
//   25 fps), so a seek to a picture's own time gives the one before it;
// - a seek below about 0.12 s lands on a picture 1.76 s in.
// So the seek goes a little short of the picture's stamp, and near the
// start there is no seek at all: the file is read from its first picture
// and the pictures before the wanted one are counted off.
class PictureSeek
{
public:
    // What a probe of the file found. A file ffprobe cannot read keeps the
    // defaults: 25 frames a second, stamped from the start. In the
    // background, ffprobe runs at a lower CPU priority. Once *stop turns
    // true ffprobe is ended and the defaults come back (not remembered).
    static PictureSeek probe(const QString &file, int timeoutMs = 30000, bool background = false,
                             const std::atomic<bool> *stop = nullptr);

    // The picture shown at that time, counted from 0: the one whose span
    // holds it. Times come in whole milliseconds (a frame's start cut to the
    // millisecond), so a time within a millisecond of the next picture's
    // start counts as that picture.
    qint64 frameAt(double seconds) const;
    // The pictures shown from `from` up to, not including, `to`.
    qint64 framesBetween(double from, double to) const;

    // ffmpeg's arguments from the input on ("-ss" and "-i" or "-i" and a
    // counting filter) whose first picture out is the one counted `frame`.
    // The caller adds its output options and must not add a filter of its
    // own; it limits the pictures by count ("-frames:v"), never by time.
    QStringList inputArguments(const QString &file, qint64 frame) const;

    double framesPerSecond() const { return fps; }
    // How much later than the file's start its first picture is stamped.
    double firstPictureOffset() const { return offset; }

    // Below this many seconds nothing is sought.
    static constexpr double NearStartSeconds = 1.0;

private:
    double fps = 25.0;
    double offset = 0.0;
};

} // namespace TW
