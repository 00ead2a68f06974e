#include "core/OptionsHolder.h"

#include "core/NumberText.h"
#include "core/Options.h"
#include "core/TextLimits.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>

#include <cmath>

namespace TW {

namespace {

// Both the reset value and the divisor getZoomStep falls back to when the stored count is not
// positive.
constexpr int DefaultZoomSteps = 20;

// Once the live options are gone (instance() returns null after process exit), the default cache
// folder stands in. A cache folder "D:/c" gives "D:/c/export/tmp/" with the separators made
// native.
QString defaultExportTempDir()
{
    // The cache folder as it stands now, so the export folder follows a
    // changed cache folder from the next reset on.
    const Options *options = Options::instance();
    const QString cache = options ? options->getPath(CacheFolder) : Options::defaultPath(CacheFolder);
    return QDir::toNativeSeparators(cache + QDir::separator() + QStringLiteral("export/tmp/"));
}

// Reads the attributes of one element, keeping the first text that is not
// a number of its member's kind.
struct AttributeReader
{
    // Held by reference; fromDomElement makes and uses the reader only while the element lives.
    const QDomElement &e;
    // Empty until the first refusal; later refusals do not replace it, so the caller sees the
    // first bad attribute.
    QString unreadable;

    // An absent attribute leaves the member as it was, so the caller's starting value stands. A
    // present one is always stored, as toInt gives it (0 for text it cannot read); the kept
    // problem is what tells the caller.
    void readInt(const char *name, int &member)
    {
        const QString attr = QLatin1String(name);
        if (!e.hasAttribute(attr))
            return;
        const QString text = e.attribute(attr);
        bool isInt = false;
        member = text.toInt(&isInt, 10);
        // Once one problem is kept, the remaining attributes are still read but no longer judged.
        if (!unreadable.isEmpty())
            return;
        // Shape is judged before range: "1e12" is refused as not a whole number, while
        // "99999999999" has the right shape but fails toInt, so it is refused as out of range.
        if (!NumberText::isWhole(text))
            unreadable = NumberText::notWhole(attr, text);
        else if (!isInt) // too large for the member, never cut to its width
            unreadable =
                QStringLiteral("%1=%2, which is out of range").arg(attr, TextLimits::quoted(text.trimmed(), 40));
    }

