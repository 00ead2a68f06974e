// The packet sniffer on real captures: frames written to a capture file and
// read back, and a live capture on the loopback interface of a local HTTP
// exchange (127.0.0.1 asking 127.0.0.87).
#include "Frames.h"
#include "TestEnv.h"
#include "capture/CVideoSniffer.h"

#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QtTest>

#include <pcap/pcap.h>

using namespace frames;

namespace {

struct Report
{
    std::string url, header, size, type;
};

QMutex reportsMutex;
std::vector<Report> reports;

void collect(std::string url, std::string header, std::string size, std::string type)
{
    QMutexLocker lock(&reportsMutex);
    reports.push_back({url, header, size, type});
}

std::vector<Report> takeReports()
{
    QMutexLocker lock(&reportsMutex);
    std::vector<Report> r;
    r.swap(reports);
    return r;
}

// Writes Ethernet frames into a capture file, one second apart.
void writeCapture(const QString &path, const std::vector<Bytes> &frames)
{
    pcap_t *dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t *dumper = pcap_dump_open(dead, path.toLocal8Bit().constData());
    QVERIFY(dumper);
    long second = 1000;
    for (const Bytes &f : frames) {
        pcap_pkthdr header{};
        header.ts.tv_sec = second++;
        header.caplen = header.len = static_cast<bpf_u_int32>(f.size());
        pcap_dump(reinterpret_cast<u_char *>(dumper), &header, f.data());
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
}

const std::string Get = "GET /v.mp4 HTTP/1.1\r\nHost: h.example\r\n\r\n";
const std::string Mp4 = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 200000\r\n\r\n";

} // namespace

class VideoSnifferTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TW::test::isolateHome(); }

    void replaysACaptureFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("traffic.pcap");
        std::vector<Bytes> traffic;
        for (int i = 0; i < 4; ++i) {
            traffic.push_back(request(Get));
            traffic.push_back(response(Mp4));
        }
        // Frames the capture thread must step over.
        Bytes v6 = request(Get);
        v6[12] = 0x86;
        v6[13] = 0xDD;
        traffic.insert(traffic.begin(), v6);
        traffic.insert(traffic.begin(), Bytes(5, 0));
        writeCapture(path, traffic);

        takeReports();
        auto sniffer = CVideoSniffer::replayFile(path.toStdString(), Client.address);
        QVERIFY2(sniffer->isCapturing(), sniffer->errorText().c_str());
        sniffer->registerCallbackFunc(collect);
        // Two of the four reports are skipped; a count of 0 adds nothing.
        sniffer->ignoreUrl("h.example/v.mp4", 2);
        sniffer->ignoreUrl("h.example/v.mp4", 0);
        sniffer->ignoreUrl("h.example/v.mp4", -3);
        sniffer->start();
        QVERIFY(sniffer->wait(10000));
        const auto got = takeReports();
        QCOMPARE(got.size(), size_t(2));
        QCOMPARE(got[0].url, std::string("h.example/v.mp4"));
        QCOMPARE(got[0].header, Get);
        QCOMPARE(got[0].size, std::string("200000"));
        QCOMPARE(got[0].type, std::string("mp4"));
    }

    // No thread is started, so destroying it waits for nothing (a wait
    // would hang the test).
    void unknownInterfaceStaysInert()
    {
        CVideoSniffer sniffer("no-such-interface0");
        QVERIFY(!sniffer.isCapturing());
        QVERIFY(!sniffer.errorText().empty());
        QVERIFY(!sniffer.isRunning());
        QVERIFY(!sniffer.isFinished());
    }

    void loopbackOnlyWhenAdmitted()
    {
        CVideoSniffer::setAdmitLoopback(false);
        for (const std::string &name : CVideoSniffer::listInterfaces())
            QVERIFY(name != "lo");
        CVideoSniffer::setAdmitLoopback(true);
        const auto names = CVideoSniffer::listInterfaces();
        CVideoSniffer::setAdmitLoopback(false);
        QVERIFY(std::find(names.begin(), names.end(), "lo") != names.end());
    }

    // The exchange is the test's own: a server at an address no other test
    // uses, on a port of its own, and a capture that looks at that pair
    // alone. Capturing all of the loopback's TCP, it was handed every
    // other test's downloads too; beside a busy suite the kernel's buffer
    // of the capture filled, and the packets past it (this exchange's among
    // them) were dropped: 11194 of 45504 in a run that never reported.
    void capturesLiveLoopbackTraffic()
    {
        const QHostAddress address("127.0.0.87");
        QTcpServer server;
        QVERIFY(server.listen(address, 0));
        const QByteArray port = QByteArray::number(server.serverPort());
        const std::string own = "tcp and host 127.0.0.87 and port " + port.toStdString();
        CVideoSniffer::setAdmitLoopback(true);
        auto sniffer = std::make_unique<CVideoSniffer>("lo", own);
        CVideoSniffer::setAdmitLoopback(false);
        if (!sniffer->isCapturing())
            QSKIP(qPrintable(QString("cannot capture on lo: %1").arg(sniffer->errorText().c_str())));
        sniffer->registerCallbackFunc(collect);
        takeReports();

        connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket *peer = server.nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, peer, [peer] {
                if (!peer->readAll().contains("\r\n\r\n"))
                    return;
                peer->write(QByteArray::fromStdString(Mp4));
                peer->write(QByteArray(1000, 'v'));
                peer->flush();
            });
        });
        QTcpSocket client;
        QVERIFY(client.bind(QHostAddress("127.0.0.1"), 0));
        client.connectToHost(address, server.serverPort());
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::ConnectedState, 30000);
        // The capture and its filter are in force once the sniffer is made:
        // what is sent from now on reaches it, however late its thread runs.
        const QByteArray get = "GET /live.mp4 HTTP/1.1\r\nHost: 127.0.0.87:" + port + "\r\n\r\n";
        client.write(get);
        auto pending = [] {
            QMutexLocker lock(&reportsMutex);
            return reports.size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(pending() > 0, 30000);
        const std::vector<Report> got = takeReports();
        QCOMPARE(got[0].url, "127.0.0.87:" + port.toStdString() + "/live.mp4");
        QCOMPARE(got[0].header, get.toStdString());
        QCOMPARE(got[0].type, std::string("mp4"));

        // Stopping returns although no packet comes (a wait for one would
        // hang here), and the capture thread has ended.
        CVideoSniffer *running = sniffer.get();
        QVERIFY(running->isRunning());
        QSignalSpy ended(running, &QThread::finished);
        sniffer.reset();
        QCOMPARE(ended.count(), 1);
    }
};

QTEST_GUILESS_MAIN(VideoSnifferTest)
#include "tst_CVideoSniffer.moc"
