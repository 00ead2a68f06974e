// The main window as a keyboard and screen-reader user meets it: play and
// edit keys wherever the focus is in the window (the position slider after a
// click on it, the timeline, a side panel slider) but not in a text field,
// where the keys type; the arrows stepping the position only on the
// position slider, one step a press, and its other moves seeking as well,
// but for Up and Down, which only zoom; the platform's keys for Redo and
// Quit; image
// buttons that name themselves and draw their images sharp at 200 %; and
// Qt's plugins looked for beside the program, not in the working folder.
#include "ProjectFiles.h"
#include "LogCapture.h"
#include "TestEnv.h"
#include "TestMedia.h"

#include "app/Application.h"
#include "app/MainController.h"
#include "model/Media.h"
#include "ui/EditVideoWidget.h"
#include "ui/ImageStyle.h"
#include "ui/MainWindow.h"
#include "ui/TimeAreaWidget.h"
#include "ui/TopToolbarWidget.h"
#include "ui/VideoControlsWidget.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>
#include <QWheelEvent>
#include <QtTest>

using namespace TW;

namespace {

QStringList slotsReached()
{
    QStringList out;
    for (const QString &m : TW::test::logLines()) {
        if (m.startsWith(QLatin1String("MainController::")))
            out << m.section(QLatin1Char(' '), 0, 0).mid(16);
    }
    return out;
}

} // namespace

class tst_MainWindowKeys : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void keysWhereverTheFocusIs_data();
    void keysWhereverTheFocusIs();
    void arrowKeys_data();
    void arrowKeys();
    void positionSliderMovesSeek_data();
    void positionSliderMovesSeek();
    void keysInATextFieldType_data();
    void keysInATextFieldType();
    void redoAndUndoKeys_data();
    void redoAndUndoKeys();
    void quitKey();
    void logKeyShowsItsBoxInFront_data();
    void logKeyShowsItsBoxInFront();
    void imageButtonsAreNamed();
    void tipsSayWhatTheButtonsDo_data();
    void tipsSayWhatTheButtonsDo();
    void imagesSharpAtTwiceTheScale_data();
    void imagesSharpAtTwiceTheScale();
    void pluginsBesideTheProgram();
    // Last: it opens a clip, which stays open.
    void editKeysEditAfterASliderClick_data();
    void editKeysEditAfterASliderClick();

private:
    QWidget *focusTarget(const QString &name);
    void giveFocus(const QString &name);

    MainController *m_controller = nullptr;
    MainWindow *m_window = nullptr;
    QLineEdit *m_field = nullptr;
};

void tst_MainWindowKeys::initTestCase()
{
    QVERIFY(Application::instance());
    // Quit closes the window; the test goes on.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    m_controller = Application::instance()->getMainController();
    m_controller->exec();
    m_window = m_controller->getMainWindow();
    QVERIFY(m_window);
    // A text field in the window, as a dialog-free stand-in for any field
    // the window may hold.
    m_field = new QLineEdit(m_window->getEditVideoWidget());
    m_field->setObjectName(QStringLiteral("testField"));
    m_field->show();
    TW::test::installLogCapture();
}

void tst_MainWindowKeys::cleanupTestCase() { TW::test::removeLogCapture(); }

void tst_MainWindowKeys::init()
{
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    // Ten seconds at 25 frames a second: the position slider steps by 2.
    m_window->setDuration(QTime(0, 0, 10), 25.0);
    m_window->setCurrentFrame(100);
    QCOMPARE(m_window->getMasterSlider()->value(), 100);
    TW::test::clearLog();
}

void tst_MainWindowKeys::cleanup()
{
    m_window->setCanUndo(false);
    m_window->setCanRedo(false);
}

QWidget *tst_MainWindowKeys::focusTarget(const QString &name)
{
    if (name == QLatin1String("window"))
        return m_window;
    if (name == QLatin1String("position slider"))
        return m_window->getMasterSlider();
    if (name == QLatin1String("timeline"))
        return m_window->getTimeArea();
    for (const char *slider : {"tempoSlider", "pitchSlider", "volumeSlider"}) {
        if (name == QLatin1String(slider))
            return m_window->getEditVideoWidget()->findChild<QSlider *>(QLatin1String(slider));
    }
    if (name == QLatin1String("zoomSlider"))
        return m_window->getVideoControls()->findChild<QSlider *>(name);
    if (name == QLatin1String("play button"))
        return m_window->getVideoControls()->findChild<QWidget *>(QStringLiteral("playPushButton"));
    return nullptr;
}

