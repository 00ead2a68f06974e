#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace TW {

// Where the chunks of an AVI file's first audio stream lie, read straight
// from the file's own index: the legacy "idx1" of a file of one RIFF, or
// the OpenDML super index and its chunk indexes of a file that goes past
// the first gigabyte. Only the headers and the indexes are read, so a
// one-hour file is mapped in a few milliseconds where a demuxer opening it
// walks (and rescales) every entry of every stream.
//
// The places are not checked against the chunks themselves: the caller
// reads back what it must trust.
class AviSoundIndex
{
public:
    struct Stream
    {
        int formatTag = 0; // WAVE_FORMAT_*: 1 is integer PCM
        int channels = 0;
        int sampleRate = 0;
        int bitsPerSample = 0;
        std::vector<qint64> headerAt; // chunk i's header ("##wb" and its size) is here
        std::vector<quint32> sizes;   // and its data, this many bytes, follows it
    };

    AviSoundIndex() = delete;

    // The first audio stream of the file and its chunks in order, empty
    // chunks left out; nothing when the file is not an AVI, has no audio
    // stream or no index this reader knows, or the index points outside
    // the file.
    static std::optional<Stream> read(const QString &path);
};

} // namespace TW
