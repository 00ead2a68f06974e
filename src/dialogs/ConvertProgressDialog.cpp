/*
 * Converts a batch of files one after another by running ffmpeg into a hidden working file beside
 * each destination, then renaming that file onto the destination. process() stores the pairs,
 * starts the first and runs the modal loop. Each run's end, success or failure, queues next(),
 * which starts the following pair until none is left; finish() then reports failures and accepts.
 * ffmpeg's lines are read for the input's length and the time reached, and these move one bar
 * across the whole batch. Cancel, rejection, a new process() call and destruction all go through
 * abort().
 */
#include "dialogs/ConvertProgressDialog.h"

#include "core/Util.h"
#include "core/WorkingFiles.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace TW {

namespace {

// How long abort() waits, in milliseconds, for a cancelled ffmpeg to end.
const int StopWaitMs = 30000;

// Captures hours, minutes, seconds and the fraction of the input's length; the static regex is
// compiled once and shared.
const QRegularExpression &durationPattern()
{
    static const QRegularExpression re(QStringLiteral("Duration: (\\d+):(\\d+):(\\d+)\\.(\\d+)"));
    return re;
}

// ffmpeg 5 writes the size in "kB", later versions in "KiB"; the quality
// of the last line may be negative.
const QRegularExpression &progressPattern()
{
    // Only the time= part is captured, but frame, fps, q and size must come before it in this
    // order for a line to count as progress.
    static const QRegularExpression re(QStringLiteral(
        "frame=\\s*\\d+\\s*fps=\\s*\\d+(?:\\.\\d+|)\\s*q=\\s*-?\\d+(?:\\.\\d+|)\\s*L?size=\\s*\\d+(?:kB|KiB)\\s*"
        "time=\\s*(\\d+):(\\d+):(\\d+)\\.(\\d+)"));
    return re;
}

// Lines holding this text are logged and otherwise ignored by parseLine.
const QString InvalidInput = QStringLiteral("Invalid data found when processing input");

double capturedSeconds(const QRegularExpressionMatch &m)
{
    return m.captured(1).toDouble() * 3600.0 + m.captured(2).toDouble() * 60.0 + m.captured(3).toDouble() +
           m.captured(4).toDouble() / 100.0;
}

// -1 marks a line that does not match; callers test for a negative result.
double matchedSeconds(const QRegularExpression &re, const QString &line)
{
    const QRegularExpressionMatch m = re.match(line);
    return m.hasMatch() ? capturedSeconds(m) : -1.0;
}

// Paths written differently for the same file ("a/../b.mp4" and "b.mp4" in the current folder)
// become equal strings, which freeName and resolvedDestination compare.
QString absolute(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

} // namespace

// Holds the batch: the source and destination lists, the index of the running pair, its process
// and working file, and what has been written or has failed so far.
class ConvertProgressDialogImpl
{
public:
    explicit ConvertProgressDialogImpl(ConvertProgressDialog *dialog)
        : owner(dialog), program(Util::externalProgram(QStringLiteral("ffmpeg")))
    {
        fileLabel = new QLabel;
        // An ignored horizontal policy stops a long path from widening the dialog;
        // refreshFileLabel elides the text to the label's width instead.
        fileLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        progressBar = new QProgressBar;
        progressBar->setRange(0, 100);
        progressBar->setValue(0);
        cancelButton = new QPushButton(ConvertProgressDialog::tr("Cancel"));

        auto *outer = new QVBoxLayout(owner);
        auto *top = new QVBoxLayout;
        top->addWidget(fileLabel);
        top->addStretch();
        top->addWidget(progressBar);
        top->addStretch();
        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(cancelButton);
        buttons->addStretch();
        outer->addLayout(top);
        outer->addLayout(buttons);
    }

    // A run still going when the dialog is destroyed is stopped, and its working file is removed.
    ~ConvertProgressDialogImpl() { abort(); }

    // Ends a running ffmpeg without its end counting as a finished pair and
    // removes the working file it was writing.
    void abort()
    {
        if (process) {
            // Blocked before cancelling, so no line or finished signal from the stopped run
            // reaches procLine or procFinished.
            process->blockSignals(true);
            process->cancel();
            process->waitForFinished(StopWaitMs);
            // Later: we may be inside one of its signals.
            process.release()->deleteLater();
        }
        dropWorkingFile();
    }

