/*
 * Queues video files for conversion into a cache folder and runs one conversion at a time.
 * addInputFile records each source once, keyed by its path. It names the output after an MD5 of
 * the file's content, or a given content name, plus the chosen audio stream, then calls runNext.
 * runNext starts a converter on the first waiting record unless another record is checking or
 * converting. progressUpdated forwards progress; on success or failure it drops the converter,
 * emits the outcome and starts the next one.
 */
#include "core/VideoInputStorage.h"

#include "core/ConversionRecord.h"
#include "core/FileKind.h"
#include "core/Options.h"
#include "core/VideoInputConverter.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>

#include <map>

namespace TW {

namespace {

// One mebibyte: the span of the file that each per-block digest in contentName covers.
constexpr qint64 BlockSize = 1048576;

QString cacheFolder()
{
    // Late in shut-down the live settings may already be gone.
    const Options *options = Options::instance();
    return options ? options->getPath(CacheFolder) : Options::defaultPath(CacheFolder);
}

} // namespace

struct VideoInputStorage::Impl
{
    // Node-based and never shared, so the references handed out and the
    // running converter's record stay where they are while others are added.
    std::map<QString, VideoInputFile> inputFiles;
    VideoInputConverter *currentConverter = nullptr;
};

VideoInputStorage::VideoInputStorage(QObject *parent) : QObject(parent), d(std::make_unique<Impl>()) {}

VideoInputStorage::~VideoInputStorage()
{
    // The converter goes first: it holds a reference into the records.
    delete d->currentConverter;
}

VideoInputFile &VideoInputStorage::addInputFile(const QString &source, int audioStream, const QString &contentName)
{
    QStringList held;
    for (const auto &entry : d->inputFiles)
        held << entry.first;
    qDebug() << "Add file to video storage" << source;
    qDebug() << "Files in storage" << held;

    // A source already held keeps its first record, whatever audio stream or content name this
    // call passes.
    auto found = d->inputFiles.find(source);
    if (found != d->inputFiles.end())
        return found->second;

    VideoInputFile file;
    file.inputPath = source;
    file.audioStream = audioStream;
    // A content name from the caller spares reading and hashing the whole file.
    file.outputPath =
        contentName.isEmpty() ? getTempFilename(source, audioStream) : pathForContent(contentName, audioStream);
    qDebug() << "output file" << file.outputPath;
    // The folder exists before runNext can start a converter writing into it.
    QDir().mkpath(cacheFolder());
    VideoInputFile &stored = d->inputFiles.emplace(source, file).first->second;
    runNext();
    return stored;
}

QMap<QString, VideoInputFile> VideoInputStorage::getInputFiles() const
{
    QMap<QString, VideoInputFile> copy;
    for (const auto &entry : d->inputFiles)
        copy.insert(entry.first, entry.second);
    return copy;
}

QString VideoInputStorage::contentName(const QString &source, const std::atomic<bool> *stop)
{
    QElapsedTimer timer;
    timer.start();
    // Opened only as a regular file: a named pipe put in the source's place
    // would hold the read until a writer came.
    QFile file;
    QString why;
    if (FileKind::openRegular(source, file, &why) != FileKind::Regular) {
        if (!(stop && *stop))
            qWarning() << "VideoInputStorage: cannot read" << source << ":" << why;
        return QString();
    }
    // Left uninitialized: only the first filled bytes of each block are hashed.
    QByteArray block(BlockSize, Qt::Uninitialized);
    QByteArray digests;
    QCryptographicHash hash(QCryptographicHash::Md5);
    int blocks = 0;
    for (;;) {
        if (stop && *stop)
            return QString();
        // A block is filled completely unless the file ends, so the digests
        // do not depend on how the system splits the reads.
        qint64 filled = 0;
        while (filled < BlockSize) {
            const qint64 got = file.read(block.data() + filled, BlockSize - filled);
            if (got <= 0)
                break;
            filled += got;
        }
        // An empty read ends the loop; a short final block is still hashed as it is.
        if (filled == 0)
            break;
        hash.reset();
        hash.addData(QByteArrayView(block.constData(), filled));
        digests += hash.result();
        ++blocks;
    }
    // Example: a 2.5 MiB file gives three blocks (1, 1 and 0.5 MiB) and 48 bytes of digests, which
    // are hashed again down to 16 bytes; a file of at most 1 MiB keeps its single block digest.
    const QByteArray digest = blocks == 1 ? digests : QCryptographicHash::hash(digests, QCryptographicHash::Md5);
    // The 16 digest bytes give 24 Base64 characters and then 48 hex digits, so the name holds only
    // 0-9 and a-f.
    const QString name = QString::fromLatin1(digest.toBase64().toHex());
    qDebug() << "Time spent: " << timer.elapsed() / 1000 << " hash: " << name;
    return name;
}

QString VideoInputStorage::getTempFilename(const QString &source, int audioStream)
{
    return pathForContent(contentName(source), audioStream);
}

QString VideoInputStorage::pathForContent(const QString &contentName, int audioStream)
{
    QString name = contentName;
    // Example: audio stream 2 gives "<name>_2.avi", while -1 gives "<name>.avi"; deleteCached
    // relies on this underscore form.
    if (audioStream >= 0)
        name += QString("_%1").arg(audioStream);
    return cacheFolder() + QDir::separator() + name + ".avi";
}

void VideoInputStorage::runNext()
{
    VideoInputFile *waiting = nullptr;
    // Map order is path order, so the waiting record with the smallest path goes next; any record
    // still checking or converting holds back the whole queue.
    for (auto &entry : d->inputFiles) {
        const int status = entry.second.status;
        if (status == VideoInputFile::Checking || status == VideoInputFile::CheckPassed ||
            status == VideoInputFile::Converting)
            return;
        if (status == VideoInputFile::Waiting && !waiting)
            waiting = &entry.second;
    }
    if (!waiting || d->currentConverter)
        return;
    // The converter works on the stored record itself, which the map keeps in place, and is
    // parented to the storage.
    d->currentConverter = new VideoInputConverter(*waiting, this);
    connect(d->currentConverter, &VideoInputConverter::progressUpdated, this, &VideoInputStorage::progressUpdated);
}

void VideoInputStorage::progressUpdated()
{
    auto *converter = qobject_cast<VideoInputConverter *>(sender());
    // Signals from a converter that was already replaced or cancelled are ignored.
    if (!converter || converter != d->currentConverter)
        return;
    // Taken by value before the converter is scheduled for deletion and the signals are emitted.
    const VideoInputFile file = converter->getFile();
    // A slot connected to the outcome signals may delete the storage; runNext then must not run.
    QPointer<VideoInputStorage> self(this);
    if (file.status == VideoInputFile::Done || file.status == VideoInputFile::Failed) {
        const bool done = file.status == VideoInputFile::Done;
        qDebug() << "progress" << file.progress << "and status" << file.status << (done ? "(success)" : "(error)");
        converter->deleteLater();
        d->currentConverter = nullptr;
        if (done)
            emit conversionFinished(file);
        else
            emit conversionFailed(file);
        if (self)
            runNext();
        return;
    }
    qDebug() << "progress" << file.progress << "and status" << file.status;
    emit currentFileProgress(file);
}

void VideoInputStorage::cancel()
{
    if (d->currentConverter) {
        d->currentConverter->cancel();
        d->currentConverter->deleteLater();
        d->currentConverter = nullptr;
    }
    // Later signals from the cancelled converter are dropped by the current-converter check in
    // progressUpdated.
    d->inputFiles.clear();
}

QString VideoInputStorage::deleteCached(const QString &source)
{
    const QString name = contentName(source);
    const QString path = cacheFolder() + QDir::separator() + name + ".avi";
    QFile::remove(path);
    QFile::remove(path + ".finished");
    QFile::remove(ConversionRecord::recordPath(path));
    // The conversions of the source made with a chosen audio stream.
    if (!name.isEmpty()) {
        QDir dir(cacheFolder());
        const QStringList variants = dir.entryList(
            {name + "_*.avi", name + "_*.avi.finished", ConversionRecord::recordPath(name + "_*.avi")}, QDir::Files);
        for (const QString &variant : variants)
            dir.remove(variant);
    }
    return path;
}

} // namespace TW
