#pragma once

// What the exporter's tests share: generated clips, projects and options,
// and measurements of an output (how long its picture and sound play, a
// tone's frequency), and a fixture whose export temporary folder holds a
// file of the user's that every export must leave alone.
#include "TestEnv.h"
#include "TestMedia.h"

#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "core/Util.h"
#include "core/WorkingFiles.h"
#include "io/AudioFilterExporter.h"
#include "io/MediaExporter.h"
#include "io/ResourceManager.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "model/MediaTrack.h"
#include "model/VideoLoop.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <csignal>

#include <unistd.h>

namespace TW {
namespace test {

inline OptionsHolder *holder() { return Singleton<OptionsHolder>::instance(); }

// A value of ffprobe's for the file ("format=duration", "stream=codec_name").
inline QString probe(const QString &file, const QString &entries, const QString &streams = QString())
{
    QProcess p;
    QStringList args{"-v", "error"};
    if (!streams.isEmpty())
        args << "-select_streams" << streams;
    args << "-show_entries" << entries << "-of"
         << "default=nw=1:nk=1" << file;
    p.start(Util::externalProgram("ffprobe"), args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// How long the output plays: its picture as frames counted at the rate (no
// video: 0), its sound as decoded samples.
struct Played
{
    double video = 0;
    double audio = 0;
};

inline Played played(const QString &file)
{
    Played p;
    const QStringList rate = probe(file, "stream=r_frame_rate", "v:0").split('/');
    const double fps = rate.size() == 2 && rate[1].toDouble() > 0 ? rate[0].toDouble() / rate[1].toDouble() : 0;
    if (fps > 0) {
        QProcess count;
        count.start(Util::externalProgram("ffprobe"),
                    {"-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                     "stream=nb_read_packets", "-of", "csv=p=0", file});
        count.waitForFinished(60000);
        p.video = QString::fromUtf8(count.readAllStandardOutput()).trimmed().toDouble() / fps;
    }
    // Lossy encoders may add up to one codec frame (1152 samples) of
    // padding at the end; containers state durations unevenly, so the
    // decoded sound is measured.
    const bool pcm = probe(file, "stream=codec_name", "a:0").startsWith("pcm");
    const double decoded = double(TestMedia::decodeS16(file, 1).size()) / 2.0 / 44100.0;
    const double padding = pcm ? 0.0 : 1152.0 / 44100.0;
    p.audio = decoded > padding ? decoded - padding : decoded;
    return p;
}

// The frequency of a pure tone from its interpolated rising zero crossings.
inline double toneFrequency(const QByteArray &s16, int channels, int rate)
{
    const auto *v = reinterpret_cast<const qint16 *>(s16.constData());
    const qint64 frames = s16.size() / 2 / channels;
    double first = -1, last = -1;
    int crossings = 0;
    // Skip the edges, where the stretcher settles.
    for (qint64 i = frames / 10; i + 1 < frames * 9 / 10; ++i) {
        const double a = v[i * channels], b = v[(i + 1) * channels];
        if (a < 0 && b >= 0) {
            const double at = double(i) + (-a) / (b - a);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

// One frame at 25 frames per second.
inline constexpr double OneFrame = 0.04;

inline bool lasts(const QString &file, double expected, bool video, QString *why)
{
    const Played p = played(file);
    *why = QString("%1: picture %2 s, sound %3 s, expected %4 s").arg(file).arg(p.video).arg(p.audio).arg(expected);
    return std::fabs(p.audio - expected) <= OneFrame + 1e-6 &&
           (!video || std::fabs(p.video - expected) <= OneFrame + 1e-6);
}

// Every process below pid, from /proc.
inline QList<qint64> descendants(qint64 pid)
{
    QMultiHash<qint64, qint64> children;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        QFile stat("/proc/" + entry + "/stat");
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        children.insert(fields.value(1).toLongLong(), child);
    }
    QList<qint64> found;
    QList<qint64> queue{pid};
    while (!queue.isEmpty()) {
        const QList<qint64> next = children.values(queue.takeFirst());
        found += next;
        queue += next;
    }
    return found;
}

// The common fixture. Not a Q_OBJECT: each test class derived from it is.
class ExportTestBase : public QObject
{
protected:
    QTemporaryDir dir;
    QString clip;     // 3 s, 320x240 at 25 fps, 1 kHz stereo tone
    QString longClip; // 4 s of the same
    QString exportTemp;

    static QSharedPointer<Media> project(const QString &file)
    {
        QSharedPointer<Media> media(new Media);
        media->addTrack(QSharedPointer<MediaTrack>(new MediaTrack(file, 0, file)));
        media->updateFragmentPositions();
        return media;
    }

    static QSharedPointer<VideoLoop> loop(int start, int end, float tempo, int count, int delay)
    {
        QSharedPointer<VideoLoop> l(new VideoLoop);
        l->setStartFrame(start);
        l->setEndFrame(end);
        l->setTempo(tempo);
        l->setPitch(0);
        l->setLoopCount(count);
        l->setDelay(delay);
        l->setVolume(100);
        return l;
    }

    static ExportOptions options(const QString &file, float tempo = 100, float pitch = 0)
    {
        ExportOptions o;
        o.file = file;
        o.tempo = tempo;
        o.pitch = pitch;
        o.volume = 100;
        o.cropArea = QRectF(0, 0, 1, 1);
        return o;
    }

    static QString makeClip(const QString &path, double seconds, const QString &rate = "25")
    {
        const QString d = QString::number(seconds);
        const bool ok =
            TestMedia::ffmpeg({"-f",      "lavfi",     "-i",        "testsrc=s=320x240:r=" + rate + ":d=" + d,
                               "-f",      "lavfi",     "-i",        "sine=f=1000:r=44100:d=" + d,
                               "-ac",     "2",         "-c:v",      "libx264",
                               "-preset", "ultrafast", "-g",        "25",
                               "-c:a",    "aac",       "-shortest", path});
        return ok ? path : QString();
    }

public:
    static void prepareProject(const QString &exportTemp)
    {
        OptionsHolder *o = holder();
        o->m_originalvideoWidth = o->m_videoWidth = 320;
        o->m_originalvideoHeight = o->m_videoHeight = 240;
        o->m_fps = 25.0f;
        o->m_numChannels = 2;
        o->m_audioSampleRate = 44100;
        o->m_exportTempDirPath = exportTemp + "/";
    }

protected:
    // For initTestCase: the clips, and a user's file in the export
    // temporary folder.
    void setUpExports()
    {
        TW::test::isolateHome();
        QVERIFY(dir.isValid());
        // The export temporary folder already holds things of the user's,
        // and its name has a blank and a quote.
        exportTemp = dir.filePath("user's export tmp");
        prepareProject(exportTemp);
        QVERIFY(QDir().mkpath(exportTemp + "/keep"));
        QFile keep(exportTemp + "/keep/notes.txt");
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("mine");
        keep.close();
        clip = makeClip(dir.filePath("clip.mp4"), 3.0);
        longClip = makeClip(dir.filePath("long.mp4"), 4.0);
        QVERIFY(!clip.isEmpty() && !longClip.isEmpty());
        QVERIFY(!MediaExporter::scriptPath().isEmpty());
    }

    // For cleanup: nothing of an export stays in the temporary folder, and
    // nothing that was there before goes.
    void checkExportTemp()
    {
        QCOMPARE(QDir(exportTemp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"keep"});
        QFile keep(exportTemp + "/keep/notes.txt");
        QVERIFY(keep.open(QIODevice::ReadOnly));
        QCOMPARE(keep.readAll(), QByteArray("mine"));
    }
};

} // namespace test
} // namespace TW
