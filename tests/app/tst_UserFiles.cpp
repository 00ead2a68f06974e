// The kinds of file people open, each taken through the whole program as a
// user takes it: opened (its length within a frame of ffprobe's, its size
// and turn as ffprobe shows them), played (sound for its whole length at the
// engine's output, the picture upright), a loop with a pause at 75 % and +2
// semitones (no drop-out after the pause), saved, opened again (the same
// project) and exported (length, pitch and turn of the output). The files
// are made at test time, small, with ffmpeg's lavfi sources.
#include "LogCapture.h"
#include "ModalAnswerer.h"
#include "ProjectFiles.h"
#include "TestEnv.h"
#include "TestMedia.h"

#include "../playback/helpers/ManualTimebase.h"

#include "app/AddBookmarkCommand.h"
#include "app/AddLoopCommand.h"
#include "app/Application.h"
#include "app/MainController.h"
#include "app/VolumeSegmentCommand.h"
#include "core/Options.h"
#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "core/Time.h"
#include "io/ExportOptions.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"
#include "model/PlaybackSettings.h"
#include "model/VideoLoop.h"
#include "model/VideoMarker.h"
#include "playback/AudioFeed.h"
#include "playback/MediaPlayer.h"
#include "playback/MemoryStreamPlayer.h"
#include "ui/MainWindow.h"
#include "ui/MediaTrackWidget.h"
#include "ui/TimelineViewportWidget.h"
#include "ui/TimelineWidget.h"
#include "ui/AudioThumbnailWidget.h"
#include "ui/VideoThumbnailWidget.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtTest>

#include <chrono>
#include <cmath>
#include <thread>

using namespace TW;
using TW::test::ManualTimebase;
using TW::test::ModalAnswerer;
using TW::test::TestMedia;

namespace {

// What ffprobe shows of a file: its length, whether it has sound, and the
// size of its pictures as they are shown (turned as the file asks); an
// empty size for a sound file (a song's picture is no video).
struct Probed
{
    double seconds = 0.0;
    bool sound = false;
    QSize shown;
    int turn = 0; // degrees the pictures are turned by when shown
};

Probed probe(const QString &file)
{
    QProcess p;
    p.start("ffprobe", {"-v", "quiet", "-print_format", "json", "-show_format", "-show_streams", file});
    Probed result;
    if (!p.waitForFinished(60000))
        return result;
    const QJsonObject root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    result.seconds = root.value("format").toObject().value("duration").toString().toDouble();
    for (const QJsonValue &v : root.value("streams").toArray()) {
        const QJsonObject s = v.toObject();
        const QString type = s.value("codec_type").toString();
        result.sound = result.sound || type == "audio";
        if (type != "video" || result.shown.isValid() ||
            s.value("disposition").toObject().value("attached_pic").toInt() != 0)
            continue;
        for (const QJsonValue &side : s.value("side_data_list").toArray())
            result.turn = side.toObject().value("rotation").toInt();
        const bool sideways = result.turn % 180 != 0;
        result.shown =
            QSize(s.value(sideways ? "height" : "width").toInt(), s.value(sideways ? "width" : "height").toInt());
    }
    return result;
}

// Which quarters of a picture are red (the test pictures are blue with a red
// top-left quarter, so every turn and mirror gives another pattern).
QString redQuarters(const QImage &picture)
{
    if (picture.isNull())
        return QStringLiteral("none");
    const QImage image = picture.convertToFormat(QImage::Format_RGB32).scaled(64, 64);
    QString pattern;
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx) {
            double redness = 0;
            for (int y = qy * 32 + 8; y < qy * 32 + 24; ++y)
                for (int x = qx * 32 + 8; x < qx * 32 + 24; ++x)
                    redness += qRed(image.pixel(x, y)) - qBlue(image.pixel(x, y));
            pattern += redness > 0 ? QLatin1Char('R') : QLatin1Char('b');
        }
    return pattern;
}

// A picture of a file at a time, as ffmpeg shows it (turned upright).
QImage frameOf(const QString &file, double seconds, const QString &png)
{
    QFile::remove(png);
    if (!TestMedia::ffmpeg({"-ss", QString::number(seconds, 'f', 3), "-i", file, "-frames:v", "1", png}))
        return {};
    return QImage(png);
}

