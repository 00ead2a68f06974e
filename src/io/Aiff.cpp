/*
 * Reads and writes uncompressed AIFF sample files through C stdio, and exchanges samples as floats
 * in [-1, 1). A file is parsed by walking its chunks one at a time into an NASsampleInfo, which
 * records where the COMM, SSND, MARK, INST and mAIF application chunks sit and what they hold.
 * Every getter and reader opens and parses the file again on each call; the getters and the frame
 * readers then apply shared checks. Writing takes two steps in order: mAiffInitFile lays down a
 * 54-byte header for zero frames, then each mAiffWriteData call appends frames after the existing
 * ones and rewrites the header with the new total. Sample rates pass through the two 80-bit
 * extended-float helpers.
 */
#include "io/Aiff.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// 12 bytes of FORM header, 26 of COMM chunk (8 + 18), and 16 for the SSND header with its offset
// and block-size words: 12 + 26 + 16 = 54, so sample data written here starts at byte 54.
constexpr long HeaderSize = 54;
// Upper clamp for written samples. At 16 bits, 0.9999 * 32768 = 32764.7 truncates to 32764, so a
// positive sample never reaches 32768, which 16 bits cannot hold.
constexpr float ClampHigh = 0.9999f;

// Lets unique_ptr close a stdio file when it goes out of scope; a null handle from a failed fopen
// is passed over.
struct FileCloser
{
    void operator()(FILE *f) const
    {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Only whole-byte widths are accepted, since readers and writers take bytes per sample as bits /
// 8.
bool validBits(int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// AIFF integers are big-endian, so the most significant byte goes first; only the low 16 bits of v
// are kept.
void put16(unsigned char *p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void put32(unsigned char *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Unsigned big-endian decoding; callers cast to a signed type where the field is signed.
uint32_t get16(const unsigned char *p) { return (uint32_t(p[0]) << 8) | p[1]; }

uint32_t get32(const unsigned char *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool readBytes(FILE *f, unsigned char *p, size_t n) { return std::fread(p, 1, n, f) == n; }

// A zero or negative n counts as success without seeking, so callers may pass remainders that come
// out negative.
bool skip(FILE *f, long n) { return n <= 0 || std::fseek(f, n, SEEK_CUR) == 0; }

// Chunk bodies are padded to an even length: 7 becomes 8, and 8 stays 8.
long even(long n) { return n + (n & 1); }

// The 54-byte header for the given format and frame count.
void makeHeader(unsigned char *h, int channels, uint32_t frames, int bits, double rate)
{
    // For 2 channels, 1000 frames and 16 bits: 2 * 1000 * 16 / 8 = 4000 bytes.
    const uint32_t dataBytes = uint32_t(channels) * frames * uint32_t(bits) / 8u;
    std::memcpy(h, "FORM", 4);
    // FORM size counts everything after its own 8-byte header: 4 for the type, 26 for COMM and 16
    // for the SSND header and its two words, so 4 + 26 + 16 = 46 plus the data.
    put32(h + 4, 46u + dataBytes);
    std::memcpy(h + 8, "AIFF", 4);
    std::memcpy(h + 12, "COMM", 4);
    put32(h + 16, 18);
    put16(h + 20, uint32_t(channels));
    put32(h + 22, frames);
    put16(h + 26, uint32_t(bits));
    mAiffDoubleToIeee80(rate, h + 28);
    std::memcpy(h + 38, "SSND", 4);
    // SSND size covers the zero offset and block-size words that follow, plus the data.
    put32(h + 42, dataBytes + 8u);
    put32(h + 46, 0);
    put32(h + 50, 0);
}

// Reads one chunk at the current position into info. Clears more at the end
// of the file. False when the file is not an AIFF file.
bool getAndIdentifyAIFFchunk(FILE *f, bool &more, NASsampleInfo &info)
{
    more = true;
    unsigned char head[8];
    // A short read of a chunk header is the normal end of the file: more is cleared but success is
    // returned, so parse stops without error.
    if (!readBytes(f, head, 8)) {
        more = false;
        return true;
    }
    const long size = long(get32(head + 4));
    // Offset of this chunk's own header, recorded for COMM, MARK and INST.
    const long position = std::ftell(f) - 8;
    // For FORM only the 4-byte type is read and checked, not skipped by size, so the chunks it
    // contains are read by the following calls.
    if (!std::memcmp(head, "FORM", 4)) {
        unsigned char type[4];
        if (!readBytes(f, type, 4) || std::memcmp(type, "AIFF", 4))
            return false;
        return true;
    }
    // Zero-sized chunks of this kind and the ones below fall through to the generic skip at the
    // end.
    if (!std::memcmp(head, "COMM", 4) && size != 0) {
        info.commPresent = true;
        info.commPosition = position;
        info.commSize = uint32_t(size);
        unsigned char c[18];
        if (!readBytes(f, c, 18)) {
            more = false;
            return true;
        }
        info.numChannels = int16_t(get16(c));
        info.numFrames = get32(c + 2);
        info.sampleSize = int16_t(get16(c + 6));
        // The rate is rounded to the nearest whole number: 44099.6 becomes 44100.
        info.sampleRate = float(std::floor(mAiffIeee80ToDouble(c + 8) + 0.5));
        // Steps over the rest of a padded body beyond the 18 bytes read, so a larger COMM is also
        // passed.
        return skip(f, even(size) - 18);
    }
    if (!std::memcmp(head, "SSND", 4) && size != 0) {
        unsigned char s[8];
        if (!readBytes(f, s, 8)) {
            more = false;
            return true;
        }
        // The offset word counts the bytes before the first sample frame; the block-size word is
        // not used.
        const long offset = long(get32(s));
        if (!skip(f, offset))
            return false;
        if (std::ftell(f) & 1)
            skip(f, 1);
        // SSND cannot begin at byte 0, so a dataStart of 0 can mean that no sample data was found.
        info.dataStart = std::ftell(f);
        // A size too small for the offset gives a negative rest, which is clamped to 0.
        const long rest = size - 8 - offset;
        return skip(f, even(rest > 0 ? rest : 0));
    }
    if (!std::memcmp(head, "MARK", 4)) {
        info.markPresent = true;
        info.markPosition = position;
        info.markSize = uint32_t(size);
        // End of the padded chunk. It bounds the marker loop and is the target of the final seek,
        // whatever the loop managed to read.
        const long end = position + 8 + even(size);
        unsigned char n[2];
        if (readBytes(f, n, 2)) {
            const int count = int(get16(n));
            int kept = 0;
            // Each marker is a 2-byte id, a 4-byte position and a name with a leading length byte;
            // after each one the position is moved to an even offset.
            for (int i = 0; i < count && std::ftell(f) < end; ++i) {
                unsigned char m[7];
                if (!readBytes(f, m, 7))
                    break;
                const uint32_t at = get32(m + 2);
                const int len = m[6];
                char name[256];
                if (len > 0 && !readBytes(f, reinterpret_cast<unsigned char *>(name), size_t(len)))
                    break;
                // The first two positions are also kept in their own fields, even when no marker
                // slots remain.
                if (i == 0)
                    info.marker1 = at;
                if (i == 1)
                    info.marker2 = at;
                if (kept < NASsampleInfo::MaxMarkers) {
                    // A name of MaxMarkerName bytes or more keeps MaxMarkerName - 1 of them, which
                    // leaves room for the terminating zero.
                    const int copy = len < NASsampleInfo::MaxMarkerName - 1 ? len : NASsampleInfo::MaxMarkerName - 1;
                    std::memcpy(info.markerName[kept], name, size_t(copy));
                    info.markerName[kept][copy] = 0;
                    info.markerPosition[kept] = at;
                    ++kept;
                }
                if (std::ftell(f) & 1)
                    skip(f, 1);
            }
            info.numMarkers = kept;
        }
        // This seek runs even when the count could not be read, so the walk resumes at the next
        // chunk.
        return std::fseek(f, end, SEEK_SET) == 0;
    }
    if (!std::memcmp(head, "INST", 4) && size != 0) {
        info.instPresent = true;
        info.instPosition = position;
        info.instSize = uint32_t(size);
        unsigned char i[8];
        if (!readBytes(f, i, 8)) {
            more = false;
            return true;
        }
        info.baseNote = i[0];
        info.detune = int8_t(i[1]);
        info.lowNote = i[2];
        info.highNote = i[3];
        info.lowVelocity = i[4];
        info.highVelocity = i[5];
        info.gain = int16_t(get16(i + 6));
        // Skips what follows the 8 bytes read, up to the padded end.
        return skip(f, even(size) - 8);
    }
    if (!std::memcmp(head, "APPL", 4) && size != 0) {
        unsigned char sig[4];
        if (!readBytes(f, sig, 4)) {
            more = false;
            return true;
        }
        // Only an application chunk signed mAIF is recorded. Its data starts after the signature,
        // hence size - 4, and a later matching chunk replaces an earlier one.
        if (!std::memcmp(sig, "mAIF", 4)) {
            info.appDataSize = uint32_t(size - 4);
            info.appDataPosition = std::ftell(f);
            std::memcpy(info.appSignature, sig, 4);
        }
        return skip(f, even(size) - 4);
    }
    return skip(f, even(size));
}

// Parses the whole file. 0, -4 or -3.
int parse(FILE *f, NASsampleInfo &info)
{
    // Zeroing marks every chunk as absent: the present flags stay false, and dataStart and
    // appDataPosition stay 0, which later checks test.
    std::memset(&info, 0, sizeof info);
    bool more = true;
    while (more) {
        if (!getAndIdentifyAIFFchunk(f, more, info))
            return kAiffNotAiff;
    }
    return 0;
}

// On success the file stays open and info holds the parse. info is allocated once fopen succeeds,
// even if parsing then fails, so mAiffReadInfo can copy partial results.
int parsePath(const char *path, File &file, std::unique_ptr<NASsampleInfo> &info)
{
    if (!path || !*path)
        return kAiffCannotRead;
    file.reset(std::fopen(path, "rb"));
    if (!file)
        return kAiffCannotRead;
    info = std::make_unique<NASsampleInfo>();
    return parse(file.get(), *info);
}

// The checks the readers share after parsing.
int checkReadable(const NASsampleInfo &info)
{
    // Only upper bounds are checked here; readFrames also requires a whole-byte width.
    if (info.sampleSize > 32)
        return kAiffBadSampleSize;
    if (info.numChannels > 2)
        return kAiffTooManyChannels;
    if (info.dataStart == 0)
        return kAiffNoSampleData;
    return 0;
}

// Returns the getter's value, or else the first nonzero code from parsing or the checks.
template <class Getter> int getValue(const char *path, Getter getter)
{
    File file;
    std::unique_ptr<NASsampleInfo> info;
    int r = parsePath(path, file, info);
    if (r == 0)
        r = checkReadable(*info);
    return r == 0 ? getter(*info) : r;
}

int32_t sampleAt(const unsigned char *p, int bytes)
{
    switch (bytes) {
    case 1:
        return int8_t(p[0]);
    case 2:
        return int16_t(get16(p));
    case 3: {
        int32_t v = (int32_t(p[0]) << 16) | (int32_t(p[1]) << 8) | p[2];
        // Sign extension by hand: 0xFFFFFF has bit 23 set, so 16777215 - 16777216 = -1.
        return v & 0x800000 ? v - 0x1000000 : v;
    }
    default:
        return int32_t(get32(p));
    }
}

// Reads frames into the arrays of the wanted channels (out[c] null skips c).
int readFrames(const char *path, float **out, int channelWanted, int startFrame, int frames)
{
    File file;
    std::unique_ptr<NASsampleInfo> info;
    int r = parsePath(path, file, info);
    if (r == 0)
        r = checkReadable(*info);
    if (r != 0)
        return r;
    if (!validBits(info->sampleSize))
        return kAiffBadSampleSize;
    // A start outside the file or a count of zero or less reads nothing and returns 0 frames, not
    // an error.
    if (startFrame < 0 || frames <= 0 || uint32_t(startFrame) >= info->numFrames)
        return 0;
    const uint32_t available = info->numFrames - uint32_t(startFrame);
    // Clamped to the frames left: with 100 frames, a start of 90 and 50 wanted, 10 are read.
    const int count = uint32_t(frames) < available ? frames : int(available);
    const int channels = info->numChannels;
    const int bytes = info->sampleSize / 8;
    const size_t frameBytes = size_t(channels) * size_t(bytes);
    unsigned char *raw = static_cast<unsigned char *>(std::malloc(frameBytes * size_t(count)));
    if (!raw)
        return kAiffOutOfMemory;
    // Frames are interleaved, so frame n begins at dataStart + n * channels * bytes.
    const long at = info->dataStart + long(frameBytes) * startFrame;
    size_t got = 0;
    if (std::fseek(file.get(), at, SEEK_SET) == 0)
        got = std::fread(raw, frameBytes, size_t(count), file.get());
    // Dividing by 2^(bits-1) maps samples onto [-1, 1): at 16 bits, -32768 becomes -1.0 and 32767
    // becomes 0.99997.
    const double scale = std::ldexp(1.0, info->sampleSize - 1);
    for (size_t f = 0; f < got; ++f) {
        for (int c = 0; c < channels; ++c) {
            const float v = float(sampleAt(raw + f * frameBytes + size_t(c * bytes), bytes) / scale);
            // A negative channelWanted fills one array per file channel and skips null ones;
            // otherwise only that channel goes to out[0].
            if (channelWanted < 0) {
                if (out[c])
                    out[c][f] = v;
            } else if (c == channelWanted) {
                out[0][f] = v;
            }
        }
    }
    std::free(raw);
    return int(got);
}

} // namespace

const char *mAiffGetVersion() { return "2.1.0 [1206111600]"; }

// Layout: a sign bit, a 15-bit exponent biased by 16383, then a 64-bit mantissa whose integer bit
// is explicit.
void mAiffDoubleToIeee80(double x, unsigned char bytes[10])
{
    std::memset(bytes, 0, 10);
    int sign = 0;
    // NaN also fails this test; the isfinite check then returns it as all zeros, sign bit
    // included.
    if (!(x >= 0)) {
        sign = 1;
        x = -x;
    }
    if (x == 0 || !std::isfinite(x))
        return;
    // x = f * 2^p with f in [0.5, 1): the integer bit of the extended form
    // is f's leading bit, so the biased exponent is p - 1 + 16383 and the
    // 64-bit mantissa is f * 2^64. For every float rate this is the
    // exponent a log(x) / log(2) quotient gives; frexp also stays exact for
    // doubles just below a power of two, where the quotient rounds up.
    int p = 0;
    const double f = std::frexp(x, &p);
    // 44100 = 0.67291 * 2^16, so p = 16 and e = 16398.
    const int e = p - 1 + 16383;
    // The integer part of m holds the top 32 mantissa bits; the remaining fraction, scaled by
    // 2^32, gives the low 32.
    const double m = std::ldexp(f, 32);
    const uint32_t hi = uint32_t(m);
    const uint32_t lo = uint32_t(std::ldexp(m - double(hi), 32));
    bytes[0] = uint8_t(sign * 128 + ((e >> 8) & 0x7f));
    bytes[1] = uint8_t(e);
    put32(bytes + 2, hi);
    put32(bytes + 6, lo);
}

double mAiffIeee80ToDouble(const unsigned char bytes[10])
{
    // Inverse of mAiffDoubleToIeee80. For 44100, e = 16398 and hi = 0xAC440000, so hi * 2^(16398 -
    // 16383 - 31) = hi * 2^-16 = 44100.
    const int e = int(((bytes[0] & 0x7f) << 8) | bytes[1]);
    const uint32_t hi = get32(bytes + 2);
    const uint32_t lo = get32(bytes + 6);
    // The sign bit is not part of this test, so a negative zero also returns positive 0.0.
    if (e == 0 && hi == 0 && lo == 0)
        return 0.0;
    const double v = std::ldexp(double(hi), e - 16383 - 31) + std::ldexp(double(lo), e - 16383 - 63);
    return (bytes[0] & 0x80) ? -v : v;
}

int mAiffInitFile(const char *path, int bits, int channels, float sampleRate)
{
    if (!path || !*path)
        return kAiffCannotWrite;
    if (!validBits(bits))
        return kAiffBadSampleSize;
    File file(std::fopen(path, "wb"));
    if (!file)
        return kAiffCannotWrite;
    unsigned char h[HeaderSize];
    makeHeader(h, channels, 0, bits, double(sampleRate));
    if (std::fwrite(h, 1, HeaderSize, file.get()) != size_t(HeaderSize))
        return kAiffCannotWrite;
    // The released handle is closed here so that a failed final flush is reported as
    // kAiffCannotWrite.
    return std::fclose(file.release()) == 0 ? 0 : kAiffCannotWrite;
}

// Each of the channels arrays holds frames zeroed floats, with at least one, so 0 frames still
// gives non-null arrays; free them with mAiffDeallocateAudioBuffer and the same count.
float **mAiffAllocateAudioBuffer(int channels, int frames)
{
    if (channels <= 0 || frames < 0)
        return nullptr;
    float **buffers = static_cast<float **>(std::calloc(size_t(channels), sizeof(float *)));
    if (!buffers)
        return nullptr;
    for (int c = 0; c < channels; ++c) {
        buffers[c] = static_cast<float *>(std::calloc(size_t(frames > 0 ? frames : 1), sizeof(float)));
        if (!buffers[c]) {
            // Frees the c arrays made so far before failing.
            mAiffDeallocateAudioBuffer(buffers, c);
            return nullptr;
        }
    }
    return buffers;
}

void mAiffDeallocateAudioBuffer(float **buffers, int channels)
{
    if (!buffers)
        return;
    for (int c = 0; c < channels; ++c)
        std::free(buffers[c]);
    std::free(buffers);
}

// The format comes from the file, not the caller. The header rewrite overwrites bytes 0 to 53 with
// makeHeader's layout, so the file must be one begun by mAiffInitFile. The result is the count of
// sample bytes appended: 100 frames of 2 channels at 24 bits give 600.
int mAiffWriteData(const char *path, float **buffers, int frames, int channels)
{
    if (frames <= 0)
        return 0;
    if (!path || !*path)
        return kAiffCannotWrite;
    std::unique_ptr<NASsampleInfo> info;
    {
        File in;
        // The parsing handle closes at the end of this block, before the file is reopened for
        // update.
        const int r = parsePath(path, in, info);
        if (r != 0)
            return r;
    }
    const int bits = info->sampleSize;
    if (!validBits(bits))
        return kAiffBadSampleSize;
    const int fileChannels = info->numChannels;
    if (fileChannels <= 0 || info->dataStart == 0)
        return kAiffNotAiff;
    const int bytes = bits / 8;
    const size_t outBytes = size_t(fileChannels) * size_t(frames) * size_t(bytes);
    std::vector<unsigned char> out;
    std::vector<float> interleaved;
    try {
        out.assign(outBytes, 0);
        interleaved.assign(size_t(fileChannels) * size_t(frames), 0.0f);
    } catch (...) {
        return kAiffCannotWrite;
    }
    // Extra caller channels are ignored. A file channel with no caller buffer stays zero in the
    // output, because both vectors start zeroed.
    const int used = channels < fileChannels ? channels : fileChannels;
    for (int c = 0; c < used; ++c) {
        float *b = buffers ? buffers[c] : nullptr;
        if (!b)
            continue;
        for (int f = 0; f < frames; ++f) {
            float v = b[f];
            // Clamps to [-1, ClampHigh]. NaN fails every comparison and becomes 0. The clamped
            // value is also stored back into the caller's buffer.
            if (!(v >= -1.0f))
                v = v != v ? 0.0f : -1.0f;
            if (v > ClampHigh)
                v = ClampHigh;
            b[f] = v;
            interleaved[size_t(f) * size_t(fileChannels) + size_t(c)] = v;
        }
    }
    // At 16 bits, -1.0 becomes -32768 and 0.5 becomes 16384.
    const double scale = std::ldexp(1.0, bits - 1);
    for (size_t i = 0; i < interleaved.size(); ++i) {
        const int32_t s = int32_t(double(interleaved[i]) * scale); // toward zero
        unsigned char *p = out.data() + i * size_t(bytes);
        // Written big-endian; each cast keeps only the low bits of the two's-complement value, so
        // -1 at 24 bits gives FF FF FF.
        switch (bytes) {
        case 1:
            p[0] = uint8_t(s);
            break;
        case 2:
            put16(p, uint32_t(s));
            break;
        case 3:
            p[0] = uint8_t(s >> 16);
            p[1] = uint8_t(s >> 8);
            p[2] = uint8_t(s);
            break;
        default:
            put32(p, uint32_t(s));
            break;
        }
    }
    File file(std::fopen(path, "r+b"));
    if (!file)
        return kAiffCannotWrite;
    // New frames follow the old ones: with 1000 frames of 2 channels at 16 bits and dataStart 54,
    // writing begins at 54 + 4000 = 4054.
    const long at = info->dataStart + long(info->numFrames) * fileChannels * bytes;
    if (std::fseek(file.get(), at, SEEK_SET) != 0 || std::fwrite(out.data(), 1, outBytes, file.get()) != outBytes)
        return kAiffCannotWrite;
    unsigned char h[HeaderSize];
    makeHeader(h, fileChannels, info->numFrames + uint32_t(frames), bits, double(info->sampleRate));
    if (std::fseek(file.get(), 0, SEEK_SET) != 0 || std::fwrite(h, 1, HeaderSize, file.get()) != size_t(HeaderSize))
        return kAiffCannotWrite;
    if (std::fclose(file.release()) != 0)
        return kAiffCannotWrite;
    return int(outBytes);
}

// Each getter below parses the file again; nothing is cached between calls.
int mAiffGetNumberOfChannels(const char *path)
{
    return getValue(path, [](const NASsampleInfo &i) { return int(i.numChannels); });
}

int mAiffGetWordlength(const char *path)
{
    return getValue(path, [](const NASsampleInfo &i) { return int(i.sampleSize); });
}

int mAiffGetSampleRate(const char *path)
{
    // The rate was already rounded to a whole number while parsing.
    return getValue(path, [](const NASsampleInfo &i) { return int(i.sampleRate); });
}

int mAiffGetNumberOfFrames(const char *path)
{
    return getValue(path, [](const NASsampleInfo &i) { return int(i.numFrames); });
}

int mAiffGetLowKey(const char *path)
{
    return getValue(path, [](const NASsampleInfo &i) { return int(i.lowNote); });
}

int mAiffGetHighKey(const char *path)
{
    return getValue(path, [](const NASsampleInfo &i) { return int(i.highNote); });
}

int mAiffGetRootKey(const char *path)
{
    return getValue(path, [](const NASsampleInfo &i) { return int(i.baseNote); });
}

int mAiffGetGain(const char *path)
{
    return getValue(path, [](const NASsampleInfo &i) { return int(i.gain); });
}

int mAiffGetDetune(const char *path)
{
    return getValue(path, [](const NASsampleInfo &i) { return int(i.detune); });
}

// Every buffers[c] below the file's channel count must exist; null entries are skipped.
int mAiffReadData(const char *path, float **buffers, int startFrame, int frames)
{
    return readFrames(path, buffers, -1, startFrame, frames);
}

// An out-of-range channel falls back to channel 0 rather than failing. The file is parsed twice:
// once here for the count, and once in readFrames.
int mAiffReadDataFromChannel(const char *path, float *buffer, int channel, int startFrame, int frames)
{
    const int channels = mAiffGetNumberOfChannels(path);
    if (channels < 0)
        return channels;
    if (channel < 0 || channel >= channels)
        channel = 0;
    float *one[1] = {buffer};
    return readFrames(path, one, channel, startFrame, frames);
}

// Replaces the whole file with a mono, 16-bit, 44100 Hz COMM of zero frames and one mAIF
// application chunk. The file has no SSND, so the frame readers report kAiffNoSampleData while
// mAiffReadAppData still finds the data.
int mAiffWriteAppData(const char *path, const char *data, int size)
{
    if (!path || !*path || size < 0)
        return kAiffCannotWrite;
    File file(std::fopen(path, "wb"));
    if (!file)
        return kAiffCannotWrite;
    const uint32_t applSize = 4u + uint32_t(size);
    // An odd body gets one pad byte, which is counted in the FORM size but not in the APPL size: 5
    // bytes of data give applSize 9 and padded 10.
    const uint32_t padded = applSize + (applSize & 1u);
    unsigned char h[12 + 26 + 12];
    std::memcpy(h, "FORM", 4);
    // FORM size = 4 for the type + 26 for COMM + 8 for the APPL header + the padded body.
    put32(h + 4, 4u + 26u + 8u + padded);
    std::memcpy(h + 8, "AIFF", 4);
    std::memcpy(h + 12, "COMM", 4);
    put32(h + 16, 18);
    put16(h + 20, 1);
    put32(h + 22, 0);
    put16(h + 26, 16);
    mAiffDoubleToIeee80(44100.0, h + 28);
    std::memcpy(h + 38, "APPL", 4);
    put32(h + 42, applSize);
    std::memcpy(h + 46, "mAIF", 4);
    bool ok = std::fwrite(h, 1, sizeof h, file.get()) == sizeof h;
    if (ok && size > 0)
        ok = std::fwrite(data, 1, size_t(size), file.get()) == size_t(size);
    if (ok && (applSize & 1u))
        ok = std::fputc(0, file.get()) != EOF;
    ok = std::fclose(file.release()) == 0 && ok;
    return ok ? 0 : kAiffCannotWrite;
}

// Copies at most maxSize bytes but returns the full stored size, so a result above maxSize means
// the data was cut. A null data or a maxSize of zero or less only asks for the size.
int mAiffReadAppData(const char *path, char *data, int maxSize)
{
    File file;
    std::unique_ptr<NASsampleInfo> info;
    const int r = parsePath(path, file, info);
    if (r != 0)
        return r;
    if (info->appDataPosition == 0)
        return kAiffNoSampleData;
    const int size = int(info->appDataSize);
    const int n = size < maxSize ? size : maxSize;
    if (n > 0 && data) {
        if (std::fseek(file.get(), info->appDataPosition, SEEK_SET) != 0 ||
            std::fread(data, 1, size_t(n), file.get()) != size_t(n))
            return kAiffCannotRead;
    }
    return size;
}

// info receives whatever was parsed, even when an error is returned, as long as the file could be
// opened.
int mAiffReadInfo(const char *path, NASsampleInfo *info)
{
    if (!info)
        return kAiffCannotRead;
    File file;
    std::unique_ptr<NASsampleInfo> parsed;
    const int r = parsePath(path, file, parsed);
    if (parsed)
        *info = *parsed;
    return r;
}
