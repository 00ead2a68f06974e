// The requests answered before anything is made: "--help" and "--version"
// end the program with their text, an unknown option or a "-p" without
// its two numbers with an error;
// everything else (the controller's "-log", "-p x y" and file names) goes on
// to the window.
#include "app/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using TW::CommandLine;

// Tests CommandLine::answer, which decides from argv whether the program stops with text and an
// exit code or goes on, and tests the help text it prints.
class tst_CommandLine : public QObject
{
    Q_OBJECT
private slots:
    void answer_data();
    void answer();
    void helpNamesEveryOption();
};

// Each row gives argv, the expected start of the printed text (empty when the program goes on),
// the exit code, and the files to create first.
void tst_CommandLine::answer_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("prints"); // empty: the program goes on
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("files"); // made in the working folder first

    const QString help = QStringLiteral("Usage: tarnwell");
    // TW_VERSION is joined to the literal at compile time, so the expected text follows the
    // build's own version.
    const QString version = QStringLiteral("Tarnwell " TW_VERSION "\n");
    const QString bogus =
        QStringLiteral("tarnwell: unknown option \"--bogus\"\nUsage: tarnwell [-log] [-p x y] [file]\n");
    const QStringList none;
    QTest::newRow("no arguments") << QStringList{"/usr/bin/tarnwell"} << QString() << 0 << none;
    QTest::newRow("--help") << QStringList{"/usr/bin/tarnwell", "--help"} << help << 0 << none;
    QTest::newRow("-h") << QStringList{"tarnwell", "-h"} << help << 0 << none;
    QTest::newRow("-help, a word after one dash") << QStringList{"tarnwell", "-help"} << help << 0 << none;
    QTest::newRow("--version") << QStringList{"tarnwell", "--version"} << version << 0 << none;
    QTest::newRow("-v") << QStringList{"tarnwell", "-v"} << version << 0 << none;
    // Help is answered even when other options, files or unknown options stand before it.
    QTest::newRow("help wins over version") << QStringList{"tarnwell", "--version", "--help"} << help << 0 << none;
    QTest::newRow("help after a file") << QStringList{"tarnwell", "clip.mp4", "--help"} << help << 0 << none;
    QTest::newRow("help wins over an unknown option")
        << QStringList{"tarnwell", "--bogus", "--help"} << help << 0 << none;
    // -log and a well-formed -p pair are not answered here; they are left for the window.
    QTest::newRow("-log and -p go on") << QStringList{"tarnwell", "-log", "-p", "10", "20", "clip.mp4"} << QString()
                                       << 0 << none;
    const QString place = QStringLiteral("tarnwell: \"-p\" needs two whole numbers, x and y\nUsage: tarnwell");
    // The two words after -p are read as its numbers even when they begin with a dash.
    QTest::newRow("-p with negative numbers goes on")
        << QStringList{"tarnwell", "-p", "-10", "-20", "clip.mp4"} << QString() << 0 << none;
    QTest::newRow("-p abc 200") << QStringList{"tarnwell", "-p", "abc", "200"} << place << 2 << none;
    QTest::newRow("-p 10 abc") << QStringList{"tarnwell", "-p", "10", "abc"} << place << 2 << none;
    QTest::newRow("-p 10, one number") << QStringList{"tarnwell", "-p", "10"} << place << 2 << none;
    QTest::newRow("-p alone") << QStringList{"tarnwell", "-p"} << place << 2 << none;
    // An existing file after -p is still not accepted in place of y.
    QTest::newRow("-p 10, then a file") << QStringList{"tarnwell", "-p", "10", "clip.mp4"} << place << 2
                                        << QStringList{"clip.mp4"};
    QTest::newRow("-x") << QStringList{"tarnwell", "-x"} << "tarnwell: unknown option \"-x\"\nUsage: tarnwell" << 2
                        << none;
    // With no such file in the folder, a word beginning with a dash is an unknown option; the next
    // row gives the same word but creates the file, and then it passes as a name.
    QTest::newRow("an unknown dash word")
        << QStringList{"tarnwell", "-odd name.mp4"} << "tarnwell: unknown option \"-odd name.mp4\"\n"
        << 2 << none;
    QTest::newRow("an existing file named like a dash word")
        << QStringList{"tarnwell", "-odd name.mp4"} << QString() << 0 << QStringList{"-odd name.mp4"};
    QTest::newRow("-l is not -log") << QStringList{"tarnwell", "-l"} << "tarnwell: unknown option \"-l\"\n"
                                    << 2 << none;
    QTest::newRow("a lone dash is a file") << QStringList{"tarnwell", "-"} << QString() << 0 << none;
    // Qt reads these itself, with the value that follows where there is one.
    QTest::newRow("Qt's -platform and its value")
        << QStringList{"tarnwell", "-platform", "offscreen", "clip.mp4"} << QString() << 0 << none;
    // -style=fusion carries its value after the equals sign, and -reverse takes none.
    QTest::newRow("Qt's -style=") << QStringList{"tarnwell", "-style=fusion", "-reverse"} << QString() << 0 << none;
    // After "--" every argument is a file name, even one that looks like an option.
    QTest::newRow("after --, -x is a file") << QStringList{"tarnwell", "--", "-x"} << QString() << 0 << none;
    QTest::newRow("after --, --help is a file") << QStringList{"tarnwell", "--", "--help"} << QString() << 0 << none;
    QTest::newRow("after --, --bogus is a file") << QStringList{"tarnwell", "--", "--bogus"} << QString() << 0 << none;
    QTest::newRow("-- alone") << QStringList{"tarnwell", "--"} << QString() << 0 << none;
    QTest::newRow("--bogus") << QStringList{"/usr/bin/tarnwell", "--bogus"} << bogus << 2 << none;
    QTest::newRow("--bogus after a file") << QStringList{"tarnwell", "clip.mp4", "--bogus"} << bogus << 2 << none;
    QTest::newRow("--bogus with a value")
        << QStringList{"tarnwell", "--bogus=1"} << "tarnwell: unknown option \"--bogus=1\"\n"
        << 2 << none;
    QTest::newRow("--log is not -log") << QStringList{"tarnwell", "--log"} << "tarnwell: unknown option \"--log\"\n"
                                       << 2 << none;
    QTest::newRow("--bogus after -p x y") << QStringList{"tarnwell", "-p", "10", "20", "--bogus"} << bogus << 2 << none;
    // When several arguments are wrong, only the first one's message is given.
    QTest::newRow("-p abc, then --bogus: the first mistake")
        << QStringList{"tarnwell", "-p", "abc", "--bogus", "clip.mp4"} << place << 2 << none;
    // An option where -p's y should be counts as a -p error, not an unknown option.
    QTest::newRow("--bogus as y of -p") << QStringList{"tarnwell", "-p", "10", "--bogus"} << place << 2 << none;
    QTest::newRow("an existing file named like an option")
        << QStringList{"tarnwell", "--take 2.mp4"} << QString() << 0 << QStringList{"--take 2.mp4"};
    // An existing file name does not excuse a later unknown option.
    QTest::newRow("an existing file, then --bogus")
        << QStringList{"tarnwell", "--take 2.mp4", "--bogus"} << bogus << 2 << QStringList{"--take 2.mp4"};
}

