/*
 * Starts a private dbus-daemon from a generated configuration that listens in a temporary folder,
 * and takes its bus address from the first line the daemon prints. On any failure, problem holds
 * the reason and busAddress stays empty. The destructor stops the daemon, first politely and then
 * by force.
 */
#include "PrivateBus.h"

#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>

namespace TW::test {

PrivateBus::PrivateBus()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        problem = QStringLiteral("dbus-daemon is not installed (Debian package dbus-daemon)");
        return;
    }
    // Nothing is started on demand: only the test's own services are there.
    const QString config = dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        problem = QStringLiteral("cannot write %1").arg(config);
        return;
    }
    // A session bus listening with unix:dir= puts its socket in the temporary folder; the policy
    // allows sending to any name, owning any name and eavesdropping, so a test may claim whatever
    // service name it needs.
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                   .arg(dir.path())
                   .toUtf8());
    file.close();
    // The bus goes with the test, also when the test is killed.
    daemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // --nofork keeps the daemon as this QProcess's own child, so terminate() reaches it;
    // --print-address=1 writes the address to standard output, which is read below.
    daemon.start(program, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                           QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted(10000)) {
        problem = QStringLiteral("dbus-daemon did not start");
        return;
    }
    // Waits in 1 s slices until a whole line arrives or the daemon stops running.
    while (!daemon.canReadLine() && daemon.state() == QProcess::Running)
        daemon.waitForReadyRead(1000);
    // trimmed() drops the newline; an empty result means the daemon exited before printing an
    // address.
    busAddress = QString::fromUtf8(daemon.readLine()).trimmed();
    if (busAddress.isEmpty())
        problem =
            QStringLiteral("dbus-daemon gave no address: %1").arg(QString::fromUtf8(daemon.readAllStandardError()));
}

PrivateBus::~PrivateBus()
{
    // SIGTERM first, with 5 s to exit, and only then SIGKILL, also waited for up to 5 s.
    if (daemon.state() != QProcess::NotRunning) {
        daemon.terminate();
        if (!daemon.waitForFinished(5000)) {
            daemon.kill();
            daemon.waitForFinished(5000);
        }
    }
}

} // namespace TW::test
