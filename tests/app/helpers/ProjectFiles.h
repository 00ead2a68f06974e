#pragma once

#include "TestEnv.h"

#include <QByteArray>
#include <QString>

class QMainWindow;

namespace TW {
class MainController;
class Media;
} // namespace TW

namespace TW::test {

bool allTracksLoaded(const Media &media);
// Opens through the controller and lets the event loop run until the open
// has ended (a project's file is read beside the window); false when it has
// not ended within the time.
bool openAndWait(MainController *controller, const QString &file, int milliseconds = 120000);
// Lets the event loop run until the controller's open has ended.
bool waitForOpen(MainController *controller, int milliseconds = 120000);
// Lets the event loop run until the controller's save (written beside the
// window) has ended; false when it has not ended within the time.
bool waitForSave(MainController *controller, int milliseconds = 120000);
// Opens through the controller with a clean undo stack, so no question is
// asked; true when the open project holds media with every track loaded.
bool openQuietly(MainController *controller, const QString &file);
// The open project as a save would write it.
QByteArray projectText(MainController *controller);
// The clip (opened here) cut into that many fragments of two frames, one
// after the other, twenty-five distinct ones over and over, written as a
// project at path; with ownStretches each has a volume of its own, so that
// each shows a waveform slice of its own (as fragments from all over a long
// clip do), while the frames to take stay twenty-five. Empty on failure.
QString writeManyFragments(MainController *controller, const QString &clip, int fragments, bool ownStretches,
                           const QString &path);

// A clip of content no open has seen (number tells its length apart) named
// name, in a folder of its own under parent; empty on failure.
QString freshClip(const QString &parent, int number, const QString &name);
// Gives the controller's open up as the user does: how is "cancel" (the
// opening bar's Cancel clicked), "escape" (its key) or "close" (the window
// closed, which must be allowed).
void giveUpOpen(MainController *controller, const QString &how);
// The window answers: a click on its menu bar's first menu opens it, and
// its thread's timers go on firing.
void verifyWindowAnswers(QMainWindow *window);

} // namespace TW::test
