// The progress dialog shown while importing or exporting: its look, its
// value handling, and how Cancel, Escape and closing reach its owner.
#include "dialogs/ProgressDialog.h"

#include "TestEnv.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using TW::ProgressDialog;

class ProgressDialogTest : public QObject
{
    Q_OBJECT

    static QPushButton *cancelButton(ProgressDialog &dialog)
    {
        // Finds the button by object name and returns null if it is renamed. looksLikeAToolWindow
        // checks that it exists.
        return dialog.findChild<QPushButton *>("cancelPushButton");
    }

private slots:
    void initTestCase() { TW::test::isolateHome(); }

    void looksLikeAToolWindow()
    {
        ProgressDialog dialog;
        QCOMPARE(dialog.windowTitle(), QString("Tarnwell"));
        // Masking with Qt::WindowType_Mask compares only the window type, leaving the hint flags,
        // such as the context-help hint, to the next check.
        QCOMPARE(dialog.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        QVERIFY(!dialog.isVisible());
        auto *bar = dialog.findChild<QProgressBar *>("progressBar");
        QVERIFY(bar);
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QVERIFY(cancelButton(dialog));
        QCOMPARE(cancelButton(dialog)->text(), QString("Cancel"));
    }

    void showsMessageAndProgress_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("shown");
        QTest::newRow("start") << 0 << 0;
        QTest::newRow("middle") << 42 << 42;
        QTest::newRow("end") << 100 << 100;
        // A failed conversion reports -1; a bad estimate may pass 100.
        // Neither moves the bar from its last value.
        QTest::newRow("below range") << -1 << 57;
        QTest::newRow("above range") << 250 << 57;
    }
    void showsMessageAndProgress()
    {
        QFETCH(int, given);
        QFETCH(int, shown);
        ProgressDialog dialog;
        // Setting 57 first gives the out-of-range rows a previous value to keep.
        dialog.setProgress(57);
        dialog.setMessage("Importing video");
        dialog.setProgress(given);
        QCOMPARE(dialog.findChild<QProgressBar *>("progressBar")->value(), shown);
        // The label must still read the message after a later setProgress.
        QCOMPARE(dialog.findChild<QLabel *>("label")->text(), QString("Importing video"));
    }

    void cancelClickKeepsDialogOpen()
    {
        ProgressDialog dialog;
        QSignalSpy cancelled(&dialog, &ProgressDialog::cancelled);
        dialog.show();
        // A click emits cancelled once but leaves the dialog open, so it is the owner that ends
        // the work and closes it.
        QTest::mouseClick(cancelButton(dialog), Qt::LeftButton);
        QCOMPARE(cancelled.count(), 1);
        QVERIFY(dialog.isVisible());
    }

    void rejectingCancelsAndCloses_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("escape key") << true;
        QTest::newRow("close button") << false;
    }
    void rejectingCancelsAndCloses()
    {
        QFETCH(bool, byEscape);
        ProgressDialog dialog;
        QSignalSpy cancelled(&dialog, &ProgressDialog::cancelled);
        dialog.show();
        // Escape and close() must each emit cancelled exactly once and hide the dialog.
        if (byEscape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
        QCOMPARE(cancelled.count(), 1);
        QVERIFY(!dialog.isVisible());
    }

    // Owners end the modal run by hiding the dialog when their work is done;
    // that must not count as a cancel.
    void hidingEndsModalRunWithoutCancel()
    {
        ProgressDialog dialog;
        QSignalSpy cancelled(&dialog, &ProgressDialog::cancelled);
        // A zero-delay timer runs only once exec() has entered its event loop. Without it, nothing
        // would hide the dialog and exec() would never return.
        QTimer::singleShot(0, &dialog, [&] {
            dialog.setProgress(100);
            dialog.hide();
        });
        dialog.exec();
        QCOMPARE(cancelled.count(), 0);
        QVERIFY(!dialog.isVisible());
    }
};

QTEST_MAIN(ProgressDialogTest)
#include "tst_ProgressDialog.moc"
