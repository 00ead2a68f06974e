// The logger: line format and file name, the fallback folder, failures that
// go to the error output, writes from several threads, and a message that
// arrives after the singletons are gone at exit.
#include "core/Logger.h"
#include "core/Singleton.h"

#include "TestEnv.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <thread>
#include <unistd.h>

using TW::Logger;

namespace {

QString todaysName() { return QStringLiteral("log_%1.txt").arg(QDate::currentDate().toString("yyyy-MM-dd")); }

// Returns an empty list when the file cannot be opened, so a missing log file shows up as zero
// lines rather than as an error. Empty pieces are dropped, so the trailing newline after the last
// entry does not count as a line.
QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Sends the process's error output to a file while it lives.
class StderrCapture
{
public:
    // Flushes stderr first so that text already buffered goes to the real error output and not
    // into the capture. It then keeps a duplicate of descriptor 2 for later and points descriptor
    // 2 at the temporary file.
    StderrCapture()
    {
        std::fflush(stderr);
        m_saved = dup(2);
        m_file.open();
        dup2(m_file.handle(), 2);
    }
    // Puts descriptor 2 back even when text() was never called, so a failed check cannot leave the
    // rest of the run writing into the temporary file.
    ~StderrCapture() { restore(); }
    // Ends the capture before reading, so all buffered output is in the file and later output goes
    // to the real error output. The seek is needed because writes through descriptor 2 share the
    // file offset and leave it at the end.
    QString text()
    {
        restore();
        m_file.seek(0);
        return QString::fromLocal8Bit(m_file.readAll());
    }

private:
    // Can be called more than once: it sets m_saved to -1, so the destructor does nothing after
    // text() has already restored the descriptor.
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    // A value of -1 means nothing is being captured. Otherwise it holds the duplicate of the
    // original descriptor 2.
    int m_saved = -1;
};

// Declared ahead so that LateTalker's destructor can ask about the logger singleton, which is
// defined further down.
bool loggerAlive();

// Logs from its destructor, which runs at exit among the singletons.
class LateTalker
{
public:
    // Prints whether the logger is still reachable and flushes, so that line is on the error
    // output before the warning. The warning then goes through whatever message handler is still
    // installed at that point.
    virtual ~LateTalker()
    {
        std::fprintf(stderr, "logger %s\n", loggerAlive() ? "alive" : "gone");
        std::fflush(stderr);
        qWarning("late message");
    }
};

// Named in this file before the logger's singleton, so that its owner is
// set up first and so destroyed after the logger's.
LateTalker *lateTalker() { return TW::Singleton<LateTalker>::instance(); }

Logger *theLogger() { return TW::Singleton<Logger>::instance(); }

// Reports "alive" only while the singleton accessor returns a non-null pointer. The parent test
// accepts either outcome and checks output that fits it.
bool loggerAlive() { return theLogger() != nullptr; }

// The order matters. LateTalker's singleton is created first, then the handler is installed and
// the logger gets its folder from the environment. The early message is written while everything
// exists, and the late one comes from LateTalker at exit.
int lateChild()
{
    lateTalker();
    qInstallMessageHandler(&Logger::messageHandler);
    Logger *logger = theLogger();
    logger->setSaveDir(qEnvironmentVariable("TW_LOGGER_LATE_CHILD"));
    logger->setEnabled();
    qWarning("early message");
    return 0;
}

// Installs the handler as the program does, with the log file on or off, and
// sends one message of each level.
int levelsChild(const QString &mode)
{
    Logger::installMessageHandler();
    Logger *logger = theLogger();
    logger->setSaveDir(qEnvironmentVariable("TW_LOGGER_FOLDER"));
    // Only the exact text "on" enables the log file. Any other mode leaves it off.
    logger->setEnabled(mode == QLatin1String("on"));
    qDebug("a debug line");
    qInfo("an information line");
    qWarning("a warning line");
    qCritical("a critical line");
    return 0;
}

} // namespace

// Most tests build their own Logger. messageHandler uses the singleton, and the child-process
// tests start this same binary again with an environment variable that main checks.
class LoggerTest : public QObject
{
    Q_OBJECT

