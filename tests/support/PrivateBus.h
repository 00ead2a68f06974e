#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace TW::test {

// A message bus of the test's own (dbus-daemon with a minimal session
// configuration in a temporary folder), ended with this object.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    // The address to connect to; empty when the bus did not start.
    QString address() const { return busAddress; }
    QString error() const { return problem; }

private:
    QTemporaryDir dir;
    QProcess daemon;
    QString busAddress;
    QString problem;
};

} // namespace TW::test
