// DVD conversion: ffmpeg's progress lines, free names, and whole batches run
// against a stand-in ffmpeg (success, failure, crash, slow runs and cancel),
// then one real conversion of a small DVD file.
#include "ModalAnswerer.h"
#include "TestEnv.h"
#include "TestMedia.h"

#include "core/WorkingFiles.h"
#include "dialogs/ConvertProgressDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace TW;

namespace {

// What the stand-in does depends on the first word of its source file:
// "ok" writes the output, "fail" exits with 1, "crash" kills itself,
// "slow" reports half its time and waits. Every run appends its arguments
// to calls.log beside the script. Progress lines end with a carriage
// return, as ffmpeg's do.
const char *const StandIn = R"(#!/bin/sh
here=$(dirname "$0")
for a in "$@"; do printf '%s\n' "$a"; done >> "$here/calls.log"
echo "--" >> "$here/calls.log"
src=$3
for last in "$@"; do :; done
mode=$(head -c 5 "$src" | tr -d '\n ')
printf '  Duration: 00:00:10.00, start: 0.000000, bitrate: 100 kb/s\n' >&2
case "$mode" in
  slow)
    printf 'frame=  125 fps=0.0 q=2.0 size=      64kB time=00:00:05.00 bitrate= 1.0kbits/s speed=1x\r' >&2
    exec sleep 60 ;;
  fail)
    printf '%s: Invalid data found when processing input\n' "$src" >&2
    exit 1 ;;
  crash)
    printf 'frame=  125 fps=0.0 q=2.0 size=      64kB time=00:00:05.00 bitrate= 1.0kbits/s speed=1x\r' >&2
    kill -SEGV $$ ;;
esac
printf 'frame=  125 fps=0.0 q=2.0 size=      64kB time=00:00:05.00 bitrate= 1.0kbits/s speed=1x\r' >&2
printf 'frame=  250 fps=0.0 q=-1.0 Lsize=     128KiB time=00:00:10.00 bitrate= 1.0kbits/s speed=1x\r\n' >&2
printf 'converted from %s\n' "$src" > "$last"
exit 0
)";

// Gives an empty string when the file cannot be opened, so a missing output fails the content
// comparison instead of stopping the helper.
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// QVERIFY inside a void helper returns only from the helper; the calling test runs on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

// Each test runs ConvertProgressDialog::process against the script written to bin/ffmpeg, found
// first through PATH, and checks outputs, progress values, message boxes and the arguments logged
// in calls.log.
class tst_ConvertProgressDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void readsProgressLines_data();
    void readsProgressLines();
    void freeNames_data();
    void freeNames();
    void emptyBatchShowsNothing();
    void batchRisesToTheEnd();
    void failuresAreToldAndLeaveNoOutput();
    void cancelKeepsEarlierAndOlderFiles();
    void sourcesAndRepeatedNamesAreNotOverwritten();
    void dashedNamesReachFfmpegAsFiles();
    void realConversion();

private:
    // Writes the mode word and a newline; the script reads the first five bytes and strips
    // newlines and spaces, so "ok\n" becomes "ok".
    QString source(const QString &name, const QByteArray &mode);
    // The script logs each argument on its own line and ends every run with "--", so splitting on
    // "--\n" gives one chunk per ffmpeg run.
    QStringList calls() const;

    QTemporaryDir m_dir;
    QString m_work;
    // The PATH found at start, restored after every test.
    QByteArray m_path;
};

// The script must be executable to run through PATH. An ffmpeg in the test binary's folder is
// rejected because it would be run before the script.
void tst_ConvertProgressDialog::initTestCase()
{
    test::isolateHome();
    QVERIFY(m_dir.isValid());
    m_path = qgetenv("PATH");
    const QString bin = m_dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    const QString script = bin + QStringLiteral("/ffmpeg");
    writeFile(script, StandIn);
    QVERIFY(QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner));
    QVERIFY2(!QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/ffmpeg")),
             "an ffmpeg beside the test would stand in front of the stand-in");
}

void tst_ConvertProgressDialog::init()
{
    // bin goes to the front of PATH, so "ffmpeg" resolves to the script. calls.log is removed so
    // calls() counts only this test's runs, and each test gets a fresh work1, work2, … folder so
    // file counts see no earlier files.
    qputenv("PATH", m_dir.filePath(QStringLiteral("bin")).toUtf8() + ':' + m_path);
    QFile::remove(m_dir.filePath(QStringLiteral("bin/calls.log")));
    static int n = 0;
    m_work = m_dir.filePath(QStringLiteral("work%1").arg(++n));
    QVERIFY(QDir().mkpath(m_work));
}

void tst_ConvertProgressDialog::cleanup() { qputenv("PATH", m_path); }

