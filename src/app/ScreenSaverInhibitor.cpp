/*
 * Holds the screen saver off over D-Bus without blocking: setHeld drives it, connectLater makes
 * the connection on a QThread that reports through Shared, connected adopts that named connection,
 * and inhibit and release send asynchronous Inhibit and UnInhibit calls. The flags busReady,
 * busFailed, asking and hasCookie keep at most one Inhibit on its way and one cookie held; an
 * answer that comes after the hold ended, or after the object has gone, is given straight back.
 */
#include "app/ScreenSaverInhibitor.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QThread>

namespace TW {

// What the connecting thread hands back.
struct ScreenSaverInhibitor::Shared
{
    // Guards ok and error, written on the connector thread and read in connected() on the owner's
    // thread.
    QMutex mutex;
    bool ok = false;
    QString error;
};

namespace {

// One connection per bus for the whole process, never closed before the
// process ends: a call sent just before the inhibitor goes is still
// delivered, and the next inhibitor finds the connection made.
QString connectionName(const QString &address)
{
    // The address's MD5 in hex makes the name, so one address always gives the same name, which
    // connected() then looks the connection up by.
    return QStringLiteral("tarnwell-screensaver-") +
           QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Md5).toHex());
}

QDBusMessage screenSaverCall(const char *method)
{
    return QDBusMessage::createMethodCall(QLatin1String(ScreenSaverInhibitor::Service),
                                          QLatin1String(ScreenSaverInhibitor::Path),
                                          QLatin1String(ScreenSaverInhibitor::Interface), QLatin1String(method));
}

void sendRelease(const QDBusConnection &bus, uint cookie)
{
    QDBusMessage call = screenSaverCall("UnInhibit");
    call << cookie;
    // No answer is awaited: there is nothing left to do with it.
    call.setAutoStartService(false);
    bus.asyncCall(call);
}

} // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QObject *parent) : ScreenSaverInhibitor(sessionBusAddress(), parent) {}

// The bus starts as an empty-named connection and is only used once busReady is set.
ScreenSaverInhibitor::ScreenSaverInhibitor(const QString &busAddress, QObject *parent)
    : QObject(parent), address(busAddress), shared(std::make_shared<Shared>()), bus(QString())
{
}

// A pending Inhibit answer is released by its watcher once this object is gone; a connector still
// running is waited for, since a QThread must not be destroyed while it runs.
ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    held = false;
    if (hasCookie && busReady)
        sendRelease(bus, cookie);
    hasCookie = false;
    if (connector)
        connector->wait();
}

QString ScreenSaverInhibitor::sessionBusAddress()
{
    // An explicit address comes first; the per-user socket is used only if it exists.
    const QString given = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!given.isEmpty())
        return given;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")))
        return QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
    return QString();
}

void ScreenSaverInhibitor::setHeld(bool wanted)
{
    // Repeated calls with the same value change nothing, so no second Inhibit is sent.
    if (held == wanted)
        return;
    held = wanted;
    if (held) {
        // Connected: ask now; not yet tried: start connecting, and connected() inhibits if still
        // held; after a failed connection nothing is asked.
        if (busReady)
            inhibit();
        else if (!busFailed)
            connectLater();
        return;
    }
    // A call still on its way is given back when its answer comes.
    if (hasCookie) {
        // Cleared before release, so isInhibiting() is already false when inhibitingChanged(false)
        // is emitted.
        hasCookie = false;
        release(cookie);
    }
}

bool ScreenSaverInhibitor::isHeld() const { return held; }
bool ScreenSaverInhibitor::isInhibiting() const { return hasCookie; }

void ScreenSaverInhibitor::connectLater()
{
    // One connector per object; once it has finished, busReady or busFailed is set, so this is not
    // reached again.
    if (connector)
        return;
    if (address.isEmpty()) {
        busFailed = true;
        warnOnce(QStringLiteral("there is no session bus"));
        return;
    }
    // Connecting waits for the bus's greeting: never on this thread.
    const QString at = address;
    // The thread captures copies of the address and the shared result, never this, so it can end
    // after the object has gone.
    const std::shared_ptr<Shared> result = shared;
    connector.reset(QThread::create([at, result] {
        const QDBusConnection made = QDBusConnection::connectToBus(at, connectionName(at));
        QMutexLocker lock(&result->mutex);
        result->ok = made.isConnected();
        result->error = made.lastError().message();
    }));
    // Queued, so connected() runs on this object's thread once the connector's work is done.
    connect(connector.get(), &QThread::finished, this, &ScreenSaverInhibitor::connected, Qt::QueuedConnection);
    connector->start();
}

void ScreenSaverInhibitor::connected()
{
    bool ok = false;
    QString error;
    {
        QMutexLocker lock(&shared->mutex);
        ok = shared->ok;
        error = shared->error;
    }
    if (!ok) {
        busFailed = true;
        warnOnce(QStringLiteral("the session bus at %1 could not be reached (%2)").arg(address, error));
        return;
    }
    bus = QDBusConnection(connectionName(address));
    busReady = true;
    // The hold may have been let go while connecting; then nothing is asked.
    if (held)
        inhibit();
}

void ScreenSaverInhibitor::inhibit()
{
    // At most one Inhibit on its way, and none while a cookie is held.
    if (asking || hasCookie)
        return;
    asking = true;
    QDBusMessage call = screenSaverCall("Inhibit");
    call << QCoreApplication::applicationName() << QStringLiteral("Playing a video");
    // The watcher outlives this object when the answer comes late, so that
    // a cookie granted after it has gone is still given back.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    const QPointer<ScreenSaverInhibitor> self(this);
    const QDBusConnection on = bus;
    // The watcher has no parent and is its own context, so the lambda runs even after this object
    // is destroyed; self tells the two cases apart.
    connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [self, on](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (!self) {
            if (!reply.isError())
                sendRelease(on, reply.value());
            return;
        }
        // A failed answer clears asking, so a later hold asks the service again.
        self->asking = false;
        if (reply.isError()) {
            self->warnOnce(QStringLiteral("the screen saver service did not answer (%1)").arg(reply.error().message()));
            return;
        }
        // The cookie is given back without a signal, since inhibitingChanged(true) was never sent
        // for it.
        if (!self->held) {
            sendRelease(on, reply.value()); // let go before it came
            return;
        }
        self->cookie = reply.value();
        self->hasCookie = true;
        qDebug() << "Screen saver held off while a video plays.";
        emit self->inhibitingChanged(true);
    });
}

void ScreenSaverInhibitor::release(uint given)
{
    sendRelease(bus, given);
    qDebug() << "Screen saver let go.";
    emit inhibitingChanged(false);
}

void ScreenSaverInhibitor::warnOnce(const QString &what)
{
    // Only the first problem is logged for each object.
    if (warned)
        return;
    warned = true;
    qWarning().noquote() << QStringLiteral("The screen saver cannot be held off while videos play: %1.").arg(what);
}

} // namespace TW
