// Projects of the older text form: which lines count and what is read from
// them, and what is refused (values the program cannot play) with a message
// that names the line.
#include "io/OldProjectForm.h"

#include <QtTest>

using namespace TW;

// Tests OldProjectForm::parse on whole texts: reads compares every field read from a text that
// parses, and refuses checks that parse returns false with a message holding a given phrase.
class tst_OldProjectForm : public QObject
{
    Q_OBJECT
private slots:
    void reads_data();
    void reads();
    void refuses_data();
    void refuses();
    void loopFrames();
};

// Each row is a whole project text and what parse must read from it; loop times are compared in
// milliseconds from midnight.
void tst_OldProjectForm::reads_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("path");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<double>("tempo");
    QTest::addColumn<int>("startMs");
    QTest::addColumn<int>("endMs");
    // Shared header line; a text without it is refused (see refuses_data).
    const QByteArray h = "[Tarnwell Project]\n";
    // Loop times are seconds, so startloop=10 gives 10000 ms and endloop=20 gives 20000 ms.
    QTest::newRow("worked example") << h + "avifullpath=/m/a.avi\npitch=2\ntempo=-25\nstartloop=10\nendloop=20\n"
                                    << "/m/a.avi" << 2.0 << -25.0 << 10000 << 20000;
    QTest::newRow("keys in capitals, CR LF")
        << QByteArray(
               "[Tarnwell Project]\r\nAVIFULLPATH=/m/a.avi\r\nPitch=-3\r\nTEMPO=50\r\nStartLoop=1\r\nEndLoop=2\r\n")
        << "/m/a.avi" << -3.0 << 50.0 << 1000 << 2000;
    // Tempo is read as an offset from 100 %: 300 is 400 %, and refuses_data shows 301 refused and
    // -80 (20 %) refused.
    QTest::newRow("tempo 400 %, the fastest loop")
        << h + "avifullpath=/m/a.avi\npitch=0\ntempo=300\nstartloop=1\nendloop=2\n"
        << "/m/a.avi" << 0.0 << 300.0 << 1000 << 2000;
    // A value that is not a number becomes 0, and an empty value does too; 4.5 still reads as 4500
    // ms.
    QTest::newRow("unreadable numbers read as 0")
        << h + "avifullpath=/m/a.avi\npitch=high\ntempo=\nstartloop=soon\nendloop=4.5\n"
        << "/m/a.avi" << 0.0 << 0.0 << 0 << 4500;
    // Nothing is trimmed from a value, so the leading blank stays in the path.
    QTest::newRow("blanks after the equals sign stay in the value")
        << h + "avifullpath= /m/a.avi\npitch=1\ntempo=-25\nstartloop=0\nendloop=1\n"
        << " /m/a.avi" << 1.0 << -25.0 << 0 << 1000;
    // The avifullpath line is skipped whole, so the flv path is the media; 1.25 s gives 1250 ms.
    QTest::newRow("a line holding = twice counts for nothing")
        << h + "avifullpath=/m/x=y.avi\nflvfullpath=/m/f.flv\npitch=0\ntempo=0\nstartloop=1.25\nendloop=3\n"
        << "/m/f.flv" << 0.0 << 0.0 << 1250 << 3000;
    QTest::newRow("the later line of a key wins")
        << h + "avifullpath=/m/a.avi\npitch=1\npitch=2\ntempo=0\nstartloop=0\nendloop=1\n"
        << "/m/a.avi" << 2.0 << 0.0 << 0 << 1000;
    // 86401 s is one day plus 1 s, so it reads as 1000 ms, and 86402.5 s as 2500 ms.
    QTest::newRow("loop times wrap at 24 hours")
        << h + "avifullpath=/a\npitch=0\ntempo=0\nstartloop=86401\nendloop=86402.5\n"
        << "/a" << 0.0 << 0.0 << 1000 << 2500;
    // This row and the next show that the avi path is taken over the flv path in either order.
    QTest::newRow("avi path wins, flv first")
        << h + "flvfullpath=/m/f.flv\navifullpath=/m/a.avi\npitch=0\ntempo=0\nstartloop=0\nendloop=1\n"
        << "/m/a.avi" << 0.0 << 0.0 << 0 << 1000;
    QTest::newRow("avi path wins, flv last")
        << h + "avifullpath=/m/a.avi\nflvfullpath=/m/f.flv\npitch=0\ntempo=0\nstartloop=0\nendloop=1\n"
        << "/m/a.avi" << 0.0 << 0.0 << 0 << 1000;
    QTest::newRow("more after the header on its line")
        << QByteArray("[Tarnwell Project] v1\navifullpath=/m/a.avi\npitch=0\ntempo=0\nstartloop=0\nendloop=1\n")
        << "/m/a.avi" << 0.0 << 0.0 << 0 << 1000;
    QTest::newRow("flv path alone") << h + "flvfullpath=/m/f.flv\npitch=0\ntempo=0\nstartloop=0\nendloop=1\n"
                                    << "/m/f.flv" << 0.0 << 0.0 << 0 << 1000;
    QTest::newRow("unknown keys and stray lines")
        << h + "version=1\nsome words\n\navifullpath=/a\npitch=0\ntempo=0\nstartloop=0\nendloop=1\n"
        << "/a" << 0.0 << 0.0 << 0 << 1000;
}

