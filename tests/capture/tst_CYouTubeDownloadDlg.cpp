// The download progress dialog: its texts, and whole downloads from a local
// server ending accepted, failed (with the error shown) or cancelled.
#include "LocalHttpServer.h"
#include "TestEnv.h"
#include "capture/CYouTubeDownloadDlg.h"
#include "capture/CYouTubeDownloader.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// Each test builds a dialog and points its downloader at a LocalHttpServer URL and a file in dir.
// It then calls init and checks the title, labels, exec result, message boxes or the file left
// behind.
class YouTubeDownloadDlgTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Answers every message box (returning its texts, and the details
    // beneath them) while owner lives, which must not outlive the lists.
    static void answerMessageBoxes(QObject *owner, QStringList *seen, QStringList *details = nullptr)
    {
        // The timer is owned by owner, so polling stops when owner is destroyed. It polls every 50
        // ms because exec blocks the test's own code.
        auto *timer = new QTimer(owner);
        QObject::connect(timer, &QTimer::timeout, timer, [seen, details] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                seen->append(box->windowTitle() + "|" + box->text());
                if (details)
                    details->append(box->informativeText());
                // Accepting lets the modal box return, so the dialog can go on to finish.
                box->accept();
            }
        });
        timer->start(50);
    }

private slots:
    void initTestCase() { TW::test::isolateHome(); }

    void texts_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        using D = CYouTubeDownloadDlg;
        // Below 1024 the size is shown in bytes. KB use one decimal, and 1048575 bytes show as
        // 1024.0 KB. From 1048576 bytes, MB use two decimals.
        QTest::newRow("1023 B") << D::sizeText(1023) << "1023 Bytes";
        QTest::newRow("1024 B") << D::sizeText(1024) << "1.0 KB";
        QTest::newRow("1048575 B") << D::sizeText(1048575) << "1024.0 KB";
        QTest::newRow("1048576 B") << D::sizeText(1048576) << "1.00 MB";
        // Whole minutes drop the seconds, and there is no hour unit: 3600 seconds show as "60
        // min".
        QTest::newRow("59 s") << D::timeText(59) << "59 sec";
        QTest::newRow("60 s") << D::timeText(60) << "1 min";
        QTest::newRow("61 s") << D::timeText(61) << "1 min 1 sec";
        QTest::newRow("3600 s") << D::timeText(3600) << "60 min";
        // The rate argument is in KB a second: 0.5 shows as 512 Bytes, 5.5 keeps two decimals, and
        // 12.3 shows none.
        QTest::newRow("rate 0.5") << D::rateText(0.5) << "512 Bytes/Sec";
        QTest::newRow("rate 5.5") << D::rateText(5.5) << "5.50 KB/Sec";
        QTest::newRow("rate 12.3") << D::rateText(12.3) << "12 KB/Sec";
        // The text after the last slash, with control characters removed. A lone slash is kept as
        // it is.
        QTest::newRow("file") << D::fileNameOf("/v/clip.mp4") << "clip.mp4";
        QTest::newRow("ends in slash") << D::fileNameOf("/v/") << "";
        QTest::newRow("slash alone") << D::fileNameOf("/") << "/";
        QTest::newRow("control characters") << D::fileNameOf("/a\r\nb\x1b.mp4") << "ab.mp4";
    }

    void texts()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void progressShowsInTitleAndBar()
    {
        LocalHttpServer silent;
        silent.setHandler([](const LocalHttpServer::Request &) {
            LocalHttpServer::Response r;
            // No body bytes are sent and the connection stays open, so the download stays idle
            // while OnProgress is called by hand.
            r.generated = 1000;
            r.stallAfter = 0;
            return r;
        });
        CYouTubeDownloadDlg dialog;
        QCOMPARE(dialog.windowTitle(), QString("Starting download..."));
        dialog.getDownloader()->downloadUrl = QString::fromLatin1(silent.url("/v/clip"));
        dialog.getDownloader()->targetPath = dir.filePath("p.mp4");
        dialog.init();
        // 999 of 2700 is 37.0%; the name "clip" comes from the URL path.
        QMetaObject::invokeMethod(&dialog, "OnProgress", Q_ARG(unsigned long long, 999), Q_ARG(bool, true),
                                  Q_ARG(unsigned long long, 2700));
        QCOMPARE(dialog.windowTitle(), QString("37% of clip Completed"));
        // No rate or time left before a second has passed.
        QCOMPARE(dialog.findChild<QLabel *>("lbTransferRate")->text(), QString("---"));
        QMetaObject::invokeMethod(&dialog, "OnProgress", Q_ARG(unsigned long long, 2697), Q_ARG(bool, true),
                                  Q_ARG(unsigned long long, 2700));
        // 2697 of 2700 is 99.89%, shown as 99%, so the percentage is cut down, not rounded up.
        QCOMPARE(dialog.windowTitle(), QString("99% of clip Completed"));
    }

    void networkTextIsPlain()
    {
        LocalHttpServer silent;
        silent.setHandler([](const LocalHttpServer::Request &) {
            LocalHttpServer::Response r;
            r.generated = 1000;
            r.stallAfter = 0;
            return r;
        });
        CYouTubeDownloadDlg dialog;
        // The path decodes to "<b>bold". A plain-text label shows those characters instead of
        // making the text bold.
        dialog.getDownloader()->downloadUrl = QString::fromLatin1(silent.url("/%3Cb%3Ebold"));
        dialog.getDownloader()->targetPath = dir.filePath("q.mp4");
        dialog.init();
        auto *label = dialog.findChild<QLabel *>("lbFileStatus");
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), QString("<b>bold from 127.0.0.1"));
    }

    void downloads_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("box");
        // The result is what exec returns: 1 is QDialog::Accepted and 0 is Rejected. box holds
        // "title|text" of the one expected message box.
        QTest::newRow("ok") << QByteArray("200 OK") << false << 1 << "";
        QTest::newRow("server error") << QByteArray("404 Not Found") << false << 0 << "Error|Server Error";
        QTest::newRow("cancel") << QByteArray("200 OK") << true << 0 << "";
    }

    void downloads()
    {
        QFETCH(QByteArray, status);
        QFETCH(bool, cancel);
        QFETCH(int, result);
        QFETCH(QString, box);
        LocalHttpServer server;
        server.setHandler([&](const LocalHttpServer::Request &) {
            LocalHttpServer::Response r;
            r.status = status;
            // With cancel, 300000 bytes at 4096 every 50 ms take about 3.7 s, so the click at 300
            // ms lands mid-transfer.
            r.generated = 300000;
            if (cancel) {
                r.trickleMs = 50; // slow enough to cancel in the middle
                r.trickleBytes = 4096;
            }
            return r;
        });
        const QString target = dir.filePath("d.mp4");
        // The target is shared by every row, so a file left by an earlier row is removed first.
        QFile::remove(target);
        CYouTubeDownloadDlg dialog;
        dialog.getDownloader()->downloadUrl = QString::fromLatin1(server.url("/v/d.mp4"));
        dialog.getDownloader()->targetPath = target;
        QStringList boxes;
        // Set up before exec, so that boxes raised while exec runs are answered.
        answerMessageBoxes(&dialog, &boxes);
        if (cancel)
            QTimer::singleShot(300, &dialog, [&] { dialog.findChild<QPushButton *>("pbCancel")->click(); });
        dialog.init();
        QCOMPARE(dialog.exec(), result);
        // A failed or cancelled download leaves no file behind.
        QCOMPARE(QFileInfo::exists(target), result == 1);
        QCOMPARE(boxes, box.isEmpty() ? QStringList() : QStringList{box});
    }

    // A trickle that would last for hours is given up like any failure of
    // the server: the box says why, and nothing is written.
    void tricklingDownloadShowsWhyItStopped()
    {
        LocalHttpServer server;
        server.setHandler([](const LocalHttpServer::Request &) {
            LocalHttpServer::Response r;
            // One byte every 100 ms is 10 bytes a second, so 100000 bytes would take about 2.8
            // hours. That rate is under the minimum of 100 set below.
            r.generated = 100000;
            r.trickleMs = 100;
            r.trickleBytes = 1;
            return r;
        });
        const QString target = dir.filePath("t.mp4");
        CYouTubeDownloadDlg dialog;
        dialog.getDownloader()->downloadUrl = QString::fromLatin1(server.url("/t.mp4"));
        dialog.getDownloader()->targetPath = target;
        dialog.getDownloader()->setMinimumRate(100, 1000);
        QStringList boxes;
        QStringList details;
        answerMessageBoxes(&dialog, &boxes, &details);
        dialog.init();
        QCOMPARE(dialog.exec(), 0);
        QCOMPARE(boxes, QStringList{"Error|Server Error"});
        QVERIFY2(details.value(0).contains("slower than 100 bytes a second"), qPrintable(details.value(0)));
        QVERIFY(!QFileInfo::exists(target));
    }

    void escapeStopsTheTransfer()
    {
        LocalHttpServer server;
        server.setHandler([](const LocalHttpServer::Request &) {
            LocalHttpServer::Response r;
            r.generated = 100000;
            // After 1000 bytes the server goes silent with the connection open, so only Escape
            // ends the transfer.
            r.stallAfter = 1000;
            return r;
        });
        CYouTubeDownloadDlg dialog;
        dialog.getDownloader()->downloadUrl = QString::fromLatin1(server.url("/e.mp4"));
        dialog.getDownloader()->targetPath = dir.filePath("e.mp4");
        QTimer::singleShot(300, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
        dialog.init();
        QCOMPARE(dialog.exec(), 0);
        // Escape both rejects the dialog and sets the downloader's abort flag; the partial file is
        // not kept.
        QVERIFY(dialog.getDownloader()->abortRequested);
        QVERIFY(!QFileInfo::exists(dir.filePath("e.mp4")));
    }
};

// Uses a full QApplication, which the dialogs and message boxes need.
QTEST_MAIN(YouTubeDownloadDlgTest)
#include "tst_CYouTubeDownloadDlg.moc"
