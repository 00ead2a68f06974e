// Utilities: RMS values, unit conversions, the position test, size texts,
// folder trees (symbolic links included), folders and identifiers, and the
// single-frame snapshot through ffmpeg.
#include "core/FileKind.h"
#include "core/Options.h"
#include "core/ProgressMonitor.h"
#include "core/Singleton.h"
#include "core/SystemFileSystem.h"
#include "core/TextLimits.h"
#include "core/Util.h"

#include "TestEnv.h"
#include "TestMedia.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>
#include <cmath>
#include <sys/stat.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The state letter sits two characters after the last ')' because the command name in parentheses
// may itself contain ')': "77 (sleep) Z ..." has ')' at index 9 and 'Z' at 11. A stat file that
// cannot be opened (the process is gone) counts as true.
bool isZombie(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text.at(close + 2) == 'Z';
}
} // namespace

using TW::Util;

namespace {

// Packs the values as 16-bit little-endian samples, low byte first: -5 is 0xFFFB, giving bytes FB
// FF.
QByteArray samples(const QVector<qint16> &values)
{
    QByteArray bytes;
    for (qint16 v : values) {
        bytes.append(char(quint16(v) & 0xff));
        bytes.append(char(quint16(v) >> 8));
    }
    return bytes;
}

// Creates or truncates path and writes content; a failed open records a test failure and returns
// from this helper.
void touch(const QString &path, const QByteArray &content = "x")
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// The descriptors this process holds open.
int openDescriptors()
{
    // Counts the entries of /proc/self/fd; the listing counts its own descriptor alike on each
    // call, so only the difference between two calls is compared.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

} // namespace

class UtilTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // The home folder is isolated before anything creates folders; the application name and
    // version are set before the options load and Util::init, because the document folder is later
    // expected to be named from them.
    void initTestCase()
    {
        TW::test::isolateHome();
        QCoreApplication::setApplicationName("Tarnwell");
        QCoreApplication::setApplicationVersion("2");
        TW::Options::instance()->loadFromFile(false);
        Util::init();
    }
    // Pairs with Util::init in initTestCase.
    void cleanupTestCase() { Util::release(); }