void tst_MainWindowKeys::giveFocus(const QString &name)
{
    QWidget *target = focusTarget(name);
    QVERIFY(target);
    if (name == QLatin1String("position slider")) {
        // The way users give it the focus: a click on its handle.
        QSlider *slider = m_window->getMasterSlider();
        const int x = int(double(slider->width()) * 100 / slider->maximum());
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(x, slider->height() / 2));
        QTRY_COMPARE(QApplication::focusWidget(), target);
        m_window->setCurrentFrame(100);
        QCoreApplication::processEvents();
        TW::test::clearLog();
    } else {
        target->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), target);
    }
}

void tst_MainWindowKeys::keysWhereverTheFocusIs_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("reached"); // the controller slot the key ends in

    const QStringList places = {"window", "position slider", "timeline", "tempoSlider"};
    for (const QString &place : places) {
        const QByteArray at = place.toUtf8();
        QTest::addRow("%s: Delete", at.constData()) << place << int(Qt::Key_Delete) << 0 << "onDelete";
        QTest::addRow("%s: Ctrl+X", at.constData()) << place << int(Qt::Key_X) << int(Qt::ControlModifier) << "onCut";
        QTest::addRow("%s: Ctrl+C", at.constData()) << place << int(Qt::Key_C) << int(Qt::ControlModifier) << "onCopy";
        QTest::addRow("%s: Ctrl+V", at.constData()) << place << int(Qt::Key_V) << int(Qt::ControlModifier) << "onPaste";
        QTest::addRow("%s: Space", at.constData()) << place << int(Qt::Key_Space) << 0 << "onPlayVideo";
    }
}

void tst_MainWindowKeys::keysWhereverTheFocusIs()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, reached);
    giveFocus(focus);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY2(slotsReached().contains(reached), qPrintable(slotsReached().join(' ')));
    QCOMPARE(m_window->getMasterSlider()->value(), 100);
    if (focus == QLatin1String("tempoSlider"))
        QCOMPARE(qobject_cast<QSlider *>(focusTarget(focus))->value(), 10000);
}

// Left and Right step the position only on the position slider, one single
// step (2 frames here) a press; any other slider keeps them from moving it;
// elsewhere they move nothing. Up and Down zoom once a press wherever the
// focus is, and go on to the focus widget.
void tst_MainWindowKeys::arrowKeys_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("position");        // of the position slider afterwards
    QTest::addColumn<QStringList>("reached"); // the controller slots, in order

    const QString seek = QStringLiteral("onPlaybackFrameChanged");
    const QString zoomIn = QStringLiteral("onVideoZoomIn");
    const QString zoomOut = QStringLiteral("onVideoZoomOut");
    const int right = Qt::Key_Right;
    const int left = Qt::Key_Left;
    QTest::newRow("position slider: Right") << "position slider" << right << 1 << 102 << QStringList{seek};
    QTest::newRow("position slider: Left") << "position slider" << left << 1 << 98 << QStringList{seek};
    QTest::newRow("position slider: Right three times")
        << "position slider" << right << 3 << 106 << QStringList{seek, seek, seek};
    for (const char *slider : {"tempoSlider", "pitchSlider", "volumeSlider", "zoomSlider"}) {
        QTest::addRow("%s: Right", slider) << slider << right << 1 << 100 << QStringList();
        QTest::addRow("%s: Left", slider) << slider << left << 1 << 100 << QStringList();
    }
    for (const char *place : {"timeline", "window", "play button"}) {
        QTest::addRow("%s: Right", place) << place << right << 1 << 100 << QStringList();
        QTest::addRow("%s: Left", place) << place << left << 1 << 100 << QStringList();
        QTest::addRow("%s: Up", place) << place << int(Qt::Key_Up) << 1 << 100 << QStringList{zoomIn};
        QTest::addRow("%s: Down", place) << place << int(Qt::Key_Down) << 1 << 100 << QStringList{zoomOut};
    }
    // On the position slider Up and Down zoom and leave it where it is.
    QTest::newRow("position slider: Up") << "position slider" << int(Qt::Key_Up) << 1 << 100 << QStringList{zoomIn};
    QTest::newRow("position slider: Down")
        << "position slider" << int(Qt::Key_Down) << 1 << 100 << QStringList{zoomOut};
    QTest::newRow("position slider: Up twice")
        << "position slider" << int(Qt::Key_Up) << 2 << 100 << QStringList{zoomIn, zoomIn};
}