void tst_CommandLine::answer()
{
    QFETCH(QStringList, args);
    QFETCH(QString, prints);
    QFETCH(int, code);
    QFETCH(QStringList, files);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString before = QDir::currentPath();
    // answer looks for files relative to the current folder, so it is switched to an empty
    // temporary folder holding only this row's files.
    QVERIFY(QDir::setCurrent(folder.path()));
    for (const QString &name : files) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const CommandLine::Answer a = CommandLine::answer(args);
    // Restored before the checks, because a failing QCOMPARE returns at once and would leave the
    // folder changed.
    QDir::setCurrent(before);
    // exit must be set exactly when text is expected, and error exactly when the code is nonzero.
    QCOMPARE(a.exit, !prints.isEmpty());
    QCOMPARE(a.code, code);
    QCOMPARE(a.error, code != 0);
    // Only a prefix is compared, so rows need not spell out the whole help; the full text is shown
    // on failure.
    if (prints.isEmpty())
        QVERIFY(a.text.isEmpty());
    else
        QVERIFY2(a.text.startsWith(prints), qPrintable(a.text));
}

void tst_CommandLine::helpNamesEveryOption()
{
    const QString text = CommandLine::helpText(QStringLiteral("tarnwell"));
    QVERIFY2(text.startsWith(QStringLiteral("Usage: tarnwell [-log] [-p x y] [file]\n")), qPrintable(text));
    // "\n  -log " requires -log at the start of an indented line, not inside another word.
    for (const char *option : {"--help", "--version", "\n  -log ", "-p <x y>", "file"})
        QVERIFY2(text.contains(QLatin1String(option)), option);
    // The program reads "-log", not "--log".
    QVERIFY(!text.contains(QLatin1String("--log")));
    QVERIFY(text.endsWith(QLatin1Char('\n')));
}

// Runs without a GUI application, since the answer comes before any window is made.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_CommandLine.moc"
