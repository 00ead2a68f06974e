// The tool runner: lines split on CR and LF, one verdict per way a run can
// end, cancel of a whole process group from any thread (or by a stop flag),
// and tools that die with a program killed by SIGKILL.
#include "core/ToolProcess.h"

#include "TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

using TW::ToolProcess;

namespace {

// The pids a tool script wrote into a file (written under another name and
// renamed, so a half-written list is never read).
QList<qint64> pidsIn(const QString &path)
{
    // A file that cannot be opened yet (the script has not renamed it into place) gives an empty
    // list, so callers polling for a count simply try again.
    QFile file(path);
    QList<qint64> pids;
    if (!file.open(QIODevice::ReadOnly))
        return pids;
    // simplified() turns the trailing newline and any run of spaces into single spaces, so
    // splitting on one space gives one word per pid. Words that do not parse to a positive number
    // are dropped, so "4242 4243\n" gives {4242, 4243}.
    for (const QByteArray &word : file.readAll().simplified().split(' '))
        if (word.toLongLong() > 0)
            pids << word.toLongLong();
    return pids;
}

// Environment variables checked by main: when the first is set, this executable runs childMain
// instead of the tests and the value is the shell script; the second ("1" or "0") turns the group
// guard on or off; the third is the pid file path handed to the script.
const char ChildMode[] = "TW_TOOL_CHILD_SCRIPT";
const char ChildGroup[] = "TW_TOOL_CHILD_GROUP";
const char ChildPidFile[] = "TW_TOOL_CHILD_PIDFILE";

// The "program" of the death test: starts its tool and waits to be killed.
int childMain(int argc, char **argv)
{
    // The event loop lets the asynchronous tool run; app.exec is not expected to return, because
    // the test ends this process with SIGKILL.
    QCoreApplication app(argc, argv);
    ToolProcess tool;
    tool.setProgram(QStringLiteral("/bin/sh"));
    // With sh -c, the word after the script ("tool") becomes $0 and the pid file path becomes $1,
    // which the death-test scripts write to as "$1".
    tool.setArguments({QStringLiteral("-c"), qEnvironmentVariable(ChildMode), QStringLiteral("tool"),
                       qEnvironmentVariable(ChildPidFile)});
    tool.setWholeGroup(qEnvironmentVariableIntValue(ChildGroup) != 0);
    tool.start();
    return app.exec();
}

} // namespace

// Tests for ToolProcess; m_dir holds the pid files and marker files of all rows and is removed
// with the test object.
class tst_ToolProcess : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Builds an unstarted sh -c tool owned by parent; the caller chooses run() or start() and may
    // delete it earlier than the parent would.
    static ToolProcess *shell(const QString &script, QObject *parent, bool wholeGroup = false)
    {
        auto *tool = new ToolProcess(parent);
        tool->setProgram(QStringLiteral("/bin/sh"));
        tool->setArguments({QStringLiteral("-c"), script});
        tool->setWholeGroup(wholeGroup);
        return tool;
    }

