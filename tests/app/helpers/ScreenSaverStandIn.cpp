/*
 * Serves the org.freedesktop.ScreenSaver Inhibit and UnInhibit calls on its own named bus
 * connection and records each call in calls. When holdAnswers is set, it keeps Inhibit's message
 * so that answerHeld later sends the cookie as the reply. The connection's name lets the
 * destructor drop exactly that connection.
 */
#include "ScreenSaverStandIn.h"

namespace TW::test {

ScreenSaverStandIn::ScreenSaverStandIn(const QString &busAddress, const QString &connectionName)
    : name(connectionName), bus(QDBusConnection::connectToBus(busAddress, connectionName))
{
    // Each step runs only if the previous one succeeded; registered() is true only when the
    // connection, the object export and the service name all succeed.
    isRegistered =
        bus.isConnected() &&
        bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), this, QDBusConnection::ExportAllSlots) &&
        bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
}

ScreenSaverStandIn::~ScreenSaverStandIn()
{
    bus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    QDBusConnection::disconnectFromBus(name);
}

uint ScreenSaverStandIn::Inhibit(const QString &application, const QString &reason)
{
    // Cookies start at 41 and rise by one per call, so the first two Inhibit calls get 41 and 42.
    const uint cookie = nextCookie++;
    calls << QStringLiteral("Inhibit %1 %2").arg(application).arg(cookie);
    lastReason = reason;
    if (holdAnswers) {
        // With a delayed reply QtDBus does not send the returned cookie; the kept message gets its
        // reply from answerHeld.
        setDelayedReply(true);
        held.append({message(), cookie});
    }
    return cookie;
}

void ScreenSaverStandIn::UnInhibit(uint cookie) { calls << QStringLiteral("UnInhibit %1").arg(cookie); }

int ScreenSaverStandIn::answerHeld()
{
    const int n = int(held.size());
    // Each reply carries the cookie that its Inhibit call was given.
    for (const auto &h : held)
        bus.send(h.first.createReply(QVariant::fromValue(h.second)));
    held.clear();
    return n;
}

} // namespace TW::test
