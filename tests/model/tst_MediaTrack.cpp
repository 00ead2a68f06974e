// Source tracks loaded from real files (libvlc parse plus ffprobe probe),
// their clones, the factory, and fragments and edit lists over them.
#include "TestEnv.h"
#include "TestMedia.h"

#include "core/ConversionRecord.h"
#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "core/VlcMedia.h"
#include "model/Media.h"
#include "model/MediaTrackFactory.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <vlc/vlc.h>
#include <memory>

using namespace TW;
using TW::test::TestMedia;

// Qt Test cases for MediaTrack, MediaTrackFragment, MediaTrackFactory and Media, run against small
// media files that initTestCase writes into a temporary directory with TestMedia::make. Tracks are
// built from a path, an index and an original name. The cases read back size, channels, aspect,
// frame rate and duration, compare clones field by field, and load tracks from XML elements. One
// case writes a converted file into a cache folder with a finished marker and a conversion record.
// A second load of that file must then be described by the stored probe, with libvlc's parsed
// status left at zero, for the track and for the media clone used in playback.
class MediaTrackTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_clip;   // 320x240, 25 fps, stereo, 2 s
    QString m_silent; // video without audio

private slots:
    void initTestCase()
    {
        TW::test::isolateHome();
        m_clip = TestMedia::make(TestMedia::VideoStereo, m_dir.path(), 2.0);
        m_silent = TestMedia::make(TestMedia::SilentVideo, m_dir.path(), 1.0);
        // An empty path means the media could not be made, so every later case would fail; this
        // stops them at the start.
        QVERIFY(!m_clip.isEmpty());
        QVERIFY(!m_silent.isEmpty());
    }

    void defaults()
    {
        // An unloaded track has no media, a null name, index 0, zero duration and no audio.
        MediaTrack track;
        QVERIFY(!track.isLoaded());
        QVERIFY(!track.getMedia());
        QVERIFY(track.getName().isNull());
        QCOMPARE(track.getTrackIndex(), 0);
        QCOMPARE(track.getDuration(), Time(0));
        QVERIFY(!track.hasAudioTrack());
        track.setRepeatCount(3); // nothing to hand it to

        // A default fragment already owns an unloaded track. It starts at 0, repeats once, plays
        // video and audio, and has volume 100.
        MediaTrackFragment f;
        QVERIFY(f.track && !f.track->isLoaded());
        QCOMPARE(f.startPosition, Time(0));
        QCOMPARE(f.repeatCount, 1);
        QVERIFY(f.playVideo && f.playAudio);
        QCOMPARE(f.volume, 100.0f);
    }

    void loadsWhatTheFileHolds()
    {
        MediaTrack track(m_clip, 1, QStringLiteral("/home/u/orig.mov"));
        QVERIFY(track.isLoaded());
        QVERIFY(track.getMedia());
        // The name is the path in native separators, while the third argument is kept unchanged as
        // the original name.
        QCOMPARE(track.getName(), QDir::toNativeSeparators(m_clip));
        QCOMPARE(track.getOrigName(), QStringLiteral("/home/u/orig.mov"));
        QCOMPARE(track.getTrackIndex(), 1);
        // The 2 s clip must measure 2000000 units, give or take 100000, which puts one unit at a
        // microsecond.
        QVERIFY(qAbs(track.getDuration().unitCount - 2000000) < 100000);
        QCOMPARE(track.getWidth(), 320);
        QCOMPARE(track.getHeight(), 240);
        QCOMPARE(track.getChannels(), 2);
        QCOMPARE(track.getAspect(), 320.0f / 240.0f);
        QCOMPARE(track.getFrameRate(), 25.0f);
        QVERIFY(track.hasAudioTrack());

        // clear drops the media, the name and the sizes.
        track.clear();
        QVERIFY(!track.isLoaded());
        QVERIFY(!track.getMedia());
        QVERIFY(track.getName().isNull());
        QCOMPARE(track.getWidth(), 0);
        QCOMPARE(track.getTrackIndex(), 1); // index and frame rate stay
        QCOMPARE(track.getFrameRate(), 25.0f);
    }

    void withoutAudio()
    {
        MediaTrack track(m_silent, 1, m_silent);
        QVERIFY(!track.hasAudioTrack());
        QCOMPARE(track.getChannels(), 0);
    }

    void missingFileStillLoads()
    {
        // A file that does not exist still counts as loaded, but reports width 0, no channels, a
        // NaN aspect and no audio.
        MediaTrack track(m_dir.filePath("gone.avi"), 0, QString());
        QVERIFY(track.isLoaded());
        QCOMPARE(track.getWidth(), 0);
        QCOMPARE(track.getChannels(), 0);
        QVERIFY(std::isnan(track.getAspect()));
        QVERIFY(!track.hasAudioTrack());
    }

    void nameWithBlanksAndNonAscii()
    {
        const QString odd = m_dir.filePath(QStringLiteral("a b ü#1.mp4"));
        // Any earlier copy is removed first because QFile::copy does not overwrite an existing
        // file.
        QFile::remove(odd);
        QVERIFY(QFile::copy(m_clip, odd));
        MediaTrack track(odd, 1, odd);
        QVERIFY(track.getMedia()->getLocation().contains(QStringLiteral("/a%20b%20%C3%BC%231.mp4")));
        QVERIFY(track.getMedia()->getLocation().startsWith(QStringLiteral("file://")));
        QVERIFY(track.getDuration().unitCount > 1000000);
        QCOMPARE(track.getChannels(), 2);
    }

    void clonesLoadAgain()
    {
        MediaTrack track(m_clip, 1, QStringLiteral("/o.mov"));
        std::unique_ptr<MediaTrack> copy(track.clone());
        QVERIFY(copy->isLoaded());
        // The clone gets its own media object rather than sharing the original's, yet reports the
        // same name, original name, index and duration.
        QVERIFY(copy->getMedia() != track.getMedia());
        QCOMPARE(copy->getName(), track.getName());
        QCOMPARE(copy->getOrigName(), track.getOrigName());
        QCOMPARE(copy->getTrackIndex(), 1);
        QCOMPARE(copy->getDuration(), track.getDuration());

        MediaTrackFragment f;
        f.track = QSharedPointer<MediaTrack>(new MediaTrack(m_clip, 1, m_clip));
        f.startPosition = Time(100);
        f.endPosition = Time(900);
        f.timelinePosition = Time(50);
        f.repeatCount = 3;
        f.playAudio = false;
        f.volume = 20;
        std::unique_ptr<MediaTrackFragment> fc(f.clone());
        // Cloning a fragment clones its track too, and the new track is loaded again from the same
        // file.
        QVERIFY(fc->track != f.track);
        QCOMPARE(fc->track->getName(), f.track->getName());
        QVERIFY(fc->track->isLoaded());
        QCOMPARE(fc->startPosition, f.startPosition);
        QCOMPARE(fc->endPosition, f.endPosition);
        QCOMPARE(fc->timelinePosition, f.timelinePosition);
        QCOMPARE(fc->repeatCount, 3);
        QCOMPARE(fc->playAudio, false);
        QCOMPARE(fc->volume, 20.0f);
    }

    // A converted file of the cache whose probe is stored is described by
    // that probe on every later load: the same tracks, sizes, channels and
    // length as libvlc's parse gave the first time, and no parse by libvlc
    // (which reads the whole index of a long file), neither for the track
    // nor for the clones its fragments play.
    void convertedFileDescribedByItsStoredProbe_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("channels");
        QTest::newRow("picture and stereo") << int(TestMedia::VideoStereo) << 2;
        QTest::newRow("picture and mono") << int(TestMedia::Mono) << 1;
        QTest::newRow("sound only") << int(TestMedia::AudioOnly) << 2;
        QTest::newRow("picture only") << int(TestMedia::SilentVideo) << 2;
    }
    void convertedFileDescribedByItsStoredProbe()
    {
        QFETCH(int, kind);
        QFETCH(int, channels);
        const QString source = TestMedia::make(TestMedia::Kind(kind), m_dir.path(), 2.0);
        QVERIFY(!source.isEmpty());
        const QString cache = m_dir.filePath("cache");
        QVERIFY(QDir().mkpath(cache));
        // The file name carries the kind, so each data row writes its own file in the shared cache
        // folder.
        const QString converted = QDir(cache).filePath(QString(47, 'c') + QString::number(kind) + ".avi");
        QVERIFY(TestMedia::convertLikeCache(source, converted, channels));
        // The empty .finished file and the conversion record are both written before the first
        // track is built from the converted file.
        QFile marker(converted + ".finished");
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        QVERIFY(ConversionRecord::writeConversion(converted, VideoInputFile(), {}, nullptr));

        MediaTrack first(converted, 1, source);
        // The first load leaves a stored probe for the file, and libvlc has parsed its media.
        QVERIFY(!ConversionRecord::probeOutput(converted).isEmpty());
        QVERIFY(libvlc_media_get_parsed_status(first.getMedia()->getMedia()) != 0);

        MediaTrack again(converted, 1, source);
        // On the second load libvlc's parsed status stays 0, yet every value read below must match
        // the first load.
        QCOMPARE(libvlc_media_get_parsed_status(again.getMedia()->getMedia()), 0);
        QVERIFY(again.isLoaded());
        QCOMPARE(again.getDuration(), first.getDuration());
        QCOMPARE(again.getWidth(), first.getWidth());
        QCOMPARE(again.getHeight(), first.getHeight());
        QCOMPARE(again.getChannels(), first.getChannels());
        QCOMPARE(again.hasAudioTrack(), first.hasAudioTrack());
        QCOMPARE(again.getFrameRate(), first.getFrameRate());
        const MediaInfo &parsed = first.getMedia()->getMediaInfo();
        const MediaInfo &described = again.getMedia()->getMediaInfo();
        // Tracks are compared by ID: the same IDs, and for each ID the same channels and sample
        // rate, or the same width, height and aspect.
        QCOMPARE(described.audioTracksById.keys(), parsed.audioTracksById.keys());
        QCOMPARE(described.videoTracksById.keys(), parsed.videoTracksById.keys());
        for (const AudioTrackInfo &a : parsed.audioTracks) {
            QCOMPARE(described.audioTracksById.value(a.trackId).channels, a.channels);
            QCOMPARE(described.audioTracksById.value(a.trackId).sampleRate, a.sampleRate);
        }
        for (const VideoTrackInfo &v : parsed.videoTracks) {
            QCOMPARE(described.videoTracksById.value(v.trackId).width, v.width);
            QCOMPARE(described.videoTracksById.value(v.trackId).height, v.height);
            QCOMPARE(described.videoTracksById.value(v.trackId).aspect, v.aspect);
        }

        // The clone made for playback also skips libvlc's parse, keeps the same tracks, and ends
        // exactly at the track's duration.
        const std::unique_ptr<VlcMedia> played(again.getMedia()->clone());
        QCOMPARE(libvlc_media_get_parsed_status(played->getMedia()), 0);
        QCOMPARE(played->getMediaInfo().audioTracksById.keys(), parsed.audioTracksById.keys());
        QCOMPARE(played->getMediaInfo().videoTracks.size(), parsed.videoTracks.size());
        QCOMPARE(played->getEndPosition(), again.getDuration());
    }

    void factory()
    {
        auto *holder = Singleton<OptionsHolder>::instance();
        // The factory takes the frame rate from the shared options rather than from the file, so
        // the value is set first and reset afterwards for the later cases.
        holder->m_originalfps = 29.97f;
        const auto track = MediaTrackFactory::createMediaTrackFromFile(m_clip, 1);
        QVERIFY(track->isLoaded());
        // The factory passes the path as both name and original name.
        QCOMPARE(track->getName(), track->getOrigName());
        QCOMPARE(track->getTrackIndex(), 1);
        QCOMPARE(track->getMedia()->getFrameRate(), 29.97f); // not libvlc's 0
        holder->reset();
    }

    void mediaOverLoadedTracks()
    {
        const auto track = MediaTrackFactory::createMediaTrackFromFile(m_clip, 1);
        Media media;
        // addTrack wraps the track in a single fragment that spans it from 0 to its full duration,
        // so the media's duration equals the track's.
        media.addTrack(track);
        QCOMPARE(media.getTrackFragments().size(), 1);
        const auto f = media.getTrackFragments().at(0);
        QCOMPARE(f->track, track);
        QCOMPARE(f->startPosition, Time(0));
        QCOMPARE(f->endPosition, track->getDuration());
        QCOMPARE(media.getDuration(), track->getDuration());
        QVERIFY(media.hasAudio());
        QCOMPARE(media.getMaxFps(), 25.0f);

        Media silent;
        silent.addTrack(MediaTrackFactory::createMediaTrackFromFile(m_silent, 0));
        QVERIFY(!silent.hasAudio());
        // Media with no tracks reports a maximum frame rate of 0.
        QCOMPARE(Media().getMaxFps(), 0.0f);
    }

    void trackElementWithLoading()
    {
        QDomDocument doc;
        QDomElement e = doc.createElement("track");
        e.setAttribute("name", m_clip);
        e.setAttribute("index", "1");
        e.setAttribute("orig_name", "/o.mov");
        MediaTrack track;
        // With the second argument true, fromDomElement loads the file named in the name
        // attribute, as the reported channels show.
        track.fromDomElement(e, true);
        QVERIFY(track.isLoaded());
        QCOMPARE(track.getName(), QDir::toNativeSeparators(m_clip));
        QCOMPARE(track.getOrigName(), QStringLiteral("/o.mov"));
        QCOMPARE(track.getChannels(), 2);
    }

    void projectReadWithLoading()
    {
        // Both fragments name the same file, index and original name; only their end units differ,
        // 500000 and 300000.
        const QString xml = QStringLiteral("<media><tracks>"
                                           "<track_fragment><end units=\"500000\"/><track name=\"%1\" index=\"1\" "
                                           "orig_name=\"/o.mov\"/></track_fragment>"
                                           "<track_fragment><end units=\"300000\"/><track name=\"%1\" index=\"1\" "
                                           "orig_name=\"/o.mov\"/></track_fragment>"
                                           "</tracks></media>")
                                .arg(m_clip.toHtmlEscaped());
        QDomDocument doc;
        QVERIFY(bool(doc.setContent(xml)));
        Media media;
        QVERIFY(media.fromDomElement(doc.documentElement(), true));
        const auto list = media.getTrackFragments();
        QCOMPARE(list.size(), 2);
        QVERIFY(list.at(0)->track->isLoaded());
        // After reading, the two fragments share one track object rather than holding two loads of
        // the same file.
        QCOMPARE(list.at(0)->track, list.at(1)->track);
        QCOMPARE(list.at(0)->track->getChannels(), 2);
    }
};

QTEST_GUILESS_MAIN(MediaTrackTest)
#include "tst_MediaTrack.moc"
