// The downloader window's readers of text: the address check, the format
// list, the download percentages, the daily update check with the stored
// version, and the output file name.
#include "YTSniffer.h"
#include "ui_YTSniffer.h"

#include "core/Options.h"
#include "core/Util.h"

#include <QCoreApplication>
#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

// The video site's host names; only the host test uses them.
const char *const VideoSiteHosts[] = {"www.youtube.com", "youtube.com", "youtu.be"};

// Put by windowTitleFor() between "VUR V." and the bracketed downloader version.
const char ModuleVersion[] = "2.1.0930";

// File names are limited to 255 bytes; the downloader adds ".part" and the
// extension is added after this.
constexpr int MaxNameBytes = 200;

// Set only by setProgramFolder(); while it is empty, bundleFile() searches its usual places.
QString s_programFolder;

// A single whitespace-run pattern, built on first use and shared by the column splits and the
// blank collapsing below.
const QRegularExpression &blanks()
{
    static const QRegularExpression re(QStringLiteral("\\s+"));
    return re;
}

} // namespace

// ---- Address ----

QUrl YTSniffer::checkedUrl(const QString &text, YTSniffer::errors *problem)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        *problem = EmptyUrl;
        return QUrl();
    }
    // fromUserInput gives a bare address such as "youtube.com/watch?v=x" a scheme before the
    // checks; text naming an existing local file becomes a file: URL and fails the scheme test.
    const QUrl u = QUrl::fromUserInput(trimmed);
    const QString scheme = u.scheme().toLower();
    // Anything but http or https, or an address with no host (ftp:, file:, mailto:), is reported
    // as InvalidUrl.
    if (!u.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || u.host().isEmpty()) {
        *problem = InvalidUrl;
        return QUrl();
    }
    return u;
}

bool YTSniffer::isVideoSiteHost(const QUrl &address)
{
    // The host is compared in ASCII (ACE) form and lower case, so "YouTube.com" matches; only the
    // three exact names pass, so "m.youtube.com" does not.
    const QString host = QString::fromLatin1(QUrl::toAce(address.host())).toLower();
    for (const char *known : VideoSiteHosts) {
        if (host == QLatin1String(known))
            return true;
    }
    return false;
}

void YTSniffer::parseURL()
{
    // The sender decides what finish() will report: the download-and-play button gives
    // DownloadAndPlay, and any other sender gives DownloadOnly.
    finishKind = sender() == ui->btnGetURL_forDownloadPlay ? DownloadAndPlay : DownloadOnly;
    const QString text = ui->lineEditURL->text();
    qDebug() << "URL" << text;

    errors problem = ProcessKilled;
    const QUrl checked = checkedUrl(text, &problem);
    // A failed check leaves the bar full and stopped, and the box shows the kind that checkedUrl()
    // set.
    if (checked.isEmpty()) {
        ui->progressBar->setValue(ui->progressBar->maximum());
        stopProgressBar();
        showError(problem, QMessageBox::Critical, {QString(), QString()});
        return;
    }
    url = checked;
    qDebug() << "URL host" << QUrl::toAce(url.host());
    // An address outside the video site only raises an information box; the format list is still
    // requested below.
    if (!isVideoSiteHost(url))
        showError(NotYouTubeUrl, QMessageBox::Information, {QString(), QString()});

    qDebug() << "Next: get formats' list";
    // The format list always runs first; youtubeDL_Finish() then chains the title run and the
    // download.
    step = StepListFormats;
    youtubeDL_Start();
}

// ---- Format list ----

YTSniffer::FormatList YTSniffer::parseFormatList(const QStringList &lines)
{
    FormatList out;
    QStringList shown;
    for (const QString &line : lines) {
        // Streams of picture or sound alone (DASH in the older layout,
        // "video only" and "audio only" in yt-dlp's) are not offered.
        if (line.contains(QLatin1String("DASH")) || line.contains(QLatin1String("video only")) ||
            line.contains(QLatin1String("audio only")))
            continue;
        // A line with leading blanks splits into an empty first column, fails toInt and is
        // skipped, as are header and "[info]" lines.
        const QStringList columns = line.split(blanks());
        bool ok = false;
        const int id = columns.first().toInt(&ok);
        if (!ok || id <= 0)
            continue;
        // Example: "22 mp4 1280x720 ... (best)" makes 22 preferred; with no "(best)" line the
        // preferred format stays 18, even if 18 is not listed.
        if (columns.last() == QLatin1String("(best)"))
            out.preferred = id;
        out.formats.insert(id, columns);
        const QString row = line.trimmed();
        // Two identical rows keep one id entry but are both shown.
        out.ids.insert(row, id);
        shown << row;
    }
    // Reversed: lines listing 18 then 22 give rows "22 …", "18 …".
    for (int i = shown.size() - 1; i >= 0; --i)
        out.rows << shown.at(i);
    return out;
}

