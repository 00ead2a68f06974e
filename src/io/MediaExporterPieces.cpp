// The pieces of an export: planned on the job's thread (names, lengths in
// whole frames, the script's arguments), then rendered on worker threads,
// the sound of every piece and the pictures of several side by side.
#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "core/ToolProcess.h"
#include "core/Util.h"
#include "core/VlcMedia.h"
#include "io/MediaExporterImpl.h"
#include "io/ResourceManager.h"
#include "model/Media.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QtConcurrent>
#include <QtDebug>
#include <cmath>

namespace TW {

namespace {

const char ScriptName[] = "exportFragment.sh";
constexpr double SilenceSeconds = 3600.0;

bool trackHasVideo(const QSharedPointer<MediaTrack> &track)
{
    const VlcMedia *media = track ? track->getMedia() : nullptr;
    return media && !media->getMediaInfo().videoTracks.isEmpty();
}

bool trackHasAudio(const QSharedPointer<MediaTrack> &track) { return track && track->hasAudioTrack(); }

} // namespace

MediaExporter::Impl::Impl(MediaExporter *owner) : q(owner)
{
    const int cores = qMax(1, QThread::idealThreadCount());
    soundWorkers.setMaxThreadCount(cores);
    // Each encoder keeps several cores busy itself; a few at once fill the
    // gaps of their starts and ends.
    pictureWorkers.setMaxThreadCount(qBound(1, cores / 2, 3));
}

MediaExporter::Impl::~Impl()
{
    soundWorkers.waitForDone();
    pictureWorkers.waitForDone();
}

qint64 MediaExporter::Impl::framesFor(double seconds) const
{
    return qMax<qint64>(1, qint64(std::llround((expectedSeconds + seconds) * framesPerSecond)) - framesListed);
}

qint64 MediaExporter::Impl::audioFramesFor(qint64 frames) const
{
    return qint64(std::llround(double(frames) / framesPerSecond * AudioFilterExporter::renderSampleRate()));
}

void MediaExporter::Impl::listed(const QString &path, double seconds)
{
    expectedSeconds += seconds;
    framesListed += framesOf.value(path);
}

// A repeated piece is rendered once, unless a repeat needs another count of
// whole frames to stay in step (a piece of 12.5 frames' time gets 13 and 12
// in turn): that count gets a piece of its own, so at most two.
QString MediaExporter::Impl::variantName(const QString &name, qint64 frames)
{
    if (options.audioOnly)
        return name;
    const auto first = firstFrames.constFind(name);
    if (first == firstFrames.constEnd()) {
        firstFrames.insert(name, frames);
        return name;
    }
    return *first == frames ? name : QStringLiteral("%1_%2f").arg(name).arg(frames);
}

QString MediaExporter::Impl::workFile(const QString &name) const { return QDir(workFolder).filePath(name); }

float MediaExporter::Impl::frameRate() const
{
    float fps = media ? media->getMaxFps() : 0.0f;
    if (!(fps > 0.0f)) {
        const OptionsHolder *o = Singleton<OptionsHolder>::instance();
        fps = o && o->m_fps > 0.0f ? o->m_fps : 25.0f;
    }
    return fps;
}

double MediaExporter::Impl::stretchedSeconds(Time length, float tempo) const
{
    return double(length.unitCount) / 1000000.0 * 100.0 / double(AudioFilterExporter::usableTempo(tempo));
}

void MediaExporter::Impl::setError(const QString &message)
{
    QMutexLocker locker(&errorMutex);
    error = message;
}

bool MediaExporter::Impl::fail(const QString &message)
{
    qWarning().noquote() << "Export failed:" << message;
    setError(message);
    emit q->processingFailed(message);
    return false;
}

bool MediaExporter::Impl::stopped()
{
    qDebug() << "Export stopped.";
    return false;
}

int MediaExporter::Impl::addSlot(double weight)
{
    QMutexLocker locker(&progressMutex);
    slotWeight << qMax(0.0, weight);
    slotDone << 0.0;
    total = 0.0;
    for (double w : std::as_const(slotWeight))
        total += w;
    total = qMax(total, 0.001);
    return int(slotWeight.size()) - 1;
}

void MediaExporter::Impl::resetProgress()
{
    QMutexLocker locker(&progressMutex);
    slotWeight.clear();
    slotDone.clear();
    total = 0.001;
    doneSum = 0.0;
    lastPercent = -1;
}

// A slot's seconds done; it never goes back, and the share shown stops at
// 99 % until the output is in place.
void MediaExporter::Impl::advance(int slot, double seconds)
{
    int percent = -1;
    {
        QMutexLocker locker(&progressMutex);
        if (slot < 0 || slot >= slotDone.size())
            return;
        const double value = qBound(0.0, seconds, slotWeight.at(slot));
        if (value <= slotDone.at(slot))
            return;
        doneSum += value - slotDone.at(slot);
        slotDone[slot] = value;
        const int p = qBound(0, int(doneSum / total * 100.0 + 0.5), 99);
        if (p <= lastPercent)
            return;
        lastPercent = percent = p;
    }
    emit q->progressChanged(percent);
}

// Runs a tool to its end on this thread, following its progress lines
// ("time=HH:MM:SS.xx") into the slot; stop() kills it (a script with
// everything it started).
ExportToolRun MediaExporter::Impl::runTool(const QString &program, const QStringList &arguments, int slot, bool script)
{
    ExportToolRun run;
    ToolProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWholeGroup(script);
    process.setWorkingDirectory(QCoreApplication::applicationDirPath());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TW_FFMPEG"), Util::externalProgram(QStringLiteral("ffmpeg")));
    process.setProcessEnvironment(env);
    static const QRegularExpression timePattern(QStringLiteral("time=\\s*(\\d+):(\\d+):(\\d+(?:\\.\\d+)?)"));
    QObject::connect(&process, &ToolProcess::errorLine, &process, [&](const QString &line) {
        const QRegularExpressionMatch m = timePattern.match(line);
        if (m.hasMatch())
            advance(slot, m.captured(1).toInt() * 3600.0 + m.captured(2).toInt() * 60.0 + m.captured(3).toDouble());
    });
    QObject::connect(&process, &ToolProcess::outputLine, &process,
                     [](const QString &line) { qDebug() << "Tool output:" << line; });
    {
        QMutexLocker locker(&runningMutex);
        runningTools.insert(&process);
    }
    // A stop that came before the line above keeps the tool from starting.
    if (halted())
        process.cancel();
    const ToolProcess::Verdict verdict = process.run();
    {
        QMutexLocker locker(&runningMutex);
        runningTools.remove(&process);
    }
    run.started = verdict != ToolProcess::FailedToStart;
    run.stopped = verdict == ToolProcess::Cancelled;
    run.crashed = verdict == ToolProcess::Crashed;
    run.exitCode = process.exitCode();
    run.errorTail = verdict == ToolProcess::FailedToStart ? process.errorString() : process.errorTail();
    return run;
}

void MediaExporter::Impl::stopRunning()
{
    QMutexLocker locker(&runningMutex);
    for (ToolProcess *tool : std::as_const(runningTools))
        tool->cancel();
    for (AudioFilterExporter *sound : std::as_const(runningSound))
        sound->stop();
}

QString MediaExporter::Impl::describe(const ExportToolRun &run)
{
    QString why;
    if (!run.started)
        why = QObject::tr("the program could not be started");
    else if (run.crashed)
        why = QObject::tr("the program crashed");
    else
        why = QObject::tr("exit status %1").arg(run.exitCode);
    if (!run.errorTail.isEmpty())
        why += QStringLiteral(":\n") + run.errorTail;
    return why;
}

// One fragment's piece: its name, its length in whole frames, its sound's
// span and values and its picture's command. A piece already planned under
// the same name (a repeat) is returned as it was, to be listed again.
MediaExporter::Impl::Piece MediaExporter::Impl::exportTrackFragment(const QSharedPointer<MediaTrackFragment> &fragment,
                                                                    const QString &baseName, float pitch, float tempo,
                                                                    float volume)
{
    tempo = AudioFilterExporter::usableTempo(tempo);
    Time start = fragment->startPosition;
    Time length = Time(qMax<qint64>(0, fragment->endPosition.unitCount - fragment->startPosition.unitCount));
    const double seconds = stretchedSeconds(length, tempo);
    const QString ext = QFileInfo(options.file).suffix();
    // With pictures, the sound is made as long as the piece's whole frames,
    // so every piece starts in step however often it is repeated.
    const qint64 frames = framesFor(seconds);
    Piece piece;
    piece.name = variantName(baseName, frames);
    piece.audio = workFile(QStringLiteral("tmpFrag_%1.aiff").arg(piece.name));
    const QString out = workFile(QStringLiteral("tmpFrag_%1.%2").arg(piece.name, ext));
    if (!options.audioOnly)
        piece.video = out;
    if (planned.contains(piece.audio))
        return piece;
    qDebug() << "Exporting fragment" << *fragment;
    planned.insert(piece.audio);

    // A project without sound still gets (silent) audio files: the output's
    // sound is made from them in one piece.
    piece.pitch = pitch;
    piece.tempo = tempo;
    const bool audible = hasAudio && fragment->playAudio && trackHasAudio(fragment->track);
    piece.volume = audible ? volume * fragment->volume / 100.0f : 0.0f;
    piece.soundSource = audible ? ResourceManager::getExtractedAudioFileForTrack(fragment->track) : QString();
    piece.start = start;
    piece.length = length;
    piece.audioFrames = options.audioOnly ? -1 : audioFramesFor(frames);
    piece.soundSlot = addSlot(hasAudio ? seconds : 0.0);
    if (options.audioOnly) {
        pieces << piece;
        return piece;
    }

    QString videoSource = fragment->track ? fragment->track->getName() : QString();
    // A source without pictures (an audio file) shows black; a source that
    // has gone is left to fail, so the user learns of it.
    if (!fragment->playVideo || (QFileInfo::exists(videoSource) && !trackHasVideo(fragment->track))) {
        videoSource = silenceFilePath();
        start = Time(0);
        if (length.unitCount > qint64(SilenceSeconds * 1000000))
            length = Time(qint64(SilenceSeconds * 1000000));
    }
    FragmentCommand &command = piece.command;
    command.startSeconds = double(start.unitCount) / 1000000.0;
    command.lengthSeconds = double(length.unitCount) / 1000000.0;
    command.tempo = tempo;
    command.videoSource = QDir::toNativeSeparators(videoSource);
    planPicture(piece, out, ext, frames, seconds);
    pieces << piece;
    return piece;
}

// The picture command's fields a fragment's piece and a pause share, and
// the piece's share of the progress.
void MediaExporter::Impl::planPicture(Piece &piece, const QString &out, const QString &ext, qint64 frames,
                                      double seconds)
{
    FragmentCommand &command = piece.command;
    command.audioFile = piece.audio;
    command.output = out;
    command.outputNoAudio = workFile(QStringLiteral("tmpFragNoAudio_%1.%2").arg(piece.name, ext));
    command.extension = ext;
    command.frameRate = frameRate();
    command.outputSeconds = double(frames) / framesPerSecond;
    piece.pictureSlot = addSlot(seconds);
    framesOf.insert(out, frames);
}

// A pause of whole seconds before a repeat, as playback makes it: the
// pass's last picture held, and silence.
MediaExporter::Impl::Piece MediaExporter::Impl::planPause(int index, int delaySeconds, const QString &lastPiece)
{
    const qint64 frames = framesFor(delaySeconds);
    const QString ext = QFileInfo(options.file).suffix();
    Piece piece;
    piece.pause = true;
    piece.name = variantName(QStringLiteral("pause_%1").arg(index), frames);
    piece.audio = workFile(QStringLiteral("tmpFrag_%1.aiff").arg(piece.name));
    const QString out = workFile(QStringLiteral("tmpFrag_%1.%2").arg(piece.name, ext));
    if (!options.audioOnly)
        piece.video = out;
    if (planned.contains(piece.audio))
        return piece;
    planned.insert(piece.audio);
    piece.volume = 0.0f;
    piece.length = Time(qint64(delaySeconds) * 1000000);
    piece.audioFrames = options.audioOnly ? -1 : audioFramesFor(frames);
    if (!options.audioOnly) {
        piece.pauseIndex = index;
        piece.lastPiece = lastPiece;
        piece.command.lengthSeconds = delaySeconds;
        planPicture(piece, out, ext, frames, delaySeconds);
    }
    pieces << piece;
    return piece;
}

void MediaExporter::Impl::pieceFailed(const QString &message)
{
    {
        QMutexLocker locker(&errorMutex);
        if (!pieceError.isEmpty() || stopRequested)
            return;
        pieceError = message;
    }
    abortRequested = true;
    stopRunning();
}

void MediaExporter::Impl::startSound(const Piece &piece)
{
    pending << QtConcurrent::run(&soundWorkers, [this, piece] {
        if (!halted())
            renderSound(piece);
    });
}

void MediaExporter::Impl::startPicture(const Piece &piece)
{
    pending << QtConcurrent::run(&pictureWorkers, [this, piece] {
        if (halted())
            return;
        if (!piece.pause) {
            renderPicture(piece, options);
            return;
        }
        // The still is the output's picture already: it is neither cropped
        // nor scaled again.
        ExportOptions asIs = options;
        asIs.cropArea = QRectF(0, 0, 1, 1);
        renderPicture(piece, asIs);
    });
}

// Waits for every piece started; false when one failed (the job fails with
// its error) or the export was stopped.
bool MediaExporter::Impl::waitForPieces()
{
    for (QFuture<void> &f : pending)
        f.waitForFinished();
    pending.clear();
    if (stopRequested)
        return stopped();
    QString why;
    {
        QMutexLocker locker(&errorMutex);
        why = pieceError;
    }
    return why.isEmpty() ? true : fail(why);
}

// Every piece's sound and the fragments' pictures side by side; then the
// pauses' pictures, which hold the last picture of a piece made before.
bool MediaExporter::Impl::renderPieces()
{
    for (const Piece &piece : std::as_const(pieces)) {
        startSound(piece);
        if (!piece.video.isEmpty() && !piece.pause)
            startPicture(piece);
    }
    if (!waitForPieces())
        return false;
    for (Piece &piece : pieces) {
        if (piece.video.isEmpty() || !piece.pause)
            continue;
        piece.command.videoSource = holdPicture(piece.pauseIndex, piece.lastPiece);
        if (piece.command.videoSource.isEmpty())
            return stopRequested ? stopped() : false;
        startPicture(piece);
    }
    return waitForPieces();
}

bool MediaExporter::Impl::renderSound(const Piece &piece)
{
    AudioFilterExporter sound;
    sound.pitch = piece.pitch;
    sound.tempo = piece.tempo;
    sound.volume = piece.volume;
    {
        QMutexLocker locker(&runningMutex);
        runningSound.insert(&sound);
    }
    if (halted())
        sound.stop();
    const int slot = piece.soundSlot;
    const double seconds = slot >= 0 ? slotWeight.value(slot) : 0.0;
    QObject::connect(
        &sound, &AudioFilterExporter::progressChanged, &sound,
        [this, slot, seconds](int percent) { advance(slot, seconds * percent / 100.0); }, Qt::DirectConnection);
    const bool ok = piece.pause ? sound.exportSilence(piece.length, piece.audio, piece.audioFrames)
                                : sound.exportFragment(piece.soundSource, piece.start, piece.length, piece.audio,
                                                       piece.audioFrames);
    {
        QMutexLocker locker(&runningMutex);
        runningSound.remove(&sound);
    }
    if (!ok) {
        if (!halted())
            pieceFailed(QObject::tr("Rendering the audio of fragment %1 failed: %2").arg(piece.name, sound.error()));
        return false;
    }
    advance(slot, seconds);
    return true;
}

bool MediaExporter::Impl::renderPicture(const Piece &piece, const ExportOptions &with)
{
    const QString script = scriptPath();
    if (script.isEmpty()) {
        pieceFailed(QObject::tr("The export script \"%1\" is missing.").arg(QLatin1String(ScriptName)));
        return false;
    }
    qDebug() << "---------------------loading ffmpeg\n" << script;
    const ExportToolRun run =
        runTool(QStringLiteral("/bin/sh"), QStringList{script} + fragmentArguments(piece.command, with),
                piece.pictureSlot, true);
    if (run.stopped || halted())
        return false;
    if (!run.ok() || !QFileInfo(piece.command.output).isFile()) {
        pieceFailed(QObject::tr("Encoding fragment %1 failed (%2).").arg(piece.name, describe(run)));
        return false;
    }
    advance(piece.pictureSlot, slotWeight.value(piece.pictureSlot));
    return true;
}

// The picture playback holds while it waits before a repeat: the last one
// the pass showed, taken from the pass's last rendered piece (so it is
// cropped and scaled already), as a still image.
QString MediaExporter::Impl::holdPicture(int index, const QString &lastPiece)
{
    const QString still = workFile(QStringLiteral("pause_%1.png").arg(index));
    if (QFileInfo::exists(still))
        return still;
    // Every picture of the last second is written over the one before.
    // Before any picture (a loop without fragments first) it is black.
    const QString source = lastPiece.isEmpty() ? silenceFilePath() : lastPiece;
    const QStringList args{QStringLiteral("-nostdin"),
                           QStringLiteral("-hide_banner"),
                           QStringLiteral("-y"),
                           QStringLiteral("-sseof"),
                           QStringLiteral("-1"),
                           QStringLiteral("-i"),
                           source,
                           QStringLiteral("-an"),
                           QStringLiteral("-update"),
                           QStringLiteral("1"),
                           still};
    const ExportToolRun run = runTool(Util::externalProgram(QStringLiteral("ffmpeg")), args, -1);
    if (run.stopped || stopRequested)
        return QString();
    if (!run.ok() || !QFileInfo(still).isFile()) {
        fail(QObject::tr("Taking the picture held before a repeat failed (%1).").arg(describe(run)));
        return QString();
    }
    return still;
}

} // namespace TW
