#pragma once

// The main window's private part, shared by the files that make up the
// window (its slots, its connections, its menus and its keys).

#include "ui/MainWindow.h"
#include "ui/MainWindowActions.h"
#include "ui/MainWindowForm.h"

#include <QPointer>

class QAction;
class QMenu;
class QMenuBar;
class Tarnwell2SnifferWindow;

namespace TW {

class TimeAreaWidget;

struct MainWindow::MainWindowImpl : MainWindowForm
{
    // The window as a MainWindow, for its slots and signals (the form's
    // window is the same object).
    MainWindow *self = nullptr;
    // What the window asks of the application; not owned.
    MainWindowActions *actions = nullptr;
    // The loop whose tempo and pitch the side panel shows (empty: the
    // project's), and whether it shows any yet.
    QString tempoLoopId;
    bool tempoShown = false;
    QMenu *aspectResizeMenu = nullptr;
    QAction *undoAction = nullptr;
    QAction *redoAction = nullptr;
    // The sniffed-media window: made hidden at start-up when the sniffer
    // runs in the background, else by the sniffer entry; it has no parent.
    QPointer<Tarnwell2SnifferWindow> snifferWindow;

    void makeSnifferWindow();
    void postResize();

    // Every child's signal to the window's slot or to an action.
    void connectChildren();
    void connectToolbar();
    void connectSidePanel();
    void connectTransport();
    void connectTimeline();

    void readSettings();
    void writeSettings();

    // The menu bar and the window-wide keys.
    void createMainMenu();
    // Gives the keys back once a menu of the bar has closed (see there);
    // to keysBeforeMenu, which had them as the first menu opened (while
    // inMenuBar, the user may go from menu to menu).
    void leaveMenuBar(QMenuBar *bar);
    QPointer<QWidget> keysBeforeMenu;
    bool inMenuBar = false;
    void createShortcuts();

    bool projectEmpty() const;
    // Lets the ruler jump to a loop or bookmark, then seeks the player there.
    void jumpOnRuler(void (TimeAreaWidget::*jump)());
    // Shows an accepted seek target and hands it to the player.
    void seekTo(int frame);
    // Set while the window itself moves the position slider (to show a
    // position, or to fit a new length): those moves are not the user's and
    // seek nothing.
    bool showingPosition = false;
    // A project is being opened (see MainWindow::setOpening).
    bool opening = false;
    // The open has just ended and the input sent to the window meanwhile
    // is still arriving (see MainWindow::setOpening).
    bool openJustEnded = false;
    // The Open command asked for while a file opens: said on screen, and
    // true, instead of showing the dialog.
    bool openRefused();
    void showOnMasterSlider(int frame);
    // Every other change of the position slider's value is the user's and
    // moves playback there: a step by key or wheel, a press in the groove,
    // Home, End, a value set through the accessibility interface. While its
    // handle is held the drag seeks through its own signals instead.
    void onMasterSliderValueChanged(int frame);
    void step(double seconds, bool forward);
    // Sends the command for a loop or bookmark gesture; nothing for none.
    void execute(QUndoCommand *command);
    // Whether the application does not take a command of that kind now
    // (it says why).
    bool refused(WindowCommand command) const { return actions && actions->refuses(command); }
};

} // namespace TW
