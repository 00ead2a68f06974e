// Choosing the audio track of a media file with several: the dialog itself
// and the import's use of it through TrackSelectionDialog.
#include "dialogs/ChooseAudioTrackDialog.h"
#include "dialogs/TrackSelectionDialog.h"
#include "io/InputController.h"

#include "TestEnv.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using TW::AudioTrackInfo;
using TW::ChooseAudioTrackDialog;
using TW::TrackSelectionDialog;

namespace {

// Builds stereo track descriptions with IDs counting up from 1; the dialog lists the description
// text in this order.
QVector<AudioTrackInfo> tracks(const QStringList &descriptions)
{
    QVector<AudioTrackInfo> list;
    int id = 1;
    for (const QString &text : descriptions) {
        AudioTrackInfo info;
        info.channels = 2;
        info.trackId = id++;
        info.description = text;
        list.append(info);
    }
    return list;
}

// Looks the combo box up by object name; a renamed widget gives null and the caller crashes on it.
QComboBox *combo(QWidget *dialog) { return dialog->findChild<QComboBox *>("comboBox"); }

// Runs action on the modal dialog as soon as it is shown.
void whenModal(std::function<void(QWidget *)> action)
{
    // exec() blocks, so a parentless timer polls every 10 ms for the modal dialog and runs the
    // action from inside that dialog's event loop. It stops and schedules its own deletion before
    // calling the action, so the action runs once even if it spins the event loop.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            action(w);
        }
    });
    timer->start();
}

} // namespace

class ChooseAudioTrackDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TW::test::isolateHome(); }

    void listsTracksInOrder()
    {
        ChooseAudioTrackDialog dialog(tracks({"A", "B", "C"}));
        // The title and label text are checked as they stand.
        QCOMPARE(dialog.windowTitle(), QString("Dialog"));
        QCOMPARE(dialog.findChild<QLabel *>("label")->text(), QString("Choose audio track to import:"));
        QComboBox *box = combo(&dialog);
        QVERIFY(!box->isEditable());
        QCOMPARE(box->count(), 3);
        QCOMPARE(box->itemText(0), QString("A"));
        QCOMPARE(box->itemText(1), QString("B"));
        QCOMPARE(box->itemText(2), QString("C"));
        // Without any choice the first row is selected.
        QCOMPARE(dialog.getSelectedTrackIndex(), 0);
    }

    void okAcceptsChosenRow()
    {
        ChooseAudioTrackDialog dialog(tracks({"A", "B", "C"}));
        whenModal([](QWidget *w) {
            combo(w)->setCurrentIndex(2);
            QTest::mouseClick(w->findChild<QPushButton *>("okButton"), Qt::LeftButton);
        });
        // exec() returns only after the timer's action clicks OK.
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(dialog.getSelectedTrackIndex(), 2);
    }

    void closingKeepsRowShown()
    {
        ChooseAudioTrackDialog dialog(tracks({"A", "B", "C"}));
        whenModal([](QWidget *w) {
            combo(w)->setCurrentIndex(1);
            w->close();
        });
        // Closing rejects, yet the index still reports the row shown at that moment.
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QCOMPARE(dialog.getSelectedTrackIndex(), 1);
    }

    void emptyListSelectsNothing()
    {
        ChooseAudioTrackDialog dialog({});
        QCOMPARE(combo(&dialog)->count(), 0);
        // An empty list has no current row, so the index is -1.
        QCOMPARE(dialog.getSelectedTrackIndex(), -1);
    }

    // No track or one track: nothing is asked.
    void selectionAsksOnlyForSeveralTracks_data()
    {
        QTest::addColumn<QStringList>("descriptions");
        QTest::addColumn<int>("expected");
        // No tracks give -1 and one track gives row 0, without any dialog.
        QTest::newRow("none") << QStringList() << -1;
        QTest::newRow("one") << QStringList{"only"} << 0;
    }
    void selectionAsksOnlyForSeveralTracks()
    {
        QFETCH(QStringList, descriptions);
        QFETCH(int, expected);
        bool asked = false;
        QTimer probe;
        // Polls every 5 ms; should a modal dialog appear, it is noted and closed so the test fails
        // instead of hanging.
        connect(&probe, &QTimer::timeout, this, [&] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                asked = true;
                w->close();
            }
        });
        probe.start(5);
        QCOMPARE(TrackSelectionDialog::choose(tracks(descriptions)), expected);
        QVERIFY(!asked);
    }

    void selectionReadsRowWhateverTheResult()
    {
        whenModal([](QWidget *w) {
            QVERIFY(qobject_cast<ChooseAudioTrackDialog *>(w));
            // The dialog is opened without a parent.
            QVERIFY(!w->parentWidget());
            combo(w)->setCurrentIndex(1);
            w->close();
        });
        // Row 1 comes back although the dialog was closed, so choose() ignores the dialog's
        // result.
        QCOMPARE(TrackSelectionDialog::choose(tracks({"A", "B", "C"})), 1);
    }

    void installHandsDialogsToImport()
    {
        // The interaction is global state in InputController, so it is saved here and set back at
        // the end.
        const TW::InputController::Interaction before = TW::InputController::interaction();
        QWidget window;
        TrackSelectionDialog::installImportDialogs([&window] { return &window; });
        const TW::InputController::Interaction now = TW::InputController::interaction();
        QVERIFY(now.chooseAudioTrack);
        QVERIFY(now.dialogParent);
        QCOMPARE(now.dialogParent(), &window);
        QVERIFY(now.makeProgressDialog);
        // The progress dialog is checked only through its meta-object, by the names of its
        // cancelled signal and its setMessage and setProgress slots.
        std::unique_ptr<QDialog> progress(now.makeProgressDialog());
        QVERIFY(progress);
        QVERIFY(progress->metaObject()->indexOfSignal("cancelled()") >= 0);
        QVERIFY(progress->metaObject()->indexOfSlot("setMessage(QString)") >= 0);
        QVERIFY(progress->metaObject()->indexOfSlot("setProgress(int)") >= 0);
        // A single track answers 0 without opening a dialog, so this call does not block.
        QCOMPARE(now.chooseAudioTrack(tracks({"one"})), 0);
        TW::InputController::setInteraction(before);
    }
};

QTEST_MAIN(ChooseAudioTrackDialogTest)
#include "tst_ChooseAudioTrackDialog.moc"
