#pragma once

#include <QIODevice>
#include <QString>

#include <memory>

namespace TW {

// A track's sound as the tempo and pitch stage, the waveform and the export
// read it: headerless 16-bit little-endian PCM at 44100 Hz, interleaved, as
// a random-access device whose size is the sound's length in bytes.
//
// Three kinds of name open:
// - A converted file of the cache, whose audio stream is that PCM already,
//   is read in place: its audio chunks, found through the file's own index,
//   are the samples, so no copy of them is ever written. The chunks' places
//   are worked out once per file and shared by every device open on it.
// - The program's silence media reads as zeros for its whole length (its
//   sound is known to be silent and is neither decoded nor written).
// - Any other name is a file of such samples (an extracted sound).
//
// open() and inPlace() are safe on any thread; a device is used by one
// thread at a time.
class SoundSource
{
public:
    SoundSource() = delete;

    // The rate of every sound read here (the conversion and the extraction
    // both make it): what the player plays them at, whatever output rate
    // the project sets for an export.
    static constexpr int SampleRate = 44100;

    // The sound named, opened for reading; null when it cannot be read.
    static std::unique_ptr<QIODevice> open(const QString &name);
    // Another device over the same sound as one open() made (or a QFile),
    // with a position of its own; null when there is none.
    static std::unique_ptr<QIODevice> reopen(const QIODevice *device);
    // The name a device of open() was made from.
    static QString nameOf(const QIODevice *device);

    // Whether a media file's sound is read in place (a converted file whose
    // audio is 16-bit PCM at 44100 Hz with one or two channels, or the
    // silence media): such a file needs no extracted copy.
    static bool inPlace(const QString &mediaFile);
};

} // namespace TW
