#include "io/AudioFilterExporter.h"

#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "io/Aiff.h"
#include "playback/PitchTempoFilter.h"
#include "playback/SoundSource.h"

#include <QFile>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace TW {

namespace {

constexpr int SourceStep = 4096;

struct BufferDeleter
{
    int channels;
    void operator()(float **b) const { mAiffDeallocateAudioBuffer(b, channels); }
};

// The stretcher of one output channel (of a stereo source, a mono stretcher
// reading one channel of it).
std::unique_ptr<PitchTempoFilter> makeFilter(const QString &source, Time start, int channel, int channels, int rate,
                                             float tempo, float pitch, float volume)
{
    auto filter = std::make_unique<PitchTempoFilter>(rate, 2, 1);
    filter->setPitchMethod(PitchTempoFilter::PitchFast);
    filter->setSourceChannel(channel, channels);
    filter->initialise();
    filter->setSourceFileName(source);
    filter->setStartPosition(start);
    filter->setVolume(volume);
    filter->setPitch(pitch);
    filter->setTempo(tempo);
    return filter;
}

// One channel's blocks from its stretcher. The stretcher hands out fewer
// frames than asked only once the source has run out; the rest of the span
// is silence then.
struct ChannelRender
{
    PitchTempoFilter *filter;
    bool ended = false;

    explicit ChannelRender(PitchTempoFilter *f) : filter(f) {}

    void next(float *out, int want)
    {
        qint64 got = 0;
        if (!ended) {
            got = qint64(filter->getProcessedSamples((unsigned long long)want, &out));
            ended = got < want;
        }
        std::fill(out + got, out + want, 0.0f);
    }
};

// Renders one channel's blocks on a thread of its own, up to a few blocks
// ahead of the writer, which takes them in order. Blocks are of the
// writer's sizes: block frames each, the last one what is left of total.
class ChannelAhead
{
public:
    ChannelAhead(ChannelRender &render, qint64 total, int block, const std::atomic<bool> &stop)
        : m_render(render), m_total(total), m_block(block), m_stop(stop)
    {
    }
    ~ChannelAhead()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cancelled = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    bool start()
    {
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error &) {
            return false;
        }
        return true;
    }

    // The next block into out; false when the render was stopped.
    bool take(float *out, int want)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_finished; });
        if (m_ready.empty())
            return false;
        std::vector<float> block = std::move(m_ready.front());
        m_ready.pop_front();
        lock.unlock();
        std::copy_n(block.begin(), std::min<size_t>(size_t(want), block.size()), out);
        lock.lock();
        m_spare.push_back(std::move(block));
        lock.unlock();
        m_changed.notify_all();
        return true;
    }

private:
    static constexpr size_t Ahead = 4;

    void run()
    {
        qint64 done = 0;
        while (done < m_total && !m_stop) {
            const int want = int(std::min<qint64>(m_block, m_total - done));
            std::vector<float> block;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return m_ready.size() < Ahead || m_cancelled; });
                if (m_cancelled)
                    break;
                if (!m_spare.empty()) {
                    block = std::move(m_spare.back());
                    m_spare.pop_back();
                }
            }
            try {
                block.resize(size_t(want));
            } catch (const std::bad_alloc &) {
                break; // the writer finds the blocks ending early
            }
            m_render.next(block.data(), want);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_ready.push_back(std::move(block));
            }
            m_changed.notify_all();
            done += want;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_changed.notify_all();
    }

    ChannelRender &m_render;
    const qint64 m_total;
    const int m_block;
    const std::atomic<bool> &m_stop;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<float>> m_ready;
    std::vector<std::vector<float>> m_spare;
    bool m_cancelled = false;
    bool m_finished = false;
    std::thread m_thread;
};

} // namespace

AudioFilterExporter::AudioFilterExporter() = default;
AudioFilterExporter::~AudioFilterExporter() = default;

int AudioFilterExporter::renderSampleRate() { return SoundSource::SampleRate; }

int AudioFilterExporter::outputSampleRate()
{
    const OptionsHolder *o = Singleton<OptionsHolder>::instance();
    return o && o->m_audioSampleRate > 0 ? o->m_audioSampleRate : 44100;
}

int AudioFilterExporter::outputChannels()
{
    const OptionsHolder *o = Singleton<OptionsHolder>::instance();
    const int channels = o ? o->m_numChannels : 2;
    return channels > 2 ? 2 : (channels < 1 ? 1 : channels);
}

