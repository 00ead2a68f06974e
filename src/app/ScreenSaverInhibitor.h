#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

class QThread;

namespace TW {

// Keeps the desktop's screen saver (its blanking, dimming and locking) away
// while held, through the idle inhibition service of the session bus:
// org.freedesktop.ScreenSaver's Inhibit gives a cookie, UnInhibit with the
// cookie gives the inhibition back. A program that leaves the bus loses its
// inhibitions there too, so a crash never leaves the screen awake.
//
// Nothing here waits on the bus: the connection is made on a thread of its
// own when the first hold asks for it, and every call is asynchronous, its
// answer taken when it comes. A hold given up before the service has
// answered is given back as soon as the cookie arrives. Without a session
// bus, or without the service on it, it says so once in the log and holds
// nothing; a later hold asks the service again.
//
// Used on the thread that made it.
class ScreenSaverInhibitor : public QObject
{
    Q_OBJECT

public:
    // On the session bus of the environment (sessionBusAddress()).
    explicit ScreenSaverInhibitor(QObject *parent = nullptr);
    // On the bus at that address; an empty address is no bus.
    explicit ScreenSaverInhibitor(const QString &busAddress, QObject *parent = nullptr);
    // Gives back what is held. Waits only for a connection still being made
    // (as long as the bus library lets it take).
    ~ScreenSaverInhibitor() override;

    // Asks for the screen saver to be held off, or lets it go.
    void setHeld(bool held);
    bool isHeld() const;
    // Whether the service has granted an inhibition not given back yet.
    bool isInhibiting() const;

    // The session bus of the environment: DBUS_SESSION_BUS_ADDRESS, else
    // the socket "bus" in XDG_RUNTIME_DIR when it exists; empty when there
    // is none (no bus is started for it).
    static QString sessionBusAddress();

    static constexpr const char *Service = "org.freedesktop.ScreenSaver";
    static constexpr const char *Path = "/org/freedesktop/ScreenSaver";
    static constexpr const char *Interface = "org.freedesktop.ScreenSaver";

signals:
    // The service granted an inhibition, or it was given back.
    void inhibitingChanged(bool inhibiting);

private slots:
    void connected();

private:
    void connectLater();
    void inhibit();
    void release(uint cookie);
    void warnOnce(const QString &what);

    struct Shared;
    QString address;
    std::shared_ptr<Shared> shared;
    std::unique_ptr<QThread> connector;
    QDBusConnection bus;
    bool busReady = false;
    bool busFailed = false;
    bool held = false;
    bool asking = false;
    bool hasCookie = false;
    uint cookie = 0;
    bool warned = false;
};

} // namespace TW
