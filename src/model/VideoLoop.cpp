/*
 * Holds a loop's settings behind a private Impl and moves them to and from three forms: DOM
 * elements, stream-reader attributes and QDataStream records. Both XML forms share one template
 * reader, which records only the first value that does not fit. Setters take anything.
 * rangeProblem is the single gate that says whether the values, read from a file, are ones the
 * program itself would give. Stream reading writes to the loop only after the whole record has
 * been read.
 */
#include "model/VideoLoop.h"

#include "core/NumberText.h"
#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "core/TextLimits.h"
#include "model/AttributeNumbers.h"
#include "model/StreamCheck.h"

#include <QDataStream>
#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QXmlStreamAttributes>

#include <climits>
#include <cmath>
#include <type_traits>

namespace TW {

// The defaults: start and end of -1 fail rangeProblem until both are set; a delay of -1 means
// none; the count starts at MaxLoopCount.
struct VideoLoop::Impl
{
    QString name = QStringLiteral("");
    int startFrame = -1;
    int endFrame = -1;
    float pitch = 0.0f;
    float tempo = 100.0f;
    int loopCount = 999;
    int delay = -1;
    double volume = 100.0;
};

namespace {

// A new loop takes the project's tempo and pitch of the moment it is made.
void takeProjectDefaults(VideoLoop &loop)
{
    // Without an options holder, the Impl defaults of 100 % tempo and 0 semitones stay.
    if (const OptionsHolder *holder = Singleton<OptionsHolder>::instance()) {
        loop.setPitch(holder->getProjectPitch());
        loop.setTempo(holder->getProjectTempo());
    }
}

} // namespace

VideoLoop::VideoLoop() : d(std::make_unique<Impl>()) { takeProjectDefaults(*this); }

// Takes the given values and never consults the options holder.
VideoLoop::VideoLoop(float tempo, float pitch) : d(std::make_unique<Impl>())
{
    d->tempo = tempo;
    d->pitch = pitch;
}

// The Impl is copied, not shared, so changing the copy leaves the source untouched.
VideoLoop::VideoLoop(const VideoLoop &other) : Identifiable(other.getID()), d(std::make_unique<Impl>(*other.d)) {}

VideoLoop &VideoLoop::operator=(const VideoLoop &other)
{
    // Only the settings are copied; the Identifiable base and so the identifier stay those of the
    // target.
    if (this != &other)
        *d = *other.d;
    return *this;
}

VideoLoop::~VideoLoop() = default;

QString VideoLoop::getName() const { return d->name; }
void VideoLoop::setName(const QString &name) { d->name = name; }
int VideoLoop::getStartFrame() const { return d->startFrame; }
void VideoLoop::setStartFrame(int frame) { d->startFrame = frame; }
int VideoLoop::getEndFrame() const { return d->endFrame; }
void VideoLoop::setEndFrame(int frame) { d->endFrame = frame; }
float VideoLoop::getPitch() const { return d->pitch; }
void VideoLoop::setPitch(float semitones) { d->pitch = semitones; }
float VideoLoop::getTempo() const { return d->tempo; }
void VideoLoop::setTempo(float percent) { d->tempo = percent; }
int VideoLoop::getLoopCount() const { return d->loopCount; }
void VideoLoop::setLoopCount(int count) { d->loopCount = count; }
int VideoLoop::getDelay() const { return d->delay; }
void VideoLoop::setDelay(int seconds) { d->delay = seconds; }
double VideoLoop::getVolume() const { return d->volume; }
void VideoLoop::setVolume(double percent) { d->volume = percent; }

QString VideoLoop::rangeProblem() const
{
    // The name is checked first, so a too-long name is reported even when a number is also out of
    // range.
    const QString name = TextLimits::lengthProblem("name", d->name, TextLimits::MaxName);
    if (!name.isEmpty())
        return name;
    struct Range
    {
        const char *name;
        double value;
        double low;
        double high;
    };
    // Checked in this order and the first failure wins; e.g. a start of -1 is reported before a
    // tempo of 500.
    const Range ranges[] = {
        // Frames of the timeline; the end may lie before the start in files
        // older builds wrote, which playback passes over.
        {"start", double(d->startFrame), 0, INT_MAX},
        {"end", double(d->endFrame), 0, INT_MAX},
        {"count", double(d->loopCount), 0, MaxLoopCount},
        // -1 for none; the dialog takes any number of seconds up to the
        // length of the media in milliseconds.
        {"delay", double(d->delay), -1, INT_MAX},
        // The loop dialog sets 25 % to 400 % and -12 to 12 semitones.
        {"tempo", d->tempo, 25, 400},
        {"pitch", d->pitch, -12, 12},
        {"volume", d->volume, 0, 1000},
    };
    for (const Range &r : ranges) {
        // isfinite is needed because NaN compares false with both bounds and would otherwise pass,
        // as would an infinity only by chance of the bound.
        if (!std::isfinite(r.value) || r.value < r.low || r.value > r.high)
            return TextLimits::setting(r.name, r.value);
    }
    return QString();
}

Time VideoLoop::getStartTime() const { return Time::fromFrameUnits(d->startFrame); }
Time VideoLoop::getEndTime() const { return Time::fromFrameUnits(d->endFrame); }

QDomElement VideoLoop::toDomElement(QDomDocument doc, const QString &tagName) const
{
    QDomElement element = doc.createElement(tagName);
    element.setAttribute(QStringLiteral("name"), d->name);
    // Frames and counts go out as decimal integers through qlonglong.
    element.setAttribute(QStringLiteral("start"), qlonglong(d->startFrame));
    element.setAttribute(QStringLiteral("end"), qlonglong(d->endFrame));
    // Floats with six significant digits, so 72.3 is written "72.3".
    element.setAttribute(QStringLiteral("tempo"), QString::number(double(d->tempo), 'g', 6));
    element.setAttribute(QStringLiteral("pitch"), QString::number(double(d->pitch), 'g', 6));
    element.setAttribute(QStringLiteral("count"), qlonglong(d->loopCount));
    element.setAttribute(QStringLiteral("delay"), qlonglong(d->delay));
    element.setAttribute(QStringLiteral("volume"), d->volume);
    return element;
}

// The reading of both forms of the element: a document's, or the
// attributes as the stream reader gives them.
template <typename Element> QString VideoLoop::readFrom(const Element &element)
{
    // Only the first unfit value is kept; later failures are still read past, so every attribute
    // that fits is taken.
    QString problem;
    auto integer = [&element, &problem](const char *name, int &field) {
        QString unfit;
        if (!AttributeNumbers::readInt(element, name, field, &unfit) && problem.isEmpty())
            problem = unfit;
    };
    // Starts from the field's current value, so an absent attribute leaves it unchanged; the
    // generic parameter lets one lambda serve both the float and the double fields.
    auto real = [&element, &problem](const char *name, auto &field) {
        double value = double(field);
        QString unfit;
        if (!AttributeNumbers::readReal(element, name, value, &unfit) && problem.isEmpty())
            problem = unfit;
        // Chosen at compile time: tempo and pitch go through NumberText::toFloat, volume is stored
        // as the double read.
        if constexpr (std::is_same_v<std::decay_t<decltype(field)>, float>)
            field = NumberText::toFloat(value);
        else
            field = value;
    };
    // The name is replaced only when the attribute is present, an empty value included.
    if (AttributeNumbers::has(element, QStringLiteral("name")))
        d->name = AttributeNumbers::text(element, QStringLiteral("name"));
    // The reading order decides which problem is returned when several fields fail: start, end,
    // tempo, pitch, count, delay, then volume.
    integer("start", d->startFrame);
    integer("end", d->endFrame);
    real("tempo", d->tempo);
    real("pitch", d->pitch);
    integer("count", d->loopCount);
    integer("delay", d->delay);
    real("volume", d->volume);
    return problem;
}

QString VideoLoop::fromDomElement(const QDomElement &element) { return readFrom(element); }

QString VideoLoop::fromAttributes(const QXmlStreamAttributes &attributes) { return readFrom(attributes); }

QDataStream &operator<<(QDataStream &stream, const VideoLoop &loop)
{
    // The record layout that operator>> reads back in the same order: name, two qint32 frames,
    // tempo, pitch, two qint32 values, and the volume as a double.
    stream << loop.getName() << qint32(loop.getStartFrame()) << qint32(loop.getEndFrame()) << loop.getTempo()
           << loop.getPitch() << qint32(loop.getLoopCount()) << qint32(loop.getDelay()) << loop.getVolume();
    return stream;
}

QDataStream &operator>>(QDataStream &stream, VideoLoop &loop)
{
    QString name;
    qint32 start = 0, end = 0, count = 0, delay = 0;
    float tempo = 0, pitch = 0;
    double volume = 0;
    // The string's length is checked against the bytes left before any allocation; on failure the
    // loop is untouched.
    if (!StreamCheck::readString(stream, name))
        return stream;
    stream >> start >> end >> tempo >> pitch >> count >> delay >> volume;
    // A short or broken stream leaves the loop as it was.
    if (stream.status() != QDataStream::Ok)
        return stream;
    // All fields are set together only after the whole record read cleanly, so a loop is never
    // left half updated.
    loop.setName(name);
    loop.setStartFrame(start);
    loop.setEndFrame(end);
    loop.setTempo(tempo);
    loop.setPitch(pitch);
    loop.setLoopCount(count);
    loop.setDelay(delay);
    loop.setVolume(volume);
    return stream;
}

QDebug operator<<(QDebug debug, const VideoLoop &loop)
{
    // Restores the QDebug spacing state changed by nospace() when the function returns.
    QDebugStateSaver saver(debug);
    debug.nospace() << "VideoLoop("
                    << "name" << '"' << loop.getName().toUtf8().constData() << '"' << " start" << loop.getStartFrame()
                    << " end" << loop.getEndFrame() << " delay" << loop.getDelay() << " count" << loop.getLoopCount()
                    << " pitch" << loop.getPitch() << " tempo" << loop.getTempo() << " volume" << loop.getVolume()
                    << ")";
    return debug;
}

} // namespace TW
