/*
 * Checks the loop editing dialog using loops built in memory. The dialog takes the edited loop,
 * the media's length in frames, the list of loops to check against (which includes the edited one)
 * and the frame rate. It shows frame positions as times and, on OK, hands back a separate loop
 * through getUpdatedLoop, while the loop passed in keeps its values. Each test builds loops with
 * makeLoop, reaches the widgets by object name through Fields, and probes the number fields'
 * limits through accepts. Limits come from the media's length and the nearest other loops, and a
 * refused OK shows its reason as a tooltip.
 */
#include "dialogs/EditLoopDialog.h"

#include "TestEnv.h"

#include <QDoubleSpinBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>
#include <QToolTip>

using TW::EditLoopDialog;
using TW::VideoLoop;
using TW::VideoLoopPtr;

namespace {

// Builds a loop that holds only a name and a frame span. Every other value keeps the loop type's
// own default until a test sets it.
VideoLoopPtr makeLoop(const QString &name, int start, int end)
{
    auto loop = VideoLoopPtr::create();
    loop->setName(name);
    loop->setStartFrame(start);
    loop->setEndFrame(end);
    return loop;
}

// The dialog's fields, found by their names in the form.
struct Fields
{
    // Each pointer is null when the form has no child of that type with that name; formAndRanges
    // checks all of them except cancel before use.
    explicit Fields(EditLoopDialog &dialog)
        : name(dialog.findChild<QLineEdit *>("lineEdit_3")), start(dialog.findChild<QTimeEdit *>("timeEdit")),
          end(dialog.findChild<QTimeEdit *>("timeEdit_2")), pitch(dialog.findChild<QDoubleSpinBox *>("doubleSpinBox")),
          tempo(dialog.findChild<QDoubleSpinBox *>("doubleSpinBox_2")),
          count(dialog.findChild<QLineEdit *>("lineEdit_6")), delay(dialog.findChild<QLineEdit *>("lineEdit_7")),
          ok(dialog.findChild<QPushButton *>("okButton")), cancel(dialog.findChild<QPushButton *>("cancelButton"))
    {
    }
    QLineEdit *name;
    QTimeEdit *start;
    QTimeEdit *end;
    QDoubleSpinBox *pitch;
    QDoubleSpinBox *tempo;
    QLineEdit *count;
    QLineEdit *delay;
    QPushButton *ok;
    QPushButton *cancel;
};

// validate may rewrite both the string and the cursor position, so it works on a local copy and a
// throwaway position. Only Acceptable counts as taken, so text the validator calls Intermediate
// also counts as refused here.
bool accepts(const QLineEdit *field, const QString &text)
{
    QString copy = text;
    int pos = 0;
    return field->validator()->validate(copy, pos) == QValidator::Acceptable;
}

} // namespace

class EditLoopDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TW::test::isolateHome(); }

    void formAndRanges()
    {
        // At 25 fps, frames 25 and 50 fall exactly on 1 s and 2 s, which the time fields are
        // compared with below.
        const VideoLoopPtr loop = makeLoop("L1", 25, 50);
        loop->setPitch(-3.5f);
        loop->setTempo(75.f);
        loop->setLoopCount(4);
        loop->setDelay(2);
        // 100 s at 25 fps.
        EditLoopDialog dialog(loop, 2500, {loop}, 25.0);
        Fields f(dialog);
        QVERIFY(f.name && f.start && f.end && f.pitch && f.tempo && f.count && f.delay && f.ok);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit loop"));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));

        QCOMPARE(f.name->text(), QStringLiteral("L1"));
        QCOMPARE(f.start->time(), QTime(0, 0, 1));
        QCOMPARE(f.end->time(), QTime(0, 0, 2));
        QCOMPARE(f.start->displayFormat(), QStringLiteral("HH:mm:ss.zzz"));
        QCOMPARE(f.pitch->value(), -3.5);
        QCOMPARE(f.tempo->value(), 75.0);
        QCOMPARE(f.count->text(), QStringLiteral("4"));
        QCOMPARE(f.delay->text(), QStringLiteral("2"));

        QCOMPARE(f.pitch->minimum(), -12.0);
        QCOMPARE(f.pitch->maximum(), 12.0);
        QCOMPARE(f.tempo->minimum(), 25.0); // a loop's tempo range
        QCOMPARE(f.tempo->maximum(), 400.0);
        QCOMPARE(f.tempo->decimals(), 2);

        // The repeat count takes 0 to 999 and nothing else: a fourth digit or a minus sign is
        // refused.
        QVERIFY(accepts(f.count, "0"));
        QVERIFY(accepts(f.count, "999"));
        QVERIFY(!accepts(f.count, "1000"));
        QVERIFY(!accepts(f.count, "-1"));
        // The delay field takes up to the media's length in ms, less one.
        QVERIFY(accepts(f.delay, "99999"));
        // 2500 frames at 25 fps are 100 s, which is 100000 ms, so 99999 is the highest delay
        // taken.
        QVERIFY(!accepts(f.delay, "100000"));

        // The only loop: from the beginning to the last frame.
        QCOMPARE(f.start->minimumTime(), QTime(0, 0));
        // 2500 / 25 = 100 s, which shows as 0:01:40 for the end field's upper limit.
        QCOMPARE(f.end->maximumTime(), QTime(0, 1, 40));
    }

    void boundsFromNeighbours_data()
    {
        // Each row lists the other loops as comma-separated start-end frame pairs. The edited loop
        // always spans frames 200 to 300 at 25 fps.
        QTest::addColumn<QString>("others"); // start-end of the other loops
        QTest::addColumn<QTime>("lowest");
        QTest::addColumn<QTime>("highest");
        // Limits sit one frame inside the nearest neighbour. A start at frame 500 caps both fields
        // at frame 499, which is 499 / 25 = 19.96 s. An end at frame 99 lifts them to frame 100,
        // which is 4 s.
        QTest::newRow("neighbour on the right at 500") << "500-600" << QTime(0, 0) << QTime(0, 0, 19, 960);
        QTest::newRow("neighbour on the left ends at 99") << "10-99" << QTime(0, 0, 4) << QTime(0, 1, 40);
        // 0-20 lies farther left than 30-99, and 700-800 farther right than 500-600, so only 30-99
        // and 500-600 set the window.
        QTest::newRow("both sides, nearest ones count")
            << "0-20,30-99,500-600,700-800" << QTime(0, 0, 4) << QTime(0, 0, 19, 960);
        // A loop starting at frame 200, the edited loop's own start, counts as neither left nor
        // right, so the full 0 to 100 s remain.
        QTest::newRow("same start bounds nothing") << "200-300" << QTime(0, 0) << QTime(0, 1, 40);
    }

    void boundsFromNeighbours()
    {
        QFETCH(QString, others);
        QFETCH(QTime, lowest);
        QFETCH(QTime, highest);
        const VideoLoopPtr loop = makeLoop("Edited", 200, 300);
        QVector<VideoLoopPtr> loops{loop};
        int n = 0;
        // section splits each pair at the dash. The other loops are named O1, O2 and so on, so
        // they never clash with the edited loop's name.
        for (const QString &span : others.split(','))
            loops << makeLoop(QString("O%1").arg(++n), span.section('-', 0, 0).toInt(),
                              span.section('-', 1, 1).toInt());
        EditLoopDialog dialog(loop, 2500, loops, 25.0);
        Fields f(dialog);
        // Start and end get the same window, not separate ones.
        for (QTimeEdit *edit : {f.start, f.end}) {
            QCOMPARE(edit->minimumTime(), lowest);
            QCOMPARE(edit->maximumTime(), highest);
        }
        // Five minutes is past every row's upper limit, so the edit clamps the time to exactly
        // that limit.
        f.end->setTime(QTime(0, 5));
        QCOMPARE(f.end->time(), highest);
    }

    void validation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QTime>("start");
        QTest::addColumn<QTime>("end");
        QTest::addColumn<QString>("complaint"); // empty: accepted

        // Keeping the edited loop's own name is no clash, even though that loop is in the list
        // checked against.
        QTest::newRow("own name kept") << "L1" << QTime(0, 0, 1) << QTime(0, 0, 2) << "";
        QTest::newRow("empty name") << "" << QTime(0, 0, 1) << QTime(0, 0, 2) << "Please enter the name.";
        QTest::newRow("start equals end")
            << "L1" << QTime(0, 0, 2) << QTime(0, 0, 2) << "Loop's start must be earlier than loop's end.";
        QTest::newRow("start after end") << "L1" << QTime(0, 0, 3) << QTime(0, 0, 2)
                                         << "Loop's start must be earlier than loop's end.";
        QTest::newRow("another loop's name")
            << "Chorus" << QTime(0, 0, 1) << QTime(0, 0, 2) << "Loop with this name already exists.";
        // The duplicate check compares names with case, so chorus passes beside Chorus.
        QTest::newRow("differs in letter case") << "chorus" << QTime(0, 0, 1) << QTime(0, 0, 2) << "";
    }

    void validation()
    {
        QFETCH(QString, name);
        QFETCH(QTime, start);
        QFETCH(QTime, end);
        QFETCH(QString, complaint);

        const VideoLoopPtr loop = makeLoop("L1", 25, 50);
        const VideoLoopPtr other = makeLoop("Chorus", 2000, 2100);
        EditLoopDialog dialog(loop, 2500, {other, loop}, 25.0);
        // The dialog is shown and exposed so that OK runs as it does on screen, with the complaint
        // tooltip shown over a real window.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // finished is emitted only when the dialog closes, so a count of zero proves that a
        // refused OK left it open.
        QSignalSpy finished(&dialog, &QDialog::finished);
        Fields f(dialog);
        f.name->setText(name);
        f.start->setTime(start);
        f.end->setTime(end);
        // Clears any tooltip left by an earlier row, so the text compared below comes from this
        // click.
        QToolTip::hideText();
        f.ok->click();

        if (complaint.isEmpty()) {
            QCOMPARE(finished.count(), 1);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.getUpdatedLoop()->getName(), name);
        } else {
            QCOMPARE(finished.count(), 0);
            QVERIFY(dialog.isVisible());
            QCOMPARE(QToolTip::text(), complaint);
        }
        QCOMPARE(loop->getName(), QStringLiteral("L1")); // never changed
    }

    // OK without touching a field keeps that value as it was: positions are
    // not truncated through the time display, and values without a field
    // (volume) or shown empty stay too.
    void untouchedFieldsKeepTheirValues()
    {
        const VideoLoopPtr loop = makeLoop("L1", 1, 2);
        loop->setTempo(75.555f);
        loop->setPitch(0.125f);
        loop->setVolume(40.0);
        // A count of -1 shows as an empty field. It must come back as -1, not as the 999 that an
        // emptied field gives.
        loop->setLoopCount(-1);
        loop->setDelay(3);
        EditLoopDialog dialog(loop, 2997, {loop}, 29.97);
        Fields f(dialog);
        // Frame 1 at 29.97 fps is 33.4 ms and shows as 33 ms. Read back, 33 ms gives 0.989 frames,
        // so a start frame of 1 after OK proves the value did not pass through the display.
        QCOMPARE(f.start->time(), QTime(0, 0, 0, 33));
        QCOMPARE(f.count->text(), QString());
        f.ok->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        const VideoLoopPtr updated = dialog.getUpdatedLoop();
        // getUpdatedLoop returns a separate loop with its own ID, not the edited object.
        QVERIFY(updated != loop);
        QVERIFY(updated->getID() != loop->getID());
        QCOMPARE(updated->getStartFrame(), 1);
        QCOMPARE(updated->getEndFrame(), 2);
        QCOMPARE(updated->getTempo(), 75.555f);
        QCOMPARE(updated->getPitch(), 0.125f);
        QCOMPARE(updated->getVolume(), 40.0);
        QCOMPARE(updated->getLoopCount(), -1);
        QCOMPARE(updated->getDelay(), 3);
    }

    void changedFieldsTakeTheirValues()
    {
        const VideoLoopPtr loop = makeLoop("L1", 25, 50);
        loop->setLoopCount(5);
        loop->setDelay(2);
        loop->setVolume(60.0);
        EditLoopDialog dialog(loop, 2500, {loop}, 25.0);
        Fields f(dialog);
        f.name->setText("Bridge");
        // 2.040 s × 25 fps = 51 frames and 10 s × 25 = 250 frames, the positions checked after OK.
        f.start->setTime(QTime(0, 0, 2, 40));
        f.end->setTime(QTime(0, 0, 10));
        f.pitch->setValue(2.0);
        f.tempo->setValue(400.0); // the fastest a loop plays
        f.count->clear();         // emptied: the default of a new loop
        f.delay->clear();
        f.ok->click();

        const VideoLoopPtr updated = dialog.getUpdatedLoop();
        QCOMPARE(updated->getName(), QStringLiteral("Bridge"));
        QCOMPARE(updated->getStartFrame(), 51);
        QCOMPARE(updated->getEndFrame(), 250);
        QCOMPARE(updated->getPitch(), 2.0f);
        QCOMPARE(updated->getTempo(), 400.0f);
        QCOMPARE(updated->getLoopCount(), 999);
        QCOMPARE(updated->getDelay(), -1);
        QCOMPARE(updated->getVolume(), 60.0);
        // The loop passed in still starts at frame 25 after OK.
        QCOMPARE(loop->getStartFrame(), 25);

        // A second dialog checks that a typed 0 and a typed delay are kept as typed, not taken for
        // an emptied field.
        EditLoopDialog again(loop, 2500, {loop}, 25.0);
        Fields g(again);
        g.count->setText("0");
        g.delay->setText("7");
        g.ok->click();
        QCOMPARE(again.getUpdatedLoop()->getLoopCount(), 0);
        QCOMPARE(again.getUpdatedLoop()->getDelay(), 7);
    }

    void cancelLeavesEverything()
    {
        const VideoLoopPtr loop = makeLoop("L1", 25, 50);
        EditLoopDialog dialog(loop, 2500, {loop}, 25.0);
        Fields f(dialog);
        f.name->setText("Other");
        // Cancel closes the dialog with the source loop's name untouched. getUpdatedLoop is not
        // read.
        f.cancel->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(loop->getName(), QStringLiteral("L1"));
    }

    // No usable frame rate, or media of a day and more, still give a
    // working dialog.
    void degenerateMedia()
    {
        const VideoLoopPtr loop = makeLoop("L1", 0, 10);
        // With zero frames and zero fps, the end's upper limit is midnight and the delay field
        // still takes 0.
        EditLoopDialog noRate(loop, 0, {loop}, 0.0);
        Fields f(noRate);
        QCOMPARE(f.end->maximumTime(), QTime(0, 0));
        QVERIFY(accepts(f.delay, "0"));

        // 25 × 3600 × 30 = 2700000 frames at 30 fps make 90000 s, which is 25 hours. A QTime
        // cannot pass 23:59:59.999, so the limit stops there.
        const VideoLoopPtr late = makeLoop("L2", 25 * 3600 * 30, 25 * 3600 * 30 + 100);
        EditLoopDialog longMedia(late, 25 * 3600 * 30, {late}, 30.0);
        Fields g(longMedia);
        QCOMPARE(g.end->maximumTime(), QTime(23, 59, 59, 999));
        g.ok->click(); // the untouched positions are kept
        QCOMPARE(longMedia.getUpdatedLoop()->getStartFrame(), 25 * 3600 * 30);
    }
};

// QTEST_MAIN provides main, creates the application object the widgets need, and runs each private
// slot as a test.
QTEST_MAIN(EditLoopDialogTest)
#include "tst_EditLoopDialog.moc"