void tst_MainWindowKeys::arrowKeys()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, presses);
    QFETCH(int, position);
    QFETCH(QStringList, reached);
    giveFocus(focus);
    auto *otherSlider = qobject_cast<QSlider *>(focusTarget(focus));
    if (otherSlider == m_window->getMasterSlider())
        otherSlider = nullptr;
    const int otherValue = otherSlider ? otherSlider->value() : 0;
    for (int i = 0; i < presses; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    if (!reached.isEmpty())
        QTRY_COMPARE(slotsReached().size(), reached.size());
    QCoreApplication::processEvents();
    QCOMPARE(slotsReached(), reached);
    QCOMPARE(m_window->getMasterSlider()->value(), position);
    if (otherSlider)
        QCOMPARE(otherSlider->value(), otherValue);
}

// The position slider's own moves (a page step by a key or by a press in
// its groove, Home, End, the wheel) seek as well: the handle goes one page
// step towards the press rather than under the pointer, the ruler and the
// read-out follow, and the controller is told the new place once. Up and
// Down zoom and tell it nothing else.
void tst_MainWindowKeys::positionSliderMovesSeek_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<int>("position"); // of the slider, the ruler and the read-out afterwards

    const int wheelStep = qMin(10, 2 * QApplication::wheelScrollLines()); // page step 10, single step 2
    QTest::newRow("Up") << "Up" << 100;
    QTest::newRow("Down") << "Down" << 100;
    QTest::newRow("Page Up") << "PageUp" << 110;
    QTest::newRow("Page Down") << "PageDown" << 90;
    QTest::newRow("Home") << "Home" << 0;
    QTest::newRow("End") << "End" << 250;
    QTest::newRow("press in the groove right of the handle") << "groove right" << 110;
    QTest::newRow("press in the groove left of the handle") << "groove left" << 90;
    QTest::newRow("wheel turned away") << "wheel up" << 100 + wheelStep;
    QTest::newRow("wheel turned towards the user") << "wheel down" << 100 - wheelStep;
}

void tst_MainWindowKeys::positionSliderMovesSeek()
{
    QFETCH(QString, gesture);
    QFETCH(int, position);
    giveFocus(QStringLiteral("position slider"));
    QSlider *slider = m_window->getMasterSlider();
    QCOMPARE(slider->pageStep(), 10);
    const QPoint middle(0, slider->height() / 2);
    if (gesture == QLatin1String("groove right")) {
        QTest::mouseClick(slider, Qt::LeftButton, {}, middle + QPoint(slider->width() - 8, 0));
    } else if (gesture == QLatin1String("groove left")) {
        QTest::mouseClick(slider, Qt::LeftButton, {}, middle + QPoint(8, 0));
    } else if (gesture.startsWith(QLatin1String("wheel"))) {
        const int delta = gesture == QLatin1String("wheel up") ? 120 : -120;
        const QPoint at = middle + QPoint(slider->width() / 2, 0);
        QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &wheel);
    } else {
        const QMap<QString, Qt::Key> keys = {{"Up", Qt::Key_Up},         {"Down", Qt::Key_Down},
                                             {"PageUp", Qt::Key_PageUp}, {"PageDown", Qt::Key_PageDown},
                                             {"Home", Qt::Key_Home},     {"End", Qt::Key_End}};
        QTest::keyClick(slider, keys.value(gesture));
    }
    QCoreApplication::processEvents();
    QCOMPARE(slider->value(), position);
    QCOMPARE(m_window->getTimeArea()->getCurFrame(), position);
    QCOMPARE(m_window->getVideoControls()->currentTimeLabel()->text(),
             QTime(0, 0).addMSecs(position * 40).toString(QStringLiteral("HH:mm:ss.zzz")));
    QStringList told;
    for (const QString &line : TW::test::logLines()) {
        if (line.startsWith(QLatin1String("MainController::")) && !line.contains(QLatin1String("Zoom")))
            told << line.mid(16);
    }
    const QStringList seek{QStringLiteral("onPlaybackFrameChanged %1").arg(position)};
    QCOMPARE(told, position == 100 ? QStringList() : seek);
}