// msecsTo from midnight turns the parsed QTime back into the row's millisecond count.
void tst_OldProjectForm::reads()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, path);
    QFETCH(double, pitch);
    QFETCH(double, tempo);
    QFETCH(int, startMs);
    QFETCH(int, endMs);
    OldProjectForm form;
    QString error;
    QVERIFY2(OldProjectForm::parse(text, &form, &error), qPrintable(error));
    QCOMPARE(form.mediaPath, path);
    QCOMPARE(form.pitch, pitch);
    QCOMPARE(form.tempo, tempo);
    QCOMPARE(QTime(0, 0).msecsTo(form.loopStart), startMs);
    QCOMPARE(QTime(0, 0).msecsTo(form.loopEnd), endMs);
}

// rest leaves out the media path and endloop, so each row adds only the lines it needs.
void tst_OldProjectForm::refuses_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    const QByteArray h = "[Tarnwell Project]\n";
    const QByteArray rest = "pitch=0\ntempo=0\nstartloop=1\n";
    QTest::newRow("not the old form") << QByteArray("avifullpath=/a\npitch=0\n") << "does not begin with";
    QTest::newRow("empty") << QByteArray() << "does not begin with";
    QTest::newRow("no media") << h + rest + "endloop=2\n"
                              << "names no media file";
    QTest::newRow("loop without end") << h + "avifullpath=/a\n" + rest
                                      << "line 5: the loop that starts here has no end";
    QTest::newRow("no pitch") << h + "avifullpath=/a\ntempo=0\nstartloop=1\nendloop=2\n"
                              << "no \"pitch\"";
    // The blank makes the key "pitch ", which matches no key, so the text is taken as having no
    // pitch.
    QTest::newRow("blanks around the equals sign") << h + "avifullpath=/a\npitch = 0\ntempo=0\nstartloop=1\nendloop=2\n"
                                                   << "no \"pitch\"";
    QTest::newRow("path holding an equals sign") << h + "avifullpath=/m/x=y.avi\n" + rest + "endloop=2\n"
                                                 << "names no media file";
    QTest::newRow("pitch out of range") << h + "avifullpath=/a\npitch=13\ntempo=0\nstartloop=1\nendloop=2\n"
                                        << "line 3: \"pitch\" is 13";
    QTest::newRow("tempo below 25 %") << h + "avifullpath=/a\npitch=0\ntempo=-80\nstartloop=1\nendloop=2\n"
                                      << "line 4: \"tempo\" is -80";
    QTest::newRow("tempo above 400 %") << h + "avifullpath=/a\npitch=0\ntempo=301\nstartloop=1\nendloop=2\n"
                                       << "line 4: \"tempo\" is 301";
    QTest::newRow("negative start wraps past the end")
        << h + "avifullpath=/a\npitch=0\ntempo=0\nstartloop=-1\nendloop=2\n"
        << "line 6: the loop ends at 2 s";
    QTest::newRow("tempo 0 %") << h + "avifullpath=/a\npitch=0\ntempo=-100\nstartloop=1\nendloop=2\n"
                               << "line 4: \"tempo\" is -100";
    // A loop whose end equals its start is refused like one ending before it.
    QTest::newRow("empty loop") << h + "avifullpath=/a\npitch=0\ntempo=0\nstartloop=2\nendloop=2\n"
                                << "line 6: the loop ends at 2 s";
    QTest::newRow("end before start") << h + "avifullpath=/a\npitch=0\ntempo=0\nstartloop=5\nendloop=2\n"
                                      << "line 6: the loop ends at 2 s";
    QTest::newRow("huge time") << h + "avifullpath=/a\npitch=0\ntempo=0\nstartloop=1\nendloop=1e30\n"
                               << "line 6:";
    QTest::newRow("not finite") << h + "avifullpath=/a\npitch=nan\ntempo=0\nstartloop=1\nendloop=2\n"
                                << "line 3:";
    QTest::newRow("truncated line") << h + "avifullpath=/a\npitch=0\ntempo=0\nstartloop=1\nendlo"
                                    << "has no end";
}

// Only a part of the message is checked, so wording around the phrase may change.
void tst_OldProjectForm::refuses()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    OldProjectForm form;
    QString error;
    QVERIFY(!OldProjectForm::parse(text, &form, &error));
    QVERIFY2(error.contains(message), qPrintable(error));
}

// Loop times become frames from their whole seconds.
void tst_OldProjectForm::loopFrames()
{
    // 10 s at 25 frames a second gives 250.
    QCOMPARE(OldProjectForm::frameOf(OldProjectForm::timeOf(10), 25.0), 250);
    QCOMPARE(OldProjectForm::frameOf(OldProjectForm::timeOf(20), 25.0), 500);
    QCOMPARE(OldProjectForm::frameOf(OldProjectForm::timeOf(7.9), 25.0), 175);
    // 12.5 s gives 12 × 25 = 300.
    QCOMPARE(OldProjectForm::frameOf(OldProjectForm::timeOf(12.5), 25.0), 300);
    QCOMPARE(QTime(0, 0).msecsTo(OldProjectForm::timeOf(7.9)), 7900);
}

// No application object is made; the tests only call static parse, timeOf and frameOf.
QTEST_APPLESS_MAIN(tst_OldProjectForm)
#include "tst_OldProjectForm.moc"