private slots:
    // Output arrives in whole lines whatever ends them and however the
    // pipe cuts it; a last line without its end still comes.
    void lines_data()
    {
        // Each row gives a shell script and the lines expected on standard output and standard
        // error, in order.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("out");
        QTest::addColumn<QStringList>("err");
        QTest::newRow("LF") << "printf 'one\\ntwo\\n'" << QStringList{"one", "two"} << QStringList{};
        QTest::newRow("CR progress") << "printf 'frame=1\\rframe=2\\rdone\\n'"
                                     << QStringList{"frame=1", "frame=2", "done"} << QStringList{};
        // Expected is only {"a", "b"}: CR LF ends one line, not two, and the empty lines between
        // them are never emitted.
        QTest::newRow("CRLF and blank lines")
            << "printf 'a\\r\\n\\n\\r\\nb\\r\\n'" << QStringList{"a", "b"} << QStringList{};
        QTest::newRow("no last line end") << "printf 'a\\nlast'" << QStringList{"a", "last"} << QStringList{};
        // "par" arrives alone and "ted" about 0.2 s later, so the unfinished line must be kept
        // across reads and joined into "parted".
        QTest::newRow("cut by the pipe") << "printf 'par'; sleep 0.2; printf 'ted\\rnext\\n'"
                                         << QStringList{"parted", "next"} << QStringList{};
        // Both channels end without a line end ("e2" and "o2"), so each channel keeps its own
        // unfinished line and sends it when the run ends.
        QTest::newRow("channels apart") << "printf 'o1\\n'; printf 'e1\\re2' >&2; printf 'o2'"
                                        << QStringList{"o1", "o2"} << QStringList{"e1", "e2"};
        // The octal escapes put multi-byte sequences on the pipe; the expected QString shows the
        // output is decoded as UTF-8.
        QTest::newRow("UTF-8") << "printf '\\303\\251t\\303\\251\\n'" << QStringList{QStringLiteral(u"\u00e9t\u00e9")}
                               << QStringList{};
    }
    void lines()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, out);
        QFETCH(QStringList, err);
        // Every row runs twice, through blocking run() and through start() with the event loop,
        // and both must give the same lines.
        for (const bool blocking : {true, false}) {
            ToolProcess *tool = shell(script, this);
            QStringList gotOut, gotErr;
            // The lambdas capture gotOut and gotErr by reference; the tool is deleted at the end
            // of the pass, before the lists leave scope, which removes the connections.
            connect(tool, &ToolProcess::outputLine, this, [&](const QString &l) { gotOut << l; });
            connect(tool, &ToolProcess::errorLine, this, [&](const QString &l) { gotErr << l; });
            if (blocking) {
                QCOMPARE(tool->run(60000), ToolProcess::Succeeded);
            } else {
                QSignalSpy done(tool, &ToolProcess::finished);
                tool->start();
                // QTRY_COMPARE spins the event loop, which is what lets the asynchronous run read
                // its pipes and finish.
                QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 60000);
            }
            QCOMPARE(gotOut, out);
            QCOMPARE(gotErr, err);
            delete tool;
        }
    }

    // With keep output on, standard output is stored as raw bytes instead of split into lines: the
    // CR and the NUL stay in it and outputLine is never emitted. Standard error still feeds
    // errorTail, and "exit 2" gives NonZeroExit.
    void keptOutput()
    {
        ToolProcess tool;
        tool.setProgram(QStringLiteral("/bin/sh"));
        tool.setArguments({QStringLiteral("-c"), QStringLiteral("printf 'a\\rb\\0c\\n'; printf 'why\\n' >&2; exit 2")});
        tool.setKeepOutput(true);
        QSignalSpy lines(&tool, &ToolProcess::outputLine);
        QCOMPARE(tool.run(60000), ToolProcess::NonZeroExit);
        // The length 6 is given explicitly so the NUL byte does not end the literal: a, CR, b,
        // NUL, c, LF.
        QCOMPARE(tool.standardOutput(), QByteArray("a\rb\0c\n", 6));
        QCOMPARE(lines.count(), 0);
        QCOMPARE(tool.exitCode(), 2);
        QCOMPARE(tool.errorTail(), QStringLiteral("why"));
        QVERIFY(tool.describe().contains(QStringLiteral("exit status 2")));
    }

    // A tool in the background runs 10 nice levels below this program (at
    // most 19); others at this program's own.
    void background_data()
    {
        QTest::addColumn<bool>("background");
        QTest::newRow("background") << true;
        QTest::newRow("foreground") << false;
    }
    void background()
    {
        QFETCH(bool, background);
        errno = 0;
        // getpriority can return -1 as a real nice value, so errno is cleared first and checked
        // afterwards to tell an error from that value.
        const int own = ::getpriority(PRIO_PROCESS, 0);
        QCOMPARE(errno, 0);
        ToolProcess tool;
        tool.setProgram(QStringLiteral("/bin/sh"));
        // Field 19 of /proc/self/stat is the nice value of the reading process, which inherits the
        // tool's priority.
        tool.setArguments({QStringLiteral("-c"), QStringLiteral("cut -d ' ' -f 19 /proc/self/stat")});
        tool.setKeepOutput(true);
        tool.setBackground(background);
        QCOMPARE(tool.run(60000), ToolProcess::Succeeded);
        // Worked numbers: own nice 5 gives 15 in the background; own nice 12 gives min(22, 19) =
        // 19; in the foreground the value stays at own.
        QCOMPARE(tool.standardOutput().trimmed().toInt(), background ? qMin(own + 10, 19) : own);
    }

    // Each way a run ends is its own verdict, the same blocking or not, with
    // or without the group guard.
    void verdicts_data()
    {
        // The program column lets rows name a missing or non-executable program; an exit code of
        // -1 marks rows whose exit code is not checked.
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("exit 0") << "/bin/sh"
                                << "exit 0" << int(ToolProcess::Succeeded) << 0;
        QTest::newRow("exit 3") << "/bin/sh"
                                << "exit 3" << int(ToolProcess::NonZeroExit) << 3;
        QTest::newRow("exit 255") << "/bin/sh"
                                  << "exit 255" << int(ToolProcess::NonZeroExit) << 255;
        // ulimit -c 0 keeps a core file from being written; the shell then kills itself with
        // SIGSEGV, and a death by signal must read as Crashed, not as a non-zero exit.
        QTest::newRow("crash") << "/bin/sh"
                               << "ulimit -c 0; kill -SEGV $$" << int(ToolProcess::Crashed) << -1;
        QTest::newRow("missing") << "/nonexistent/tool"
                                 << "" << int(ToolProcess::FailedToStart) << -1;
        // A bare name has no slash, so a search through PATH has to fail as well.
        QTest::newRow("missing bare name") << "tarnwell-no-such-tool"
                                           << "" << int(ToolProcess::FailedToStart) << -1;
        // The file exists but cannot be executed, which must also count as FailedToStart.
        QTest::newRow("not executable") << "/etc/passwd"
                                        << "" << int(ToolProcess::FailedToStart) << -1;
    }
    void verdicts()
    {
        QFETCH(QString, program);
        QFETCH(QString, script);
        QFETCH(int, verdict);
        QFETCH(int, exitCode);
        // Four passes per row: plain or group guard, each with blocking run() and with start().
        for (const bool wholeGroup : {false, true}) {
            for (const bool blocking : {true, false}) {
                // Text attached to each failed check, such as "group start", so a failure names
                // its pass.
                const QByteArray where = QByteArray(wholeGroup ? "group " : "plain ") + (blocking ? "run" : "start");
                ToolProcess tool;
                tool.setProgram(program);
                tool.setArguments({QStringLiteral("-c"), script});
                tool.setWholeGroup(wholeGroup);
                QSignalSpy done(&tool, &ToolProcess::finished);
                if (blocking)
                    QVERIFY2(tool.run(60000) == verdict, where);
                else
                    tool.start();
                // In both passes finished must arrive once; the try loop spins the event loop
                // until it has.
                QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 60000);
                QVERIFY2(tool.verdict() == verdict, where);
                // The first argument of finished carries the verdict as a ToolProcess::Verdict,
                // and it must match verdict().
                QVERIFY2(done.first().first().value<ToolProcess::Verdict>() == verdict, where);
                // Rows with -1 (a crash or a failed start) leave the exit code unchecked.
                if (exitCode >= 0)
                    QVERIFY2(tool.exitCode() == exitCode, where);
                QVERIFY(!tool.describe().isEmpty());
                // Exactly one end, also for a start that never happened.
                QTest::qWait(50);
                // After 50 ms more of event processing, a second finished signal (for example, a
                // late error after a failed start) would show up here.
                QCOMPARE(done.count(), 1);
            }
        }
    }

    // Cancel kills the tool and what it started; from the graphical thread
    // on an asynchronous run, and from another thread on a blocking one,
    // also through a stop flag that thread sets without reaching the tool.
    void cancelKillsTheGroup_data()
    {
        // gently chooses terminate() over cancel(); byFlag cancels through the stop flag instead
        // of calling the tool at all.
        QTest::addColumn<bool>("wholeGroup");
        QTest::addColumn<bool>("blocking");
        QTest::addColumn<bool>("gently");
        QTest::addColumn<bool>("byFlag");
        QTest::newRow("plain, async") << false << false << false << false;
        QTest::newRow("plain, blocking") << false << true << false << false;
        QTest::newRow("group, async") << true << false << false << false;
        QTest::newRow("group, blocking") << true << true << false << false;
        // terminate(): SIGTERM to the group instead of SIGKILL.
        QTest::newRow("plain, terminate") << false << false << true << false;
        QTest::newRow("group, terminate") << true << false << true << false;
        QTest::newRow("plain, stop flag") << false << true << false << true;
        QTest::newRow("group, stop flag") << true << true << false << true;
    }
    void cancelKillsTheGroup()
    {
        QFETCH(bool, wholeGroup);
        QFETCH(bool, blocking);
        QFETCH(bool, gently);
        QFETCH(bool, byFlag);
        // One pid file per row, named after the data tag without spaces, so "group, async" uses
        // "group,async" and rows never read one another's pids.
        const QString pidFile = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(' ')));
        // The shell writes its own pid and that of its background sleep to a temporary name and
        // renames it, then waits, so it stays alive until it is cancelled.
        const QString script = QStringLiteral("sleep 300 & echo $$ $! > '%1.tmp'; mv '%1.tmp' '%1'; wait").arg(pidFile);
        QList<qint64> pids;
        if (blocking) {
            // The run blocks a thread of its own; this one cancels it.
            std::atomic<ToolProcess *> running{nullptr};
            std::atomic<bool> stop{false};
            // Written by the worker thread and read only after thread->wait() has returned.
            ToolProcess::Verdict verdict = ToolProcess::NotRun;
            QThread *thread = QThread::create([&] {
                ToolProcess tool;
                tool.setProgram(QStringLiteral("/bin/sh"));
                tool.setArguments({QStringLiteral("-c"), script});
                tool.setWholeGroup(wholeGroup);
                tool.setStopFlag(&stop);
                // Set before run() starts the script, so by the time the pid file appears, running
                // already points at the tool.
                running = &tool;
                verdict = tool.run();
                running = nullptr;
            });
            thread->start();
            // Waiting for both pids makes sure the shell and its child exist before anything is
            // cancelled.
            QTRY_COMPARE_WITH_TIMEOUT(pidsIn(pidFile).size(), 2, 60000);
            pids = pidsIn(pidFile);
            QVERIFY(running.load());
            // On the flag path this thread never touches the tool; the blocking run() has to
            // notice the flag on its own.
            if (byFlag)
                stop = true;
            else
                running.load()->cancel();
            // wait() returns only after run() has returned and the lambda has reset running.
            QVERIFY(thread->wait(60000));
            delete thread;
            QCOMPARE(verdict, ToolProcess::Cancelled);
        } else {
            ToolProcess *tool = shell(script, this, wholeGroup);
            QSignalSpy done(tool, &ToolProcess::finished);
            tool->start();
            QTRY_COMPARE_WITH_TIMEOUT(pidsIn(pidFile).size(), 2, 60000);
            pids = pidsIn(pidFile);
            if (gently)
                tool->terminate();
            else
                tool->cancel();
            QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 60000);
            QCOMPARE(tool->verdict(), ToolProcess::Cancelled);
            delete tool;
        }
        // In every row both the shell and its background sleep must go, the plain rows included;
        // up to 30 s is allowed for them to disappear.
        for (const qint64 pid : std::as_const(pids))
            QTRY_VERIFY_WITH_TIMEOUT(!TW::test::processAlive(pid), 30000);
    }

    void timeLimit()
    {
        // exec replaces the shell with sleep, so there is a single process; a 100 ms limit must
        // give TimedOut and leave nothing running.
        ToolProcess tool;
        tool.setProgram(QStringLiteral("/bin/sh"));
        tool.setArguments({QStringLiteral("-c"), QStringLiteral("exec sleep 300")});
        QCOMPARE(tool.run(100), ToolProcess::TimedOut);
        QVERIFY(!tool.isRunning());
    }

    // A tool cancelled, or whose stop flag is set, before it runs is never
    // started.
    void cancelBeforeStart_data()
    {
        QTest::addColumn<bool>("byFlag");
        QTest::newRow("cancel") << false;
        QTest::newRow("stop flag") << true;
    }
    void cancelBeforeStart()
    {
        QFETCH(bool, byFlag);
        ToolProcess tool;
        tool.setProgram(QStringLiteral("/bin/sh"));
        // The script would create this marker, so its absence proves the program was never
        // started.
        const QString marker = m_dir.filePath(QStringLiteral("never"));
        tool.setArguments({QStringLiteral("-c"), QStringLiteral("touch '%1'").arg(marker)});
        // The flag is already true before run(), the same state as a cancel() made in advance.
        const std::atomic<bool> stop{true};
        if (byFlag)
            tool.setStopFlag(&stop);
        else
            tool.cancel();
        // run() without a time limit must still return at once, with Cancelled.
        QCOMPARE(tool.run(), ToolProcess::Cancelled);
        QVERIFY(!QFile::exists(marker));
    }

    // A program killed with SIGKILL leaves no tool behind: neither a tool it
    // started directly nor, under the guard, what a script started.
    void toolsDieWithTheProgram_data()
    {
        QTest::addColumn<bool>("wholeGroup");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("count");
        // The script execs sleep, so the one pid it writes is the tool itself, started without the
        // group guard.
        QTest::newRow("tool") << false << "echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; exec sleep 300" << 1;
        // The script writes its parent's pid, its own and its background sleep's, so three pids
        // are expected, and all of them must die.
        QTest::newRow("script and its child")
            << true << "sleep 300 & echo $PPID $$ $! > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; wait" << 3;
    }
    void toolsDieWithTheProgram()
    {
        QFETCH(bool, wholeGroup);
        QFETCH(QString, script);
        QFETCH(int, count);
        const QString pidFile = m_dir.filePath(QStringLiteral("death-%1").arg(wholeGroup));
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ChildMode), script);
        env.insert(QString::fromLatin1(ChildGroup), wholeGroup ? QStringLiteral("1") : QStringLiteral("0"));
        env.insert(QString::fromLatin1(ChildPidFile), pidFile);
        program.setProcessEnvironment(env);
        // Starts this same test executable; because the script variable is set in its environment,
        // main sends it to childMain.
        program.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(program.waitForStarted(60000));
        // The pid file appears only after the tool has started and written it, so the count tells
        // the tool is up.
        QTRY_COMPARE_WITH_TIMEOUT(pidsIn(pidFile).size(), count, 60000);
        const QList<qint64> pids = pidsIn(pidFile);
        for (const qint64 pid : pids)
            QVERIFY(TW::test::processAlive(pid));
        ::kill(pid_t(program.processId()), SIGKILL);
        // Reaps the killed program before the tools are checked.
        QVERIFY(program.waitForFinished(60000));
        for (const qint64 pid : pids)
            QTRY_VERIFY_WITH_TIMEOUT(!TW::test::processAlive(pid), 30000);
    }
};

// A main of its own instead of QTEST_MAIN, so this executable can also serve as the program of the
// death test.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(ChildMode))
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    tst_ToolProcess test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ToolProcess.moc"
