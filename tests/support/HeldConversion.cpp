/*
 * Puts a wrapper ffmpeg script first on PATH while the object lives. Any run whose arguments
 * contain "mpeg2video" writes 256 KiB of random bytes to its last argument, records that path and
 * then its process id, and polls for a "released" file before it execs the real ffmpeg; every
 * other run execs the real one at once. A test reads startedProcess() and output(), then calls
 * release(), or leaves that to the destructor, which also restores PATH.
 */
#include "HeldConversion.h"

#include <QFile>
#include <QStandardPaths>

namespace TW::test {

// The old PATH is captured before any change; pathVariable() and the destructor rely on it. The
// real ffmpeg is resolved before PATH is changed, so the wrapper execs it and not itself. When no
// folder or no ffmpeg exists, m_valid stays false and PATH is untouched.
HeldConversion::HeldConversion() : m_oldPath(qgetenv("PATH"))
{
    const QString real = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (!m_dir.isValid() || real.isEmpty())
        return;
    // The output is the last argument. The id is written after it, under
    // another name and moved, so it is never read half written; sleep is a
    // child of the shell, in the group a cancel kills whole.
    const QString script = QStringLiteral("#!/bin/sh\n"
                                          "case \"$*\" in *mpeg2video*)\n"
                                          "  for last in \"$@\"; do :; done\n"
                                          "  head -c 262144 /dev/urandom > \"$last\"\n"
                                          "  echo \"$last\" > '%1/output'\n"
                                          "  echo $$ > '%1/started.tmp' && mv '%1/started.tmp' '%1/started'\n"
                                          "  while [ ! -e '%1/released' ]; do sleep 0.02; done ;;\n"
                                          "esac\n"
                                          "exec '%2' \"$@\"\n")
                               .arg(m_dir.path(), real);
    // "output" is written before "started", so once startedProcess() is nonzero, output() already
    // holds the path.
    QFile file(m_dir.filePath(QStringLiteral("ffmpeg")));
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0)
        return;
    file.close();
    if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return;
    // PATH changes only after the script is executable, so no run finds a half-made wrapper.
    qputenv("PATH", pathVariable().toLocal8Bit());
    m_valid = true;
}

HeldConversion::~HeldConversion()
{
    release();
    qputenv("PATH", m_oldPath);
}

bool HeldConversion::isValid() const { return m_valid; }

QString HeldConversion::pathVariable() const
{
    // With the folder "/tmp/x" and an old PATH of "/usr/bin:/bin", this gives
    // "/tmp/x:/usr/bin:/bin".
    return m_dir.path() + QLatin1Char(':') + QString::fromLocal8Bit(m_oldPath);
}

qint64 HeldConversion::startedProcess() const
{
    QFile file(m_dir.filePath(QStringLiteral("started")));
    // Returns 0 when the file is absent, and also when its contents do not parse as a number.
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

QString HeldConversion::output() const
{
    QFile file(m_dir.filePath(QStringLiteral("output")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll().trimmed()) : QString();
}

// Only the existence of the file matters. It stays, so every later matching run passes straight
// through.
void HeldConversion::release()
{
    QFile file(m_dir.filePath(QStringLiteral("released")));
    if (file.open(QIODevice::WriteOnly))
        file.close();
}

} // namespace TW::test