void tst_MainWindowKeys::keysInATextFieldType_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text"); // the field's text afterwards, from "abc" with "b" selected

    QTest::newRow("Delete deletes the selection") << int(Qt::Key_Delete) << 0 << "ac";
    QTest::newRow("Ctrl+X cuts it") << int(Qt::Key_X) << int(Qt::ControlModifier) << "ac";
    QTest::newRow("Space types a blank") << int(Qt::Key_Space) << 0 << "a c";
    QTest::newRow("Left moves the cursor") << int(Qt::Key_Left) << 0 << "abc";
    QTest::newRow("B types") << int(Qt::Key_B) << 0 << "abc";
}

void tst_MainWindowKeys::keysInATextFieldType()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    m_field->setText(QStringLiteral("abc"));
    m_field->setSelection(1, 1);
    m_field->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), m_field);
    QTest::keyClick(m_field, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(m_field->text(), text);
    QCoreApplication::processEvents();
    QCOMPARE(slotsReached(), QStringList());
    QCOMPARE(m_window->getMasterSlider()->value(), 100);
}

void tst_MainWindowKeys::redoAndUndoKeys_data()
{
    QTest::addColumn<bool>("toolbarShown");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("reached");
    // The toolbar collapses by itself on screens up to 800 pixels high; its
    // keys act all the same.
    for (bool shown : {true, false}) {
        const QString toolbar = shown ? QStringLiteral("toolbar shown: ") : QStringLiteral("toolbar collapsed: ");
        QTest::newRow(qPrintable(toolbar + "Ctrl+Z"))
            << shown << int(Qt::Key_Z) << int(Qt::ControlModifier) << "onUndo";
        QTest::newRow(qPrintable(toolbar + "Ctrl+Shift+Z"))
            << shown << int(Qt::Key_Z) << int(Qt::ControlModifier | Qt::ShiftModifier) << "onRedo";
        QTest::newRow(qPrintable(toolbar + "Ctrl+Y"))
            << shown << int(Qt::Key_Y) << int(Qt::ControlModifier) << "onRedo";
    }
}

void tst_MainWindowKeys::redoAndUndoKeys()
{
    QFETCH(bool, toolbarShown);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, reached);
    if (m_window->getTopToolbar()->isVisible() != toolbarShown)
        QMetaObject::invokeMethod(m_window, "onToggleTopToolbarClicked");
    QCOMPARE(m_window->getTopToolbar()->isVisible(), toolbarShown);
    TW::test::clearLog();
    QWidget *slider = m_window->getMasterSlider();
    slider->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), slider);
    // Nothing to undo or redo: the keys do nothing.
    QTest::keyClick(slider, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCoreApplication::processEvents();
    QCOMPARE(slotsReached(), QStringList());
    m_window->setCanUndo(true);
    m_window->setCanRedo(true);
    QTest::keyClick(slider, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_COMPARE(slotsReached(), QStringList{reached});
}

void tst_MainWindowKeys::quitKey()
{
    QWidget *timeline = m_window->getTimeArea();
    timeline->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), timeline);
    QTest::keyClick(timeline, Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(!m_window->isVisible());
}

// Ctrl+Alt+L switches the log and says so in a box that comes up in front
// with the focus, above a window kept on top as well; once it is closed,
// Space plays again.
void tst_MainWindowKeys::logKeyShowsItsBoxInFront_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("onTop");
    QTest::newRow("from the window") << "window" << false;
    QTest::newRow("from the position slider") << "position slider" << false;
    QTest::newRow("window kept on top") << "window" << true;
}

