#include "io/ImportConversion.h"

#include "core/ConversionRecord.h"
#include "core/Options.h"
#include "core/OwnThread.h"
#include "core/VideoFileParser.h"
#include "core/VideoInputStorage.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QStorageInfo>
#include <QtConcurrent>

#include <atomic>

namespace TW {

namespace {

// Below this much free space a failed conversion is put down to a full disk.
constexpr qint64 FullDiskBytes = 64 * 1024 * 1024;

QString displayName(const QString &path) { return QDir::toNativeSeparators(path); }

// What the read of the source found: its content name (empty when it could
// not be read), whether that came from a record of the source as it is now,
// and the source's key when it was looked at.
struct Naming
{
    QString contentName;
    bool known = false;
    ConversionRecord::SourceKey key;
};

} // namespace

struct ImportConversion::Impl
{
    QString source;
    int audioStream = -1;
    QString cacheFolder;
    bool audioProbed = false;
    QVector<AudioTrackInfo> audio;
    // Shared with the work on the thread, which may outlive this object.
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    ConversionRecord::SourceKey key;
    VideoInputStorage storage;
    VideoInputFile result;
    QString failure;
    bool running = false;
    // converting() was sent.
    bool converting = false;
    QFutureWatcher<Naming> naming;
    QFutureWatcher<QString> diagnosis;
    // Last, so it goes first: its end waits (bounded) for the work above.
    OwnThread thread;
};

ImportConversion::ImportConversion(const QString &source, int audioStream, QObject *parent)
    : QObject(parent), d(std::make_unique<Impl>())
{
    d->source = source;
    d->audioStream = audioStream;
    d->cacheFolder = Options::instance()->getPath(CacheFolder);
    connect(&d->naming, &QFutureWatcher<Naming>::finished, this, [this] {
        if (!d->running)
            return;
        const Naming found = d->naming.result();
        if (!found.key.path.isEmpty())
            d->key = found.key;
        named(found.contentName, found.known);
    });
    connect(&d->diagnosis, &QFutureWatcher<QString>::finished, this, [this] {
        if (!d->running)
            return;
        d->failure = d->diagnosis.result();
        end(false);
    });
    connect(&d->storage, &VideoInputStorage::currentFileProgress, this, [this](const VideoInputFile &file) {
        if (d->running)
            emit progress(file.progress);
    });
    // Taken once the converter has returned: it marks the output finished
    // after it has told the end.
    connect(&d->storage, &VideoInputStorage::conversionFinished, this, &ImportConversion::converted,
            Qt::QueuedConnection);
    connect(&d->storage, &VideoInputStorage::conversionFailed, this,
            [this](const VideoInputFile &file) { failed(file.outputPath); });
}

ImportConversion::~ImportConversion() { cancel(); }

void ImportConversion::setProbedAudio(const QVector<AudioTrackInfo> &tracks)
{
    d->audioProbed = true;
    d->audio = tracks;
}

void ImportConversion::start()
{
    if (d->running)
        return;
    d->running = true;
    // A source in the cache as it was when its conversion was made (same
    // path, size, modification time, inode and status change time) is not
    // read again: its content name is the recorded one.
    const QString source = d->source;
    const QString cacheFolder = d->cacheFolder;
    d->naming.setFuture(QtConcurrent::run(d->thread.pool(), [source, cacheFolder] {
        Naming found;
        found.key = ConversionRecord::SourceKey::of(source);
        ConversionRecord::KnownSource known;
        found.known = ConversionRecord::findSource(cacheFolder, found.key, &known);
        found.contentName = known.contentName;
        return found;
    }));
}

void ImportConversion::named(const QString &contentName, bool known)
{
    if (known) {
        // A finished conversion with its record is taken as it is.
        VideoInputFile found;
        found.inputPath = d->source;
        found.outputPath = VideoInputStorage::pathForContent(contentName, d->audioStream);
        found.audioStream = d->audioStream;
        if (ConversionRecord::readConversion(found.outputPath, &found)) {
            qDebug() << "Conversion found in the cache:" << found.outputPath;
            d->result = found;
            end(true);
            return;
        }
    }
    if (!d->converting) {
        d->converting = true;
        emit converting();
        // Any other source is read whole for its name (seconds for a large
        // file), beside the window.
        if (!known) {
            const QString source = d->source;
            const std::shared_ptr<std::atomic<bool>> stop = d->stop;
            d->naming.setFuture(QtConcurrent::run(d->thread.pool(), [source, stop] {
                Naming found;
                found.contentName = VideoInputStorage::contentName(source, stop.get());
                return found;
            }));
            return;
        }
    }
    if (contentName.isEmpty()) {
        d->failure = tr("\"%1\" could not be read.").arg(displayName(d->source));
        end(false);
        return;
    }
    d->storage.addInputFile(d->source, d->audioStream, contentName);
}

void ImportConversion::converted()
{
    if (!d->running)
        return;
    d->result = d->storage.getInputFiles().value(d->source);
    // Kept with the conversion for the next open: the source's key, unless
    // the source changed while it was read, and its audio streams when they
    // were probed for this open.
    const ConversionRecord::SourceKey now = ConversionRecord::SourceKey::of(d->source);
    ConversionRecord::writeConversion(d->result.outputPath, d->result,
                                      now == d->key ? d->key : ConversionRecord::SourceKey(),
                                      d->audioProbed ? &d->audio : nullptr);
    end(true);
}

void ImportConversion::failed(const QString &output)
{
    if (!d->running)
        return;
    qWarning() << "Conversion of" << d->source << "failed.";
    // Why is found beside the window: it may probe the source.
    const QString source = d->source;
    const std::shared_ptr<std::atomic<bool>> stop = d->stop;
    d->diagnosis.setFuture(
        QtConcurrent::run(d->thread.pool(), [source, output, stop] { return whyFailed(source, output, stop.get()); }));
}

void ImportConversion::end(bool converted)
{
    d->running = false;
    emit finished(converted);
}

void ImportConversion::cancel()
{
    if (!d->running)
        return;
    d->running = false;
    d->stop->store(true);
    // ffmpeg is killed and its unfinished output removed.
    d->storage.cancel();
}

bool ImportConversion::isRunning() const { return d->running; }

VideoInputFile ImportConversion::result() const { return d->result; }

QString ImportConversion::convertedPath() const { return d->result.outputPath; }

QString ImportConversion::failure() const { return d->failure; }

QString ImportConversion::whyFailed(const QString &source, const QString &output, const std::atomic<bool> *stop)
{
    // A full disk is the likeliest cause the user can act on: say so, and
    // where.
    const QString folder = QFileInfo(output).absolutePath();
    const QStorageInfo disk(folder);
    if (disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < FullDiskBytes)
        return tr("Video Import Failed: the disk holding \"%1\" is full (%2 MB free).")
            .arg(QDir::toNativeSeparators(folder))
            .arg(disk.bytesAvailable() / (1024 * 1024));
    // A file in which ffmpeg finds no picture and no sound is not media at
    // all (a document, a damaged or unfinished download).
    VideoFileParser parser;
    parser.setStopFlag(stop);
    parser.parseFile(source);
    if (!(stop && stop->load()) && parser.getVideoTracks().isEmpty() && parser.getAudioTracks().isEmpty())
        return tr("Video Import Failed: \"%1\" is not a media file that ffmpeg can read: it holds no picture "
                  "or sound that ffmpeg recognises.")
            .arg(displayName(source));
    return tr("Video Import Failed: \"%1\" could not be converted: ffmpeg stopped with an error while converting "
              "it. The file may be damaged or use a format this ffmpeg cannot decode.")
        .arg(displayName(source));
}

} // namespace TW
