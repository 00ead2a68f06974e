#pragma once

#include <QByteArray>

namespace TW {

// Writes one of the engine's progress lines (a player starting, preloading,
// ending, the volume or zoom set), with a line break, to the standard output
// (not through the logger) and flushes it, whether logging is on or not.
void playbackPrint(const QByteArray &line);
// Writes one of the finer diagnostic lines (the device's buffer, pictures
// shown, loop passes) the same way, only while logging is switched on: some
// come from the sound server's thread, which must never wait on a pipe.
void playbackTrace(const QByteArray &line);
// Whether traces are written (to skip building costly lines).
bool playbackTraceEnabled();

} // namespace TW
