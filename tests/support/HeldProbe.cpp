/*
 * Puts a wrapper ffprobe first on PATH while the object lives. A run whose joined arguments
 * contain heldName records its process id and polls for a "released" file; every run then execs
 * the real ffprobe. Because exec keeps the process, the recorded id is the one that becomes the
 * real probe. hasEnded() reads /proc to tell whether such an id still runs.
 */
#include "HeldProbe.h"

#include <QFile>
#include <QStandardPaths>

namespace TW::test {

// heldName is placed inside single quotes in the case pattern, so its glob characters match
// literally. When no folder or no real ffprobe is found, m_valid stays false and PATH is left as
// it was.
HeldProbe::HeldProbe(const QString &heldName) : m_oldPath(qgetenv("PATH"))
{
    const QString real = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (!m_dir.isValid() || real.isEmpty())
        return;
    // The id is written under another name and moved, so it is never read
    // half written; sleep is a child of the shell, in the group a cancel
    // kills whole.
    const QString script = QStringLiteral("#!/bin/sh\n"
                                          "case \"$*\" in *'%1'*)\n"
                                          "  echo $$ > '%2/started.tmp' && mv '%2/started.tmp' '%2/started'\n"
                                          "  while [ ! -e '%2/released' ]; do sleep 0.02; done ;;\n"
                                          "esac\n"
                                          "exec '%3' \"$@\"\n")
                               .arg(heldName, m_dir.path(), real);
    QFile file(m_dir.filePath(QStringLiteral("ffprobe")));
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0)
        return;
    file.close();
    if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return;
    // PATH is changed only once the wrapper is executable, so a probe started now finds a finished
    // script.
    qputenv("PATH", pathVariable().toLocal8Bit());
    m_valid = true;
}

HeldProbe::~HeldProbe()
{
    release();
    qputenv("PATH", m_oldPath);
}

bool HeldProbe::isValid() const { return m_valid; }

QString HeldProbe::pathVariable() const { return m_dir.path() + QLatin1Char(':') + QString::fromLocal8Bit(m_oldPath); }

qint64 HeldProbe::startedProcess() const
{
    QFile file(m_dir.filePath(QStringLiteral("started")));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

void HeldProbe::release()
{
    QFile file(m_dir.filePath(QStringLiteral("released")));
    if (file.open(QIODevice::WriteOnly))
        file.close();
}

// A pid of 0 or less, or a missing /proc entry, counts as ended. The state follows the last ')',
// because the name may hold spaces or ')': for "1234 (ff)probe) S 1", mid(close + 2, 1) is "S", so
// the result is false.
bool HeldProbe::hasEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return true;
    // "pid (name) state ...": a zombie has ended.
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) == "Z";
}

} // namespace TW::test
