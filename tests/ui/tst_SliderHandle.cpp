/*
 * Tests the timeline slider handle widget in a shown parent window. It checks the handle's size
 * for each kind and caption, whether a type change keeps or drops the caption, and the signals
 * that mouse presses, drags and releases emit. It also checks which points take a press and the
 * style sheet written for each state. Each test gets a fresh parent from init and makes its handle
 * on the stack as that parent's child. Mouse events go to the parent's window, so points are in
 * parent coordinates, and lookOf reads the shown state back from the style sheet.
 */
#include "ui/SliderHandle.h"

#include "TestEnv.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using TW::SliderHandle;
using TW::HandleType::Type;

// Registering the enum lets the data rows below hold it through addColumn and QFETCH.
Q_DECLARE_METATYPE(Type)

namespace {

// The state a handle shows, read back from the image its style sheet names
// (-U normal, -F hover, -D pressed, -X disabled).
QString lookOf(const SliderHandle &handle)
{
    const QString sheet = handle.styleSheet();
    // A suffix counts only when a closing bracket or a space follows it, so
    // "url(:/gui/bookmark-U)" reads as "-U"; the first suffix found in this order wins.
    for (const char *suffix : {"-U", "-F", "-D", "-X"}) {
        if (sheet.contains(QLatin1String(suffix) + QLatin1Char(')')) ||
            sheet.contains(QLatin1String(suffix) + QLatin1Char(' ')))
            return QLatin1String(suffix);
    }
    // A null string when none of the four suffixes appears in that form.
    return QString();
}

} // namespace

class SliderHandleTest : public QObject
{
    Q_OBJECT

private:
    // Created in init and deleted in cleanup; each test's stack handle goes out of scope before
    // cleanup runs.
    QWidget *parent = nullptr;

    // Returns the marker's centre in handle coordinates; callers add handle.pos() to get parent
    // coordinates. The marker child is assumed to exist and is not checked for null.
    QPoint markerCentre(SliderHandle *handle)
    {
        auto *marker = handle->findChild<QLabel *>(QStringLiteral("markerWgt"));
        return marker->geometry().center();
    }

private slots:
    void initTestCase() { TW::test::isolateHome(); }

    void init()
    {
        parent = new QWidget;
        parent->resize(400, 100);
        parent->show();
        // Simulated mouse events sent to the window only reach the widgets once it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(parent));
    }

    void cleanup()
    {
        delete parent;
        parent = nullptr;
    }

    void shapeByType_data()
    {
        QTest::addColumn<Type>("type");
        QTest::addColumn<QSize>("size"); // empty when the caption decides
        QTest::addColumn<bool>("hasText");
        QTest::newRow("plain") << TW::HandleType::Plain << QSize(15, 15) << false;
        // An empty size marks the kinds whose size follows the caption rather than a fixed value.
        QTest::newRow("bookmark") << TW::HandleType::Bookmark << QSize() << true;
        QTest::newRow("loop start") << TW::HandleType::LoopStart << QSize() << true;
        QTest::newRow("loop end") << TW::HandleType::LoopEnd << QSize() << true;
        QTest::newRow("indicator") << TW::HandleType::PositionIndicator << QSize(18, 21) << false;
        QTest::newRow("selection start") << TW::HandleType::SelectionStart << QSize(22, 18) << false;
        QTest::newRow("selection end") << TW::HandleType::SelectionEnd << QSize(22, 18) << false;
    }