void YTSniffer::parseIDs()
{
    qDebug() << "Parsing IDs";
    const FormatList list = parseFormatList(runLines);
    // Formats and row ids are merged into those already held, not replaced, while formatId takes
    // this list's preferred format.
    formatId = list.preferred;
    for (auto it = list.formats.cbegin(); it != list.formats.cend(); ++it)
        formats.insert(it.key(), it.value());
    for (auto it = list.ids.cbegin(); it != list.ids.cend(); ++it)
        formatIds.insert(it.key(), it.value());
    qDebug() << "preferred ID" << formatId;
    ui->listWidget->clear();
    ui->listWidget->addItems(list.rows);
}

// ---- Download percentages ----

int YTSniffer::percentOf(const QString &line)
{
    // Example: "[download]  45.3% of 10MiB" gives 45, and "[download] Destination: x" gives 0.
    const QStringList parts = line.trimmed().split(blanks());
    if (parts.size() < 2 || parts.first() != QLatin1String("[download]"))
        return -1;
    QString number = parts.at(1);
    number.remove(QLatin1Char('%'));
    bool ok = false;
    const double value = number.toDouble(&ok);
    // NaN is caught here because clamp would pass it through and converting it to int is
    // undefined.
    if (!ok || std::isnan(value))
        return 0;
    // The clamp keeps an overflowing or infinite value from overflowing the int conversion.
    return int(std::trunc(std::clamp(value, -1e9, 1e9)));
}

void YTSniffer::parsePercents(const char *chunk)
{
    const int percent = percentOf(QString::fromUtf8(chunk));
    if (percent < 0)
        return;
    // Values outside the bar's range are dropped, not clamped.
    if (percent >= ui->progressBar->minimum() && percent <= ui->progressBar->maximum())
        ui->progressBar->setValue(percent);
}

// ---- Update check, version and title ----

QString YTSniffer::settingsFilePath()
{
    return QDir(TW::Util::getAppDocDirPath()).filePath(QStringLiteral("settings"));
}

void YTSniffer::lastUpdateDate(YTSniffer::updateDateActions action)
{
    // A missing "update" key reads as 0, which differs from today, so the first use always runs
    // the update.
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    // "update" holds the Julian day number of the last good update (days
    // counted from one fixed date, not the day of the year), so the same day
    // of the year a year later is another day and the check runs again.
    const qint64 today = QDate::currentDate().toJulianDay();
    // SaveDate only records today; it is called after an update run succeeds.
    if (action == SaveDate) {
        settings.setValue(QStringLiteral("update"), today);
        return;
    }
    if (settings.value(QStringLiteral("update"), 0).toLongLong() != today) {
        qDebug() << "Check for updates";
        // The step is set before starting, so youtubeDL_Start() runs update.sh instead of the
        // downloader.
        step = StepUpdate;
        youtubeDL_Start();
    }
}

QString YTSniffer::versionIn(const QString &line)
{
    // Split on single spaces; "Updating to version 2.5 now" yields "2.5", and any word starting
    // with the digit 2 qualifies.
    const QStringList parts = line.split(QLatin1Char(' '));
    for (const QString &part : parts) {
        if (part.startsWith(QLatin1Char('2')))
            return part;
    }
    return QString();
}

void YTSniffer::saveYTDLastVersion(QByteArray chunk)
{
    const QString version = versionIn(QString::fromLatin1(chunk.constData()));
    if (version.isEmpty())
        return;
    {
        QSettings settings(settingsFilePath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("version"), version);
    }
    setVURWindowTitle();
}

QString YTSniffer::windowTitleFor(const QString &version)
{
    return QStringLiteral("VUR V.%1 [%2]").arg(QLatin1String(ModuleVersion), version);
}

void YTSniffer::setVURWindowTitle()
{
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    // With no stored version the title ends in "[]".
    setWindowTitle(windowTitleFor(settings.value(QStringLiteral("version")).toString()));
}

// ---- Output file name ----

