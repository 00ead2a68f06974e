/*
 * Turns a path whose file name does not survive the round trip through QFile's name encoding into
 * one that can be opened. findRawPath rebuilds the on-disk byte path one part at a time, and
 * openablePath puts a symbolic link to those bytes under the link folder and returns the link's
 * path. setLinkFolder may be called at any time to choose where links go.
 */
#include "core/RawFileName.h"

#include "core/Util.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TW {

namespace {

// Guards only s_linkFolder, which setLinkFolder writes and openablePath reads.
QMutex s_mutex;
QString s_linkFolder;

bool rawExists(const QByteArray &path)
{
    struct stat info;
    // lstat does not follow links, so a dangling link still counts as present.
    return ::lstat(path.constData(), &info) == 0;
}

// The raw names in folder that decode to name.
QList<QByteArray> matchingEntries(const QByteArray &folder, const QString &name)
{
    QList<QByteArray> found;
    // findRawPath starts from an empty prefix, which stands for the root folder.
    DIR *dir = ::opendir(folder.isEmpty() ? "/" : folder.constData());
    if (!dir)
        return found;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        // Several raw names can decode to the same text, so all of them are collected and the
        // caller can reject the ambiguity.
        if (raw != "." && raw != ".." && QFile::decodeName(raw) == name)
            found << raw;
    }
    ::closedir(dir);
    return found;
}

// A valid name for the link: the decoded name with what did not decode
// made plain.
QString linkName(const QString &decoded)
{
    QString name = decoded;
    name.replace(QChar::ReplacementCharacter, QLatin1Char('_'));
    return name.isEmpty() ? QStringLiteral("file") : name;
}

} // namespace

void RawFileName::setLinkFolder(const QString &folder)
{
    QMutexLocker locker(&s_mutex);
    s_linkFolder = folder;
}

QByteArray RawFileName::findRawPath(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QByteArray raw;
    for (const QString &part : parts) {
        // The encoded form is tried first; the folder is listed only when that form is absent.
        const QByteArray direct = raw + '/' + QFile::encodeName(part);
        if (rawExists(direct)) {
            raw = direct;
            continue;
        }
        const QList<QByteArray> found = matchingEntries(raw, part);
        // No match means the part is missing and two or more mean it cannot be told apart; either
        // way the result is an empty array.
        if (found.size() != 1)
            return QByteArray(); // missing, or not told apart
        raw += '/' + found.first();
    }
    return rawExists(raw) ? raw : QByteArray();
}

QString RawFileName::openablePath(const QString &path)
{
    // A path that already opens as given is returned untouched.
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    const QByteArray raw = findRawPath(path);
    if (raw.isEmpty())
        return QString();

    QString base;
    {
        QMutexLocker locker(&s_mutex);
        base =
            s_linkFolder.isEmpty() ? QDir(Util::getAppDataDirPath()).filePath(QStringLiteral("names")) : s_linkFolder;
    }
    // One folder per file, named by its raw path: the same file always
    // gets the same link, and two files with the same decoded name do not
    // meet.
    const QString folder = QDir(base).filePath(
        QString::fromLatin1(QCryptographicHash::hash(raw, QCryptographicHash::Sha1).toHex().left(20)));
    const QString link = QDir(folder).filePath(linkName(QFileInfo(path).fileName()));
    if (!QDir().mkpath(folder)) {
        qWarning() << "RawFileName: cannot make" << folder;
        return QString();
    }
    const QByteArray rawLink = QFile::encodeName(link);
    char target[4096];
    const ssize_t n = ::readlink(rawLink.constData(), target, sizeof target);
    // readlink adds no closing zero, so n bytes are compared; a link that already points at raw is
    // reused.
    if (n >= 0 && QByteArray(target, int(n)) == raw)
        return link;
    ::unlink(rawLink.constData());
    if (::symlink(raw.constData(), rawLink.constData()) != 0) {
        qWarning() << "RawFileName: cannot link" << link << ":" << qt_error_string(errno);
        return QString();
    }
    qDebug() << "RawFileName: the file" << path << "is opened as" << link;
    return link;
}

} // namespace TW
