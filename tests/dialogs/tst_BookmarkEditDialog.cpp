/*
 * Tests BookmarkEditDialog, which edits a bookmark's name and position through a name line edit, a
 * frame spin box and a time edit that follow each other. Frames and times are converted with the
 * project frame rate read from the OptionsHolder singleton, and the time range comes from a
 * duration source the tests install as a lambda returning microseconds. Both are global state, so
 * init() resets them before every test and data row. On OK the dialog checks the name against the
 * other bookmarks and, when accepted, hands back a new marker through getUpdatedMarker, leaving
 * the original untouched.
 */
#include "dialogs/BookmarkEditDialog.h"

#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "TestEnv.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QToolTip>

#include <limits>

using TW::BookmarkEditDialog;
using TW::VideoMarker;
using TW::VideoMarkerPtr;

namespace {

// Builds a named marker at the given frame; tests pass the same pointer as the edited bookmark and
// inside the list of all bookmarks, so the dialog sees its own name as taken.
VideoMarkerPtr makeBookmark(const QString &name, unsigned long frame)
{
    auto bookmark = VideoMarkerPtr::create(frame);
    bookmark->setName(name);
    return bookmark;
}

// Writes straight into the shared singleton, so the value outlives the test that set it; init()
// puts it back to 25.
void setProjectFps(float fps) { TW::Singleton<TW::OptionsHolder>::instance()->m_originalfps = fps; }

// Finds the dialog's widgets by type and its buttons by caption; a button whose text is not
// exactly "OK" or "Cancel" leaves the pointer null, which filledFromTheBookmark checks before any
// other test dereferences them.
struct Fields
{
    explicit Fields(BookmarkEditDialog &dialog)
        : name(dialog.findChild<QLineEdit *>()), frame(dialog.findChild<QSpinBox *>()),
          time(dialog.findChild<QTimeEdit *>())
    {
        for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
            // Exact comparison: a caption with an accelerator such as "&OK" would not match.
            if (button->text() == QLatin1String("OK"))
                ok = button;
            else if (button->text() == QLatin1String("Cancel"))
                cancel = button;
        }
    }
    QLineEdit *name;
    QSpinBox *frame;
    QTimeEdit *time;
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
};

} // namespace

class BookmarkEditDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TW::test::isolateHome(); }

    void init()
    {
        setProjectFps(25.0f);
        // An empty source must be restored here, or the 30-hour source from rangesClamp would set
        // the time range of later tests.
        BookmarkEditDialog::setDurationSource({});
    }

    void filledFromTheBookmark()
    {
        // 60 500 000 µs is 60.5 s, so the time maximum is 00:01:00.500; frame 30 at 25 fps is 30 /
        // 25 = 1.2 s, shown as 00:00:01.200.
        BookmarkEditDialog::setDurationSource([] { return qint64(60500000); }); // 60.5 s
        const VideoMarkerPtr bookmark = makeBookmark("M1", 30);
        // The third argument is the highest frame: 1512 becomes the spin box maximum checked
        // below.
        BookmarkEditDialog dialog(nullptr, bookmark, 1512, {bookmark});
        Fields f(dialog);
        QVERIFY(f.name && f.frame && f.time && f.ok && f.cancel);
        QCOMPARE(f.name->text(), QStringLiteral("M1"));
        QCOMPARE(f.frame->value(), 30);
        QCOMPARE(f.frame->minimum(), 0);
        QCOMPARE(f.frame->maximum(), 1512);
        QCOMPARE(f.time->displayFormat(), QStringLiteral("HH:mm:ss.zzz"));
        QCOMPARE(f.time->time(), QTime(0, 0, 1, 200));
        QCOMPARE(f.time->minimumTime(), QTime(0, 0));
        QCOMPARE(f.time->maximumTime(), QTime(0, 1, 0, 500));
        QVERIFY(dialog.isSizeGripEnabled());
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        // Nothing has been confirmed yet, so no updated marker exists.
        QVERIFY(!dialog.getUpdatedMarker());
    }

    // The frame and time fields follow each other.
    void fieldsFollowEachOther_data()
    {
        QTest::addColumn<float>("fps");
        // A negative frame marks rows where the time field is set instead.
        QTest::addColumn<int>("typedFrame"); // -1: a time is typed instead
        QTest::addColumn<QTime>("typedTime");
        QTest::addColumn<int>("frame");
        QTest::addColumn<QTime>("time");

        // 30 / 25 = 1.2 s.
        QTest::newRow("frame 30 at 25 fps") << 25.0f << 30 << QTime() << 30 << QTime(0, 0, 1, 200);
        // 2 s × 25 = 50 frames.
        QTest::newRow("2 s at 25 fps") << 25.0f << -1 << QTime(0, 0, 2) << 50 << QTime(0, 0, 2);
        // 1 / 29.97 ≈ 0.0334 s, shown as 33 ms.
        QTest::newRow("frame 1 at 29.97 fps") << 29.97f << 1 << QTime() << 1 << QTime(0, 0, 0, 33);
        // 0.033 × 29.97 ≈ 0.99 frames gives 0, so the frame is not rounded to the nearest; the
        // typed 33 ms stays instead of snapping back to frame 0's time.
        QTest::newRow("33 ms at 29.97 fps") << 29.97f << -1 << QTime(0, 0, 0, 33) << 0 << QTime(0, 0, 0, 33);
        // With 0 fps the dialog uses 25: 50 / 25 = 2 s.
        QTest::newRow("no frame rate counts as 25") << 0.0f << 50 << QTime() << 50 << QTime(0, 0, 2);
    }

    void fieldsFollowEachOther()
    {
        QFETCH(float, fps);
        QFETCH(int, typedFrame);
        QFETCH(QTime, typedTime);
        QFETCH(int, frame);
        QFETCH(QTime, time);

        setProjectFps(fps);
        const VideoMarkerPtr bookmark = makeBookmark("M1", 7);
        // 5000 frames keeps every typed value inside the spin box range.
        BookmarkEditDialog dialog(nullptr, bookmark, 5000, {bookmark});
        Fields f(dialog);
        if (typedFrame >= 0)
            f.frame->setValue(typedFrame);
        else
            f.time->setTime(typedTime);
        QCOMPARE(f.frame->value(), frame);
        QCOMPARE(f.time->time(), time);
    }

    void okAndValidation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("complaint");
        // The edited bookmark's own name is accepted though it is in the list.
        QTest::newRow("own name") << "M1"
                                  << "";
        QTest::newRow("new name") << "Intro"
                                  << "";
        // Accepted beside "Chorus", so the name comparison is case-sensitive.
        QTest::newRow("letter case differs") << "chorus"
                                             << "";
        QTest::newRow("empty") << ""
                               << "Please enter the name.";
        QTest::newRow("another bookmark's name") << "Chorus"
                                                 << "Marker with this name already exists.";
    }

    void okAndValidation()
    {
        QFETCH(QString, name);
        QFETCH(QString, complaint);
        const VideoMarkerPtr bookmark = makeBookmark("M1", 30);
        // Same frame as the edited bookmark: only names have to be unique.
        const VideoMarkerPtr other = makeBookmark("Chorus", 30); // two may share a frame
        BookmarkEditDialog dialog(nullptr, bookmark, 1000, {other, bookmark});
        // The complaint appears as a tooltip, which needs a shown, exposed window; hiding any
        // tooltip first keeps an earlier row's text from being read.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Fields f(dialog);
        f.name->setText(name);
        f.frame->setValue(75);
        QToolTip::hideText();
        f.ok->click();

        if (complaint.isEmpty()) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            const VideoMarkerPtr updated = dialog.getUpdatedMarker();
            QVERIFY(updated);
            QCOMPARE(updated->getName(), name);
            QCOMPARE(updated->getFrame(), quint64(75));
            // A new marker with its own ID is returned; the checks after the branch show the
            // original keeps its name and frame.
            QVERIFY(updated->getID() != bookmark->getID());
        } else {
            // On a complaint the dialog stays open rather than closing.
            QVERIFY(dialog.isVisible());
            QCOMPARE(QToolTip::text(), complaint);
            QVERIFY(!dialog.getUpdatedMarker());
        }
        QCOMPARE(bookmark->getName(), QStringLiteral("M1"));
        QCOMPARE(bookmark->getFrame(), quint64(30));
    }

    void cancelGivesNothing()
    {
        const VideoMarkerPtr bookmark = makeBookmark("M1", 30);
        BookmarkEditDialog dialog(nullptr, bookmark, 1000, {bookmark});
        Fields f(dialog);
        f.name->setText("Other");
        // The typed name is discarded: cancel yields no marker at all.
        f.cancel->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.getUpdatedMarker());
    }

    // Fields clamp to their ranges; a day or more of media stops the time at
    // the last millisecond of the day.
    void rangesClamp()
    {
        BookmarkEditDialog::setDurationSource([] { return qint64(10) * 1000000; });
        const VideoMarkerPtr bookmark = makeBookmark("M1", 900);
        BookmarkEditDialog dialog(nullptr, bookmark, 250, {bookmark});
        Fields f(dialog);
        // Frame 900 lies above the 250-frame maximum, so the spin box clamps it.
        QCOMPARE(f.frame->value(), 250);
        f.time->setTime(QTime(0, 0, 30));
        // 30 s exceeds the 10 s duration and stops at 10 s; the frame stays 250, which is 10 s ×
        // 25.
        QCOMPARE(f.time->time(), QTime(0, 0, 10));
        QCOMPARE(f.frame->value(), 250);

        BookmarkEditDialog::setDurationSource([] { return qint64(30) * 3600 * 1000000; });
        // 30 hours exceeds what QTime holds, so the maximum stops at the day's last millisecond.
        BookmarkEditDialog longMedia(nullptr, bookmark, 30 * 3600 * 25, {bookmark});
        QCOMPARE(Fields(longMedia).time->maximumTime(), QTime(23, 59, 59, 999));
    }
};

QTEST_MAIN(BookmarkEditDialogTest)
#include "tst_BookmarkEditDialog.moc"
