#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

namespace TW::test {

// Short media files made on demand with ffmpeg's lavfi sources. Files are
// written into the given folder (usually a QTemporaryDir the test owns) and
// reused when they already exist there, so one test may ask repeatedly.
class TestMedia
{
public:
    enum Kind {
        VideoStereo,    // 320x240 test pattern at 25 fps, 440 Hz stereo, mp4 (h264/aac)
        AudioOnly,      // stereo sine, wav
        Mono,           // video with a mono sine, mkv
        TwoAudioTracks, // video with two stereo audio streams (440 Hz, 880 Hz), mkv
        CoverArt,       // mp3 with an attached picture (no fps, only tbr)
        SilentVideo,    // video without audio, mp4
        SixChannel,     // video with 5.1 audio, mkv
        FlacSong,       // 440 Hz sine at 48 kHz, flac
        WebmOpus,       // test pattern at 25 fps in VP8 with a 48 kHz Opus sine, webm
        Slideshow,      // test pattern at 0.5 fps (a picture every two seconds) with a 48 kHz sine, mp4 (h264/aac)
        // Dark pictures at 25 fps with one white picture at MarkSeconds, and
        // a quiet sine with a click at MarkSeconds: picture and sound agree
        // there on the file's own time line.
        SoundLate,   // the sound starts LateSeconds after the pictures, mp4 (h264/aac, an edit list)
        PictureLate, // the pictures start LateSeconds after the sound, mkv (h264/PCM)
        VoiceMemo,   // 440 Hz mono AAC at 8000 Hz, m4a
        // Test pattern at 25 fps with a 440 Hz sine at 48 kHz (a quarter of
        // full scale) and a loud click every ClickSpacing seconds from
        // ClickSpacing / 2 on, mp4 (h264/aac); channels as the shape says.
        ClickingTone,
    };
    // Where SoundLate and PictureLate carry their mark, and how late their
    // late stream starts (a whole number of pictures).
    static constexpr double MarkSeconds = 3.0;
    static constexpr double LateSeconds = 2.0;
    // How far apart ClickingTone's clicks are.
    static constexpr double ClickSpacing = 0.5;

    // The form of a clip where a test needs other than the usual one.
    struct Shape
    {
        double seconds = 2.0;
        QSize size{320, 240}; // of the pictures
        // Of the sound of FlacSong, WebmOpus and Slideshow (the other kinds
        // keep theirs); 0 leaves a slideshow without sound.
        int channels = 2;
    };

    // Makes (or reuses) a clip of the given kind and length in folder.
    // Returns the absolute path, or an empty string when ffmpeg failed.
    static QString make(Kind kind, const QString &folder, double seconds = 2.0);
    static QString make(Kind kind, const QString &folder, const Shape &shape);

    // Runs ffmpeg with the given arguments (after "-y -hide_banner -loglevel error").
    // Returns true when it exited with status 0; error output goes to qWarning.
    static bool ffmpeg(const QStringList &args, int timeoutMs = 120000);

    // Converts a clip into the form the cache makes: MPEG-2 video (when the
    // source has a picture) with a key picture every 4 frames at 25 fps and
    // 16-bit PCM at 44100 Hz with the given channels, in AVI, written to out.
    // Returns true when ffmpeg succeeded.
    static bool convertLikeCache(const QString &source, const QString &out, int channels = 2);

    // The raw 16-bit little-endian samples of a file's first audio stream,
    // resampled to 44100 Hz with the given channel count, as ffmpeg decodes them.
    static QByteArray decodeS16(const QString &path, int channels = 2);

    // What a tone with clicks (ClickingTone, as made or after an export) is
    // heard as in a file's first audio stream, decoded at 44100 Hz.
    struct Heard
    {
        double toneHz = 0;       // the tone between the clicks (median over the gaps)
        double soundSeconds = 0; // up to the last sample that is not silence
        QVector<double> clicks;  // where each click starts, in seconds
        // The mean time from one click to the next; 0 with fewer than two.
        double clickSpacing() const;
    };
    static Heard listen(const QString &path);

    // The frequency of a steady tone over samples [from, to) of one channel
    // at 44100 Hz, from its rising zero crossings (placed between samples);
    // 0 without two.
    template <typename Sample> static double crossingFrequency(const Sample *s, qsizetype from, qsizetype to)
    {
        double first = -1, last = -1;
        int rises = 0;
        for (qsizetype i = from + 1; i < to; ++i) {
            if (s[i - 1] < 0 && s[i] >= 0) {
                const double at = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
                if (first < 0)
                    first = at;
                else
                    ++rises;
                last = at;
            }
        }
        return rises > 0 ? rises * 44100.0 / (last - first) : 0.0;
    }

    // Where a file's first audio stream has its click (the first sample
    // near its loudest, which must be above 15000), in seconds on the file's own time line (a sound
    // that starts late counts from the file's start); -1 when never.
    static double clickSeconds(const QString &path);
    // Where a file's first mostly white picture is, in seconds on the file's
    // own time line, or with byIndex its place among the decoded pictures
    // over 25 a second (a converted AVI's pictures are stamped a picture
    // late by the demuxer); -1 when none. pictures, when given, receives the
    // number of pictures decoded.
    static double flashSeconds(const QString &path, bool byIndex = false, int *pictures = nullptr);
};

} // namespace TW::test
