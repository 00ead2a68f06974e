/*
 * Sets up the process environment that test programs run in: a private home and XDG folders, an
 * offscreen screen description, file helpers, a process liveness probe and a private PulseAudio
 * server. Most helpers change this process's environment variables, so they affect only what is
 * created or started after the call. A sound server helper sets XDG_RUNTIME_DIR again, replacing
 * the runtime folder that isolateHome chose.
 */
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>

#include <memory>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace TW::test {

int &applicationArgc()
{
    // A count of 1 passes on only the program's name; it is static because QCoreApplication keeps
    // a reference to argc for its whole lifetime.
    static int count = 1;
    return count;
}

QString isolateHome()
{
    // Made on the first call only: later calls return the same folder without touching the
    // environment, and the static is destroyed, removing the folder, when the process exits.
    static std::unique_ptr<QTemporaryDir> home;
    if (!home) {
        home = std::make_unique<QTemporaryDir>();
        const QString root = home->path();
        const char *dirs[][2] = {{"XDG_CONFIG_HOME", ".config"},
                                 {"XDG_DATA_HOME", ".local/share"},
                                 {"XDG_CACHE_HOME", ".cache"},
                                 {"XDG_STATE_HOME", ".local/state"}};
        qputenv("HOME", root.toUtf8());
        for (auto &d : dirs) {
            const QString p = root + "/" + d[1];
            QDir().mkpath(p);
            qputenv(d[0], p.toUtf8());
        }
        QDir().mkpath(root + "/runtime");
        // Owner-only access (0700), the mode the XDG base directory rules ask of a runtime folder.
        QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toUtf8());
        // Nor the desktop's session bus (a test that needs one starts its own).
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    return home->path();
}

QString binDir()
{
    // TW_BIN_DIR, when set and not empty, wins over the executable's own folder.
    const QByteArray env = qgetenv("TW_BIN_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QCoreApplication::applicationDirPath();
}

QString sourceDir() { return QString::fromLocal8Bit(qgetenv("TW_SOURCE_DIR")); }

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncate drops any longer old content; a short write counts as failure, though the file may
    // then hold part of the bytes.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool useOffscreenScreen(const QString &name, int width, int height)
{
    // Static so the file outlives this call, because the platform reads it when the application is
    // made; each call rewrites the same file.
    static QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral(R"({"screens":[{"name":"%1","x":0,"y":0,"width":%2,"height":%3,)"
                              R"("logicalDpi":96,"logicalBpi":96,"dpr":1}]})")
                   .arg(name)
                   .arg(width)
                   .arg(height)
                   .toUtf8());
    file.close();
    qputenv("QT_QPA_PLATFORM", QStringLiteral("offscreen:configfile=%1").arg(config).toUtf8());
    return true;
}

bool processAlive(qint64 pid)
{
    // Signal 0 only checks that the process exists and may be signalled.
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The state letter follows ") " after the command name, which may itself hold ')', so the last
    // one is searched: in "12 (a) b) Z 1" it is Z, a zombie. Text of no such shape counts as
    // alive.
    const qsizetype close = text.lastIndexOf(')');
    return !(close > 0 && text.size() > close + 2 && text.at(close + 2) == 'Z');
}

namespace {

// Starts pulseaudio with the given sink module, named "out", and points this
// process's sound clients at it.
// Whether a server listens on the Unix socket at path.
bool acceptsConnections(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    // sun_path must keep room for the terminating zero that the zeroed struct already holds, so a
    // path of its full size is refused.
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Only a listening socket accepts; the connection is closed at once and serves only as the
    // probe.
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

bool startSoundServer(QProcess &server, const QString &folder, const QString &sinkModule, QString *why)
{
    const QString runtime = folder + "/pulse";
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString socket = runtime + "/native";
    // This environment is the child's only; this process is pointed at the server afterwards by
    // useSoundServer.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("HOME", folder);
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    // -n skips the default configuration so only the three listed modules load; auth-anonymous
    // lets clients connect without a cookie.
    server.start("pulseaudio",
                 {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-L", sinkModule, "-L",
                  "module-always-sink", "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket});
    if (!server.waitForStarted(5000)) {
        *why = "pulseaudio did not start: " + server.errorString();
        return false;
    }
    // The socket's file is there once it is bound, a moment before the
    // server listens on it (a client then is refused): a connection is
    // what is waited for.
    QDeadlineTimer deadline(10000);
    // Polls every 20 ms for up to ten seconds and stops early if the server exits; processEvents
    // lets QProcess notice that exit.
    while (!acceptsConnections(socket) && !deadline.hasExpired() && server.state() == QProcess::Running) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    // Checked once more so that a loop ended by the deadline or by the server's exit reports
    // failure.
    if (!acceptsConnections(socket)) {
        *why = "pulseaudio took no connection at " + socket;
        return false;
    }
    useSoundServer(folder);
    return true;
}

} // namespace

bool startNullSinkServer(QProcess &server, const QString &folder, QString *why)
{
    return startSoundServer(server, folder, "module-null-sink sink_name=out rate=44100", why);
}

bool startPipeSinkServer(QProcess &server, const QString &folder, const QString &fifo, QString *why)
{
    return startSoundServer(server, folder,
                            "module-pipe-sink sink_name=out rate=44100 channels=1 format=s16le "
                            "use_system_clock_for_timing=yes file=" +
                                fifo,
                            why);
}

bool startFixedPipeSinkServer(QProcess &server, const QString &folder, const QString &fifo, QString *why)
{
    return startSoundServer(server, folder,
                            "module-pipe-sink sink_name=out rate=44100 channels=1 format=s16le file=" + fifo, why);
}

void useSoundServer(const QString &folder)
{
    // Must name the folder given to startSoundServer, which puts the socket at
    // folder/pulse/native.
    const QString runtime = folder + "/pulse";
    qputenv("PULSE_SERVER", ("unix:" + runtime + "/native").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
}

} // namespace TW::test
