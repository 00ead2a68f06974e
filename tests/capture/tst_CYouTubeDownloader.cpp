// The HTTP downloader against a local server: the replayed headers, the
// answers a server may give (status, framing, encoding, redirects, partial
// content), a stalled or trickling server, bodies that never end, cancelling,
// and memory use with a large body.
#include "LocalHttpServer.h"
#include "TestEnv.h"
#include "capture/CYouTubeDownloader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace {

using Response = LocalHttpServer::Response;
using Request = LocalHttpServer::Request;

const QByteArray Captured = "GET /clip.mp4 HTTP/1.1\r\n"
                            "Host: captured.example\r\n"
                            "User-Agent: TestBrowser/1.0\r\n"
                            "Referer: http://page.example:8080/watch\r\n"
                            "Cookie: session=42\r\n"
                            "Authorization: Bearer secret\r\n"
                            "Range: bytes=100-\r\n"
                            "Accept-Encoding: br\r\n"
                            "If-None-Match: \"abc\"\r\n"
                            "If-Modified-Since: Mon, 01 Jan 2024 00:00:00 GMT\r\n"
                            "Connection: keep-alive\r\n"
                            "\r\n";

QByteArray content(int n)
{
    QByteArray b(n, 0);
    for (int i = 0; i < n; ++i)
        b[i] = LocalHttpServer::bodyByte(i);
    return b;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Peak resident memory of this process in kilobytes.
qint64 peakKb()
{
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

struct Run
{
    int error = -1;
    int status = 0;
};

Run download(CYouTubeDownloader &d, const QByteArray &url, const QString &target, const QByteArray &header = Captured,
             int timeoutMs = 20000)
{
    d.downloadUrl = QString::fromLatin1(url);
    d.requestHeader = header;
    d.targetPath = target;
    QSignalSpy finished(&d, &CYouTubeDownloader::finished);
    d.start();
    if (!finished.wait(timeoutMs))
        return {};
    return {d.networkError, d.httpStatus};
}

} // namespace

class YouTubeDownloaderTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString target() const { return dir.filePath("video.mp4"); }
    // Nothing but the target (or nothing at all) is left in the folder.
    void checkNoLeftovers(bool targetExpected)
    {
        const QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(names, targetExpected ? QStringList{"video.mp4"} : QStringList{});
    }

private slots:
    void initTestCase() { TW::test::isolateHome(); }

    void cleanup()
    {
        for (const QString &f : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(dir.filePath(f));
    }

    void replayedHeaders()
    {
        const auto headers = CYouTubeDownloader::replayedHeaders(
            Captured + "X-Odd: a: b: c\r\nbad name: x\r\nNoColon\r\nPOST /x HTTP/1.1\r\n"
                       "user-agent: Later/2.0\r\nX-Lone: a\nb\r\n");
        QMap<QByteArray, QByteArray> byName;
        for (const auto &h : headers)
            byName.insert(h.first.toLower(), h.second);
        QCOMPARE(byName.value("cookie"), QByteArray("session=42"));
        QCOMPARE(byName.value("referer"), QByteArray("http://page.example:8080/watch"));
        QCOMPARE(byName.value("x-odd"), QByteArray("a: b: c"));
        QCOMPARE(byName.value("user-agent"), QByteArray("Later/2.0")); // a later line replaces
        for (const char *gone : {"host", "range", "accept-encoding", "if-none-match", "if-modified-since", "connection",
                                 "bad name", "nocolon", "get /clip.mp4 http/1.1"})
            QVERIFY2(!byName.contains(gone), gone);
        QCOMPARE(headers.size(), byName.size());
        QVERIFY(CYouTubeDownloader::replayedHeaders(QByteArray()).isEmpty());
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("ok");
        QTest::newRow("200") << QByteArray("200 OK") << QByteArray() << false << true;
        QTest::newRow("200 chunked") << QByteArray("200 OK") << QByteArray() << true << true;
        QTest::newRow("206 whole") << QByteArray("206 Partial Content") << QByteArray("bytes 0-299999/300000") << false
                                   << true;
        QTest::newRow("206 part") << QByteArray("206 Partial Content") << QByteArray("bytes 0-299999/900000") << false
                                  << false;
        QTest::newRow("404") << QByteArray("404 Not Found") << QByteArray() << false << false;
        QTest::newRow("500") << QByteArray("500 Internal Server Error") << QByteArray() << false << false;
        QTest::newRow("204") << QByteArray("204 No Content") << QByteArray() << false << false;
    }

    void answers()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(bool, chunked);
        QFETCH(bool, ok);
        const QByteArray body = content(300000);
        LocalHttpServer server;
        server.setHandler([&](const Request &) {
            Response r;
            r.status = status;
            r.body = status.startsWith("204") ? QByteArray() : body;
            r.chunked = chunked;
            if (!contentRange.isEmpty())
                r.headers.append(qMakePair(QByteArray("Content-Range"), QByteArray(contentRange)));
            return r;
        });
        // A file already there is replaced only by a whole download.
        {
            QFile old(target());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        CYouTubeDownloader d;
        const Run run = download(d, server.url("/clip.mp4"), target());
        QCOMPARE(run.error == 0, ok);
        QCOMPARE(fileBytes(target()), ok ? body : QByteArray("old"));
        checkNoLeftovers(true);
        if (!ok)
            QVERIFY(!d.errorText.isEmpty());

        // What the server was sent.
        QCOMPARE(server.requests().size(), 1);
        const auto &h = server.requests().first().headers;
        QCOMPARE(server.requests().first().path, QByteArray("/clip.mp4"));
        QCOMPARE(h.value("cookie"), QByteArray("session=42"));
        QCOMPARE(h.value("user-agent"), QByteArray("TestBrowser/1.0"));
        QCOMPARE(h.value("referer"), QByteArray("http://page.example:8080/watch"));
        QCOMPARE(h.value("host"), QByteArray("127.0.0.1:") + QByteArray::number(server.port()));
        QVERIFY(!h.contains("range"));
        QVERIFY(!h.contains("if-none-match"));
        QVERIFY(!h.contains("if-modified-since"));
        QVERIFY(h.value("accept-encoding") != "br");
    }

    void gzipEncodedBody()
    {
        const QByteArray body = content(200000);
        QProcess gzip;
        gzip.start("gzip", {"-c"});
        QVERIFY(gzip.waitForStarted());
        gzip.write(body);
        gzip.closeWriteChannel();
        QVERIFY(gzip.waitForFinished());
        const QByteArray packed = gzip.readAllStandardOutput();
        QVERIFY(packed.size() < body.size());

        LocalHttpServer server;
        server.setHandler([&](const Request &) {
            Response r;
            r.body = packed;
            r.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
            return r;
        });
        CYouTubeDownloader d;
        QCOMPARE(download(d, server.url("/z.mp4"), target()).error, 0);
        QCOMPARE(fileBytes(target()), body);
    }

    void redirects_data()
    {
        QTest::addColumn<bool>("otherHost");
        QTest::newRow("same host") << false;
        QTest::newRow("other host") << true;
    }

    void redirects()
    {
        QFETCH(bool, otherHost);
        const QByteArray body = content(150000);
        // The same server at another path, or a server at another address.
        LocalHttpServer first;
        LocalHttpServer other(QHostAddress("127.0.0.2"));
        LocalHttpServer &second = otherHost ? other : first;
        auto handler = [&](const Request &request) {
            Response r;
            if (request.path == "/clip.mp4") {
                r.status = "302 Found";
                r.headers.append(qMakePair(QByteArray("Location"), QByteArray(second.url("/real.mp4"))));
            } else {
                r.body = body;
            }
            return r;
        };
        first.setHandler(handler);
        other.setHandler(handler);
        CYouTubeDownloader d;
        QCOMPARE(download(d, first.url("/clip.mp4"), target()).error, 0);
        QCOMPARE(fileBytes(target()), body);
        QCOMPARE(second.requests().last().path, QByteArray("/real.mp4"));
        const auto &h = second.requests().last().headers;
        QCOMPARE(h.value("user-agent"), QByteArray("TestBrowser/1.0"));
        QCOMPARE(h.contains("cookie"), !otherHost);
        QCOMPARE(h.contains("authorization"), !otherHost);
    }

    void endlessRedirectsEnd()
    {
        LocalHttpServer server;
        server.setHandler([&](const Request &) {
            Response r;
            r.status = "302 Found";
            r.headers.append(qMakePair(QByteArray("Location"), QByteArray(server.url("/again"))));
            return r;
        });
        CYouTubeDownloader d;
        QVERIFY(download(d, server.url("/a"), target()).error != 0);
        checkNoLeftovers(false);
    }

    void stalledServerTimesOut()
    {
        LocalHttpServer server;
        server.setHandler([](const Request &) {
            Response r;
            r.generated = 1000000;
            r.stallAfter = 5000;
            return r;
        });
        CYouTubeDownloader d;
        // Long enough for the answer's start to arrive first on a busy
        // machine (the stall counts from the request until then, and this
        // thread, which also serves, waited up to half a second for a
        // processor beside stress-ng); a stall before the status is another
        // case (hostileServers' endless header).
        d.setStallTimeout(5000);
        // The server would stay silent for ever: the stall ends it.
        const Run run = download(d, server.url("/s.mp4"), target(), Captured, 60000);
        QCOMPARE(run.error, int(QNetworkReply::TimeoutError));
        QVERIFY2(d.errorText.contains("sent nothing"), qPrintable(d.errorText));
        checkNoLeftovers(false);
    }

    void tricklingServerIsNoStall()
    {
        LocalHttpServer server;
        server.setHandler([](const Request &) {
            Response r;
            r.generated = 20 * 1024;
            r.trickleMs = 100;
            r.trickleBytes = 1024; // two seconds in all
            return r;
        });
        CYouTubeDownloader d;
        // Five times the whole transfer: pieces 100 ms apart never stall.
        d.setStallTimeout(10000);
        QSignalSpy progress(&d, &CYouTubeDownloader::OnProgress);
        const Run run = download(d, server.url("/t.mp4"), target(), Captured, 60000);
        QCOMPARE(run.error, 0);
        QCOMPARE(fileBytes(target()).size(), 20 * 1024);
        QVERIFY(progress.size() > 5);
        QCOMPARE(progress.last().at(0).toULongLong(), 20ull * 1024);
        QCOMPARE(progress.last().at(2).toULongLong(), 20ull * 1024);
    }

    // Bodies that would hold the transfer for hours: a trickle that keeps the
    // stall quiet, and bodies that never end. Each is stopped, with its
    // cause, by the floor or the bounds (set short here); a body that keeps
    // above the floor, or ends within its length, still arrives whole.
    void runawayBodies_data()
    {
        QTest::addColumn<QByteArray>("length"); // a Content-Length of the server's own
        QTest::addColumn<int>("framing");       // 0 by its length, 1 chunked, 2 to the close
        QTest::addColumn<int>("trickleMs");
        QTest::addColumn<int>("trickleBytes");
        QTest::addColumn<qint64>("generated");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("said");
        QTest::addColumn<qint64>("fileSize"); // -1: no file
        QTest::addColumn<bool>("gzipped");    // the generated body, packed
        const qint64 endless = 1ll << 50;
        const int slow = QNetworkReply::TimeoutError;
        const int unbounded = QNetworkReply::UnknownContentError;
        QTest::newRow("a byte every 100 ms")
            << QByteArray() << 0 << 100 << 1 << qint64(1000000) << slow
            << "slower than 1024 bytes a second for 1.5 seconds" << qint64(-1) << false;
        QTest::newRow("past its length, in chunks")
            << QByteArray("100000") << 1 << 0 << 0 << endless << int(QNetworkReply::ProtocolFailure)
            << "more than the 100000 bytes it announced" << qint64(-1) << false;
        QTest::newRow("endless, in chunks") << QByteArray() << 1 << 0 << 0 << endless << unbounded
                                            << "more than 1 MiB without announcing a length" << qint64(-1) << false;
        QTest::newRow("endless, to the close") << QByteArray() << 2 << 0 << 0 << endless << unbounded
                                               << "more than 1 MiB without announcing a length" << qint64(-1) << false;
        // What comes after the announced length is no part of the body: the
        // body ends there, and the file has the announced bytes.
        QTest::newRow("endless after its length")
            << QByteArray("100000") << 0 << 0 << 0 << endless << 0 << "" << qint64(100000) << false;
        QTest::newRow("above the floor") << QByteArray() << 0 << 20 << 4096 << qint64(512 * 1024) << 0 << ""
                                         << qint64(512 * 1024) << false;
        QTest::newRow("longer than the bound, with its length")
            << QByteArray() << 0 << 0 << 0 << qint64(3 * 1024 * 1024) << 0 << "" << qint64(3 * 1024 * 1024) << false;
        // The length of the packed form does not bound what it unpacks to.
        QTest::newRow("packed, unpacking past the bound")
            << QByteArray() << 0 << 0 << 0 << qint64(2 * 1024 * 1024) << unbounded
            << "gzip-encoded, unpacked to more than 1 MiB" << qint64(-1) << true;
    }
    void runawayBodies()
    {
        QFETCH(QByteArray, length);
        QFETCH(int, framing);
        QFETCH(int, trickleMs);
        QFETCH(int, trickleBytes);
        QFETCH(qint64, generated);
        QFETCH(int, error);
        QFETCH(QString, said);
        QFETCH(qint64, fileSize);
        QFETCH(bool, gzipped);
        QByteArray packed;
        if (gzipped) {
            QProcess gzip;
            gzip.start("gzip", {"-c"});
            QVERIFY(gzip.waitForStarted());
            gzip.write(content(int(generated)));
            gzip.closeWriteChannel();
            QVERIFY(gzip.waitForFinished());
            packed = gzip.readAllStandardOutput();
        }
        LocalHttpServer server;
        server.setHandler([&](const Request &) {
            Response r;
            if (gzipped) {
                r.body = packed;
                r.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
                return r;
            }
            if (!length.isEmpty())
                r.headers.append(qMakePair(QByteArray("Content-Length"), length));
            r.chunked = framing == 1;
            r.noLength = framing == 2;
            r.generated = generated;
            r.trickleMs = trickleMs;
            r.trickleBytes = trickleBytes;
            return r;
        });
        CYouTubeDownloader d;
        // The trickle brings 10 bytes a second; the steady stream some 200
        // KB, so that only a whole period in which a busy machine served
        // nothing at all would bring it below.
        d.setMinimumRate(1024, 1500);
        d.setUnannouncedLimit(1024 * 1024);
        const Run run = download(d, server.url("/r.mp4"), target(), Captured, 60000);
        QCOMPARE(run.error, error);
        if (!said.isEmpty())
            QVERIFY2(d.errorText.contains(said), qPrintable(d.errorText));
        if (fileSize >= 0)
            QCOMPARE(fileBytes(target()), content(int(fileSize)));
        checkNoLeftovers(fileSize >= 0);
    }

    // The server sends a first part and then nothing, and the downloader
    // waits for nothing else: only the cancel can end the transfer, and it
    // does without more data coming, writing nothing.
    void cancelStopsAtOnce()
    {
        LocalHttpServer server;
        server.setHandler([](const Request &) {
            Response r;
            r.generated = 1000000;
            r.stallAfter = 10000;
            return r;
        });
        CYouTubeDownloader d;
        d.setStallTimeout(24 * 3600 * 1000);
        d.setDeadline(24 * 3600 * 1000);
        d.downloadUrl = QString::fromLatin1(server.url("/c.mp4"));
        d.targetPath = target();
        QSignalSpy finished(&d, &CYouTubeDownloader::finished);
        QSignalSpy progress(&d, &CYouTubeDownloader::OnProgress);
        d.start();
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toULongLong() == 10000, 30000);
        QVERIFY(finished.isEmpty());
        const int reports = progress.size();
        d.SetAbort();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(progress.size(), reports);
        QCOMPARE(d.networkError, int(QNetworkReply::OperationCanceledError));
        checkNoLeftovers(false);
    }

    // A thread object that is never started: the transfer runs in the
    // caller's event loop and its end is the class's own finished().
    void aThreadNeverStarted()
    {
        LocalHttpServer server;
        server.setHandler([](const Request &) {
            Response r;
            r.body = content(1000);
            return r;
        });
        CYouTubeDownloader d;
        QThread *thread = qobject_cast<QThread *>(&d);
        QVERIFY(thread);
        QSignalSpy threadEnded(thread, &QThread::finished);
        QCOMPARE(download(d, server.url("/n.mp4"), target()).error, 0);
        QVERIFY(!thread->isRunning());
        QVERIFY(!thread->isFinished());
        QVERIFY(threadEnded.isEmpty());
        QCOMPARE(fileBytes(target()), content(1000));
    }

    void unwritableTargetOrBadAddressFails()
    {
        CYouTubeDownloader d;
        QVERIFY(download(d, "http://127.0.0.1:9/x", dir.filePath("no/such/folder/x.mp4")).error != 0);
        QVERIFY(d.errorText.contains("could not be written"));
        CYouTubeDownloader e;
        QVERIFY(download(e, "file:///etc/passwd", target()).error != 0);
        checkNoLeftovers(false);
    }

    // The file cannot take the whole body: a full disk (a small tmpfs, where
    // this process may mount one) or the process's file size limit. The
    // failure names the file and the system's reason and leaves nothing.
    void bodyDoesNotFit_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<qint64>("body");
        QTest::addColumn<QString>("reason");
        QTest::newRow("full disk") << true << qint64(4 * 1024 * 1024) << "No space left on device";
        // The whole body waits in the file's buffer: the disk refuses it
        // only when the file is finished.
        QTest::newRow("full disk, at the end") << true << qint64(12 * 1024) << "No space left on device";
        QTest::newRow("file size limit") << false << qint64(4 * 1024 * 1024) << "File too large";
        QTest::newRow("file size limit, at the end") << false << qint64(12 * 1024) << "File too large";
    }
    void bodyDoesNotFit()
    {
        QFETCH(bool, fullDisk);
        QFETCH(qint64, body);
        QFETCH(QString, reason);
        QTemporaryDir small;
        QVERIFY(small.isValid());
        struct Undo
        {
            std::function<void()> undo;
            ~Undo()
            {
                if (undo)
                    undo();
            }
        } restore;
        if (fullDisk) {
            QProcess mount;
            mount.start("mount", {"-t", "tmpfs", "-o", "size=8k", "tmpfs", small.path()});
            if (!mount.waitForFinished() || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
                QSKIP("a tmpfs cannot be mounted here");
            const QString at = small.path();
            restore.undo = [at] { QProcess::execute("umount", {at}); };
        } else {
            rlimit old{};
            QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limited = old;
            limited.rlim_cur = 8 * 1024;
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
            restore.undo = [old, oldHandler] {
                setrlimit(RLIMIT_FSIZE, &old);
                std::signal(SIGXFSZ, oldHandler);
            };
        }
        LocalHttpServer server;
        server.setHandler([body](const Request &) {
            Response r;
            r.generated = body;
            return r;
        });
        CYouTubeDownloader d;
        const QString file = small.filePath("video.mp4");
        const Run run = download(d, server.url("/big.mp4"), file, Captured, 60000);
        QVERIFY2(run.error > 0, qPrintable(d.errorText));
        QVERIFY2(d.errorText.contains(file), qPrintable(d.errorText));
        QVERIFY2(d.errorText.contains(reason), qPrintable(d.errorText));
        QVERIFY2(!d.errorText.contains("Unknown error"), qPrintable(d.errorText));
        QCOMPARE(QDir(small.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // Servers that misbehave on purpose: each ends in a failure that says
    // what happened, in bounded time and memory, and leaves no file.
    void hostileServers_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("unreadable length") << 0 << "Content-Length";
        QTest::newRow("body shorter than its length") << 1 << "cut short after 100000 of its 200000 bytes";
        QTest::newRow("reset in the body") << 2 << "";
        QTest::newRow("one byte at a time, for ever") << 3 << "did not finish within";
        QTest::newRow("endless header") << 4 << "header";
        QTest::newRow("gzip bomb") << 5 << "unpacks to far more than was sent";
        QTest::newRow("gzip bomb, then silence") << 6 << "unpacks to far more than was sent";
        QTest::newRow("chunked gzip bomb, then silence") << 7 << "unpacks to far more than was sent";
        QTest::newRow("not gzip at all") << 8 << "damaged";
    }
    void hostileServers()
    {
        QFETCH(int, kind);
        QFETCH(QString, said);
        static QByteArray bomb;
        if (kind >= 5 && kind <= 7 && bomb.isEmpty()) {
            // 512 MiB of zeros, some 500 KiB packed.
            QProcess gzip;
            gzip.start("sh", {"-c", "head -c 536870912 /dev/zero | gzip -c"});
            QVERIFY(gzip.waitForFinished(300000));
            bomb = gzip.readAllStandardOutput();
            QVERIFY(bomb.size() > 1000 && bomb.size() < 4 * 1024 * 1024);
        }
        LocalHttpServer server;
        server.setHandler([&](const Request &) {
            Response r;
            switch (kind) {
            case 0:
                r.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("99999999999999999999999")));
                r.generated = 100000;
                break;
            case 1:
                r.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("200000")));
                r.generated = 100000;
                break;
            case 2:
                r.generated = 1000000;
                r.stallAfter = 100000;
                r.resetAtStall = true;
                break;
            case 3:
                r.generated = 1000000;
                r.trickleMs = 20;
                r.trickleBytes = 1;
                break;
            case 4:
                r.headerFill = 4ll * 1024 * 1024 * 1024;
                break;
            case 5:
                r.body = bomb;
                r.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
                break;
            case 8:
                r.body = content(300000);
                r.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
                break;
            case 6:
            case 7:
                // The whole bomb, and then the connection stays open: the
                // end of the body never comes.
                r.body = bomb;
                r.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
                if (kind == 6)
                    r.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(bomb.size() + 1000)));
                r.chunked = kind == 7;
                r.stallAfter = bomb.size();
                break;
            }
            return r;
        });
        const qint64 before = peakKb();
        CYouTubeDownloader d;
        // The stall ends a header that never ends, the deadline a trickle.
        d.setStallTimeout(3000);
        d.setDeadline(6000);
        const Run run = download(d, server.url("/h.mp4"), target(), Captured, 120000);
        QVERIFY2(run.error > 0, qPrintable(d.errorText));
        QVERIFY2(!d.errorText.startsWith("HTTP 200"), qPrintable(d.errorText));
        QVERIFY2(!d.errorText.contains("sent nothing"), qPrintable(d.errorText));
        if (!said.isEmpty())
            QVERIFY2(d.errorText.contains(said, Qt::CaseInsensitive), qPrintable(d.errorText));
        // Every reason is named: no cause left empty.
        QVERIFY2(!d.errorText.contains(QRegularExpression(": *[).]?$")), qPrintable(d.errorText));
