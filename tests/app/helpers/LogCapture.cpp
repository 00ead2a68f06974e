/*
 * Keeps every Qt log message of this process in one mutex-guarded list while installed, in place
 * of printing it; removeLogCapture restores Qt's default handler, and logged asks whether any kept
 * message starts with the given text.
 */
#include "LogCapture.h"

#include <QMutex>
#include <QtGlobal>

namespace TW::test {

namespace {

QMutex g_mutex;
QStringList g_lines;

void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&g_mutex);
    g_lines << message;
}

} // namespace

void installLogCapture() { qInstallMessageHandler(recordMessage); }

void removeLogCapture() { qInstallMessageHandler(nullptr); }

void clearLog()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
}

QStringList logLines()
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

bool logged(const QString &start)
{
    for (const QString &line : logLines()) {
        if (line.startsWith(start))
            return true;
    }
    return false;
}

} // namespace TW::test
