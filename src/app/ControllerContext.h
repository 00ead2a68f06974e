#pragma once

#include <QDebug>
#include <QSharedPointer>
#include <QString>

#include "ui/MainWindowActions.h"

#include <cmath>
#include <functional>
#include <vector>

class QUndoStack;

namespace TW {

class MainController;
class MainWindow;
class Media;
class MediaPlayer;
class PlaybackScreenSaver;
class Project;

// What the controller's parts share: the controller that owns them, its
// window, the project, the player and the undo stack. The controller fills
// it and keeps it current (a failed open replaces the player); the parts
// read it at every call and never keep a copy.
struct ControllerContext
{
    MainController *owner = nullptr;
    MainWindow *mainWindow = nullptr;
    Project *project = nullptr;
    QSharedPointer<MediaPlayer> player;
    QUndoStack *undoStack = nullptr;
    // Follows the player (and its replacement) to hold the screen saver off.
    PlaybackScreenSaver *screenSaver = nullptr;
    // The file being opened (a project or any other), from the start of the
    // open to the last bookmark shown; empty otherwise (see ProjectSession).
    QString openingName;

    // The project's media (never null).
    QSharedPointer<Media> media() const;
    bool projectEmpty() const;
    // Tempo, pitch and volume are no undo commands, yet they change what a
    // save writes: after one the stack has no clean state until the next
    // save, so closing the project asks about them.
    void markChanged();
    // A new project is the clean state. An empty stack ignores clear(), so
    // a clean state dropped by a settings change is set again explicitly.
    void clearUndoStack();
    void showStatus(const QString &text, int milliseconds = 5000);
    // The window follows the player (the first one and its replacement):
    // the play position, and in the status bar whether Play found no sound
    // device (said until the device is back or another message replaces it).
    void connectPlayer();
    // Whether a file is being opened into the project: an open of the
    // window's (openingName) or an import of InputController's.
    bool opening() const;
    // Says text where the user looks while a file opens: the opening bar
    // when it shows, else the status bar.
    void tellWhileOpening(const QString &text);
    // The one place that decides what is taken while a file is opened: the
    // project is about to be replaced, or half replaced, so every command
    // that acts on it or on its player is refused (an edit, an export, a
    // save, another open, a download to play, playing, a setting, a track
    // switch, the options and the DVD rip, whose settings the open reads);
    // the window's own view and the program's other windows are not; the
    // conversion cache is cleared once the open has ended (the open may be
    // using it). True, with a word on screen, when the command is refused.
    // file names the file another open asks for, or the download.
    bool refuses(WindowCommand command, const QString &file = QString());
    // The table: what an open in progress does with a command of a kind,
    // takes it, refuses it (with a word) or holds it until it has ended.
    enum class WhileOpening { Take, Refuse, Hold };
    static WhileOpening whileOpening(WindowCommand command);
    // Runs work now, or, while a file opens, as the table says for its
    // kind: at once, once the open has ended, or not at all (refused).
    void runOrHold(WindowCommand command, const std::function<void()> &work);
    // The open has ended, however: what waited for it runs, in the order
    // it came.
    void openingEnded();

private:
    struct Held
    {
        WindowCommand command;
        std::function<void()> work;
    };
    std::vector<Held> m_held;
};

// The log line every slot of the controller starts with.
inline void logSlot(const char *name)
{
    qDebug().noquote() << QStringLiteral("MainController::%1").arg(QLatin1String(name));
}

inline const char *const ProjectSuffix = ".twp";

// Tempo, pitch and volume values that differ by less than this are the same.
inline bool sameSetting(float a, float b) { return std::fabs(a - b) < 0.001f; }

} // namespace TW
