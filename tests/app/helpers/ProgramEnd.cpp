/*
 * Runs the built program as a separate process and checks how it ends on a termination signal.
 * startProgram launches it offscreen with its log on, after removing the window's saved settings;
 * verifyEndsOnTermination signals it and expects a zero exit within two seconds and those settings
 * written back. verifyHeldOpenEndsOnTermination joins the two around a held tool: it waits until
 * the open is stalled, ends the program, then checks that the held process ended, that the cache
 * holds no unfinished conversion and that the log never reached the executed input. programLog and
 * unfinishedInCache read the log files and cache folder these checks use.
 */
#include "ProgramEnd.h"

#include "HeldTool.h"
#include "TestEnv.h"

#include "core/Options.h"
#include "core/PathType.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <csignal>

namespace TW::test {

bool startProgram(QProcess &process, const QString &file, const QString &pathVariable)
{
    const QString program = binDir() + QStringLiteral("/tarnwell");
    if (!QFile::exists(program))
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!pathVariable.isEmpty())
        env.insert(QStringLiteral("PATH"), pathVariable);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    {
        // Scoped so that the QSettings object is destroyed, and the removal written, before the
        // child process starts and reads the settings.
        QSettings settings;
        settings.remove(QStringLiteral("MainWindow"));
    }
    process.start(program, {QStringLiteral("-log"), file});
    return process.waitForStarted(10000);
}

void verifyEndsOnTermination(QProcess &process)
{
    QCOMPARE(process.state(), QProcess::Running);
    QElapsedTimer took;
    took.start();
    ::kill(pid_t(process.processId()), SIGTERM);
    const bool ended = process.waitForFinished(10000);
    // A program that does not end is killed so it is not left running; the checks below still fail
    // on it.
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    const qint64 ms = took.elapsed();
    qInfo("Ended %lld ms after the termination signal", ms);
    QVERIFY2(ended, "the program did not end within 10 s of the termination signal");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // A second is what the user is promised; a busy test machine gets twice
    // that, enough still to tell an end that waited for a tool or a read.
    QVERIFY2(ms < 2000, qPrintable(QStringLiteral("the end took %1 ms").arg(ms)));
    QSettings settings;
    settings.sync();
    QVERIFY2(settings.contains(QStringLiteral("MainWindow/maximized")), "the window's settings were not written");
}

void verifyHeldOpenEndsOnTermination(const QString &file, const HeldTool &held, const QString &logged)
{
    QProcess process;
    // Set one second back, so that a log file modified within the same second as the start still
    // counts.
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    if (!startProgram(process, file, held.pathVariable()))
        QSKIP("the program is not built in this build folder");
    // Each wait also ends when the program has stopped running, so a crash does not hold the test
    // for the whole two minutes.
    if (!logged.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(programLog(started).contains(logged) || process.state() != QProcess::Running, 120000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(held.startedProcess() > 0 || process.state() != QProcess::Running, 120000);
    if (held.conversion)
        QVERIFY(QFile::exists(held.conversion->output()));
    verifyEndsOnTermination(process);
    if (QTest::currentTestFailed())
        return;
    if (held.startedProcess() > 0)
        QTRY_VERIFY_WITH_TIMEOUT(HeldProbe::hasEnded(held.startedProcess()), 10000);
    QVERIFY2(unfinishedInCache().isEmpty(), qPrintable(unfinishedInCache().join(QLatin1Char(' '))));
    // Nothing of the open went further.
    QVERIFY(!programLog(started).contains(QLatin1String("Input controller executed.")));
}

QString programLog(const QDateTime &since)
{
    QString text;
    QDirIterator it(QDir::homePath(), {QStringLiteral("log_*.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = it.next();
        // Logs not modified since the start belong to earlier runs.
        if (QFileInfo(name).lastModified() < since)
            continue;
        QFile f(name);
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

QStringList unfinishedInCache()
{
    QStringList unfinished;
    const QDir cache(Options::instance()->getPath(CacheFolder));
    // A converted file counts as finished only when a file of the same name with ".finished"
    // appended lies beside it.
    for (const QString &name : cache.entryList({QStringLiteral("*.avi")}, QDir::Files))
        if (!cache.exists(name + QStringLiteral(".finished")))
            unfinished << name;
    return unfinished;
}

} // namespace TW::test