    void dropWorkingFile()
    {
        // workingEntry is cleared too, so the record no longer lists a file that is gone.
        if (!workingFile.isEmpty())
            QFile::remove(workingFile);
        workingEntry.clear();
        workingFile.clear();
    }

    // Where pair i goes: its destination, or a free name when that would be
    // a source of this batch or a file an earlier pair wrote.
    QString resolvedDestination(int i) const
    {
        // Example: when an earlier pair wrote "/v/a.mp4" and this pair's destination is also
        // "/v/a.mp4", the result is "/v/a (2).mp4".
        QStringList taken = written;
        for (const QString &source : sources)
            taken << source;
        return ConvertProgressDialog::freeName(absolute(destinations.at(i)), taken);
    }

    // A fresh, empty working file beside the destination with its suffix, so
    // that ffmpeg picks the same container.
    QString reserveWorkingFile(const QString &destination) const
    {
        const QFileInfo info(destination);
        // The leading dot hides the file on Unix-like systems, and QTemporaryFile replaces XXXXXX
        // with characters that make the name unique. Auto-remove is off so the file outlives this
        // object for ffmpeg to write over ("-y").
        QTemporaryFile file(
            info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX.%2").arg(info.completeBaseName(), info.suffix())));
        file.setAutoRemove(false);
        // An empty name tells startNext the folder cannot be written, which it treats as a failed
        // pair.
        if (!file.open())
            return QString();
        // Readable as any converted file is, not only by its owner.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                            QFileDevice::ReadOther);
        return file.fileName();
    }

    // Starts the next pair; false when none is left.
    bool startNext()
    {
        // index starts at -1, so the first call runs pair 0.
        ++index;
        if (index >= sources.size())
            return false;
        // Clears the previous run's process and working file before the fields are reused.
        abort();
        const QString source = absolute(sources.at(index));
        currentDestination = resolvedDestination(index);
        // Reset so the previous input's length cannot scale this one's progress; parseLine moves
        // the bar only after a Duration line has been read.
        duration = 0.0;
        refreshFileLabel();

        workingFile = reserveWorkingFile(currentDestination);
        // Recorded, so that a killed run's working file goes at the next start.
        workingEntry.set(workingFile);
        if (workingFile.isEmpty()) {
            qWarning() << "ConvertProgressDialog: cannot write into the folder of" << currentDestination;
            pairFailed();
            // true although nothing runs: pairFailed has queued next(), so the batch goes on with
            // the following pair.
            return true;
        }
        // Absolute paths: a name that starts with "-" never reads as an option.
        const QStringList args{QStringLiteral("-y"),
                               QStringLiteral("-i"),
                               source,
                               QStringLiteral("-strict"),
                               QStringLiteral("-2"),
                               QStringLiteral("-vcodec"),
                               QStringLiteral("h264"),
                               QStringLiteral("-preset"),
                               QStringLiteral("slow"),
                               workingFile};
        // The quoted list only feeds the log line.
        QStringList quoted;
        for (const QString &a : args)
            quoted << QLatin1Char('"') + a + QLatin1Char('"');
        qDebug().noquote() << "Converting" << QLatin1Char('"') + source + QLatin1Char('"') << "to"
                           << QLatin1Char('"') + currentDestination + QLatin1Char('"')
                           << "args:" << QLatin1Char('(') + quoted.join(QStringLiteral(", ")) + QLatin1Char(')');
        process = std::make_unique<ToolProcess>();
        process->setProgram(program);
        process->setArguments(args);
        // ffmpeg writes its progress on stderr, so both streams go to the same parser.
        QObject::connect(process.get(), &ToolProcess::errorLine, owner, &ConvertProgressDialog::procLine);
        QObject::connect(process.get(), &ToolProcess::outputLine, owner, &ConvertProgressDialog::procLine);
        QObject::connect(process.get(), &ToolProcess::finished, owner, &ConvertProgressDialog::procFinished);
        process->start();
        return true;
    }

    // The current pair failed: its working file goes, the next one follows.
    void pairFailed()
    {
        dropWorkingFile();
        failed << sources.at(index);
        continueLater();
    }

    void continueLater()
    {
        // Queued so next() runs once the current call or signal has returned: when startNext fails
        // a pair it does not re-enter itself, and when process() fails the first pair, next() runs
        // only inside exec()'s event loop.
        QMetaObject::invokeMethod(
            owner, [this]() { next(); }, Qt::QueuedConnection);
    }

    void next()
    {
        // A hidden dialog (cancelled or closed) ends the batch here without finish() and without
        // its message.
        if (!owner->isVisible())
            return;
        if (!startNext())
            finish();
    }

    void finish()
    {
        if (!failed.isEmpty()) {
            QMessageBox::warning(
                messageParent(), QStringLiteral("Rip DVD Files"),
                QStringLiteral("These files could not be converted:\n%1").arg(failed.join(QLatin1Char('\n'))));
        }
        // Accepted even when some pairs failed; callers read getFailedSources.
        owner->done(QDialog::Accepted);
    }

    // After setMessageParent, the given widget is used even when it is null or has since been
    // deleted (QPointer then reads null), giving a message box without a parent.
    QWidget *messageParent() const { return messageParentSet ? explicitParent.data() : owner->parentWidget(); }

    void refreshFileLabel()
    {
        // Guards calls that come before process() has started a pair, such as a resize.
        if (index < 0 || index >= sources.size())
            return;
        const QString text = ConvertProgressDialog::tr("Ripping: %1").arg(sources.at(index));
        fileLabel->setText(fileLabel->fontMetrics().elidedText(text, Qt::ElideRight, fileLabel->width()));
    }

    void parseLine(const QString &line)
    {
        qDebug().noquote() << "ffmpeg output:" << QLatin1Char('"') + line + QLatin1Char('"');
        if (line.contains(InvalidInput)) {
            qDebug() << "ffmpeg: invalid input";
            return;
        }
        // Any Duration line replaces the length, so the latest one read counts.
        const double length = ConvertProgressDialog::durationTime(line);
        if (length >= 0.0)
            duration = length;
        const double reached = ConvertProgressDialog::progressTime(line);
        if (reached < 0.0 || duration <= 0.0)
            return;
        // Example: 3 sources, pair 1 running, 30 of 60 seconds done gives (1 + 0.5) / 3 * 100 =
        // 50. The cap at 1 keeps an overshoot out of the next pair's share, and floor(value + 0.5)
        // rounds to the nearest percent.
        const double fraction = std::min(reached / duration, 1.0);
        const double value = (index + fraction) / sources.size() * 100.0;
        progressBar->setValue(int(std::floor(value + 0.5)));
    }

    ConvertProgressDialog *owner;
    // Owned while its run lasts; null between runs. Released with deleteLater because its own
    // signal may be running.
    std::unique_ptr<ToolProcess> process;
    QString program;
    QStringList sources;
    QStringList destinations;
    int index = -1;
    double duration = 0.0;
    // Where the current pair goes in the end; it may differ from destinations[index] after
    // freeName.
    QString currentDestination;
    QString workingFile;
    // Set in startNext and cleared once the working file is renamed or removed; startNext notes it
    // so a killed run's file goes at the next start.
    WorkingFiles::Entry workingEntry;
    // Destinations actually produced, in order; failed holds the source paths as they were given.
    QStringList written;
    QStringList failed;
    bool messageParentSet = false;
    QPointer<QWidget> explicitParent;
    QLabel *fileLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    QPushButton *cancelButton = nullptr;
};

ConvertProgressDialog::ConvertProgressDialog(QWidget *parent)
    : QDialog(parent), d(std::make_unique<ConvertProgressDialogImpl>(this))
{
    connect(d->cancelButton, &QPushButton::clicked, this, &ConvertProgressDialog::cancelClicked);
    // Escape or the window's close button: the running conversion stops
    // with the dialog and leaves nothing half-written behind.
    connect(this, &QDialog::rejected, this, [this]() { d->abort(); });
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowFlags(Qt::Tool);
    resize(400, 135);
}

ConvertProgressDialog::~ConvertProgressDialog() = default;

QStringList ConvertProgressDialog::getWrittenFiles() const { return d->written; }

QStringList ConvertProgressDialog::getFailedSources() const { return d->failed; }

// Marks the parent as chosen even for null, which messageParent then uses instead of the dialog's
// own parent.
void ConvertProgressDialog::setMessageParent(QWidget *parent)
{
    d->messageParentSet = true;
    d->explicitParent = parent;
}

double ConvertProgressDialog::progressTime(const QString &line) { return matchedSeconds(progressPattern(), line); }

double ConvertProgressDialog::durationTime(const QString &line) { return matchedSeconds(durationPattern(), line); }

// Tries the name, then "name (2).ext", "name (3).ext" and so on, checked against taken only and
// not against the disk. With no suffix no dot is added: "/v/a" gives "/v/a (2)". completeBaseName
// keeps the inner dots: "a.b.mp4" gives "a.b (2).mp4".
QString ConvertProgressDialog::freeName(const QString &wanted, const QStringList &taken)
{
    QStringList used;
    for (const QString &t : taken)
        used << absolute(t);
    const QString first = absolute(wanted);
    if (!used.contains(first))
        return first;
    const QFileInfo info(first);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 2;; ++n) {
        const QString candidate =
            info.absoluteDir().filePath(QStringLiteral("%1 (%2)%3").arg(info.completeBaseName()).arg(n).arg(suffix));
        if (!used.contains(candidate))
            return candidate;
    }
}

void ConvertProgressDialog::process(QStringList srcFiles, QStringList dstFiles)
{
    // Ends any earlier batch's run before its state is replaced.
    d->abort();
    // A source without a destination cannot be converted.
    while (dstFiles.size() < srcFiles.size())
        srcFiles.removeLast();
    d->sources = srcFiles;
    d->destinations = dstFiles;
    d->index = -1;
    d->written.clear();
    d->failed.clear();
    d->progressBar->setValue(0);
    // With nothing to convert the dialog is never shown.
    if (d->sources.isEmpty())
        return;
    if (!d->startNext())
        return;
    // Blocks until finish() accepts or a cancel or close rejects.
    exec();
}

void ConvertProgressDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    d->refreshFileLabel();
}

