#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class QProcess;

namespace TW::test {

struct HeldTool;

// The built program run as a user runs it, for the tests of how it ends.

// Starts the program (offscreen, its log on) on file, with PATH set to
// pathVariable when one is given; the window's settings are removed first,
// so that finding them written again tells a normal end. False when the
// program is not built here or did not start.
bool startProgram(QProcess &process, const QString &file, const QString &pathVariable = QString());
// Sends the running program a termination signal and verifies that it ends
// at once and cleanly: exit status 0 (cut off by the grace period's alarm,
// it would end by a signal), within two seconds, its window's settings
// written.
void verifyEndsOnTermination(QProcess &process);
// Starts the program on file, held at a step by held (PATH from it),
// waits until it is there (the held tool started, or the program's log
// says logged, when given: a dialog holds it), ends it by a termination
// signal as verifyEndsOnTermination does, and verifies that the tool held
// ended, that no unfinished conversion is left in the cache and that the
// open went no further (it was not shown).
void verifyHeldOpenEndsOnTermination(const QString &file, const HeldTool &held, const QString &logged = QString());
// What the program's logs written since then say.
QString programLog(const QDateTime &since);
// The converted files of the conversion cache that are not marked finished.
QStringList unfinishedInCache();

} // namespace TW::test