QString tst_ConvertProgressDialog::source(const QString &name, const QByteArray &mode)
{
    const QString path = QDir(m_work).filePath(name);
    writeFile(path, mode + "\n");
    return path;
}

QStringList tst_ConvertProgressDialog::calls() const
{
    return readAll(m_dir.filePath(QStringLiteral("bin/calls.log"))).split(QStringLiteral("--\n"), Qt::SkipEmptyParts);
}

void tst_ConvertProgressDialog::readsProgressLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("reached");
    // 00:01:30.50 is 90 + 0.5 = 90.5 s; a reached time of -1 means the line carries no progress.
    QTest::newRow("duration") << "Duration: 00:01:30.50, start: 0.280000, bitrate: 9800 kb/s" << 90.5 << -1.0;
    QTest::newRow("ffmpeg 5 progress")
        << "frame=  150 fps=5.9 q=2.0 size=     512kB time=00:00:06.00 bitrate= 699.1kbits/s speed=0.23x" << -1.0
        << 6.0;
    // 01:02:03.04 is 3600 + 120 + 3 + 0.04 = 3723.04 s.
    QTest::newRow("later ffmpeg, KiB") << "frame= 1500 fps= 25 q=28.0 size=    1024KiB time=01:02:03.04 bitrate=1k"
                                       << -1.0 << 3723.04;
    QTest::newRow("last line") << "frame=  250 fps=0.0 q=-1.0 Lsize=     128kB time=00:00:10.00 bitrate=" << -1.0
                               << 10.0;
    // time=N/A gives no time, so -1.
    QTest::newRow("no time yet") << "frame=    0 fps=0.0 q=0.0 size=       0kB time=N/A bitrate=N/A" << -1.0 << -1.0;
    QTest::newRow("other text") << "Stream #0:0: Video: mpeg2video" << -1.0 << -1.0;
}

void tst_ConvertProgressDialog::readsProgressLines()
{
    QFETCH(QString, line);
    QFETCH(double, duration);
    QFETCH(double, reached);
    QCOMPARE(ConvertProgressDialog::durationTime(line), duration);
    QCOMPARE(ConvertProgressDialog::progressTime(line), reached);
}

void tst_ConvertProgressDialog::freeNames_data()
{
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("result");
    QTest::newRow("free") << "/r/a.mp4" << QStringList{"/r/b.mp4"} << "/r/a.mp4";
    // The first free copy is numbered 2 and the number goes before the suffix.
    QTest::newRow("taken once") << "/r/a.mp4" << QStringList{"/r/a.mp4"} << "/r/a (2).mp4";
    QTest::newRow("taken twice") << "/r/a.mp4" << QStringList{"/r/a.mp4", "/r/a (2).mp4"} << "/r/a (3).mp4";
    // /r/x/../a.mp4 cleans to /r/a.mp4, which is taken.
    QTest::newRow("same file, other spelling") << "/r/x/../a.mp4" << QStringList{"/r/a.mp4"} << "/r/a (2).mp4";
    QTest::newRow("no suffix") << "/r/a" << QStringList{"/r/a"} << "/r/a (2)";
}

void tst_ConvertProgressDialog::freeNames()
{
    QFETCH(QString, wanted);
    QFETCH(QStringList, taken);
    QFETCH(QString, result);
    QCOMPARE(ConvertProgressDialog::freeName(wanted, taken), result);
}

void tst_ConvertProgressDialog::emptyBatchShowsNothing()
{
    ConvertProgressDialog dialog;
    // With no files nothing is shown and no ffmpeg runs; the result stays 0.
    dialog.process({}, {});
    QVERIFY(!dialog.isVisible());
    QVERIFY(calls().isEmpty());
    QCOMPARE(dialog.result(), 0);
}