    void rmsOfFile_data()
    {
        // Raw bytes, a byte range from..to, a block size in bytes, and the expected largest level
        // and level of each block.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("largest");
        QTest::addColumn<QVector<qint16>>("values");
        const QByteArray s34 = samples({3, 4});
        // One block holding 3 and 4: sqrt((9 + 16) / 2) = sqrt(12.5), about 3.54, which truncates
        // to 3.
        QTest::newRow("3 and 4") << s34 << 0 << 4 << 4 << 3 << QVector<qint16>{3};
        // An empty range and a reversed one both give no blocks and a largest level of 0.
        QTest::newRow("empty range") << s34 << 2 << 2 << 4 << 0 << QVector<qint16>{};
        QTest::newRow("from after to") << s34 << 4 << 0 << 4 << 0 << QVector<qint16>{};
        // Three bytes hold -5 and half of 7; only whole samples count, so the level is sqrt(25) =
        // 5.
        QTest::newRow("three bytes: one whole sample") << samples({-5, 7}) << 0 << 3 << 3 << 5 << QVector<qint16>{5};
        // A one-byte block holds no whole sample and gives 0, yet each block still adds a value.
        QTest::newRow("one-byte blocks") << s34 << 0 << 2 << 1 << 0 << QVector<qint16>{0, 0};
        // The last block reads past to and past the end of the file.
        QTest::newRow("past the end") << samples({10, 10, 6}) << 0 << 12 << 4 << 10 << QVector<qint16>{10, 6, 0};
        // Bytes 4 to 8 are the two samples of 100, so one block of level 100; the samples of 1 and
        // 2 outside the range are never read. In the row above, 6 bytes read in blocks of 4 give
        // 10, then 6 from one sample alone, then 0.
        QTest::newRow("blocks by range") << samples({1, 1, 100, 100, 2, 2}) << 4 << 8 << 4 << 100
                                         << QVector<qint16>{100};
        // The largest value is the last one at least as large.
        QTest::newRow("largest") << samples({-300, 300, 20, 20, 300, -300}) << 0 << 12 << 4 << 300
                                 << QVector<qint16>{300, 20, 300};
        // Full scale: sqrt(32768^2) does not fit a 16-bit value; it must not
        // wrap to a negative level.
        QTest::newRow("full scale") << samples({-32768, -32768}) << 0 << 4 << 4 << 32767 << QVector<qint16>{32767};
        // 32767 squared still fits, giving 32767; in the row above sqrt(32768^2) = 32768 must come
        // out as 32767, not as a negative value.
        QTest::newRow("full scale positive")
            << samples({32767, 32767}) << 0 << 4 << 4 << 32767 << QVector<qint16>{32767};
    }
    void rmsOfFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, block);
        QFETCH(int, largest);
        QFETCH(QVector<qint16>, values);
        const QString path = m_dir.filePath("samples.raw");
        touch(path, content);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // calcRMS takes the lock along with the file; the shared-file test below runs several
        // calls over one QFile and one lock.
        QReadWriteLock lock;
        // The progress monitor is process-wide, so the test measures its change, not its value.
        TW::ProgressMonitor *progress = TW::Singleton<TW::ProgressMonitor>::instance();
        const int before = progress->value();
        const RmsSet set = Util::calcRMS(&file, &lock, from, to, block);
        QCOMPARE(set.first, largest);
        QCOMPARE(set.second, values);
        QCOMPARE(progress->value() - before, values.size()); // one step a block
    }

    // Sample i has the value (i / 100) * 10, so each run of 100 samples (200 bytes) is constant.
    // Every 200-byte block therefore has that value as its level, and block b of slice s starts at
    // byte s*1000 + b*200: slice 3, block 2 starts at byte 3400, sample 1700, level 170.
    void rmsSharedFileAcrossJobs()
    {
        // Several jobs over one file object, each slice must read its own bytes.
        QVector<qint16> all;
        for (int i = 0; i < 4000; ++i)
            all << qint16((i / 100) * 10);
        const QString path = m_dir.filePath("shared.raw");
        touch(path, samples(all));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QReadWriteLock lock;
        QList<QFuture<RmsSet>> jobs;
        // Eight jobs run at once; they capture file and lock by reference and are all awaited
        // through result() before either leaves scope.
        for (int slice = 0; slice < 8; ++slice) {
            jobs << QtConcurrent::run(
                [&, slice] { return Util::calcRMS(&file, &lock, slice * 1000, (slice + 1) * 1000, 200); });
        }
        for (int slice = 0; slice < 8; ++slice) {
            const RmsSet set = jobs[slice].result();
            // 1000 bytes a slice in blocks of 200 bytes gives 5 blocks.
            QCOMPARE(set.second.size(), 5);
            for (int b = 0; b < 5; ++b)
                QCOMPARE(int(set.second[b]), ((slice * 1000 + b * 200) / 200) * 10);
        }
    }

    // Byte offsets past 2 GB and past 4 GB (about 3.4 and 6.8 hours of
    // stereo): a narrower offset would wrap to the start of the file (or
    // below it) and read the wrong samples. The file is sparse: only the few
    // samples written take disk space.
    void rmsBeyondTwoGigabytes_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::newRow("2 GB + 4 KB") << (qint64(1) << 31) + 4096;
        QTest::newRow("3 GB") << qint64(3) * (qint64(1) << 30);
        QTest::newRow("4 GB + 4 KB") << (qint64(1) << 32) + 4096;
    }
    void rmsBeyondTwoGigabytes()
    {
        QFETCH(qint64, offset);
        const QString path = m_dir.filePath("long.raw");
        // Removes the file left by the previous row so that each resize starts from a fresh file.
        QFile::remove(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Loud samples at the start, where a wrapped offset would land.
        QVERIFY(file.write(samples({-9000, 9000, -9000, 9000})) == 8);
        // Extending by resize leaves a hole; only the 8 bytes at the start and the 8 at the offset
        // hold data.
        QVERIFY(file.resize(offset + 4096));
        struct stat st = {};
        // st_blocks counts 512-byte units; more than 1 MiB allocated means the hole really takes
        // space, so the row is skipped instead of filling the disk.
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || qint64(st.st_blocks) * 512 > (1 << 20)) {
            file.close();
            QFile::remove(path);
            QSKIP("no sparse files on this file system");
        }
        QVERIFY(file.seek(offset));
        QVERIFY(file.write(samples({3, 4, 30, 40})) == 8);
        QVERIFY(file.flush());
        QReadWriteLock lock;
        // Blocks of 4 bytes over 12 bytes: {3, 4} gives 3; {30, 40} gives sqrt(1250), about 35.36,
        // truncated to 35; the block after the data gives 0.
        const RmsSet set = Util::calcRMS(&file, &lock, offset, offset + 12, 4);
        QCOMPARE(set.second, (QVector<qint16>{3, 35, 0}));
        QCOMPARE(set.first, 35);
        file.close();
        QFile::remove(path);
    }

    void rmsOfBuffer()
    {
        // Same truncation as the file version; -32768 is held at 32767, and an empty or one-byte
        // buffer, with no whole sample, gives 0.
        QCOMPARE(Util::calcRMS(samples({3, 4})), 3);
        QCOMPARE(Util::calcRMS(samples({-32768})), 32767);
        QCOMPARE(Util::calcRMS(QByteArray()), 0);
        QCOMPARE(Util::calcRMS(QByteArray(1, 'x')), 0);
    }

    void tempoAndPitch_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        // The data fit a factor of 100 / t: 200 gives 0.5, 25 gives 4, and 0 gives infinity;
        // fromVeltorTempo maps back, 0.5 to 200.
        QTest::newRow("tempo 100") << "guiTempo" << 100.0 << 1.0;
        QTest::newRow("tempo 200") << "guiTempo" << 200.0 << 0.5;
        QTest::newRow("tempo 25") << "guiTempo" << 25.0 << 4.0;
        QTest::newRow("tempo 50") << "guiTempo" << 50.0 << 2.0;
        QTest::newRow("tempo 0") << "guiTempo" << 0.0 << qInf();
        QTest::newRow("factor 0.5") << "veltorTempo" << 0.5 << 200.0;
        QTest::newRow("factor 4") << "veltorTempo" << 4.0 << 25.0;
        // Pitch is linear on each side of zero: 12 semitones a unit above,
        // 24 below.
        QTest::newRow("pitch 0") << "guiPitch" << 0.0 << 1.0;
        // Above zero the factor is 1 + s/12 (6 gives 1.5); below it, 1 + s/24 (-6 gives 0.75, -24
        // gives 0); fromVeltorPitch inverts both sides.
        QTest::newRow("pitch +12") << "guiPitch" << 12.0 << 2.0;
        QTest::newRow("pitch -12") << "guiPitch" << -12.0 << 0.5;
        QTest::newRow("pitch +6") << "guiPitch" << 6.0 << 1.5;
        QTest::newRow("pitch -6") << "guiPitch" << -6.0 << 0.75;
        QTest::newRow("pitch +1") << "guiPitch" << 1.0 << 1.0 + 1.0 / 12.0;
        QTest::newRow("pitch -24") << "guiPitch" << -24.0 << 0.0;
        QTest::newRow("factor 1") << "veltorPitch" << 1.0 << 0.0;
        QTest::newRow("factor 2") << "veltorPitch" << 2.0 << 12.0;
        QTest::newRow("factor 1.5") << "veltorPitch" << 1.5 << 6.0;
        QTest::newRow("factor 0.75") << "veltorPitch" << 0.75 << -6.0;
        QTest::newRow("factor 0.5") << "veltorPitch" << 0.5 << -12.0;
        QTest::newRow("factor 0") << "veltorPitch" << 0.0 << -24.0;
    }
    void tempoAndPitch()
    {
        QFETCH(QString, op);
        QFETCH(double, in);
        QFETCH(double, out);
        double got = 0;
        if (op == "guiTempo")
            got = Util::fromGuiTempo(in);
        else if (op == "veltorTempo")
            got = Util::fromVeltorTempo(in);
        else if (op == "guiPitch")
            got = Util::fromGuiPitch(in);
        else
            got = Util::fromVeltorPitch(in);
        // The exact comparison covers the infinite row, where inf - inf would be NaN and fail the
        // tolerance test.
        QVERIFY2(got == out || std::abs(got - out) < 1e-9, qPrintable(QString::number(got, 'g', 17)));
    }

    void conversionsAreInverse()
    {
        // Steps of 0.5 and 5.0 are exact in binary, so the loops land exactly on their last
        // values, 12 and 200.
        for (double s = -12.0; s <= 12.0; s += 0.5)
            QVERIFY(std::abs(Util::fromVeltorPitch(Util::fromGuiPitch(s)) - s) < 1e-9);
        for (double t = 25.0; t <= 200.0; t += 5.0)
            QVERIFY(std::abs(Util::fromVeltorTempo(Util::fromGuiTempo(t)) - t) < 1e-9);
    }

    void positionIsInSegment_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<quint64>("start");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("inside");
        QTest::newRow("at start") << qint64(100) << quint64(100) << qint64(50) << true;
        // Both ends count: 150 = 100 + 50 is inside, and a zero-length span still holds its start.
        QTest::newRow("at end") << qint64(150) << quint64(100) << qint64(50) << true;
        QTest::newRow("inside") << qint64(120) << quint64(100) << qint64(50) << true;
        QTest::newRow("before") << qint64(99) << quint64(100) << qint64(50) << false;
        QTest::newRow("after") << qint64(151) << quint64(100) << qint64(50) << false;
        QTest::newRow("empty span") << qint64(100) << quint64(100) << qint64(0) << true;
        // Compared as unsigned, -1 becomes the largest value and falls outside any span from 0.
        QTest::newRow("negative position is huge") << qint64(-1) << quint64(0) << qint64(1000) << false;
    }
    void positionIsInSegment()
    {
        QFETCH(qint64, position);
        QFETCH(quint64, start);
        QFETCH(qint64, length);
        QFETCH(bool, inside);
        QCOMPARE(Util::positionIsInSegment(position, start, length), inside);
    }

    // A path a message quotes keeps its file's own name whole.
    void quotedPaths_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // A single ellipsis character marks where text was cut.
        const QString dots(QChar(0x2026));
        // A file name of 74 characters, which the rows below keep whole.
        const QString name = QString(70, 'n') + ".avi";
        QTest::newRow("short path") << "/home/ann/lesson.avi"
                                    << "/home/ann/lesson.avi";
        // The 80-character folder is cut to 42 characters plus the ellipsis while the file name
        // stays whole.
        QTest::newRow("long folders") << "/home/" + QString(80, 'f') + "/lesson.avi"
                                      << "/home/" + QString(42, 'f') + dots + "/lesson.avi";
        // With a long file name all folders give way to a single ellipsis; the name itself is
        // kept.
        QTest::newRow("long file name") << "/tmp/" + name << dots + "/" + name;
        // A name of 300 characters is cut to 255 plus the ellipsis, after the ellipsis that stands
        // for its folders.
        QTest::newRow("a name longer than a file's")
            << "/tmp/" + QString(300, 'n') << dots + "/" + QString(255, 'n') + dots;
        // Without a folder only the name is cut, with no leading ellipsis.
        QTest::newRow("no folder") << QString(300, 'n') << QString(255, 'n') + dots;
    }
    void quotedPaths()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(TW::TextLimits::quotedPath(text), shown);
    }

    void sizeString_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // Units step by 1024 and show two decimals: 1536 bytes is 1.50 kB.
        const qint64 k = 1024;
        QTest::newRow("0") << qint64(0) << "0 bytes";
        QTest::newRow("1023") << qint64(1023) << "1023 bytes";
        // Negative sizes and sizes under 1024 stay in plain bytes.
        QTest::newRow("-5") << qint64(-5) << "-5 bytes";
        QTest::newRow("1024") << k << "1.00 kB";
        QTest::newRow("1536") << qint64(1536) << "1.50 kB";
        QTest::newRow("1 MB") << k * k << "1.00 MB";
        QTest::newRow("2.5 GB") << k * k * k * 5 / 2 << "2.50 GB";
        QTest::newRow("TB") << k * k * k * k << "1.00 TB";
        // One byte under 1024^5 is still shown in TB and rounds up to 1024.00; 1024^5 itself gives
        // an empty string because there is no larger unit.
        QTest::newRow("just under 1024^5") << k * k * k * k * k - 1 << "1024.00 TB";
        QTest::newRow("1024^5") << k * k * k * k * k << "";
    }
    void sizeString()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(Util::getSizeString(bytes), text);
    }

    void totalSize()
    {
        // 1024 = 1000 + 24: the second mention of a adds nothing, and the missing file adds
        // nothing.
        const QString a = m_dir.filePath("a.bin"), b = m_dir.filePath("b.bin");
        touch(a, QByteArray(1000, 'a'));
        touch(b, QByteArray(24, 'b'));
        QCOMPARE(Util::getTotalSize(QStringList{a, b, a, m_dir.filePath("gone")}), qint64(1024));
        QCOMPARE(Util::getTotalSize(QStringList()), qint64(0));
    }

    void removeDirectoryKeepsLinkTargets()
    {
        const QString outside = m_dir.filePath("outside");
        QVERIFY(QDir().mkpath(outside + "/inner"));
        touch(outside + "/keep.txt");
        touch(outside + "/inner/keep-too.txt");

        const QString tree = m_dir.filePath("tree");
        QVERIFY(QDir().mkpath(tree + "/sub/deeper"));
        touch(tree + "/file.txt");
        touch(tree + "/.hidden");
        touch(tree + "/sub/deeper/x.txt");
        // A link to a folder, a link to a file and a link to nothing: each must be removed as a
        // link, never followed into its target.
        QVERIFY(QFile::link(outside, tree + "/sub/link-to-folder"));
        QVERIFY(QFile::link(outside + "/keep.txt", tree + "/link-to-file"));
        QVERIFY(QFile::link(tree + "/nowhere", tree + "/broken-link"));

        QVERIFY(Util::removeDirectory(tree));
        QVERIFY(!QFileInfo::exists(tree));
        QVERIFY(QFile::exists(outside + "/keep.txt"));
        QVERIFY(QFile::exists(outside + "/inner/keep-too.txt"));

        // A link given as the folder itself goes; its target stays.
        const QString link = m_dir.filePath("folder-link");
        QVERIFY(QFile::link(outside, link));
        // Given the link itself, the link goes and the folder it points at stays.
        QVERIFY(Util::removeDirectory(link));
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(QFile::exists(outside + "/keep.txt"));

        // A path that does not exist counts as already removed.
        QVERIFY(Util::removeDirectory(m_dir.filePath("never-there")));
    }

    void removeDirectoryStopsAtFailure()
    {
        // The superuser ignores the mode bits this test relies on.
        if (geteuid() == 0)
            QSKIP("permissions do not stop the superuser");
        const QString tree = m_dir.filePath("locked");
        QVERIFY(QDir().mkpath(tree + "/sub"));
        touch(tree + "/sub/file.txt");
        // Without write permission on sub its file cannot be unlinked, so removal must report
        // failure and leave the file; 0700 then restores it and lets the tree go.
        chmod(QFile::encodeName(tree + "/sub").constData(), 0500);
        QVERIFY(!Util::removeDirectory(tree));
        QVERIFY(QFile::exists(tree + "/sub/file.txt"));
        chmod(QFile::encodeName(tree + "/sub").constData(), 0700);
        QVERIFY(Util::removeDirectory(tree));
    }

    // Files the kernel makes up are told by their file system, not their
    // name: /proc, /sys and the devices' /dev are, the memory file systems
    // of /tmp and /dev/shm are not, and a missing file is judged by the
    // folder it would be in.
    void systemFileSystems_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("system");
        QTest::newRow("/proc/kmsg") << "/proc/kmsg" << true;
        // A missing file under /proc is judged by /proc, where it would be.
        QTest::newRow("missing from /proc") << "/proc/lesson.avi" << true;
        QTest::newRow("/sys") << "/sys" << true;
        QTest::newRow("/dev/null") << "/dev/null" << true;
        QTest::newRow("the temporary folder") << QDir::tempPath() << false;
        QTest::newRow("missing from the temporary folder") << QDir::temp().filePath("a/b/c.avi") << false;
        QTest::newRow("/etc/passwd") << "/etc/passwd" << false;
        QTest::newRow("the root") << "/" << false;
        // An empty path is not a system file.
        QTest::newRow("empty") << "" << false;
    }
    void systemFileSystems()
    {
        QFETCH(QString, path);
        QFETCH(bool, system);
        QCOMPARE(TW::SystemFileSystem::contains(path), system);
        // Checked once, on the /dev/null row and only where /dev/shm exists: a memory file system
        // inside /dev is not a system one.
        if (path == QLatin1String("/dev/null") && QFileInfo(QStringLiteral("/dev/shm")).isDir())
            QVERIFY(!TW::SystemFileSystem::contains(QStringLiteral("/dev/shm")));
    }

    // A file is opened for reading only when what was opened is a regular
    // file of the user's, told by the opened descriptor itself: a named
    // pipe no one writes (also through a link), a folder, a device or a
    // file the kernel makes up is refused at once with what it is, and no
    // descriptor stays open.
    void openRegular_data()
    {
        // A name relative to the test folder or an absolute path, the kind expected, and text the
        // reason must contain.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("regular file") << "plain.txt" << int(TW::FileKind::Regular) << "";
        // Nobody writes to this pipe, so opening it for reading in the usual way would block; it
        // must be refused at once.
        QTest::newRow("named pipe") << "pipe" << int(TW::FileKind::Pipe) << "is a named pipe";
        QTest::newRow("link to a named pipe") << "pipe-link" << int(TW::FileKind::Pipe) << "is a named pipe";
        QTest::newRow("folder") << "." << int(TW::FileKind::Folder) << "is a folder";
        QTest::newRow("/dev/zero") << "/dev/zero" << int(TW::FileKind::Device) << "is a device";
        QTest::newRow("/proc/version") << "/proc/version" << int(TW::FileKind::SystemFile) << "is a system file";
        // A missing file reports the system's error text.
        QTest::newRow("missing") << "absent.txt" << int(TW::FileKind::Missing) << "No such file";
    }
    void openRegular()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(QString, said);
        const QString folder = m_dir.filePath("opened");
        // All rows share this folder, so the pipe and the link are created only when they are not
        // there yet.
        QDir().mkpath(folder);
        touch(folder + "/plain.txt", "first bytes");
        if (!QFileInfo::exists(folder + "/pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(folder + "/pipe").constData(), 0600), 0);
        if (!QFileInfo(folder + "/pipe-link").isSymLink())
            QVERIFY(QFile::link(folder + "/pipe", folder + "/pipe-link"));
        const QString path = name.startsWith('/') ? name : QDir(folder).filePath(name);
        // Counted before and after the block in which the QFile is destroyed, so a refused open
        // must not leave a descriptor behind.
        const int before = openDescriptors();
        {
            QFile file;
            QString why;
            QCOMPARE(int(TW::FileKind::openRegular(path, file, &why)), kind);
            // Only a regular file is left open, and it reads from its first byte.
            QCOMPARE(file.isOpen(), kind == TW::FileKind::Regular);
            if (kind == TW::FileKind::Regular)
                QCOMPARE(file.read(5), QByteArray("first"));
            QVERIFY2(why.contains(said), qPrintable(why));
        }
        QCOMPARE(openDescriptors(), before);
    }

    void getFiles()
    {
        const QString root = m_dir.filePath("listing");
        QVERIFY(QDir().mkpath(root + "/sub/deep"));
        touch(root + "/a.txt");
        touch(root + "/b.wav");
        touch(root + "/sub/c.txt");
        touch(root + "/sub/deep/e.txt");
        // A link back to the root; a search that followed it would find the same files again.
        QVERIFY(QFile::link(root, root + "/sub/loop")); // never entered

        // Without recursion only the root's own matches come back.
        QCOMPARE(Util::getFiles(root, {"*.txt"}, false), QStringList{root + "/a.txt"});
        const QStringList all = Util::getFiles(root, {"*.txt"}, true);
        // Exactly three: a.txt, sub/c.txt and sub/deep/e.txt, nothing found again through the loop
        // link.
        QCOMPARE(all.size(), 3);
        QCOMPARE(all.first(), root + "/a.txt"); // own files first
        QVERIFY(all.contains(root + "/sub/c.txt"));
        QVERIFY(all.contains(root + "/sub/deep/e.txt"));
        QVERIFY(all.indexOf(root + "/sub/c.txt") < all.indexOf(root + "/sub/deep/e.txt"));
        // "*.*" also matches b.wav, making four.
        QCOMPARE(Util::getFiles(root, {"*.*"}, true).size(), 4);
        // A missing root gives an empty list.
        QVERIFY(Util::getFiles(m_dir.filePath("missing"), {"*"}, true).isEmpty());
    }

    void foldersAndIdentifiers()
    {
        // A path whose parent is missing comes back unchanged and nothing is created; a path whose
        // parent exists is created as a folder, and asking again returns it unchanged.
        const QString twoDown = m_dir.filePath("one/two");
        QCOMPARE(Util::verifiedPath(twoDown), twoDown);
        QVERIFY(!QFileInfo::exists(m_dir.filePath("one")));
        const QString one = m_dir.filePath("one");
        QCOMPARE(Util::verifiedPath(one), one);
        QVERIFY(QFileInfo(one).isDir());
        QCOMPARE(Util::verifiedPath(one), one);

        // The document folder is the home folder joined with the application name and version set
        // in initTestCase, and it exists once it has been asked for.
        QCOMPARE(Util::getAppDocDirPath(), QDir::homePath() + "/Tarnwell 2");
        QVERIFY(QFileInfo(Util::getAppDocDirPath()).isDir());
        QVERIFY(QFileInfo(Util::getAppDataDirPath()).isDir());
        QVERIFY(QFileInfo(Util::getAppDirPath()).isDir());

        // Braces, lowercase hex and 8-4-4-4-12 digits: 38 characters in all.
        const QRegularExpression guid("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$");
        const QString g1 = Util::generateGUID(), g2 = Util::generateGUID();
        QCOMPARE(g1.size(), 38);
        QVERIFY(guid.match(g1).hasMatch());
        QVERIFY(guid.match(g2).hasMatch());
        QVERIFY(g1 != g2);
    }

    void snapshot()
    {
        // A 2-second stereo video clip made in the test folder.
        const QString clip = TW::test::TestMedia::make(TW::test::TestMedia::VideoStereo, m_dir.path(), 2.0);
        QVERIFY(!clip.isEmpty());
        // getSnapshot leaves its frame as tmp.png in the configured temporary folder, which the
        // checks below look at.
        const QString output = TW::Options::instance()->getPath(TW::TempFolder) + "/tmp.png";
        const QImage frame = Util::getSnapshot(clip, QTime(0, 0, 0, 500));
        // The frame is taken at half a second and is expected at 320 by 240.
        QCOMPARE(frame.size(), QSize(320, 240));
        QVERIFY(QFile::exists(output));

        // A failed run never hands back the previous picture.
        const QImage failed = Util::getSnapshot(m_dir.filePath("no-such-file.mp4"), QTime(0, 0));
        QVERIFY(failed.isNull());
        // After a failed run the earlier tmp.png is gone, so the earlier picture cannot be read
        // back.
        QVERIFY(!QFile::exists(output));
    }

    // A tool started with endWithThisProgram dies with the program that
    // started it, even when that program is killed.
    void toolsDieWithTheProgram()
    {
        // The pipe carries the tool's pid from the forked program back to the test.
        int pipeEnds[2];
        QCOMPARE(::pipe(pipeEnds), 0);
        // The forked child plays the program; it uses only blocking QProcess calls, with no event
        // loop.
        const pid_t program = ::fork();
        QVERIFY(program >= 0);
        if (program == 0) {
            // The "program": starts its tool, says its pid, and is killed.
            ::close(pipeEnds[0]);
            QProcess tool;
            // Set before start() so that it applies to the process being started.
            TW::Util::endWithThisProgram(tool);
            tool.start("sleep", {"30"});
            // -1 on a failed start, which then fails the check that the pid is positive.
            const qint64 pid = tool.waitForStarted(5000) ? tool.processId() : -1;
            (void)!::write(pipeEnds[1], &pid, sizeof pid);
            ::kill(::getpid(), SIGKILL);
            ::_exit(1);
        }
        ::close(pipeEnds[1]);
        qint64 tool = -1;
        QCOMPARE(::read(pipeEnds[0], &tool, sizeof tool), ssize_t(sizeof tool));
        ::close(pipeEnds[0]);
        int status = 0;
        // Reaps the program so that its death is complete before the tool is checked.
        QCOMPARE(::waitpid(program, &status, 0), program);
        QVERIFY(tool > 0);
        // The tool is gone (or a zombie about to be reaped by init) soon after.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(tool), 0) != 0 || isZombie(pid_t(tool)), 5000);
    }

    void snapshotTimeLimit()
    {
        // ffmpeg blocks opening a pipe nobody writes to.
        const QString fifo = m_dir.filePath("stuck.fifo");
        // With no writer, opening the pipe blocks.
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QElapsedTimer timer;
        timer.start();
        // The third argument is a time limit of 1000 ms; the call must give a null image and
        // return well within 15 s.
        const QImage image = Util::getSnapshot(fifo, QTime(0, 0), 1000);
        QVERIFY(image.isNull());
        QVERIFY(timer.elapsed() < 15000);
    }
};

QTEST_MAIN(UtilTest)
#include "tst_Util.moc"