void tst_MainWindowKeys::logKeyShowsItsBoxInFront()
{
    QFETCH(QString, focus);
    QFETCH(bool, onTop);
    if (onTop) {
        m_window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }
    if (!onTop)
        giveFocus(focus);
    QString title, text;
    bool inFront = false, keptOnTop = false;
    QTimer watch;
    QElapsedTimer waited;
    waited.start();
    connect(&watch, &QTimer::timeout, this, [&]() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (box->isVisible() && QApplication::activeWindow() == box && box->isAncestorOf(QApplication::focusWidget())) {
            inFront = true;
            title = box->windowTitle();
            text = box->text();
            keptOnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            // The key a user presses next closes the box.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        } else if (waited.elapsed() > 30000) {
            box->reject();
        }
    });
    watch.start(20);
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : m_window;
    QTest::keyClick(target, Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 30000);
    watch.stop();
    if (onTop) {
        m_window->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        m_window->show();
    }
    QVERIFY(inFront);
    QCOMPARE(title, QStringLiteral("Log"));
    QVERIFY2(text.startsWith(QLatin1String("Error Logging is O")), qPrintable(text));
    QCOMPARE(keptOnTop, onTop);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    TW::test::clearLog();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_window, Qt::Key_Space);
    QTRY_VERIFY2(slotsReached().contains(QStringLiteral("onPlayVideo")), qPrintable(slotsReached().join(' ')));
}

void tst_MainWindowKeys::imageButtonsAreNamed()
{
    const QList<QAbstractButton *> buttons = m_window->findChildren<QAbstractButton *>();
    QVERIFY(buttons.size() > 40);
    QStringList unnamed;
    for (QAbstractButton *b : buttons) {
        // Qt's own inner buttons (menu bar extension and the like) are Qt's.
        if (b->objectName().startsWith(QLatin1String("qt_")) || !b->text().isEmpty() || b == nullptr)
            continue;
        if (b->toolTip().isEmpty() || b->accessibleName().isEmpty())
            unnamed << QStringLiteral("%1 (%2)").arg(b->objectName(), QLatin1String(b->metaObject()->className()));
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    // The abbreviations are explained.
    EditVideoWidget *panel = m_window->getEditVideoWidget();
    QVERIFY(panel->button(QStringLiteral("pitch5thBtn"))->toolTip().contains(QLatin1String("octave")));
    QVERIFY(m_window->getTopToolbar()->button(QStringLiteral("openBtn"))->toolTip().contains(QLatin1String("Ctrl+O")));
}

// A tip names only what its button leads to: the options dialog holds no
// playback settings, the loop dialog no volume, and the interval buttons
// set the pitch from the original rather than add to it.
void tst_MainWindowKeys::tipsSayWhatTheButtonsDo_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("never");

    QTest::newRow("Options") << "optionBtn"
                             << "folders"
                             << "playback";
    QTest::newRow("Edit loop") << "editLoopBtn"
                               << "repeats and pause"
                               << "volume";
    QTest::newRow("a second") << "pitch2ndBtn"
                              << "from the original"
                              << "Shift";
    QTest::newRow("an octave") << "pitch5thBtn"
                               << "from the original"
                               << "Shift";
}

void tst_MainWindowKeys::tipsSayWhatTheButtonsDo()
{
    QFETCH(QString, button);
    QFETCH(QString, says);
    QFETCH(QString, never);
    QAbstractButton *b = m_window->getTopToolbar()->button(button);
    if (!b)
        b = m_window->getEditVideoWidget()->button(button);
    QVERIFY(b);
    QVERIFY2(b->toolTip().contains(says), qPrintable(b->toolTip()));
    QVERIFY2(!b->toolTip().contains(never, Qt::CaseInsensitive), qPrintable(b->toolTip()));
}

void tst_MainWindowKeys::imagesSharpAtTwiceTheScale_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("image"); // the image shown while enabled
    QTest::newRow("toolbar: open (own size)") << "openBtn"
                                              << ":/gui/open-U";
    QTest::newRow("side panel: tempo up (stretched)") << "plusTempoBtn"
                                                      << ":/gui/plusBig-U";
    QTest::newRow("transport: quarter second (own size)") << "ffp25ToolButton"
                                                          << ":/gui/025-U";
}