void ConvertProgressDialog::cancelClicked()
{
    // ffmpeg is stopped and its file removed before the message box waits for the user.
    d->abort();
    QMessageBox::information(d->messageParent(), QStringLiteral("Rip DVD Files"),
                             QStringLiteral("Rip DVD Files has been cancelled"), QMessageBox::Ok);
    done(QDialog::Rejected);
}

void ConvertProgressDialog::procLine(const QString &line)
{
    // Lines from a process that has already been replaced or released are dropped.
    if (d->process && sender() == d->process.get())
        d->parseLine(line);
}

void ConvertProgressDialog::procFinished(ToolProcess::Verdict verdict)
{
    if (!d->process || sender() != d->process.get())
        return;
    const QString source = d->sources.value(d->index);
    // Success also needs a non-empty output, so a run that reported success but wrote nothing
    // counts as failed.
    const bool ok = verdict == ToolProcess::Succeeded && QFileInfo(d->workingFile).size() > 0;
    // Read before the process is released.
    const QString why = d->process->describe();
    d->process.release()->deleteLater();
    if (!ok) {
        qWarning() << "ConvertProgressDialog: converting" << source << "failed:" << why;
        d->pairFailed();
        return;
    }
    // One step: the destination is never missing, whatever happens between.
    if (::rename(QFile::encodeName(d->workingFile).constData(), QFile::encodeName(d->currentDestination).constData()) !=
        0) {
        qWarning() << "ConvertProgressDialog: cannot write" << d->currentDestination << ":"
                   << QString::fromLocal8Bit(std::strerror(errno));
        d->pairFailed();
        return;
    }
    // Cleared so that a later abort() cannot delete the file now at the destination.
    d->workingEntry.clear();
    d->workingFile.clear();
    d->written << d->currentDestination;
    d->continueLater();
}

} // namespace TW
