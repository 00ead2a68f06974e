// The menu bar in a real window (an X server; the offscreen platform gives
// the focus back after a menu by rules of its own): a menu opened with a
// click and closed with Escape gives the keys back where they were, so that
// Space plays, the arrows step the position slider that had the focus and
// the edit keys edit; the bar keeps none of them.
#include "LogCapture.h"
#include "TestEnv.h"

#include "app/Application.h"
#include "app/MainController.h"
#include "ui/MainWindow.h"
#include "ui/TimeAreaWidget.h"

#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QtTest>

#include <cstdio>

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

class tst_MenuBarKeys : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void keysAfterAMenuClosedWithEscape_data();
    void keysAfterAMenuClosedWithEscape();

private:
    QWidget *focusTarget(const QString &name) const;

    MainController *m_controller = nullptr;
    MainWindow *m_window = nullptr;
};

void tst_MenuBarKeys::initTestCase()
{
    m_controller = Application::instance()->getMainController();
    m_controller->exec();
    m_window = m_controller->getMainWindow();
    QVERIFY(m_window);
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    // Ten seconds at 25 frames a second: the position slider steps by 2.
    m_window->setDuration(QTime(0, 0, 10), 25.0);
    m_window->setCurrentFrame(100);
    TW::test::installLogCapture();
}

void tst_MenuBarKeys::cleanupTestCase() { TW::test::removeLogCapture(); }

QWidget *tst_MenuBarKeys::focusTarget(const QString &name) const
{
    if (name == QLatin1String("position slider"))
        return m_window->getMasterSlider();
    if (name == QLatin1String("timeline"))
        return m_window->getTimeArea();
    return nullptr;
}

void tst_MenuBarKeys::keysAfterAMenuClosedWithEscape_data()
{
    QTest::addColumn<QString>("focus"); // what has the keys as the menu opens
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("reached"); // the controller slot the key ends in
    QTest::addColumn<bool>("nextMenu");   // Right goes on to the next menu before Escape
    QTest::newRow("nothing: Space") << "nothing" << int(Qt::Key_Space) << 0 << "onPlayVideo" << false;
    QTest::newRow("position slider: Space") << "position slider" << int(Qt::Key_Space) << 0 << "onPlayVideo" << false;
    QTest::newRow("position slider: Right")
        << "position slider" << int(Qt::Key_Right) << 0 << "onPlaybackFrameChanged" << false;
    QTest::newRow("timeline: Ctrl+C") << "timeline" << int(Qt::Key_C) << int(Qt::ControlModifier) << "onCopy" << false;
    // The user went on to the next menu with Right before Escape.
    QTest::newRow("position slider, the next menu: Space")
        << "position slider" << int(Qt::Key_Space) << 0 << "onPlayVideo" << true;
}

void tst_MenuBarKeys::keysAfterAMenuClosedWithEscape()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, reached);
    QFETCH(bool, nextMenu);
    QWidget *had = focusTarget(focus);
    if (had) {
        had->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), had);
    } else if (QWidget *w = QApplication::focusWidget()) {
        w->clearFocus();
    }
    QMenuBar *bar = m_window->menuBar();
    for (QAction *title : bar->actions()) {
        if (!title->menu())
            continue;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        if (nextMenu) {
            QWidget *first = QApplication::activePopupWidget();
            QTest::keyClick(first, Qt::Key_Right);
            QTRY_VERIFY(QApplication::activePopupWidget() && QApplication::activePopupWidget() != first);
        }
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        // The window is active again only once the X server's focus events
        // are handled (the menu closed stays the active window until then, a
        // while on a loaded machine); the user's next key comes after them.
        QTRY_COMPARE(QApplication::focusWidget(), had ? had : m_window);
        TW::test::clearLog();
        // The key goes where the keyboard sends it: the widget with the focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY2(slotsReached().contains(reached),
                     qPrintable(title->text() + QLatin1String(": ") + slotsReached().join(' ')));
    }
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("SKIP: the menu bar's keys are tried on an X display only\n");
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    test::isolateHome();
    Q_INIT_RESOURCE(resources);
    Application app(test::applicationArgc(), argv);
    tst_MenuBarKeys tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_MenuBarKeys.moc"
