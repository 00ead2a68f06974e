#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace TW::test {

// A stand-in for the desktop's idle inhibition service: registers
// org.freedesktop.ScreenSaver on a connection of its own and writes down
// every call ("Inhibit <app> <cookie>", "UnInhibit <cookie>"). With
// holdAnswers set, Inhibit answers only when answerHeld() is called.
class ScreenSaverStandIn : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    explicit ScreenSaverStandIn(const QString &busAddress, const QString &connectionName = "standin");
    ~ScreenSaverStandIn() override;
    bool registered() const { return isRegistered; }

    QStringList calls;
    QString lastReason;
    bool holdAnswers = false;
    // Answers the Inhibit calls held so far; returns how many.
    int answerHeld();

public slots:
    uint Inhibit(const QString &application, const QString &reason);
    void UnInhibit(uint cookie);

private:
    QString name;
    QDBusConnection bus;
    bool isRegistered = false;
    uint nextCookie = 41;
    QList<QPair<QDBusMessage, uint>> held;
};

} // namespace TW::test
