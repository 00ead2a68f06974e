/*
 * Writes lines to standard output, flushing each at once; traces pass only while the Logger
 * singleton exists and is enabled.
 */
#include "playback/Trace.h"

#include "core/Logger.h"
#include "core/Singleton.h"

#include <cstdio>

namespace TW {

bool playbackTraceEnabled()
{
    const Logger *logger = Singleton<Logger>::instance();
    return logger && logger->isEnabled();
}

void playbackPrint(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void playbackTrace(const QByteArray &line)
{
    if (playbackTraceEnabled())
        playbackPrint(line);
}

} // namespace TW