void tst_ConvertProgressDialog::batchRisesToTheEnd()
{
    const QStringList sources{source("a.vob", "ok"), source("b.vob", "ok"), source("c.vob", "ok")};
    // The destination decides the output suffix: the third run writes a .mov.
    const QStringList outputs{m_work + "/a.mp4", m_work + "/b.mp4", m_work + "/c.mov"};
    ConvertProgressDialog dialog;
    QList<int> values;
    auto *bar = dialog.findChild<QProgressBar *>();
    QVERIFY(bar);
    connect(bar, &QProgressBar::valueChanged, this, [&](int v) { values << v; });
    // ModalAnswerer collects the text of the message boxes shown during the run; none are expected
    // when every file converts.
    test::ModalAnswerer answers;
    dialog.process(sources, outputs);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Half of each file, then the whole: 1/6, 1/3, 1/2, 2/3, 5/6, 1.
    QCOMPARE(values, (QList<int>{17, 33, 50, 67, 83, 100}));
    QCOMPARE(dialog.getWrittenFiles(), outputs);
    QVERIFY(dialog.getFailedSources().isEmpty());
    for (int i = 0; i < 3; ++i)
        QCOMPARE(readAll(outputs.at(i)), QStringLiteral("converted from %1\n").arg(sources.at(i)));
    QVERIFY(answers.boxes().isEmpty());
    // The label names the last file, cut to its width, and nothing more.
    auto *label = dialog.findChild<QLabel *>();
    QVERIFY(label);
    QVERIFY(label->text().startsWith(QLatin1String("Ripping: ")));
    QVERIFY(label->toolTip().isEmpty());
    // The command line, argument by argument (the output is a working file
    // beside the destination, with its suffix).
    const QStringList first = calls().first().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The first nine arguments are fixed; the tenth is the output path.
    QCOMPARE(first.mid(0, 9),
             (QStringList{"-y", "-i", sources.at(0), "-strict", "-2", "-vcodec", "h264", "-preset", "slow"}));
    QCOMPARE(QFileInfo(first.at(9)).absolutePath(), m_work);
    QVERIFY(first.at(9).endsWith(QLatin1String(".mp4")));
    // No working file is left behind.
    QCOMPARE(QDir(m_work).entryList(QDir::Files | QDir::Hidden).size(), 6);
}

void tst_ConvertProgressDialog::failuresAreToldAndLeaveNoOutput()
{
    // "fail" exits with 1 and "crash" kills itself with SIGSEGV after reporting half its time;
    // only the third run succeeds.
    const QStringList sources{source("a.vob", "fail"), source("b.vob", "crash"), source("c.vob", "ok")};
    const QStringList outputs{m_work + "/a.mp4", m_work + "/b.mp4", m_work + "/c.mp4"};
    // A file that was at a failed run's destination stays as it was.
    writeFile(outputs.at(1), "older file");
    ConvertProgressDialog dialog;
    test::ModalAnswerer answers;
    // Answers the single box that reports the failed files.
    answers.answerBox(QMessageBox::Ok);
    dialog.process(sources, outputs);
    QCOMPARE(dialog.getFailedSources(), (QStringList{sources.at(0), sources.at(1)}));
    QCOMPARE(dialog.getWrittenFiles(), QStringList{outputs.at(2)});
    QVERIFY(!QFile::exists(outputs.at(0)));
    QCOMPARE(readAll(outputs.at(1)), QStringLiteral("older file"));
    QVERIFY(QFile::exists(outputs.at(2)));
    QCOMPARE(answers.boxes().size(), 1);
    QVERIFY(answers.boxes().first().startsWith(QLatin1String("Rip DVD Files: These files could not be converted:")));
    QVERIFY(answers.boxes().first().contains(sources.at(1)));
    // 5 are the 3 sources, the older b.mp4 and c.mp4; nothing was written for a.vob.
    QCOMPARE(QDir(m_work).entryList(QDir::Files | QDir::Hidden).size(), 5);
}

void tst_ConvertProgressDialog::cancelKeepsEarlierAndOlderFiles()
{
    // The second run reports 5 of its 10 s and then sleeps 60 s.
    const QStringList sources{source("a.vob", "ok"), source("b.vob", "slow"), source("c.vob", "ok")};
    const QStringList outputs{m_work + "/a.mp4", m_work + "/b.mp4", m_work + "/c.mp4"};
    writeFile(outputs.at(1), "older file");
    ConvertProgressDialog dialog;
    auto *bar = dialog.findChild<QProgressBar *>();
    test::ModalAnswerer answers;
    answers.answerBox(QMessageBox::Ok);
    // While a run writes, its working file is recorded for the next start
    // to remove should this program be killed.
    const QString journal =
        QDir(WorkingFiles::folder()).filePath(QString::number(QCoreApplication::applicationPid()) + ".list");
    QStringList recorded;
    // Cancel once the second run reported half its time: 50 % of two of three.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        // Two halves of six for the first file and one for the second: 3 / 6 = 50 %.
        if (bar->value() == 50) {
            poll.stop();
            // The journal is read while the second run still writes, before the cancel removes it.
            for (const QByteArray &line : readAll(journal).toUtf8().split('\n'))
                if (!line.isEmpty())
                    recorded << QFile::decodeName(QByteArray::fromPercentEncoding(line));
            for (QPushButton *b : dialog.findChildren<QPushButton *>())
                if (b->text() == QLatin1String("Cancel"))
                    b->click();
        }
    });
    poll.start(10);
    QElapsedTimer clock;
    clock.start();
    dialog.process(sources, outputs);
    // The run sleeps 60 s, so finishing under 30 s shows the cancel stops the running process
    // instead of waiting for it.
    QVERIFY(clock.elapsed() < 30000);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(answers.boxes(), QStringList{"Rip DVD Files: Rip DVD Files has been cancelled"});
    QVERIFY(QFile::exists(outputs.at(0)));
    QCOMPARE(readAll(outputs.at(1)), QStringLiteral("older file"));
    // The third run never starts, hence two logged calls.
    QVERIFY(!QFile::exists(outputs.at(2)));
    QCOMPARE(calls().size(), 2);
    // 5 are the 3 sources, a.mp4 and the older b.mp4: no working file remains.
    QCOMPARE(QDir(m_work).entryList(QDir::Files | QDir::Hidden).size(), 5);
    QCOMPARE(recorded.size(), 1);
    // The working file is hidden and named from the destination's base name.
    QVERIFY2(QFileInfo(recorded.first()).fileName().startsWith(".b."), qPrintable(recorded.first()));
    QVERIFY(!QFile::exists(recorded.first()));
    // After the cancel both the working file and this process's journal are gone.
    QVERIFY(!QFile::exists(journal));
}

