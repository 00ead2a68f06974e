/*
 * Runs one export job at a time. Each public entry point builds its segment records on the
 * caller's thread, extracts any missing track audio, notes the project's own files, and then hands
 * the records to Impl::run on the global thread pool. run checks the output name, makes a working
 * folder and a partial file beside the output, and plans every piece in playback order into two
 * concat lists. It then renders the pieces, joins them with ffmpeg and renames the partial file
 * over the output. The blocking variants start the same job and wait on its future; stop() sets a
 * flag the job checks between steps and cancels running tools.
 */
#include "io/MediaExporter.h"

#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "core/Util.h"
#include "core/WorkingFiles.h"
#include "io/ExportTarget.h"
#include "io/MediaExporterImpl.h"
#include "io/ResourceManager.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"
#include "model/VideoLoop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtConcurrent>
#include <QtDebug>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace TW {

namespace {

// scriptPath looks for this name in each candidate folder in turn.
const char ScriptName[] = "exportFragment.sh";

// The value of a rate written as a decimal or as a fraction.
double rateValue(const QString &text)
{
    // A plain number such as "25.000" is read directly; a fraction such as "24000/1001" gives
    // about 23.976.
    const int slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return text.toDouble();
    const double below = text.mid(slash + 1).toDouble();
    // A zero or unreadable denominator falls back to 25 frames per second.
    return below > 0 ? text.left(slash).toDouble() / below : 25.0;
}

bool trackHasAudio(const QSharedPointer<MediaTrack> &track) { return track && track->hasAudioTrack(); }

} // namespace

// The tracks' extracted audio, made now on the caller's thread where it is
// missing (the player has usually made it already).
static void prepareAudio(const MediaExporter::SegmentList &records)
{
    // Keyed by track name, so a track that many fragments share is extracted at most once.
    QSet<QString> done;
    for (const MediaExporter::MediaSegmentTraits &r : records) {
        if (!r.segment)
            continue;
        for (const QSharedPointer<MediaTrackFragment> &fragment : r.segment->fragments) {
            if (!fragment || !fragment->playAudio || !trackHasAudio(fragment->track))
                continue;
            const QString name = fragment->track->getName();
            if (done.contains(name))
                continue;
            done.insert(name);
            // A failure is only logged; the job is still started.
            if (!ResourceManager::tryExtractAudioSamples(fragment->track, nullptr))
                qWarning() << "No extracted audio for" << name;
        }
    }
}

// Plans every piece in the order of playback: each record's passes, a
// pause before each repeat of a loop with a delay, and in each pass its
// fragments; lists each piece's pictures and sound.
bool MediaExporter::Impl::planPieces(const SegmentList &records, QStringList &videoLines, QStringList &audioLines)
{
    QString lastPiece; // the last picture piece listed
    // The record index i names the record's pieces ("i_j") and its pause ("pause_i").
    for (int i = 0; i < records.size(); ++i) {
        const MediaSegmentTraits &r = records.at(i);
        const QList<QSharedPointer<MediaTrackFragment>> fragments =
            r.segment ? r.segment->fragments : QList<QSharedPointer<MediaTrackFragment>>();
        // A repeat of zero or less still plays once. With repeat 3 and delay 2, the passes run
        // fragments, pause, fragments, pause, fragments: two pauses of 2 s.
        for (int pass = 0; pass < qMax(1, r.repeat); ++pass) {
            if (pass > 0 && r.delay > 0) {
                // lastPiece may come from an earlier record when this one listed no picture yet;
                // empty before any piece, which holdPicture turns into black.
                const Piece pause = planPause(i, r.delay, lastPiece);
                // framesFor inside planPause read the totals before this listing; listed then adds
                // the piece's frames, so the next piece rounds against the new total.
                listed(pause.video, r.delay);
                videoLines << concatListLine(pause.video);
                audioLines << concatListLine(pause.audio);
            }
            for (int j = 0; j < fragments.size(); ++j) {
                if (stopRequested)
                    return stopped();
                const QSharedPointer<MediaTrackFragment> &fragment = fragments.at(j);
                // Empty or reversed spans list nothing and get no piece.
                if (!fragment || fragment->endPosition <= fragment->startPosition)
                    continue;
                // Every pass asks for the same name, so repeats come back already planned and are
                // rendered once, unless variantName gives another frame count its own piece.
                const Piece piece =
                    exportTrackFragment(fragment, QStringLiteral("%1_%2").arg(i).arg(j), r.pitch, r.tempo, r.volume);
                // Expected time counts the stretched length: a 10 s span at a tempo of 200 that
                // usableTempo keeps counts as 5 s.
                listed(piece.video, stretchedSeconds(fragment->endPosition - fragment->startPosition, r.tempo));
                lastPiece = piece.video;
                // Each listing adds a line, so a repeated piece appears once per pass in both
                // lists.
                videoLines << concatListLine(piece.video);
                audioLines << concatListLine(piece.audio);
            }
        }
    }
    // An empty plan still returns true; run rejects it afterwards when no audio line was listed.
    return true;
}