    QString m_home;
    // Shared by every test, and each test writes in its own subfolder. fallbackFolderAndAppend and
    // failuresGoToErrorOutput, however, both write to the same fallback file under the isolated
    // home.
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        // With this name and version, the fallback folder expected below is m_home + "/Tarnwell
        // 2".
        m_home = TW::test::isolateHome();
        QCoreApplication::setApplicationName("Tarnwell");
        QCoreApplication::setApplicationVersion("2");
    }

    // The logger starts disabled and creates its folder only when it writes. Debug, warning,
    // critical and fatal map to the names Log, Warning, System and Fatal. The non-ASCII text
    // checks that the file is written as UTF-8, matching readLines.
    void lineFormatAndFileName()
    {
        Logger logger;
        QVERIFY(!logger.isEnabled());
        const QString folder = m_dir.path() + "/not/yet/there";
        logger.setSaveDir(folder);
        QVERIFY(!QDir(folder).exists()); // created at the first message only
        logger.setEnabled();
        logger.writeOutput(QtDebugMsg, "hello");
        logger.writeOutput(QtWarningMsg, "Unable to open");
        logger.writeOutput(QtCriticalMsg, "bad thing");
        logger.writeOutput(QtFatalMsg, QString::fromUtf8("\u00e9t\u00e9"));
        const QStringList lines = readLines(folder + "/" + todaysName());
        QCOMPARE(lines.size(), 4);
        // Group 1 is the level name, group 2 the date, and group 3 the message after the closing
        // parenthesis and colon. For example, "Warning(D_10:02:03): Unable to open" gives Warning,
        // D and Unable to open, where D stands for the date.
        const QRegularExpression stamp(R"(^(\w+)\((\d{4}-\d\d-\d\d)_\d\d:\d\d:\d\d\): (.*)$)");
        const QStringList names = {"Log", "Warning", "System", "Fatal"};
        const QStringList texts = {"hello", "Unable to open", "bad thing", QString::fromUtf8("\u00e9t\u00e9")};
        for (int i = 0; i < 4; ++i) {
            const auto m = stamp.match(lines[i]);
            QVERIFY2(m.hasMatch(), qPrintable(lines[i]));
            QCOMPARE(m.captured(1), names[i]);
            QCOMPARE(m.captured(2), QDate::currentDate().toString("yyyy-MM-dd"));
            QCOMPARE(m.captured(3), texts[i]);
        }
    }

    void disabledWritesNothing()
    {
        Logger logger;
        const QString folder = m_dir.path() + "/disabled";
        logger.setSaveDir(folder);
        StderrCapture capture;
        logger.writeOutput(QtWarningMsg, "nothing");
        // Two toggles bring the logger back to its starting, disabled state, so the second write
        // must also leave no trace.
        logger.toggleEnabled();
        logger.toggleEnabled();
        logger.writeOutput(QtWarningMsg, "nothing");
        QVERIFY(capture.text().isEmpty());
        QVERIFY(!QDir(folder).exists());
    }

    // No folder is set here, so enabling the logger picks the fallback under the isolated home.
    // The file written beforehand must be appended to, not replaced, which gives two lines.
    void fallbackFolderAndAppend()
    {
        const QString fallback = m_home + "/Tarnwell 2";
        const QString file = fallback + "/" + todaysName();
        QDir().mkpath(fallback);
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("earlier run\n");
        }
        Logger logger;
        logger.setEnabled(true);
        QCOMPARE(logger.saveDir(), fallback);
        logger.writeOutput(QtDebugMsg, "appended");
        const QStringList lines = readLines(file);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.first(), QString("earlier run"));
        QVERIFY(lines.last().endsWith("): appended"));
    }

    void failuresGoToErrorOutput()
    {
        Logger logger;
        logger.setEnabled();
        // A folder below a plain file cannot be made.
        const QString plain = m_dir.path() + "/plain";
        {
            QFile f(plain);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // This path cannot be created because "plain" is a file and not a folder.
        logger.setSaveDir(plain + "/sub");
        {
            StderrCapture capture;
            logger.writeOutput(QtWarningMsg, "no folder");
            // When writing fails, the message goes to the error output as the level name, a colon
            // and the text, with no timestamp.
            QCOMPARE(capture.text(), QString("Warning: no folder\n"));
        }
        // The next message goes to the fallback folder.
        logger.writeOutput(QtDebugMsg, "after failure");
        // Only the last line is checked, because fallbackFolderAndAppend may already have written
        // to this same file.
        QVERIFY(readLines(m_home + "/Tarnwell 2/" + todaysName()).last().endsWith("after failure"));

        // A log file that cannot be opened (a folder stands in its place).
        const QString blocked = m_dir.path() + "/blocked";
        // A folder with the log file's name makes opening the file fail.
        QVERIFY(QDir().mkpath(blocked + "/" + todaysName()));
        logger.setSaveDir(blocked);
        {
            StderrCapture capture;
            logger.writeOutput(QtCriticalMsg, "no file");
            QCOMPARE(capture.text(), QString("System: no file\n"));
        }
        // The logger keeps working once the obstacle is gone.
        QVERIFY(QDir(blocked + "/" + todaysName()).removeRecursively());
        logger.writeOutput(QtDebugMsg, "works again");
        // There is exactly one line because the failed critical message went to the error output
        // and not into this file.
        QCOMPARE(readLines(blocked + "/" + todaysName()).size(), 1);
    }

    // Six threads each write 150 lines, so 900 complete lines are expected. Any lost or
    // interleaved write changes the count or breaks the whole-line match.
    void manyThreads()
    {
        Logger logger;
        logger.setEnabled();
        const QString folder = m_dir.path() + "/threads";
        logger.setSaveDir(folder);
        constexpr int Threads = 6, Each = 150;
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([&logger, t] {
                for (int i = 0; i < Each; ++i)
                    logger.writeOutput(QtDebugMsg, QString("thread %1 line %2").arg(t).arg(i));
            });
        }
        for (auto &th : threads)
            th.join();
        const QStringList lines = readLines(folder + "/" + todaysName());
        QCOMPARE(lines.size(), Threads * Each);
        // A single \d is enough for the thread number because t runs from 0 to 5.
        const QRegularExpression whole(R"(^Log\(\S+\): thread \d line \d+$)");
        for (const QString &line : lines)
            QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
    }

    void messageHandler()
    {
        // The static handler's output is expected in the folder set on the singleton, so the
        // singleton is configured here and not a local Logger.
        Logger *logger = TW::Singleton<Logger>::instance();
        const QString folder = m_dir.path() + "/handler";
        logger->setSaveDir(folder);
        logger->setEnabled();
        const QtMessageHandler previous = qInstallMessageHandler(&Logger::messageHandler);
        qWarning() << "through the handler";
        // Puts back the previous handler and disables the singleton, so that messages from later
        // tests do not land in this folder.
        qInstallMessageHandler(previous);
        logger->setEnabled(false);
        const QStringList lines = readLines(folder + "/" + todaysName());
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith("Warning("));
        QVERIFY(lines.first().endsWith("through the handler"));
    }

    // With the log file off, warnings and worse reach the error output (Qt's
    // own handler) and nothing else is written; with it on, every line goes to
    // the file and none to the error output.
    void messagesReachTheErrorOutput_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("log file off") << "off";
        QTest::newRow("log file on") << "on";
    }

    void messagesReachTheErrorOutput()
    {
        QFETCH(QString, mode);
        const QString folder = m_dir.path() + "/levels-" + mode;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TW_LOGGER_LEVELS_CHILD", mode);
        env.insert("TW_LOGGER_FOLDER", folder);
        // Qt's handler writes to the error output, not a system log.
        env.insert("QT_FORCE_STDERR_LOGGING", "1");
        // Without a custom pattern or filter rules, each error-output line is the bare message
        // text, which the exact comparisons below depend on.
        env.remove("QT_MESSAGE_PATTERN");
        env.remove("QT_LOGGING_RULES");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // Keeps only the lines ending in " line", so other output from the child does not affect
        // the comparison.
        const QStringList err = QString::fromLocal8Bit(child.readAllStandardError())
                                    .split('\n', Qt::SkipEmptyParts)
                                    .filter(QRegularExpression(" line$"));
        const QStringList lines = readLines(folder + "/" + todaysName());
        if (mode == "off") {
            // With the file off, the info, warning and critical lines reach the error output but
            // the debug line does not, and the folder is never created.
            QCOMPARE(err, (QStringList{"an information line", "a warning line", "a critical line"}));
            QVERIFY2(!QFileInfo::exists(folder), "the log file was written while off");
        } else {
            QCOMPARE(err, QStringList());
            // With the file on, all four levels are in the file: the first is a Log line and the
            // last a System line.
            QCOMPARE(lines.size(), 4);
            QVERIFY(lines.at(0).startsWith("Log(") && lines.at(0).endsWith("a debug line"));
            QVERIFY(lines.at(3).startsWith("System(") && lines.at(3).endsWith("a critical line"));
        }
    }

    // Destruction order at exit decides the outcome. If the logger is gone, the late warning
    // appears on the error output with its level prefix and the file keeps one line. Otherwise the
    // file's last line holds it.
    void lateMessageAtExit()
    {
        const QString folder = m_dir.path() + "/late";
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TW_LOGGER_LATE_CHILD", folder);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QStringList lines = readLines(folder + "/" + todaysName());
        QVERIFY(!lines.isEmpty());
        QVERIFY(lines.first().endsWith("early message"));
        if (err.contains("logger gone")) {
            QVERIFY2(err.contains("Warning: late message\n"), qPrintable(err));
            QCOMPARE(lines.size(), 1);
        } else {
            QVERIFY2(err.contains("logger alive"), qPrintable(err));
            QVERIFY(lines.last().endsWith("late message"));
        }
    }
};

// Environment variables turn this binary into one of two child programs. Each child creates its
// own QCoreApplication and returns from its function without running any tests.
int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("TW_LOGGER_LATE_CHILD")) {
        QCoreApplication app(argc, argv);
        return lateChild();
    }
    if (qEnvironmentVariableIsSet("TW_LOGGER_LEVELS_CHILD")) {
        QCoreApplication app(argc, argv);
        return levelsChild(qEnvironmentVariable("TW_LOGGER_LEVELS_CHILD"));
    }
    QCoreApplication app(argc, argv);
    LoggerTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_Logger.moc"
