// The requests answered before anything is made: "--help" and "--version"
// end the program with their text, an unknown option with an error;
// everything else (the controller's "-log", "-p x y" and file names) goes on
// to the window.
#include "app/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using TW::CommandLine;

class tst_CommandLine : public QObject
{
    Q_OBJECT
private slots:
    void answer_data();
    void answer();
    void helpNamesEveryOption();
};

void tst_CommandLine::answer_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("prints"); // empty: the program goes on
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("files"); // made in the working folder first

    const QString help = QStringLiteral("Usage: tarnwell");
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
    QTest::newRow("help wins over version") << QStringList{"tarnwell", "--version", "--help"} << help << 0 << none;
    QTest::newRow("help after a file") << QStringList{"tarnwell", "clip.mp4", "--help"} << help << 0 << none;
    QTest::newRow("help wins over an unknown option")
        << QStringList{"tarnwell", "--bogus", "--help"} << help << 0 << none;
    QTest::newRow("-log and -p go on") << QStringList{"tarnwell", "-log", "-p", "10", "20", "clip.mp4"} << QString()
                                       << 0 << none;
    QTest::newRow("-p abc 200 goes on") << QStringList{"tarnwell", "-p", "abc", "200"} << QString() << 0 << none;
    QTest::newRow("an unknown dash word is a file")
        << QStringList{"tarnwell", "-odd name.mp4"} << QString() << 0 << none;
    QTest::newRow("-l is not -log, and no error") << QStringList{"tarnwell", "-l"} << QString() << 0 << none;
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
    QTest::newRow("--bogus after -p abc is read on its own")
        << QStringList{"tarnwell", "-p", "abc", "--bogus", "clip.mp4"} << bogus << 2 << none;
    QTest::newRow("--bogus as y of -p is a value")
        << QStringList{"tarnwell", "-p", "10", "--bogus"} << QString() << 0 << none;
    QTest::newRow("an existing file named like an option")
        << QStringList{"tarnwell", "--take 2.mp4"} << QString() << 0 << QStringList{"--take 2.mp4"};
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
    QVERIFY(QDir::setCurrent(folder.path()));
    for (const QString &name : files) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const CommandLine::Answer a = CommandLine::answer(args);
    QDir::setCurrent(before);
    QCOMPARE(a.exit, !prints.isEmpty());
    QCOMPARE(a.code, code);
    QCOMPARE(a.error, code != 0);
    if (prints.isEmpty())
        QVERIFY(a.text.isEmpty());
    else
        QVERIFY2(a.text.startsWith(prints), qPrintable(a.text));
}

void tst_CommandLine::helpNamesEveryOption()
{
    const QString text = CommandLine::helpText(QStringLiteral("tarnwell"));
    QVERIFY2(text.startsWith(QStringLiteral("Usage: tarnwell [-log] [-p x y] [file]\n")), qPrintable(text));
    for (const char *option : {"--help", "--version", "\n  -log ", "-p <x y>", "file"})
        QVERIFY2(text.contains(QLatin1String(option)), option);
    // The program reads "-log", not "--log".
    QVERIFY(!text.contains(QLatin1String("--log")));
    QVERIFY(text.endsWith(QLatin1Char('\n')));
}

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_CommandLine.moc"