    void shapeByType()
    {
        QFETCH(Type, type);
        QFETCH(QSize, size);
        QFETCH(bool, hasText);

        SliderHandle handle(parent, type);
        QCOMPARE(handle.getType(), type);
        QVERIFY(handle.isVisible());
        QVERIFY(handle.findChild<QLabel *>(QStringLiteral("markerWgt")));
        QCOMPARE(handle.findChild<QLabel *>(QStringLiteral("textWgt")) != nullptr, hasText);

        handle.setText(QStringLiteral("Caption"));
        if (hasText) {
            const QFontMetrics metrics(handle.findChild<QLabel *>(QStringLiteral("textWgt"))->font());
            QCOMPARE(handle.getText(), QStringLiteral("Caption"));
            // Caption kinds are 13 px taller than the caption font's line height, and they are as
            // wide as the caption text but never under 10 px.
            QCOMPARE(handle.height(), 13 + metrics.height());
            QCOMPARE(handle.width(), qMax(10, metrics.horizontalAdvance(QStringLiteral("Caption"))));
        } else {
            // Kinds without a caption ignore it.
            QVERIFY(handle.getText().isNull());
            QCOMPARE(handle.size(), size);
        }
    }

    void captionWidthNeverBelowTen()
    {
        SliderHandle handle(parent, TW::HandleType::Bookmark);
        handle.setText(QStringLiteral("A much longer caption"));
        QVERIFY(handle.width() > 10);
        handle.setText(QString());
        // An empty caption, or one narrower than 10 px such as "i", leaves the width at the 10 px
        // minimum.
        QCOMPARE(handle.width(), 10);
        handle.setText(QStringLiteral("i"));
        QCOMPARE(handle.width(), 10);
    }

    void typeChangeCarriesOrDropsCaption()
    {
        SliderHandle handle(parent, TW::HandleType::Bookmark);
        handle.setText(QStringLiteral("M7"));
        // Both kinds take a caption, so the text is carried over.
        handle.setType(TW::HandleType::LoopStart);
        QCOMPARE(handle.getType(), TW::HandleType::LoopStart);
        QCOMPARE(handle.getText(), QStringLiteral("M7"));

        handle.setType(TW::HandleType::PositionIndicator);
        // A kind without a caption drops the text, and switching back to a caption kind does not
        // restore it, so the width falls back to 10.
        QVERIFY(handle.getText().isNull());
        QCOMPARE(handle.size(), QSize(18, 21));
        handle.setType(TW::HandleType::Bookmark);
        QCOMPARE(handle.getText(), QString()); // gone for good
        QCOMPARE(handle.width(), 10);
    }

    void leftDragMovesSidewaysOnly()
    {
        SliderHandle handle(parent, TW::HandleType::PositionIndicator);
        handle.move(100, 19);
        QSignalSpy pressed(&handle, &SliderHandle::pressed);
        QSignalSpy moved(&handle, &SliderHandle::moved);
        QSignalSpy released(&handle, &SliderHandle::released);
        QSignalSpy clicked(&handle, &SliderHandle::mouseClicked);

        QWindow *window = parent->windowHandle();
        // The indicator sits at (100, 19) and is 18 by 21, so this point lies 9 px right of and 10
        // px below its corner.
        const QPoint grab = QPoint(109, 29);
        QTest::mousePress(window, Qt::LeftButton, {}, grab);
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(pressed.at(0).at(0).value<Qt::MouseButton>(), Qt::LeftButton);
        QVERIFY(handle.isPressed());

        // Only the x part of the drag applies: 100 + 25 gives 125, and y stays 19. The moved
        // signal carries the position before the move, (100, 19).
        QTest::mouseMove(window, grab + QPoint(25, 13));
        QCOMPARE(handle.pos(), QPoint(125, 19));
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.at(0).at(0).toPoint(), QPoint(100, 19));

        // Even a 40 px upward drag leaves y at 19; x becomes 100 + 15, and moved reports the
        // previous (125, 19).
        QTest::mouseMove(window, grab + QPoint(15, -40));
        QCOMPARE(handle.pos(), QPoint(115, 19));
        QCOMPARE(moved.at(1).at(0).toPoint(), QPoint(125, 19));