void tst_ConvertProgressDialog::sourcesAndRepeatedNamesAreNotOverwritten()
{
    // A second folder holds a source of the same name.
    QVERIFY(QDir().mkpath(m_work + "/disc2"));
    const QString a = source("VTS_01_1.vob", "ok");
    const QString b = source("disc2/VTS_01_1.vob", "ok");
    const QString c = source("movie.mp4", "ok");
    // Two titles of the same name into one folder, and a file into itself.
    const QStringList outputs{m_work + "/VTS_01_1.mp4", m_work + "/VTS_01_1.mp4", c};
    ConvertProgressDialog dialog;
    test::ModalAnswerer answers;
    dialog.process({a, b, c}, outputs);
    // The second output gets " (2)"; the third destination is its own source, so it is renamed
    // movie (2).mp4 and the source keeps its "ok" content.
    QCOMPARE(dialog.getWrittenFiles(),
             (QStringList{m_work + "/VTS_01_1.mp4", m_work + "/VTS_01_1 (2).mp4", m_work + "/movie (2).mp4"}));
    QCOMPARE(readAll(m_work + "/VTS_01_1.mp4"), QStringLiteral("converted from %1\n").arg(a));
    QCOMPARE(readAll(m_work + "/VTS_01_1 (2).mp4"), QStringLiteral("converted from %1\n").arg(b));
    QCOMPARE(readAll(c), QStringLiteral("ok\n"));
}

void tst_ConvertProgressDialog::dashedNamesReachFfmpegAsFiles()
{
    // A source named "-i.vob" is handed over by relative name with the current folder set to
    // m_work; the log shows ffmpeg received an absolute path, which it cannot read as an option.
    const QString src = source("-i.vob", "ok");
    const QString current = QDir::currentPath();
    QDir::setCurrent(m_work);
    ConvertProgressDialog dialog;
    test::ModalAnswerer answers;
    dialog.process({QStringLiteral("-i.vob")}, {QStringLiteral("-y.mp4")});
    // The current folder is put back so later tests resolve paths as before.
    QDir::setCurrent(current);
    const QStringList args = calls().first().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(args.at(2), src);
    QVERIFY(args.at(9).startsWith(m_work + QLatin1Char('/')));
    QCOMPARE(dialog.getWrittenFiles(), QStringList{m_work + QStringLiteral("/-y.mp4")});
    QVERIFY(QFile::exists(m_work + QStringLiteral("/-y.mp4")));
}

void tst_ConvertProgressDialog::realConversion()
{
    // The real PATH is restored so the real ffmpeg makes a one-second PAL DVD VOB with a test
    // pattern and a 440 Hz tone, then converts it.
    qputenv("PATH", m_path);
    const QString vob = QDir(m_work).filePath(QStringLiteral("VTS_01_1.VOB"));
    QVERIFY(test::TestMedia::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=1", "-f", "lavfi",
                                     "-i", "sine=frequency=440:duration=1", "-target", "pal-dvd", "-f", "vob", vob}));
    const QString out = QDir(m_work).filePath(QStringLiteral("VTS_01_1.mp4"));
    ConvertProgressDialog dialog;
    auto *bar = dialog.findChild<QProgressBar *>();
    test::ModalAnswerer answers;
    dialog.process({vob}, {out});
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY2(dialog.getFailedSources().isEmpty(), qPrintable(answers.boxes().join(QLatin1Char('|'))));
    QCOMPARE(bar->value(), 100);
    QProcess probe;
    // Reads the first video stream's codec and size: h264 from the -vcodec argument, 720×576 from
    // the source.
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                            "stream=codec_name,width,height", "-of", "csv=p=0", out});
    QVERIFY(probe.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), QStringLiteral("h264,720,576"));
}

// QTEST_MAIN makes the main function that builds the application object and runs these slots.
QTEST_MAIN(tst_ConvertProgressDialog)
#include "tst_ConvertProgressDialog.moc"