#if !defined(__SANITIZE_ADDRESS__)
        QVERIFY2(peakKb() - before < 256 * 1024, qPrintable(QString::number(peakKb() - before)));
#endif
        checkNoLeftovers(false);
    }

    void largeBodyInBoundedMemory()
    {
        const qint64 size = 256ll * 1024 * 1024;
        LocalHttpServer server;
        server.setHandler([&](const Request &) {
            Response r;
            r.generated = size;
            return r;
        });
        const qint64 before = peakKb();
        CYouTubeDownloader d;
        const Run run = download(d, server.url("/big.mp4"), target(), Captured, 120000);
        QCOMPARE(run.error, 0);
        QCOMPARE(QFileInfo(target()).size(), size);
        const qint64 grown = peakKb() - before;
#if !defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer keeps freed blocks in quarantine, so the peak
        // says nothing about what the download holds there.
        QVERIFY2(grown < 64 * 1024, qPrintable(QString("peak grew by %1 KB").arg(grown)));
#else
        Q_UNUSED(grown);
#endif
        QFile f(target());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.seek(size - 4096));
        const QByteArray tail = f.read(4096);
        for (int i = 0; i < tail.size(); ++i)
            QCOMPARE(tail[i], LocalHttpServer::bodyByte(size - 4096 + i));
    }
};

QTEST_GUILESS_MAIN(YouTubeDownloaderTest)
#include "tst_CYouTubeDownloader.moc"