    // Same rules as readInt: absent leaves the member, present always stores, and the first bad
    // text is kept.
    void readFloat(const char *name, float &member)
    {
        const QString attr = QLatin1String(name);
        if (!e.hasAttribute(attr))
            return;
        const QString text = e.attribute(attr);
        // A number too large for a float reads as infinite, which the
        // ranges refuse by its value, rather than as 0.
        bool isFloat = false;
        const float value = text.toFloat(&isFloat);
        member = isFloat ? value : NumberText::toFloat(text.toDouble());
        if (unreadable.isEmpty() && !NumberText::isReal(text))
            unreadable = NumberText::notReal(attr, text);
    }
};

// General format, up to 6 significant digits: 25.0 is "25", 29.97f "29.97".
QString floatText(float value) { return QString::number(double(value), 'g', 6); }

} // namespace

// reset sets every value, including the aspect ratio given here and the export folder taken from
// the live options' cache folder.
OptionsHolder::OptionsHolder() : QObject(nullptr), m_aspectRatio(-1, -1) { reset(); }

// The given folder is kept, and only the other values are reset, so the live options are not
// consulted.
OptionsHolder::OptionsHolder(const QString &exportFolder) : QObject(nullptr), m_exportTempDirPath(exportFolder)
{
    resetValues();
}

// QObject cannot be copied, so only the parent is taken from the other object and the values are
// copied member by member.
OptionsHolder::OptionsHolder(const OptionsHolder &other) : QObject(other.parent()) { copyFrom(other); }

OptionsHolder &OptionsHolder::operator=(const OptionsHolder &other)
{
    if (this != &other)
        copyFrom(other);
    return *this;
}

OptionsHolder::~OptionsHolder() = default;

// A value added to the class needs a line here as well as in formAttributes, fromDomElement, the
// stream operators and, where it has bounds, rangeProblem.
void OptionsHolder::copyFrom(const OptionsHolder &o)
{
    m_originalvideoWidth = o.m_originalvideoWidth;
    m_originalvideoHeight = o.m_originalvideoHeight;
    m_originalfps = o.m_originalfps;
    m_originalnumChannels = o.m_originalnumChannels;
    m_originalvideoBitRate = o.m_originalvideoBitRate;
    m_originalaudioSampleRate = o.m_originalaudioSampleRate;
    m_videoWidth = o.m_videoWidth;
    m_videoHeight = o.m_videoHeight;
    m_fps = o.m_fps;
    m_numChannels = o.m_numChannels;
    m_videoBitRate = o.m_videoBitRate;
    m_audioBitRate = o.m_audioBitRate;
    m_audioSampleRate = o.m_audioSampleRate;
    m_volume = o.m_volume;
    m_pitch = o.m_pitch;
    m_tempo = o.m_tempo;
    m_minZoom = o.m_minZoom;
    m_maxZoom = o.m_maxZoom;
    m_numZoomSteps = o.m_numZoomSteps;
    m_exportTempDirPath = o.m_exportTempDirPath;
    m_aspectRatio = o.m_aspectRatio;
}

// resetValues first, then the folder, which depends on the live options at the moment of the call.
void OptionsHolder::reset()
{
    resetValues();
    m_exportTempDirPath = defaultExportTempDir();
}

void OptionsHolder::resetValues()
{
    m_originalvideoWidth = 720;
    m_originalvideoHeight = 480;
    m_originalfps = 25.0f;
    m_originalnumChannels = 1;
    m_originalvideoBitRate = 25;
    m_originalaudioSampleRate = 44100;
    m_videoWidth = 720;
    m_videoHeight = 480;
    m_fps = 25.0f;
    m_numChannels = 1;
    m_videoBitRate = 1500;
    m_audioBitRate = 128;
    m_audioSampleRate = 44100;
    m_volume = 100.0f;
    m_pitch = 0.0f;
    m_tempo = 100.0f;
    m_minZoom = 1.0f;
    m_maxZoom = 16.0f;
    m_numZoomSteps = DefaultZoomSteps;
    m_aspectRatio = QSize(16, 9);
}

// Example: zoom 1 to 16 in 20 steps gives (16 - 1) / 20 = 0.75. A count of 0 or below is replaced
// by 20, so the division never uses zero.
float OptionsHolder::getZoomStep() const
{
    const int steps = m_numZoomSteps > 0 ? m_numZoomSteps : DefaultZoomSteps;
    return (m_maxZoom - m_minZoom) / float(steps);
}

// QDomDocument is implicitly shared, so the element made from the copy belongs to the caller's
// document. It is returned unattached, with its attributes in formAttributes' order.
QDomElement OptionsHolder::toDomElement(QDomDocument doc, const QString &tagName) const
{
    QDomElement e = doc.createElement(tagName);
    for (const auto &[name, value] : formAttributes())
        e.setAttribute(name, value);
    return e;
}

// Whole numbers are written in plain decimal, the shape readInt accepts, and reals with floatText.
// The 22 names here are also the list absentAttributes checks against.
QList<std::pair<QString, QString>> OptionsHolder::formAttributes() const
{
    return {
        {QStringLiteral("original_video_width"), QString::number(m_originalvideoWidth)},
        {QStringLiteral("original_video_height"), QString::number(m_originalvideoHeight)},
        {QStringLiteral("original_fps"), floatText(m_originalfps)},
        {QStringLiteral("original_num_channels"), QString::number(m_originalnumChannels)},
        {QStringLiteral("original_video_bitrate"), QString::number(m_originalvideoBitRate)},
        {QStringLiteral("original_audio_sample_rate"), QString::number(m_originalaudioSampleRate)},
        {QStringLiteral("video_width"), QString::number(m_videoWidth)},
        {QStringLiteral("video_height"), QString::number(m_videoHeight)},
        {QStringLiteral("fps"), floatText(m_fps)},
        {QStringLiteral("num_channels"), QString::number(m_numChannels)},
        {QStringLiteral("video_bitrate"), QString::number(m_videoBitRate)},
        {QStringLiteral("audio_bitrate"), QString::number(m_audioBitRate)},
        {QStringLiteral("audio_sample_rate"), QString::number(m_audioSampleRate)},
        {QStringLiteral("volume"), floatText(m_volume)},
        {QStringLiteral("pitch"), floatText(m_pitch)},
        {QStringLiteral("tempo"), floatText(m_tempo)},
        {QStringLiteral("min_zoom"), floatText(m_minZoom)},
        {QStringLiteral("max_zoom"), floatText(m_maxZoom)},
        {QStringLiteral("num_zoom_steps"), QString::number(m_numZoomSteps)},
        {QStringLiteral("export_temp_dir_path"), m_exportTempDirPath},
        {QStringLiteral("aspect_ratio_x"), QString::number(m_aspectRatio.width())},
        {QStringLiteral("aspect_ratio_y"), QString::number(m_aspectRatio.height())},
    };
}

// Returns "name=value" for the first value outside its bounds, in table order, then checks the
// zoom order, then returns TextLimits::lengthProblem's verdict on the folder. Example: fps 0 gives
// "fps=0" because fps must be known, while video_width -1 passes as unknown.
QString OptionsHolder::rangeProblem() const
{
    // Values the program takes from ffmpeg's check of the opened media may
    // be unknown: a sound file has no picture size or aspect ratio, a silent
    // video no sample rate, an Opus stream no bitrate. The program writes
    // them as -1 (older builds too), and every reader of them looks for a
    // positive value, so 0 and below mean "not known" and are accepted.
    enum Unknown { MustBeKnown, MayBeUnknown };
    struct Range
    {
        const char *name;
        double value;
        double low;
        double high;
        Unknown unknown;
    };
    const Range ranges[] = {
        // Every frame number of the project is converted with it.
        {"fps", m_fps, 1, 240, MustBeKnown},
        // A slideshow may show one picture every few seconds.
        {"original_fps", m_originalfps, 0.001, 1000, MayBeUnknown},
        {"video_width", double(m_videoWidth), 16, 16384, MayBeUnknown},
        {"video_height", double(m_videoHeight), 16, 16384, MayBeUnknown},
        {"original_video_width", double(m_originalvideoWidth), 1, 65536, MayBeUnknown},
        {"original_video_height", double(m_originalvideoHeight), 1, 65536, MayBeUnknown},
        {"num_channels", double(m_numChannels), 1, 8, MayBeUnknown},
        {"original_num_channels", double(m_originalnumChannels), 1, 64, MayBeUnknown},
        {"audio_sample_rate", double(m_audioSampleRate), 8000, 384000, MayBeUnknown},
        {"original_audio_sample_rate", double(m_originalaudioSampleRate), 1, 384000, MayBeUnknown},
        {"video_bitrate", double(m_videoBitRate), 0, 1e9, MayBeUnknown},
        {"original_video_bitrate", double(m_originalvideoBitRate), 0, 1e9, MayBeUnknown},
        {"audio_bitrate", double(m_audioBitRate), 0, 1e8, MayBeUnknown},
        {"volume", m_volume, 0, 1000, MustBeKnown},
        {"pitch", m_pitch, -12, 12, MustBeKnown},
        // The side panel sets 25 % to 200 %; a project of the older text
        // form gives the project its loop's tempo, which reaches 400 %.
        {"tempo", m_tempo, 25, 400, MustBeKnown},
        {"min_zoom", m_minZoom, 0.01, 1000, MustBeKnown},
        {"max_zoom", m_maxZoom, 0.01, 1000, MustBeKnown},
        {"num_zoom_steps", double(m_numZoomSteps), 1, 1000, MustBeKnown},
        {"aspect_ratio_x", double(m_aspectRatio.width()), 1, 100000, MayBeUnknown},
        {"aspect_ratio_y", double(m_aspectRatio.height()), 1, 100000, MayBeUnknown},
    };
    for (const Range &r : ranges) {
        // Infinity and NaN never count as unknown, so they are always refused below.
        const bool unknown = r.unknown == MayBeUnknown && std::isfinite(r.value) && r.value <= 0.0;
        // Bounds as a float holds them: the float nearest "0.01" lies below
        // 0.01, and a value written with six digits and read back into a
        // float must stay within.
        const double low = double(float(r.low));
        // Example: float(0.01) lies slightly below 0.01. A min_zoom written as "0.01" reads back
        // as that float and still passes the widened bound.
        const double high = double(float(r.high));
        if (!unknown && (!std::isfinite(r.value) || r.value < low || r.value > high))
            return QStringLiteral("%1=%2").arg(QLatin1String(r.name)).arg(r.value, 0, 'g', 6);
    }
    // Checked after the table because each zoom can be within its own bounds while the pair is
    // reversed: min 5 and max 2 give "min_zoom=5".
    if (m_minZoom > m_maxZoom)
        return QStringLiteral("min_zoom=%1").arg(double(m_minZoom), 0, 'g', 6);
    return TextLimits::lengthProblem("export_temp_dir_path", m_exportTempDirPath, TextLimits::MaxPath);
}

QStringList OptionsHolder::absentAttributes(const QDomElement &element)
{
    // The names come from a freshly reset holder.
    return absentAttributes(element, OptionsHolder());
}

// form supplies only the attribute names; its values do not matter. The result is sorted, so its
// order does not follow the writer's.
QStringList OptionsHolder::absentAttributes(const QDomElement &element, const OptionsHolder &form)
{
    // The names are those the writer uses, so the two never drift apart.
    QDomDocument scratch;
    // The scratch document exists only to build the element whose attribute names are read.
    const QDomNamedNodeMap written = form.toDomElement(scratch, QStringLiteral("options")).attributes();
    QStringList absent;
    for (int i = 0; i < written.count(); ++i) {
        const QString name = written.item(i).nodeName();
        if (!element.hasAttribute(name))
            absent.append(name);
    }
    absent.sort();
    return absent;
}

// Returns an empty string when every present attribute had the right shape; range is left to
// rangeProblem. The folder is taken as text without checks. The aspect ratio goes through locals
// because QSize's sides cannot be passed as int references, so a missing side keeps its current
// value.
QString OptionsHolder::fromDomElement(const QDomElement &e)
{
    AttributeReader r{e, QString()};
    r.readInt("original_video_width", m_originalvideoWidth);
    r.readInt("original_video_height", m_originalvideoHeight);
    r.readFloat("original_fps", m_originalfps);
    r.readInt("original_num_channels", m_originalnumChannels);
    r.readInt("original_video_bitrate", m_originalvideoBitRate);
    r.readInt("original_audio_sample_rate", m_originalaudioSampleRate);
    r.readInt("video_width", m_videoWidth);
    r.readInt("video_height", m_videoHeight);
    r.readFloat("fps", m_fps);
    r.readInt("num_channels", m_numChannels);
    r.readInt("video_bitrate", m_videoBitRate);
    r.readInt("audio_bitrate", m_audioBitRate);
    r.readInt("audio_sample_rate", m_audioSampleRate);
    r.readFloat("volume", m_volume);
    r.readFloat("pitch", m_pitch);
    r.readFloat("tempo", m_tempo);
    r.readFloat("min_zoom", m_minZoom);
    r.readFloat("max_zoom", m_maxZoom);
    r.readInt("num_zoom_steps", m_numZoomSteps);
    if (e.hasAttribute(QStringLiteral("export_temp_dir_path")))
        m_exportTempDirPath = e.attribute(QStringLiteral("export_temp_dir_path"));
    int w = m_aspectRatio.width();
    int h = m_aspectRatio.height();
    r.readInt("aspect_ratio_x", w);
    r.readInt("aspect_ratio_y", h);
    m_aspectRatio = QSize(w, h);
    return r.unreadable;
}

// 18 values in a fixed order that operator>> must read back identically; integers go as qint32 so
// the stream's width does not depend on the members' type.
QDataStream &operator<<(QDataStream &s, const OptionsHolder &o)
{
    s << qint32(o.m_audioSampleRate) << o.m_fps << qint32(o.m_numChannels) << o.m_pitch << o.m_tempo
      << qint32(o.m_videoBitRate) << qint32(o.m_videoHeight) << qint32(o.m_videoWidth) << o.m_volume << o.m_minZoom
      << o.m_maxZoom << qint32(o.m_numZoomSteps) << o.m_originalfps << qint32(o.m_originalvideoWidth)
      << qint32(o.m_originalvideoHeight) << qint32(o.m_originalnumChannels) << qint32(o.m_originalvideoBitRate)
      << qint32(o.m_originalaudioSampleRate);
    return s;
}

QDataStream &operator>>(QDataStream &s, OptionsHolder &o)
{
    // The integers are read into qint32 slots and assigned after the read; the slot numbers follow
    // the order of the writes in operator<<.
    qint32 i[11] = {};
    s >> i[0] >> o.m_fps >> i[1] >> o.m_pitch >> o.m_tempo >> i[2] >> i[3] >> i[4] >> o.m_volume >> o.m_minZoom >>
        o.m_maxZoom >> i[5] >> o.m_originalfps >> i[6] >> i[7] >> i[8] >> i[9] >> i[10];
    o.m_audioSampleRate = i[0];
    o.m_numChannels = i[1];
    o.m_videoBitRate = i[2];
    o.m_videoHeight = i[3];
    o.m_videoWidth = i[4];
    o.m_numZoomSteps = i[5];
    o.m_originalvideoWidth = i[6];
    o.m_originalvideoHeight = i[7];
    o.m_originalnumChannels = i[8];
    o.m_originalvideoBitRate = i[9];
    o.m_originalaudioSampleRate = i[10];
    return s;
}

QDebug operator<<(QDebug dbg, const OptionsHolder &o)
{
    // Restores the debug stream's spacing and quoting settings when the function returns.
    QDebugStateSaver saver(dbg);
    dbg << "(OptionsHolder:"
        << "m_originalvideoWidth" << o.m_originalvideoWidth << "m_originalvideoHeight" << o.m_originalvideoHeight
        << "m_originalfps" << o.m_originalfps << "m_originalnumChannels" << o.m_originalnumChannels
        << "m_originalvideoBitRate" << o.m_originalvideoBitRate << "m_originalaudioSampleRate"
        << o.m_originalaudioSampleRate << "m_videoWidth" << o.m_videoWidth << "m_videoHeight" << o.m_videoHeight
        << "m_fps" << o.m_fps << "m_numChannels" << o.m_numChannels << "m_videoBitRate" << o.m_videoBitRate
        << "m_audioBitRate" << o.m_audioBitRate << "m_audioSampleRate" << o.m_audioSampleRate << "m_volume"
        << o.m_volume << "m_pitch" << o.m_pitch << "m_tempo" << o.m_tempo << "m_minZoom" << o.m_minZoom << "m_maxZoom"
        << o.m_maxZoom << "m_numZoomSteps" << o.m_numZoomSteps << "m_exportTempDirPath" << o.m_exportTempDirPath
        << "m_aspectRatio" << o.m_aspectRatio << ")";
    return dbg;
}

} // namespace TW