void tst_MainWindowKeys::imagesSharpAtTwiceTheScale()
{
    QFETCH(QString, button);
    QFETCH(QString, image);
    auto *b = m_window->findChild<QAbstractButton *>(button);
    QVERIFY(b);
    QVERIFY(b->isEnabled());
    // The button drawn on a device of pixel ratio 2, as on a 200 % screen.
    QImage drawn(b->size() * 2, QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(2.0);
    drawn.fill(Qt::transparent);
    b->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);

    // The SVG drawn straight at twice its size (stretched over the button
    // for the stretched ones): every opaque pixel must be the same.
    const QSize own = QImageReader(image).size();
    const bool stretched = button == QLatin1String("plusTempoBtn");
    QImageReader reader(ImageStyle::vectorPath(image));
    reader.setScaledSize((stretched ? b->size() : own) * 2);
    const QImage sharp = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QVERIFY(!sharp.isNull());
    int opaque = 0;
    int differ = 0;
    for (int y = 0; y < sharp.height() && y < drawn.height(); ++y) {
        for (int x = 0; x < sharp.width() && x < drawn.width(); ++x) {
            const QRgb want = sharp.pixel(x, y);
            if (qAlpha(want) != 255)
                continue;
            ++opaque;
            const QRgb got = drawn.pixel(x, y);
            if (qAbs(qRed(got) - qRed(want)) > 8 || qAbs(qGreen(got) - qGreen(want)) > 8 ||
                qAbs(qBlue(got) - qBlue(want)) > 8)
                ++differ;
        }
    }
    QVERIFY(opaque > 100);
    // A picture drawn at 100 % and scaled up differs along every edge.
    QVERIFY2(differ * 100 < opaque, qPrintable(QStringLiteral("%1 of %2 pixels differ").arg(differ).arg(opaque)));
}

void tst_MainWindowKeys::pluginsBesideTheProgram()
{
    // A working folder holding a Plugins folder, as a download folder might.
    QTemporaryDir work;
    QVERIFY(QDir(work.path()).mkpath(QStringLiteral("Plugins/accessible")));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    Application::addPluginFolder();
    const QStringList paths = QCoreApplication::libraryPaths();
    QDir::setCurrent(before);
    const QString planted = QDir(work.path()).canonicalPath() + QStringLiteral("/Plugins");
    QVERIFY2(!paths.contains(planted), qPrintable(paths.join(' ')));
    QCOMPARE(Application::pluginFolder(), QCoreApplication::applicationDirPath() + QStringLiteral("/Plugins"));
}

// The edit keys edit the project while the position slider has the focus,
// as it has after every click on it: the highlighted section is gone.
void tst_MainWindowKeys::editKeysEditAfterASliderClick_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Delete") << int(Qt::Key_Delete) << 0;
    QTest::newRow("Ctrl+X") << int(Qt::Key_X) << int(Qt::ControlModifier);
}

void tst_MainWindowKeys::editKeysEditAfterASliderClick()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QTemporaryDir media;
    const QString clip = test::TestMedia::make(test::TestMedia::VideoStereo, media.path(), 3.0);
    QVERIFY(!clip.isEmpty());
    // No question about unsaved changes from the row before.
    m_controller->getUndoStack()->clear();
    TW::test::openAndWait(m_controller, clip);
    const qint64 before = m_controller->getMedia()->getDuration().toFrameUnits(false);
    QVERIFY(before >= 70);
    QUndoStack *stack = m_controller->getUndoStack();
    stack->clear();
    // The import's progress dialog has come and gone.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));

    m_window->getTimeArea()->setSelection(PairInt(10, 35));
    QSlider *slider = m_window->getMasterSlider();
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, slider->height() / 2));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(slider));
    QTest::keyClick(slider, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_COMPARE_WITH_TIMEOUT(stack->count(), 1, 30000);
    const qint64 after = m_controller->getMedia()->getDuration().toFrameUnits(false);
    QVERIFY2(after < before - 20, qPrintable(QStringLiteral("%1 -> %2 frames").arg(before).arg(after)));
    stack->clear();
}

int main(int argc, char **argv)
{
    test::isolateHome();
    Q_INIT_RESOURCE(resources);
    Application app(test::applicationArgc(), argv);
    tst_MainWindowKeys tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_MainWindowKeys.moc"