        // Released under the pointer, which the handle kept under itself.
        QTest::mouseRelease(window, Qt::LeftButton, {}, grab + QPoint(15, 0));
        QCOMPARE(released.count(), 1);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).value<Qt::MouseButton>(), Qt::LeftButton);
        QVERIFY(!handle.isPressed());
    }

    void rightButtonClicksWithoutDragging()
    {
        SliderHandle handle(parent, TW::HandleType::LoopEnd);
        handle.setText(QStringLiteral("L1"));
        handle.move(100, 30);
        QSignalSpy pressed(&handle, &SliderHandle::pressed);
        QSignalSpy moved(&handle, &SliderHandle::moved);
        QSignalSpy released(&handle, &SliderHandle::released);
        QSignalSpy clicked(&handle, &SliderHandle::mouseClicked);

        QWindow *window = parent->windowHandle();
        const QPoint at = handle.pos() + markerCentre(&handle);
        QTest::mousePress(window, Qt::RightButton, {}, at);
        QCOMPARE(pressed.at(0).at(0).value<Qt::MouseButton>(), Qt::RightButton);
        // A right press shows the pressed look even though it cannot drag.
        QCOMPARE(lookOf(handle), QStringLiteral("-D"));
        QTest::mouseMove(window, at + QPoint(30, 0));
        // Dragging with the right button leaves the handle in place and emits no moved signal.
        QCOMPARE(handle.pos(), QPoint(100, 30));
        QCOMPARE(moved.count(), 0);
        QTest::mouseRelease(window, Qt::RightButton, {}, at);
        QCOMPARE(released.count(), 1);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.at(0).at(0).value<Qt::MouseButton>(), Qt::RightButton);
        // The third argument of mouseClicked is the press point in global coordinates.
        QCOMPARE(clicked.at(0).at(2).toPoint(), parent->mapToGlobal(at));
    }

    void releaseOffHandleIsNoClick()
    {
        SliderHandle handle(parent, TW::HandleType::Plain);
        handle.move(50, 50);
        QSignalSpy released(&handle, &SliderHandle::released);
        QSignalSpy clicked(&handle, &SliderHandle::mouseClicked);
        QWindow *window = parent->windowHandle();
        // This point is inside the 15 by 15 plain handle at (50, 50). The release at (200, 90) is
        // outside it, so released fires but mouseClicked does not.
        QTest::mousePress(window, Qt::RightButton, {}, QPoint(57, 57));
        QTest::mouseRelease(window, Qt::RightButton, {}, QPoint(200, 90));
        QCOMPARE(released.count(), 1);
        QCOMPARE(clicked.count(), 0);
        QVERIFY(!handle.isPressed());
    }

    // Beside a narrow marker under a wide caption lies no handle: the press
    // belongs to the widget below.
    void pressBesideMarkerReachesParent()
    {
        // Counts the presses that reach the widget lying under the handle.
        class Recorder : public QWidget
        {
        public:
            using QWidget::QWidget;
            int presses = 0;

        protected:
            void mousePressEvent(QMouseEvent *) override { ++presses; }
        };
        auto *below = new Recorder(parent);
        below->setGeometry(0, 0, 400, 100);
        below->show();
        // The handle is made a child of the recorder so that a press it does not take goes on to
        // the recorder.
        SliderHandle handle(below, TW::HandleType::Bookmark);
        handle.setText(QStringLiteral("A long bookmark caption"));
        handle.move(100, 0);
        QVERIFY(handle.width() > 40);
        QSignalSpy pressed(&handle, &SliderHandle::pressed);

        QWindow *window = parent->windowHandle();
        const QPoint marker = handle.pos() + markerCentre(&handle);
        // This point is inside the handle's rectangle because of the wide caption, but it lies
        // beside the narrow marker, so the handle refuses the press.
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(handle.x() + 2, marker.y()));
        QCOMPARE(pressed.count(), 0);
        QCOMPARE(below->presses, 1);

        QTest::mouseClick(window, Qt::LeftButton, {}, marker);
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(below->presses, 1);
        // The caption is part of the handle too.
        QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(handle.x() + 2, handle.y() + 3));
        QCOMPARE(pressed.count(), 2);
    }

    void styleSheetsAsWritten_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("sheet");
        // The caption kinds share this label rule ahead of their marker rule. The comparison is
        // exact, so the spacing inside each expected string matters.
        const QString text = "TW--SliderHandle > #textWgt { background: rgba(0,0,0,0); color: white; }";
        QTest::newRow("bookmark") << int(TW::HandleType::Bookmark)
                                  << text + "TW--SliderHandle > #markerWgt { border-image:url(:/gui/bookmark-U); }";
        QTest::newRow("loop end") << int(TW::HandleType::LoopEnd)
                                  << text + "TW--SliderHandle > #markerWgt { border-image:url(:/gui/endPointer-U); }";
        QTest::newRow("play position") << int(TW::HandleType::PositionIndicator)
                                       << "TW--SliderHandle > #markerWgt { border-image: url(:/gui/bluePointer-U); }";
        QTest::newRow("selection start")
            << int(TW::HandleType::SelectionStart)
            << "TW--SliderHandle > #markerWgt { border-image: url(:/gui/Left-graypointer-U); }";
    }

    void styleSheetsAsWritten()
    {
        QFETCH(int, type);
        QFETCH(QString, sheet);
        SliderHandle handle(parent, TW::HandleType::Type(type));
        handle.move(300, 0); // away from the pointer: the normal look
        // A synthetic Leave clears any hover state the handle may have picked up from where the
        // pointer happened to be.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&handle, &leave);
        QCOMPARE(handle.styleSheet(), sheet);
    }

    void looksFollowHoverPressAndDisable()
    {
        SliderHandle handle(parent, TW::HandleType::Bookmark);
        handle.setText(QStringLiteral("M1"));
        handle.move(100, 0);
        QWindow *window = parent->windowHandle();
        const QPoint at = handle.pos() + markerCentre(&handle);

        QCOMPARE(lookOf(handle), QStringLiteral("-U"));
        QTest::mouseMove(window, at);
        // Moving the pointer onto the marker switches the handle to the hover look.
        QCOMPARE(lookOf(handle), QStringLiteral("-F"));
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        QCOMPARE(lookOf(handle), QStringLiteral("-D"));
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        // Releasing with the pointer still over the handle returns it to hover, not to normal.
        QCOMPARE(lookOf(handle), QStringLiteral("-F"));

        handle.setEnabled(false);
        QCOMPARE(lookOf(handle), QStringLiteral("-X"));
        QVERIFY(!handle.isEnabled());
        handle.setEnabled(true);
        // After being enabled again the handle shows the normal look, even with the pointer still
        // over it.
        QCOMPARE(lookOf(handle), QStringLiteral("-U"));

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&handle, &leave);
        // A Leave when the look is already normal keeps it normal.
        QCOMPARE(lookOf(handle), QStringLiteral("-U"));
    }

    void selectionHandleLooksTheSameInEveryState()
    {
        SliderHandle handle(parent, TW::HandleType::SelectionStart);
        handle.move(100, 19);
        const QString normal = handle.styleSheet();
        QWindow *window = parent->windowHandle();
        // (110, 28) lies inside the 22 by 18 selection handle placed at (100, 19), so the hover
        // and press below do reach it.
        QTest::mouseMove(window, QPoint(110, 28));
        QCOMPARE(handle.styleSheet(), normal);
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(110, 28));
        QCOMPARE(handle.styleSheet(), normal);
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(110, 28));
        handle.setEnabled(false);
        // The disabled state also leaves the sheet unchanged for this kind.
        QCOMPARE(handle.styleSheet(), normal);
    }
};

QTEST_MAIN(SliderHandleTest)
#include "tst_SliderHandle.moc"
