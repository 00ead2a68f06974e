#pragma once

#include <QByteArray>
#include <QString>

class QProcess;

namespace TW::test {

// Points HOME and the XDG folders at a private temporary folder for the rest
// of the process, so tests never read or write the user's settings, caches or
// logs. Call it first thing in initTestCase(), before any settings object is
// made. Returns the new home folder; it is removed when the process exits.
QString isolateHome();

// The argument count to give a test program's application: the program's
// own arguments are the test's (the functions to run), none is a file for
// the application to open.
int &applicationArgc();

// The build's folder of executables (where the application's helper programs
// and data files are laid out).
QString binDir();

// The source tree's root folder.
QString sourceDir();

// Writes bytes as the whole content of a file; returns the path, or an
// empty string when the file could not be written in full.
QString writeFile(const QString &path, const QByteArray &bytes);
// A file's whole content; empty when it cannot be read.
QByteArray readFile(const QString &path);

// Makes the offscreen platform show one screen of the given size (96 dpi,
// no scaling) to the application made after this call. Returns false when
// the screen's description could not be written.
bool useOffscreenScreen(const QString &name, int width, int height);

// Whether a process is alive and not a zombie waiting for its parent (init,
// in a container, may take its time to reap).
bool processAlive(qint64 pid);

// Starts a private PulseAudio server in server (its runtime folder and home
// under folder) with one null sink "out" at 44.1 kHz, and points this
// process's sound clients at it. Returns false, with the reason in why, when
// it did not start or its socket did not appear within ten seconds.
bool startNullSinkServer(QProcess &server, const QString &folder, QString *why);
// The same with one sink "out" (mono, 44.1 kHz, 16-bit) that writes what it
// plays into the named FIFO (made by the server), paced by the system clock.
// Unlike the null sink's monitor, it hands on every frame a stream gives it:
// when a stream starts, the null sink renders the moment again with the new
// sound, and its monitor, which already has that moment, drops the first few
// milliseconds of it. A real device plays them; this sink plays them late.
bool startPipeSinkServer(QProcess &server, const QString &folder, const QString &fifo, QString *why);
// The same sink paced by whoever reads the FIFO instead (none: it plays up to
// a pipe's worth and waits): a sink of a fixed latency, its whole pipe
// (46 ms), which it takes at once.
bool startFixedPipeSinkServer(QProcess &server, const QString &folder, const QString &fifo, QString *why);
// Points this process's sound clients at the server started in folder.
void useSoundServer(const QString &folder);

} // namespace TW::test