float AudioFilterExporter::usableTempo(float tempo) { return std::isfinite(tempo) && tempo > 0.0f ? tempo : 100.0f; }

qint64 AudioFilterExporter::stretchedFrames(qint64 frames, float tempo)
{
    return qint64(std::llround(double(frames) * 100.0 / double(usableTempo(tempo))));
}

int AudioFilterExporter::blockSize(float tempo) { return int(100.0f / usableTempo(tempo) * float(SourceStep)); }

QString AudioFilterExporter::error() const { return m_error; }

void AudioFilterExporter::stop() { m_stop = true; }

bool AudioFilterExporter::isStopped() const { return m_stop; }

bool AudioFilterExporter::exportSilence(Time length, const QString &aiff, qint64 outputFrames)
{
    const float savedVolume = volume;
    const float savedTempo = tempo;
    volume = 0.0f;
    tempo = 100.0f;
    const bool ok = exportFragment(QString(), Time(0), length, aiff, outputFrames);
    volume = savedVolume;
    tempo = savedTempo;
    return ok;
}

bool AudioFilterExporter::exportFragment(const QString &source, Time start, Time length, const QString &aiff,
                                         qint64 outputFrames)
{
    m_error.clear();
    const int rate = renderSampleRate();
    const int channels = outputChannels();
    const float t = usableTempo(tempo);
    const QByteArray path = QFile::encodeName(aiff);
    if (mAiffInitFile(path.constData(), 16, channels, float(rate)) != 0) {
        m_error = tr("Cannot create the audio file \"%1\".").arg(aiff);
        return false;
    }

    const qint64 sourceFrames = qMax<qint64>(0, qint64(double(length.unitCount) * rate / 1000000.0));
    const qint64 total = outputFrames >= 0 ? outputFrames : stretchedFrames(sourceFrames, t);
    const int block = qMax(1, blockSize(t));
    std::unique_ptr<float *, BufferDeleter> buffers(mAiffAllocateAudioBuffer(channels, block), BufferDeleter{channels});
    if (!buffers) {
        m_error = tr("Not enough memory to render the audio.");
        return false;
    }

    // One stretcher per channel, the second on a thread of its own: the
    // engine treats the channels apart, so this is the sound one stretcher
    // of both makes, in about half the time. The pitch stays the same for
    // the whole span, so the engine's cheaper fixed-pitch method serves (the
    // rubberband tool's in real-time mode too). A silent span needs no
    // stretching at all.
    std::vector<std::unique_ptr<PitchTempoFilter>> filters;
    if (volume > 0.0f && !source.isEmpty()) {
        if (QFile::exists(source)) {
            for (int c = 0; c < channels; ++c)
                filters.push_back(makeFilter(source, start, c, channels, rate, t, pitch, volume));
        } else {
            qWarning() << "AudioFilterExporter: no audio at" << source << "- the fragment is silent";
        }
    }
    std::vector<ChannelRender> renders;
    for (const auto &filter : filters)
        renders.emplace_back(filter.get());
    std::unique_ptr<ChannelAhead> ahead;
    if (renders.size() > 1) {
        ahead = std::make_unique<ChannelAhead>(renders[1], total, block, m_stop);
        if (!ahead->start())
            ahead.reset(); // no thread to be had: both channels on this one
    }

    qint64 done = 0;
    int lastPercent = -1;
    while (done < total) {
        if (m_stop)
            return false;
        const int want = int(qMin<qint64>(block, total - done));
        if (want <= 0)
            break;
        for (int c = 0; c < channels; ++c) {
            float *out = buffers.get()[c];
            if (size_t(c) >= renders.size())
                std::fill(out, out + want, 0.0f);
            else if (c == 1 && ahead) {
                if (!ahead->take(out, want)) {
                    if (!m_stop)
                        m_error = tr("Not enough memory to render the audio.");
                    return false;
                }
            } else
                renders[size_t(c)].next(out, want);
        }
        if (mAiffWriteData(path.constData(), buffers.get(), want, channels) < 0) {
            m_error = tr("Cannot write the audio file \"%1\".").arg(aiff);
            return false;
        }
        done += want;
        const int percent = int(double(done) * 100.0 / double(total));
        if (percent != lastPercent) {
            lastPercent = percent;
            emit progressChanged(percent);
        }
    }
    return !m_stop;
}

} // namespace TW