bool MediaExporter::Impl::writeList(const QString &path, const QStringList &lines)
{
    QFile list(path);
    const QByteArray text = lines.join(QString()).toUtf8();
    // A short write or a failed flush counts as a failure, reported through fail and
    // processingFailed.
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate) || list.write(text) != text.size() || !list.flush())
        return fail(QObject::tr("Cannot write the fragment list \"%1\": %2").arg(path, list.errorString()));
    return true;
}

// Joins the listed pieces into the partial output file.
bool MediaExporter::Impl::joinPieces(const QStringList &videoLines, const QStringList &audioLines,
                                     const QString &extension, const QString &partialName, const QString &output)
{
    // The pictures are joined by stream copy; the sound is encoded once from
    // the rendered audio files, so the codec's padding at the end of every
    // piece does not add up against the pictures.
    const QString videoList = workFile(QStringLiteral("fragmentList.txt"));
    const QString audioList = workFile(QStringLiteral("audioList.txt"));
    // An audio-only export has no picture pieces, so no picture list is written.
    if (!options.audioOnly && !writeList(videoList, videoLines))
        return false;
    if (!writeList(audioList, audioLines))
        return false;
    if (stopRequested)
        return stopped();

    // "-safe 0" lets the concat demuxer accept the absolute paths of the working files.
    const QStringList concat{QStringLiteral("-f"), QStringLiteral("concat"), QStringLiteral("-safe"),
                             QStringLiteral("0"), QStringLiteral("-i")};
    QStringList join{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner")};
    FragmentCommand codecs;
    codecs.extension = extension;
    // The encoder values are taken from fragmentArguments with only the extension set, so the join
    // uses the pieces' choices. Position 8 holds the channels, 9 the bit rate in kbit/s, and 16
    // the audio codec.
    const QStringList encoding = fragmentArguments(codecs, options);
    const QString channels = encoding.at(8);
    // The rendered sound is at the rate it was read at; the encoder
    // resamples it to the project's, or to the frequency the user chose
    // where the project's own quality is not kept.
    const QString codec = options.audioOnly ? QString() : encoding.at(16);
    // With the project's quality not kept and a frequency of 44100 chosen, wanted is 44100;
    // otherwise it is the render's output rate.
    const int wanted =
        !options.origQuality && options.freq > 0 ? options.freq : AudioFilterExporter::outputSampleRate();
    const int rate = encodedSampleRate(wanted, extension, codec);
    if (rate != wanted)
        qDebug().noquote() << QStringLiteral("%1 in .%2 cannot hold %3 Hz: the sound is written at %4 Hz")
                                  .arg(codec, extension)
                                  .arg(wanted)
                                  .arg(rate);
    if (options.audioOnly) {
        join << concat << audioList;
    } else {
        // Input 0 is the picture list and input 1 the sound list: the first video stream is
        // copied, and the first audio stream is encoded with the codec and bit rate.
        join << concat << videoList << concat << audioList << QStringLiteral("-map") << QStringLiteral("0:v:0")
             << QStringLiteral("-map") << QStringLiteral("1:a:0") << QStringLiteral("-c:v") << QStringLiteral("copy")
             << QStringLiteral("-c:a") << codec << QStringLiteral("-b:a") << encoding.at(9) + QLatin1Char('k');
    }
    // Rate and channels apply to both kinds of export.
    join << QStringLiteral("-ar") << QString::number(rate) << QStringLiteral("-ac") << channels;
    join << QStringLiteral("-y") << partialName;
    // Slot -1: the join adds no progress, so the share stays at 99 % at most until the end.
    const ExportToolRun joined = runTool(Util::externalProgram(QStringLiteral("ffmpeg")), join, -1);
    // A stop wins over a failure, so a cancelled join sets no error.
    if (joined.stopped || stopRequested)
        return stopped();
    if (!joined.ok())
        return fail(QObject::tr("Joining the fragments into \"%1\" failed (%2).").arg(output, describe(joined)));
    return true;
}

bool MediaExporter::Impl::run(const SegmentList &records, const ExportOptions &opts, const QString &logLine)
{
    qDebug().noquote() << logLine;
    qDebug() << opts;
    options = opts;
    // Cleared first, so lastError is empty after a success or a stop.
    setError(QString());
    if (stopRequested)
        return stopped();
    if (options.file.isEmpty())
        return fail(QObject::tr("No output file was given."));
    // The last guard: the dialog refuses these names already.
    const QString refused = ExportTarget::refusal(ExportTarget::writtenPath(options.file), projectFiles);
    if (!refused.isEmpty())
        return fail(refused);
    // A null media or an empty record list (a null loop, a project without loops) ends here.
    if (!media || records.isEmpty())
        return fail(QObject::tr("There is nothing to export."));

    // The working folder: a fresh folder of our own under the project's
    // export temporary folder, removed with everything in it at the end.
    const OptionsHolder *holder = Singleton<OptionsHolder>::instance();
    // Without an options holder or a configured path, a folder under the system temporary folder
    // is used.
    QString base = holder ? holder->m_exportTempDirPath : QString();
    if (base.isEmpty())
        base = QDir(QDir::tempPath()).filePath(QStringLiteral("tarnwell-export"));
    if (!QDir().mkpath(base))
        return fail(QObject::tr("Cannot create the export temporary folder \"%1\".").arg(base));
    // Each is recorded before it is made, so that a killed run's are
    // removed at the next start.
    WorkingFiles::Folder work(QDir(base).filePath(QStringLiteral("export-XXXXXX")));
    if (!work.isValid())
        return fail(QObject::tr("Cannot create a working folder in \"%1\": %2").arg(base, work.errorString()));
    // workFile builds every working path from this, so it must be set before planning.
    workFolder = work.path();

    // The output is made under a temporary name beside it.
    const QFileInfo outInfo(options.file);
    const QString output = ExportTarget::writtenPath(options.file);
    const QDir outDir = outInfo.absoluteDir();
    if (!outDir.exists() && !QDir().mkpath(outDir.absolutePath()))
        return fail(QObject::tr("Cannot create the folder \"%1\".").arg(outDir.absolutePath()));
    // A hidden name with the output's suffix, e.g. "clip.mp4" gives ".clip-XXXXXX.mp4". The suffix
    // lets ffmpeg choose the format, and staying in the same folder keeps the final rename within
    // one directory.
    QString partName = QStringLiteral(".%1-XXXXXX").arg(outInfo.completeBaseName());
    if (!outInfo.suffix().isEmpty())
        partName += QLatin1Char('.') + outInfo.suffix();
    WorkingFiles::File partial(outDir.filePath(partName));
    if (!partial.isValid())
        return fail(QObject::tr("Cannot write into the folder of \"%1\": %2").arg(output, partial.errorString()));

    // Impl outlives jobs, so every per-job field is reset before planning.
    resetProgress();
    pieces.clear();
    planned.clear();
    abortRequested = false;
    {
        QMutexLocker locker(&errorMutex);
        pieceError.clear();
    }
    // The frame counting uses the same rate text the encoder receives, so whole-frame lengths
    // match what it writes.
    framesPerSecond = rateValue(frameRateArgument(frameRate(), outInfo.suffix()));
    expectedSeconds = 0;
    framesListed = 0;
    framesOf.clear();
    firstFrames.clear();
    QStringList videoLines;
    QStringList audioLines;
    // Nothing is rendered until the whole plan is made.
    if (!planPieces(records, videoLines, audioLines) || !renderPieces())
        return false;
    if (audioLines.isEmpty())
        return fail(QObject::tr("There is nothing to export."));
    if (!joinPieces(videoLines, audioLines, outInfo.suffix(), partial.fileName(), output))
        return false;

    // The temporary file is private to its owner; the output gets the
    // permissions of the file it replaces, or those of an ordinary new file.
    const QFileDevice::Permissions permissions =
        QFileInfo::exists(output)
            ? QFile::permissions(output)
            : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    QFile::setPermissions(partial.fileName(), permissions);
    // std::rename replaces an existing output in one step; until then the old file is untouched.
    if (std::rename(QFile::encodeName(partial.fileName()).constData(), QFile::encodeName(output).constData()) != 0)
        return fail(QObject::tr("Cannot write \"%1\": %2").arg(output, QString::fromLocal8Bit(std::strerror(errno))));
    // The partial name no longer exists after the rename, so it is not removed.
    partial.setAutoRemove(false);
    qDebug() << "Export finished:" << output;
    // Only here does progress reach 100, since advance stops at 99.
    emit q->progressChanged(100);
    emit q->processingFinished();
    return true;
}

MediaExporter::MediaExporter(QObject *parent) : QObject(parent), d(std::make_unique<Impl>(this)) {}

// Waiting keeps a running job from using d after it is destroyed.
MediaExporter::~MediaExporter() { wait(); }

QSharedPointer<Media> MediaExporter::media() const { return d->media; }

void MediaExporter::setMedia(QSharedPointer<Media> media)
{
    d->media = media;
    // Cached here so the job thread reads a flag instead of asking the media.
    d->hasAudio = media && media->hasAudio();
}

void MediaExporter::exportEntireMediaAsync(const ExportOptions &options)
{
    // Waits for any earlier job, since the jobs share Impl's per-job fields.
    wait();
    SegmentList records = convertTimeLineToSegments(options.tempo, options.pitch, options.volume);
    // Without loop counts, every record plays once with no pauses.
    if (!options.useLoopCount) {
        for (MediaSegmentTraits &r : records) {
            r.repeat = 1;
            r.delay = 0;
        }
    }
    prepareAudio(records);
    d->projectFiles = d->media ? ExportTarget::filesOfProject(*d->media) : QStringList();
    // Records and options are captured by value, so the caller's copies may change freely.
    d->future = QtConcurrent::run(QThreadPool::globalInstance(), [this, records, options] {
        return d->run(records, options, QStringLiteral("Exporting all with"));
    });
}

void MediaExporter::exportAllLoopsAsync(const ExportOptions &options)
{
    wait();
    SegmentList records;
    if (d->media && d->media->getTimeline()) {
        for (const QSharedPointer<VideoLoop> &loop : d->media->getTimeline()->getLoops()) {
            MediaSegmentTraits r = convertLoopIntoSegment(loop.data());
            if (!options.useLoopCount) {
                r.repeat = 1;
                r.delay = 0;
            }
            records << r;
        }
    }
    prepareAudio(records);
    d->projectFiles = d->media ? ExportTarget::filesOfProject(*d->media) : QStringList();
    d->future = QtConcurrent::run(QThreadPool::globalInstance(), [this, records, options] {
        return d->run(records, options, QStringLiteral("Exporting all loops with"));
    });
}

void MediaExporter::exportLoopAsync(VideoLoop *loop, const ExportOptions &options)
{
    wait();
    SegmentList records;
    // A null loop leaves the records empty, and run fails with "nothing to export".
    if (loop) {
        MediaSegmentTraits r = convertLoopIntoSegment(loop);
        if (!options.useLoopCount) {
            r.repeat = 1;
            r.delay = 0;
        }
        records << r;
    }
    prepareAudio(records);
    d->projectFiles = d->media ? ExportTarget::filesOfProject(*d->media) : QStringList();
    QString logLine;
    // Written here, on the caller's thread, where the loop is read.
    if (loop)
        QDebug(&logLine) << "Exporting loop" << *loop << "with";
    d->future = QtConcurrent::run(QThreadPool::globalInstance(),
                                  [this, records, options, logLine] { return d->run(records, options, logLine); });
}

bool MediaExporter::exportEntireMedia(const ExportOptions &options)
{
    // The result is false after a failure or a stop.
    exportEntireMediaAsync(options);
    d->future.waitForFinished();
    return d->future.result();
}

bool MediaExporter::exportAllLoops(const ExportOptions &options)
{
    exportAllLoopsAsync(options);
    d->future.waitForFinished();
    return d->future.result();
}

bool MediaExporter::exportLoop(VideoLoop *loop, const ExportOptions &options)
{
    exportLoopAsync(loop, options);
    d->future.waitForFinished();
    return d->future.result();
}

void MediaExporter::stop()
{
    // The flag is set before the cancel, so a tool registered after this still sees halted() and
    // is cancelled before it starts.
    d->stopRequested = true;
    d->stopRunning();
}

bool MediaExporter::isStopped() const { return d->stopRequested; }

void MediaExporter::wait() { d->future.waitForFinished(); }

bool MediaExporter::isRunning() const { return d->future.isRunning(); }

QString MediaExporter::lastError() const
{
    // The job thread writes error under the same mutex.
    QMutexLocker locker(&d->errorMutex);
    return d->error;
}

QString MediaExporter::scriptPath()
{
    const QString exeDir = QCoreApplication::applicationDirPath();
    // Searched in order: beside the executable, then ../libexec/tarnwell, then the install folder;
    // an empty result makes renderPicture fail.
    const QStringList places{exeDir, exeDir + QStringLiteral("/../libexec/tarnwell"),
                             QStringLiteral(TW_INSTALL_LIBEXECDIR)};
    for (const QString &folder : places) {
        const QString path = QDir(folder).filePath(QLatin1String(ScriptName));
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}

QString MediaExporter::silenceFilePath() { return ResourceManager::silenceFilePath(); }

} // namespace TW