QString YTSniffer::safeFileName(const QString &title)
{
    static const QRegularExpression unwanted(QStringLiteral("[-<:>?*|\"'`]"));
    QString name;
    name.reserve(title.size());
    for (const QChar c : title) {
        // Separators and control or format characters become blanks, so the words around them stay
        // apart until the blanks are collapsed.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            name += QLatin1Char(' ');
        else
            name += c;
    }
    name.remove(unwanted);
    name.replace(blanks(), QStringLiteral(" "));
    name = name.trimmed();
    // No hidden file, and never "." or "..".
    while (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char(' ')))
        name.remove(0, 1);
    // Chars are cut from the end until the UTF-8 size fits; a high surrogate left behind is cut
    // too, so no half pair remains.
    while (name.toUtf8().size() > MaxNameBytes) {
        name.chop(1);
        if (!name.isEmpty() && name.at(name.size() - 1).isHighSurrogate())
            name.chop(1);
    }
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("video") : name;
}

QString YTSniffer::outputTemplate(const QString &path)
{
    QString out = path;
    // "100% real" becomes "100%% real", so the downloader does not read "% r" as a template field.
    out.replace(QLatin1Char('%'), QLatin1String("%%"));
    return out;
}

QString YTSniffer::getFileExtension() const
{
    // Column 1 of a format row is its extension; an unknown formatId gives "mp4".
    const QStringList columns = formats.value(formatId);
    return columns.size() >= 2 ? columns.at(1) : QStringLiteral("mp4");
}

void YTSniffer::setOutputFileName()
{
    auto filterOf = [](const QString &ext) { return ext.toUpper() + QStringLiteral(" (*.") + ext + QLatin1Char(')'); };
    // The chosen format's filter, e.g. "MP4 (*.mp4)", comes first, so it is preselected; the
    // others are added once each.
    QStringList filters{filterOf(getFileExtension())};
    for (auto it = formats.cbegin(); it != formats.cend(); ++it) {
        const QString filter = filterOf(it.value().value(1));
        if (!filters.contains(filter))
            filters << filter;
    }

    QString startFolder = saveFolder.isEmpty() ? TW::Util::getUserDocDirPath() : saveFolder;
    startFolder = QDir::toNativeSeparators(startFolder);
    if (!startFolder.endsWith(QDir::separator()))
        startFolder += QDir::separator();

    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowStaysOnTopHint);
    dialog.setNameFilter(filters.join(QStringLiteral(";;")));
    dialog.setDirectory(startFolder);
    dialog.selectFile(safeFileName(videoTitle));

    // Cleared first, so outputPath stays empty on cancel or refusal, and youtubeDL_Finish() then
    // returns to the address page.
    outputPath.clear();
    // A cancelled dialog downloads nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty() ||
        dialog.selectedFiles().first().isEmpty()) {
        qDebug() << "Path" << startFolder << "File: none chosen";
        return;
    }

    // The folder is the user's choice and stays as it is; only the name is
    // cleaned, and the result must still lie in that folder.
    const QFileInfo chosen(dialog.selectedFiles().first());
    const QString folder = QDir::cleanPath(chosen.absolutePath());
    QString name = safeFileName(chosen.fileName());
    QString suffix = dialog.selectedNameFilter();
    // "MP4 (*.mp4)" gives ".mp4"; it is added unless the name already ends with it, ignoring case.
    suffix = suffix.mid(suffix.indexOf(QLatin1Char('*')) + 1);
    suffix.chop(1);
    if (!name.endsWith(suffix, Qt::CaseInsensitive))
        name += suffix;
    const QString path = QDir(folder).filePath(name);
    // A path whose folder differs from the chosen one is refused and leaves outputPath empty.
    if (QDir::cleanPath(QFileInfo(path).absolutePath()) != folder) {
        qWarning() << "YTSniffer::setOutputFileName: refused" << path << "outside" << folder;
        return;
    }
    outputPath = QDir::toNativeSeparators(path);
    qDebug() << "Path" << startFolder;
    qDebug() << "File" << outputPath;
}

// ---- Where the downloader lies ----

void YTSniffer::setProgramFolder(const QString &folder) { s_programFolder = folder; }

QString YTSniffer::bundleFile(const QString &name)
{
    // The test folder wins, with no check that the file exists there.
    if (!s_programFolder.isEmpty())
        return QDir::toNativeSeparators(QDir(s_programFolder).filePath(name));
    const QString exeDir = QCoreApplication::applicationDirPath();
    // First existing file wins: beside the executable, then ../libexec/tarnwell, then the build's
    // install folder.
    const QStringList places{exeDir, exeDir + QStringLiteral("/../libexec/tarnwell"),
                             QStringLiteral(TW_INSTALL_LIBEXECDIR)};
    for (const QString &folder : places) {
        const QString path = QDir::cleanPath(QDir(folder).filePath(name));
        if (QFileInfo(path).isFile())
            return QDir::toNativeSeparators(path);
    }
    // With none found, the path beside the executable is returned anyway, so callers always get a
    // path.
    return QDir::toNativeSeparators(QDir(exeDir).filePath(name));
}