// The frequency of a tone: its zero crossings in the middle half of the
// sound (the silence before a late sound left out).
double toneHz(const QByteArray &monoS16)
{
    const auto *s = reinterpret_cast<const qint16 *>(monoS16.constData());
    const qsizetype n = monoS16.size() / 2;
    qsizetype start = 0;
    while (start < n && std::abs(int(s[start])) < 500)
        ++start;
    const qsizetype from = start + (n - start) / 4, to = start + 3 * (n - start) / 4;
    int crossings = 0;
    for (qsizetype i = from + 1; i < to; ++i)
        crossings += (s[i - 1] < 0) != (s[i] < 0) ? 1 : 0;
    return to > from ? crossings / 2.0 / (double(to - from) / 44100.0) : 0.0;
}

// The longest run of frames in which every channel is exactly 0.
qint64 longestSilence(const std::vector<qint16> &samples, int channels, size_t from)
{
    qint64 longest = 0, run = 0;
    for (size_t i = from * channels; i + channels <= samples.size(); i += channels) {
        bool zero = true;
        for (int c = 0; c < channels; ++c)
            zero = zero && samples[i + c] == 0;
        run = zero ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Stands in for the sound device: pulls the player's sound 10 ms at a time
// and keeps it, hearing the end of what it pulled; the player's clock
// follows what it hears, and the timebase moves on 10 ms a step. It comes
// back only once the feed's reader has made its sound ahead, as a device
// does on a quiet machine, so what it keeps is what the engine made.
struct Listener
{
    static constexpr size_t kFrames = 441;
    // Without sound (a silent video) nothing is pulled: the player follows
    // the output's own clock, and each step takes 10 ms of wall time.
    Listener(MediaPlayer &p, ManualTimebase &t, int c, bool sound) : player(p), timebase(t), channels(c), pull(sound)
    {
        if (pull)
            QObject::disconnect(player.getOutputPlayer(), &MemoryStreamPlayer::clockAdvanced, &player, nullptr);
    }
    MediaPlayer &player;
    ManualTimebase &timebase;
    int channels;
    bool pull;
    qint64 heard = -1;
    std::vector<qint16> kept;
    QList<QPair<qint64, MediaPlayer::MediaPlayerState>> phases; // frame kept when the phase began

    void step()
    {
        AudioFeed *feed = player.getAudioFeed();
        if (!pull) {
            QTest::qWait(10);
            heard = Time::fromFrameUnits(qint64(player.getPositionFrame())).unitCount;
        } else if (feed && (player.getPhase() == MediaPlayer::Playing || player.getPhase() == MediaPlayer::LoopDelay)) {
            QElapsedTimer waited;
            waited.start();
            while (!feed->isFilled() && waited.elapsed() < 10000)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::vector<qint16> block(kFrames * size_t(channels));
            size_t done = 0;
            while (done < kFrames) {
                AudioOutput::Block b;
                const size_t got = feed->pull(block.data() + done * size_t(channels), kFrames - done, &b);
                if (got == 0)
                    break;
                heard = b.mediaTime + qint64(double(got) * b.mediaPerFrame);
                done += got;
            }
            kept.insert(kept.end(), block.begin(), block.begin() + qsizetype(done) * channels);
            if (heard >= 0)
                QMetaObject::invokeMethod(&player, "handleClock", Qt::DirectConnection, Q_ARG(qint64, heard));
        }
        notePhase();
        QCoreApplication::processEvents();
        timebase.advance(10);
        notePhase();
    }

    void notePhase()
    {
        if (phases.isEmpty() || phases.last().second != player.getPhase())
            phases.append({qint64(kept.size() / size_t(channels)), player.getPhase()});
    }

    template <typename Done> bool stepUntil(Done done, int maxSteps)
    {
        for (int i = 0; i < maxSteps; ++i) {
            if (done())
                return true;
            step();
        }
        return done();
    }
};

struct Recipe
{
    QString name;            // the file's name
    QList<QStringList> runs; // ffmpeg runs; "%in" is the previous run's output, "%out" this one's
    double seconds = 3.0;    // the loop is placed by it
    // The sound starts this late against the pictures; its click and the
    // pictures' white one are at mark (none when 0).
    double soundFrom = 0.0;
    double mark = 0.0;
    // The length must be ffprobe's, not the decoder's (which runs on into
    // an AAC encoder's padding).
    bool exactLength = false;
};

const QString Picture =
    QStringLiteral("color=c=blue:s=160x96:r=25:d=%1,drawbox=x=0:y=0:w=iw/2:h=ih/2:color=red:t=fill");
const QString Tone = QStringLiteral("sine=frequency=440:sample_rate=%2:duration=%1,aformat=channel_layouts=stereo");

QStringList lavfi(const QString &source) { return {"-f", "lavfi", "-i", source}; }

} // namespace

Q_DECLARE_METATYPE(Recipe)

class tst_UserFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    MainController *m_controller = nullptr;
    MainWindow *m_window = nullptr;
    std::unique_ptr<ModalAnswerer> m_answers;

    QString make(const Recipe &recipe)
    {
        const QString folder = m_dir.filePath(QString::number(qHash(recipe.name)));
        QDir().mkpath(folder);
        QString previous;
        for (int i = 0; i < recipe.runs.size(); ++i) {
            const QString out = i + 1 == recipe.runs.size()
                                    ? QDir(folder).filePath(recipe.name)
                                    : QDir(folder).filePath(QStringLiteral("step%1.mp4").arg(i));
            QStringList args;
            for (const QString &a : recipe.runs.at(i))
                args << (a == "%in" ? previous : a == "%out" ? out : a);
            if (!TestMedia::ffmpeg(args))
                return {};
            previous = out;
        }
        return previous;
    }

private:
    // The files people have, in three groups run as tests of their own.
    enum Group { Sound, Video, Unusual };
    static void addRows(Group group)
    {
        QTest::addColumn<Recipe>("recipe");
        const auto tone = [](double s, int rate = 44100) { return Tone.arg(s).arg(rate); };
        const auto picture = [](double s) { return Picture.arg(s); };
        const QStringList h264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
        const QStringList cover = lavfi("color=c=blue:s=64x64:d=1,drawbox=x=0:y=0:w=32:h=32:color=red:t=fill");

        if (group == Sound) {
            QTest::newRow("mp3 with cover art")
                << Recipe{"song.mp3",
                          {lavfi(tone(3)) + cover +
                           QStringList{"-map", "0", "-map", "1", "-frames:v", "1", "-c:a", "libmp3lame", "-c:v",
                                       "mjpeg", "-disposition:v", "attached_pic", "%out"}}};
            QTest::newRow("m4a with cover art")
                << Recipe{"song.m4a",
                          {lavfi(tone(3)) + cover +
                           QStringList{"-map", "0", "-map", "1", "-frames:v", "1", "-c:a", "aac", "-c:v", "png",
                                       "-disposition:v", "attached_pic", "%out"}}};
            QTest::newRow("flac") << Recipe{"song.flac", {lavfi(tone(3)) + QStringList{"-c:a", "flac", "%out"}}};
            QTest::newRow("wav") << Recipe{"song.wav", {lavfi(tone(3)) + QStringList{"-c:a", "pcm_s16le", "%out"}}};
            QTest::newRow("ogg/opus") << Recipe{"song.opus",
                                                {lavfi(tone(3, 48000)) + QStringList{"-c:a", "libopus", "%out"}}};
            // A phone's voice memo: 8 kHz mono AAC, whose decoder runs 120 ms
            // past its 5 s.
            for (const char *ext : {"m4a", "3gp"})
                QTest::addRow("8 kHz voice memo, %s", ext) << Recipe{
                    QStringLiteral("memo.%1").arg(ext),
                    {lavfi("sine=frequency=440:sample_rate=8000:duration=5") + QStringList{"-c:a", "aac", "%out"}},
                    5.0,
                    0.0,
                    0.0,
                    true};
            // Long enough that 0.5 % is several frames.
            QTest::newRow("long sound file")
                << Recipe{"long.mp3", {lavfi(tone(20)) + QStringList{"-c:a", "libmp3lame", "%out"}}, 20.0};
        }
        if (group == Video) {
            QTest::newRow("WebM, VP9 and Opus")
                << Recipe{"clip.webm",
                          {lavfi(picture(3)) + lavfi(tone(3, 48000)) +
                           QStringList{"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a",
                                       "libopus", "-shortest", "%out"}}};
            for (int degrees : {90, 270})
                QTest::addRow("mp4 turned by %d", degrees) << Recipe{
                    QStringLiteral("phone%1.mp4").arg(degrees),
                    {lavfi(picture(3)) + lavfi(tone(3)) + h264 + QStringList{"-c:a", "aac", "-shortest", "%out"},
                     {"-i", "%in", "-c", "copy", "-metadata:s:v:0", QStringLiteral("rotate=%1").arg(degrees), "%out"}}};
            // 25 pictures a second for a second, then 5.
            QTest::newRow("variable frame rate")
                << Recipe{"vfr.mp4",
                          {lavfi(picture(3)) + lavfi(tone(3)) +
                           QStringList{"-vf", "select='lt(n\\,25)+not(mod(n\\,5))'", "-vsync", "vfr"} + h264 +
                           QStringList{"-c:a", "aac", "-shortest", "%out"}}};
            QTest::newRow("5.1 mkv") << Recipe{"surround.mkv",
                                               {lavfi(picture(3)) + lavfi(tone(3)) + h264 +
                                                QStringList{"-af", "pan=5.1|c0=c0|c1=c1|c2=c0|c3=c1|c4=c0|c5=c1",
                                                            "-c:a", "ac3", "-shortest", "%out"}}};
            QTest::newRow("silent video") << Recipe{"silent.mp4", {lavfi(picture(3)) + h264 + QStringList{"%out"}}};
        }
        if (group == Unusual) {
            QTest::newRow("0.5 fps slideshow")
                << Recipe{"slides.mp4",
                          {lavfi(Picture.arg(6).replace("r=25", "r=0.5")) + lavfi(tone(6)) + h264 +
                           QStringList{"-c:a", "aac", "-shortest", "%out"}},
                          6.0};
            QTest::newRow("48 kHz AAC") << Recipe{"clip48.mp4",
                                                  {lavfi(picture(3)) + lavfi(tone(3, 48000)) + h264 +
                                                   QStringList{"-c:a", "aac", "-ar", "48000", "-shortest", "%out"}}};
            // The sound starts 2 s after the pictures (an edit list, as editors
            // and cameras write); a click and a white picture at 4 s agree.
            QTest::newRow("mp4 whose sound starts 2 s late") << Recipe{
                "late.mp4",
                {lavfi(picture(6) + ",drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='between(t,3.99,4.01)'") +
                 QStringList{"-itsoffset", "2"} +
                 lavfi("aevalsrc='if(between(t,2,2.003),0.9,0.3*sin(2*PI*440*t))':s=44100:d=4,"
                       "aformat=channel_layouts=stereo") +
                 h264 + QStringList{"-c:a", "aac", "%out"}},
                6.0,
                2.0,
                4.0};
            QTest::newRow("DVD vob") << Recipe{"VTS_01_1.VOB",
                                               {lavfi(Picture.arg(3).replace("s=160x96", "s=720x576")) +
                                                lavfi(tone(3, 48000)) +
                                                QStringList{"-target", "pal-dvd", "-shortest", "-f", "vob", "%out"}}};
            QTest::newRow("awkward name") << Recipe{
                QString::fromUtf8("Übung #2 – 100% fertig ß.mp4"),
                {lavfi(picture(3)) + lavfi(tone(3)) + h264 + QStringList{"-c:a", "aac", "-shortest", "%out"}}};
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        test::installLogCapture();
        m_controller = Application::instance()->getMainController();
        m_controller->exec();
        m_window = m_controller->getMainWindow();
        m_window->resize(1000, 760);
        m_window->show();
        m_answers = std::make_unique<ModalAnswerer>();
        Options::instance()->setPath(SaveProjectFolder, m_dir.filePath("projects"));
    }

    void cleanupTestCase()
    {
        m_answers.reset();
        test::removeLogCapture();
    }

    void soundFile_data() { addRows(Sound); }
    void soundFile() { userFile(); }
    void videoFile_data() { addRows(Video); }
    void videoFile() { userFile(); }
    void unusualFile_data() { addRows(Unusual); }
    void unusualFile() { userFile(); }

private:
    // Each file through open, play, loop, save, reopen and export.
    void userFile()
    {
        QFETCH(Recipe, recipe);
        const QString source = make(recipe);
        QVERIFY2(!source.isEmpty(), "ffmpeg could not make the file");
        const Probed expected = probe(source);
        QVERIFY(expected.seconds > 0.0);
        const bool video = expected.shown.isValid();
        OptionsHolder *o = Singleton<OptionsHolder>::instance();

        // Open.
        test::clearLog();
        QVERIFY(test::openQuietly(m_controller, source));
        QSharedPointer<Media> media = m_controller->getMedia();
        const double frame = 1.0 / Time::frameRate();
        const double length = double(media->getDuration().unitCount) / 1e6;
        // ffprobe counts an mp3's encoder padding (up to some 50 ms), which
        // the decoder leaves out: the sound's own length counts as well.
        const double decoded =
            expected.sound ? double(TestMedia::decodeS16(source, 2).size()) / 4.0 / 44100.0 : expected.seconds;
        QVERIFY2(std::abs(length - expected.seconds) <= frame ||
                     (!recipe.exactLength && std::abs(length - decoded) <= frame),
                 qPrintable(QStringLiteral("length %1 s, ffprobe %2 s, sound %3 s")
                                .arg(length)
                                .arg(expected.seconds)
                                .arg(decoded)));
        const QSharedPointer<MediaTrack> track = media->getTrackFragments().constFirst()->track;
        QCOMPARE(track->hasVideoTrack(), video);
        const QString title = m_window->windowTitle();
        if (video) {
            // Taken once the timeline's thumbnail is seen, from the event loop.
            QTRY_VERIFY_WITH_TIMEOUT(test::logged(QStringLiteral("Timeline picture asked of")), 60000);
            QCOMPARE(QSize(o->m_videoWidth, o->m_videoHeight), expected.shown);
            QVERIFY2(title.contains(QStringLiteral("%1x%2").arg(expected.shown.width()).arg(expected.shown.height())),
                     qPrintable(title));
            // The picture on screen stands as ffmpeg shows the file.
            const QString upright = redQuarters(frameOf(source, 0.5, m_dir.filePath("reference.png")));
            QCOMPARE(upright.count(QLatin1Char('R')), 1);
            MemoryStreamPlayer *output = m_controller->getMediaPlayer()->getOutputPlayer();
            QVERIFY(QTest::qWaitFor([&] { return !output->currentPicture().isNull(); }, 60000));
            QCOMPARE(redQuarters(output->currentPicture()), upright);
            const QSize onScreen = output->currentPicture().size();
            QCOMPARE(onScreen.width() < onScreen.height(), expected.shown.width() < expected.shown.height());
        } else {
            QVERIFY2(o->m_videoWidth <= 0 && !title.contains(QLatin1String("fps")), qPrintable(title));
            // A sound file's timeline shows its waveform and asks for no frame.
            QVERIFY(!test::logged(QStringLiteral("Timeline picture asked of")));
            TimelineViewportWidget *viewport = m_window->getTimeline()->getViewport();
            auto *wave = qobject_cast<AudioThumbnailWidget *>(viewport->getAudioTrack()->getThumbnails().value(0));
            QVERIFY(wave);
            QVERIFY(QTest::qWaitFor([&] { return !wave->getPixmap().isNull(); }, 60000));
        }

        // Play from the start to the end at the engine's output.
        const int channels = qBound(1, o->m_numChannels, 2);
        auto timebase = std::make_shared<ManualTimebase>();
        {
            MediaPlayer player(timebase);
            player.setPlaybackSettings(PlaybackSettings::of(media.data(), *o));
            player.openMedia(media);
            QTRY_COMPARE_WITH_TIMEOUT(player.getState(), int(MediaPlayer::Idle), 30000);
            Listener ear{player, *timebase, channels, expected.sound};
            player.seek(0, true, true);
            player.play();
            const int steps = int(length * 100) + 1000;
            QVERIFY2(ear.stepUntil(
                         [&] { return player.getPhase() != MediaPlayer::Playing || ear.heard >= qint64(length * 1e6); },
                         steps),
                     qPrintable(QStringLiteral("stalled at %1 us").arg(ear.heard)));
            if (expected.sound) {
                const double heardSeconds = double(ear.kept.size() / size_t(channels)) / 44100.0;
                QVERIFY2(std::abs(heardSeconds - length) <= frame + 0.03,
                         qPrintable(QStringLiteral("%1 s of sound for %2 s").arg(heardSeconds).arg(length)));
                // Sound throughout from where the file's sound starts, every
                // 100 ms holding the tone; silence before.
                const size_t window = 4410;
                const size_t from = size_t(recipe.soundFrom * 44100);
                for (size_t at = 2205; at + window <= ear.kept.size() / size_t(channels) - 2205; at += window) {
                    if (at < from + 2205 && at + window + 2205 > from)
                        continue;
                    double sum = 0;
                    for (size_t i = at * channels; i < (at + window) * channels; ++i)
                        sum += double(ear.kept[i]) * ear.kept[i];
                    const bool heard = std::sqrt(sum / double(window * channels)) > 500;
                    QVERIFY2(
                        heard == (at >= from),
                        qPrintable(QStringLiteral("%1 at %2 s").arg(heard ? "sound" : "silent").arg(at / 44100.0)));
                }
                // The click is heard where the file has it.
                if (recipe.mark > 0.0) {
                    size_t click = 0;
                    for (size_t i = 0; i < ear.kept.size() && !click; ++i)
                        click = std::abs(int(ear.kept[i])) > 20000 ? i / size_t(channels) : 0;
                    QVERIFY2(std::abs(double(click) / 44100.0 - recipe.mark) < 0.005,
                             qPrintable(QStringLiteral("click heard at %1 s").arg(double(click) / 44100.0)));
                }
            }
        }

        // A loop at 75 % and +2 with a pause of a second; after the pause the
        // sound goes on without a drop-out.
        const qint64 frames = media->getDuration().toFrameUnits(false);
        QSharedPointer<VideoLoop> loop(new VideoLoop);
        // Where there is sound (after a late sound's start).
        loop->setStartFrame(int(std::max<qint64>(frames / 4, qint64((recipe.soundFrom + 0.5) * Time::frameRate()))));
        loop->setEndFrame(int(frames / 4 + std::max<qint64>(2, qint64(Time::frameRate()))));
        loop->setTempo(75.0f);
        loop->setPitch(2.0f);
        loop->setLoopCount(1);
        loop->setDelay(1);
        m_controller->onExecute(new AddLoopCommand(loop));
        {
            MediaPlayer player(timebase);
            player.setPlaybackSettings(PlaybackSettings::of(media.data(), *o));
            player.openMedia(media);
            QTRY_COMPARE_WITH_TIMEOUT(player.getState(), int(MediaPlayer::Idle), 30000);
            Listener ear{player, *timebase, channels, expected.sound};
            player.seek(std::max(0, loop->getStartFrame() - 5), true, true);
            player.play();
            const qint64 past = loop->getEndTime().unitCount + 500000;
            bool paused = false;
            QVERIFY(ear.stepUntil(
                [&] {
                    paused = paused || player.getPhase() == MediaPlayer::LoopDelay;
                    return paused && player.getPhase() == MediaPlayer::Playing && ear.heard > past;
                },
                3000));
            size_t resumed = 0;
            bool delayed = false;
            for (int i = 0; i + 1 < ear.phases.size(); ++i)
                if (ear.phases.at(i).second == MediaPlayer::LoopDelay) {
                    delayed = true;
                    resumed = size_t(ear.phases.at(i + 1).first);
                }
            QVERIFY(delayed);
            if (expected.sound) {
                QVERIFY(resumed > 0);
                const qint64 gap = longestSilence(ear.kept, channels, resumed);
                QVERIFY2(gap < 88, qPrintable(QStringLiteral("%1 ms of silence after the pause").arg(gap / 44.1)));
            }
        }

        // A bookmark, an edit, the project's tempo and pitch; saved, and the
        // same project opened again.
        QSharedPointer<VideoMarker> bookmark(new VideoMarker);
        bookmark->setFrame(quint64(frames / 2));
        bookmark->setName(QStringLiteral("here"));
        m_controller->onExecute(new AddBookmarkCommand(bookmark));
        m_controller->onExecute(
            new VolumeSegmentCommand(Time::fromFrameUnits(frames / 10), Time::fromFrameUnits(frames / 5), 50.0f));
        m_controller->onTempoChanged(75.0f);
        m_controller->onPitchChanged(2.0f);
        const QString project =
            m_dir.filePath(QStringLiteral("project %1").arg(QString(QTest::currentDataTag()).replace('/', '-')));
        m_answers->clear();
        m_answers->answerFile(project);
        m_controller->saveCurrentProjectAs();
        QVERIFY(test::waitForSave(m_controller));
        QVERIFY2(QFile::exists(project + ".twp"), qPrintable(m_answers->boxes().join('|')));
        QVERIFY(m_controller->getUndoStack()->isClean());
        const QByteArray before = test::projectText(m_controller);
        QVERIFY2(test::openQuietly(m_controller, project + ".twp"), qPrintable(m_answers->boxes().join('|')));
        const QByteArray after = test::projectText(m_controller);
        const QList<QByteArray> beforeLines = before.split('\n'), afterLines = after.split('\n');
        for (int i = 0; i < std::max(beforeLines.size(), afterLines.size()); ++i)
            QVERIFY2(beforeLines.value(i) == afterLines.value(i),
                     qPrintable("saved: " + beforeLines.value(i) + "\nreopened: " + afterLines.value(i)));
        media = m_controller->getMedia();

        // Exported: as long as the project at its tempo, at its pitch, upright.
        ExportOptions options;
        options.file = m_dir.filePath(video ? "export.mp4" : "export.wav");
        options.audioOnly = !video;
        QFile::remove(options.file);
        m_answers->clear();
        m_controller->exportAll(options);
        QVERIFY2(m_answers->unexpected().isEmpty(), qPrintable(m_answers->boxes().join('|')));
        const Probed exported = probe(options.file);
        const double stretched = length * 100.0 / 75.0;
        QVERIFY2(std::abs(exported.seconds - stretched) <= 2 * frame,
                 qPrintable(QStringLiteral("exported %1 s for %2 s").arg(exported.seconds).arg(stretched)));
        if (expected.sound) {
            const double hz = toneHz(TestMedia::decodeS16(options.file, 1));
            const double raised = 440.0 * std::pow(2.0, 2.0 / 12.0);
            QVERIFY2(std::abs(hz / raised - 1.0) < 0.02, qPrintable(QStringLiteral("%1 Hz").arg(hz)));
        }
        if (video) {
            QCOMPARE(exported.turn, 0);
            QCOMPARE(exported.shown.width() < exported.shown.height(),
                     expected.shown.width() < expected.shown.height());
            QCOMPARE(redQuarters(frameOf(options.file, stretched / 2, m_dir.filePath("exported.png"))),
                     redQuarters(frameOf(source, length / 2, m_dir.filePath("reference.png"))));
        }
        // The click and the white picture, together in the source, are
        // together in the export, where the tempo puts them.
        if (video && recipe.mark > 0.0) {
            const double flash = TestMedia::flashSeconds(options.file);
            const double click = TestMedia::clickSeconds(options.file);
            const double at = recipe.mark * 100.0 / 75.0;
            QVERIFY2(std::abs(flash - at) <= 2 * frame && std::abs(click - at) <= 2 * frame &&
                         std::abs(click - flash) <= frame,
                     qPrintable(QStringLiteral("white picture at %1 s, click at %2 s, both due at %3 s")
                                    .arg(flash)
                                    .arg(click)
                                    .arg(at)));
        }
        QVERIFY2(m_answers->unexpected().isEmpty(), qPrintable(m_answers->boxes().join('|')));
    }
};

int main(int argc, char **argv)
{
    test::isolateHome();
    // The test stands in for the sound device: no sound server is reached.
    QTemporaryDir noServer;
    qputenv("PULSE_SERVER", QFile::encodeName(noServer.filePath("no-sound-server")));
    Q_INIT_RESOURCE(resources);
    int appArgc = 1;
    Application app(appArgc, argv);
    tst_UserFiles tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_UserFiles.moc"
