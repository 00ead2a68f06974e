// The top toolbar: its menus, the recent-files menu and what each choice emits.
#include "ui/TopToolbarWidget.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QLabel>
#include <QWidgetAction>
#include <QtTest>

using namespace TW;

// Qt Test runs each private slot of this class as one test case, and a slot ending in _data fills
// the table of rows that the slot of the same name without the suffix is run once per row against.
class tst_TopToolbarWidget : public QObject
{
    Q_OBJECT
private slots:
    void buttonSignals_data();
    void buttonSignals();
    void menuSignals_data();
    void menuSignals();
    void sizeMenuRows();
    void variableSizeRows();
    void presetsCarryTheirSize();
    void recentFiles();
    void undoRedoState();
    void disabledUndoIgnoresItsShortcut();
    void keysClickTheirButtons_data();
    void keysClickTheirButtons();
};

// Each row pairs a button's object name with the SIGNAL() signature that one click on that button
// must emit exactly once.
void tst_TopToolbarWidget::buttonSignals_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("signal");
    QTest::newRow("open") << "openBtn" << QByteArray(SIGNAL(openButtonClicked()));
    QTest::newRow("save") << "saveBtn" << QByteArray(SIGNAL(saveButtonClicked()));
    QTest::newRow("export") << "exportBtn" << QByteArray(SIGNAL(exportButtonClicked()));
    QTest::newRow("rip") << "ripBtn" << QByteArray(SIGNAL(ripButtonClicked()));
    QTest::newRow("size") << "aspectSizeBtn" << QByteArray(SIGNAL(aspectResizeButtonClicked()));
    QTest::newRow("option") << "optionBtn" << QByteArray(SIGNAL(optionButtonClicked()));
    QTest::newRow("help") << "helpBtn" << QByteArray(SIGNAL(helpButtonClicked()));
    QTest::newRow("printer") << "printerBtn" << QByteArray(SIGNAL(printerButtonClicked()));
    QTest::newRow("marker") << "markerBtn" << QByteArray(SIGNAL(markerButtonClicked()));
}

void tst_TopToolbarWidget::buttonSignals()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, signal);
    TopToolbarWidget toolbar;
    // The spy takes the SIGNAL() string form and is made before the click, so it counts only what
    // the click emits.
    QSignalSpy spy(&toolbar, signal.constData());
    QPushButton *b = toolbar.button(button);
    // A null result means no button of that name was found; QVERIFY2 prints the name so the
    // failing row can be seen.
    QVERIFY2(b, qPrintable(button));
    // Buttons with a menu would open it on a click; the signal comes from clicked().
    if (b->menu())
        emit b->clicked();
    else
        b->click();
    // Exactly one emission is required, so a signal connected twice or fired from both the button
    // and its menu fails here as a count of 2.
    QCOMPARE(spy.count(), 1);
}

void tst_TopToolbarWidget::menuSignals_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("signal");
    QTest::newRow("user guide") << "help"
                                << "User Guide" << QByteArray(SIGNAL(helpUserGuideClicked()));
    QTest::newRow("quick start") << "help"
                                 << "Quick Start Guide" << QByteArray(SIGNAL(helpQuickStartGuideClicked()));
    QTest::newRow("training") << "help"
                              << "Training Videos" << QByteArray(SIGNAL(helpTrainingVideosClicked()));
    QTest::newRow("help desk") << "help"
                               << "Help Desk" << QByteArray(SIGNAL(helpHelpDeskClicked()));
    QTest::newRow("about") << "help"
                           << "About" << QByteArray(SIGNAL(helpAboutClicked()));
    QTest::newRow("export all") << "export"
                                << "Export Entire Video" << QByteArray(SIGNAL(exportEntireVideoClicked()));
    QTest::newRow("export loop") << "export"
                                 << "Export Current Loop" << QByteArray(SIGNAL(exportCurrentLoopClicked()));
    QTest::newRow("export loops") << "export"
                                  << "Export All Loops" << QByteArray(SIGNAL(exportAllLoopsClicked()));
    QTest::newRow("main sniffer") << "sniffer"
                                  << "Main Sniffer" << QByteArray(SIGNAL(snifferButtonClicked()));
    QTest::newRow("youtube") << "sniffer"
                             << "YouTube Sniffer" << QByteArray(SIGNAL(snifferYoutubeButtonClicked()));
}

void tst_TopToolbarWidget::menuSignals()
{
    QFETCH(QString, menu);
    QFETCH(QString, entry);
    QFETCH(QByteArray, signal);
    TopToolbarWidget toolbar;
    // Any menu value other than help or export falls through to the sniffer menu, so a mistyped
    // row tests the sniffer menu.
    QMenu *m = menu == QLatin1String("help")     ? toolbar.getHelpMenu()
               : menu == QLatin1String("export") ? toolbar.getExportMenu()
                                                 : toolbar.getSnifferMenu();
    QAction *action = nullptr;
    // The text is compared exactly, as set on the action, and the last match wins if two entries
    // share a text.
    for (QAction *a : m->actions()) {
        if (a->text() == entry)
            action = a;
    }
    QVERIFY2(action, qPrintable(entry));
    // The spy is made after the lookup and before the trigger, so only the trigger's emission is
    // counted.
    QSignalSpy spy(&toolbar, signal.constData());
    action->trigger();
    QCOMPARE(spy.count(), 1);
}

void tst_TopToolbarWidget::sizeMenuRows()
{
    TopToolbarWidget toolbar;
    // 15 rows: three header widget actions at 3, 7 and 11, the 800 x 450 row at 5 checked by
    // prefix, and eleven rows checked by full text.
    const QList<QAction *> rows = toolbar.getAspectResizeMenu()->actions();
    QCOMPARE(rows.size(), 15);
    const QStringList texts = {"640 x 360\tMost recent",
                               "640 x 360\tCustom",
                               "640 x 360\tOriginal",
                               QString(),
                               "640 x 360\tBlog, Web",
                               QString(),
                               "1280 x 720\tYouTube && HD", // shows one '&', no shortcut letter
                               QString(),
                               "480 x 360\tBlackberry",
                               "640 x 480\tWeb",
                               "800 x 600\tFull screen viewing",
                               QString(),
                               "480 x 320(3:2)\tiPhone/iPad Touch",
                               "720 x 480(3:2)\tDVD-Ready(NTSC)",
                               "720 x 576(5:4)\tDVD-Ready(PAL)"};
    const QStringList headers = {"Widescreen (16:9)", "Standard (4:3)", "Other"};
    for (int i = 0; i < rows.size(); ++i) {
        // Integer division maps the header positions to their titles: 3/4 is 0 (Widescreen), 7/4
        // is 1 (Standard), 11/4 is 2 (Other).
        if (i == 3 || i == 7 || i == 11) {
            auto *header = qobject_cast<QWidgetAction *>(rows.at(i));
            QVERIFY(header);
            // The header action carries no text of its own; what it shows comes from the QLabel
            // children of its default widget.
            QVERIFY(header->text().isEmpty());
            // The group title and the header's wording, kept as it stands.
            QStringList labels;
            for (const QLabel *label : header->defaultWidget()->findChildren<QLabel *>())
                labels << label->text();
            // The labels are compared in the order findChildren returns them, so changing the
            // order in which the header builds its labels breaks this check.
            QCOMPARE(labels, (QStringList{headers.at(i / 4), QStringLiteral("Recommendeded for")}));
        } else if (i == 5) {
            // Only the size part of row 5 is fixed here; its text after the tab is left free.
            QVERIFY(rows.at(i)->text().startsWith(QStringLiteral("800 x 450\t")));
        } else {
            QCOMPARE(rows.at(i)->text(), texts.at(i));
            // An empty mnemonic means no single '&' marks a shortcut letter; "&&" in the YouTube
            // row is an escaped ampersand and gives none.
            QVERIFY2(QKeySequence::mnemonic(rows.at(i)->text()).isEmpty(), qPrintable(rows.at(i)->text()));
        }
    }
    // Clicking a group header emits nothing.
    QSignalSpy sizes(&toolbar, &TopToolbarWidget::sizeClicked);
    // Triggering a header action is allowed but must not emit sizeClicked.
    rows.at(3)->trigger();
    QCOMPARE(sizes.count(), 0);
}

void tst_TopToolbarWidget::variableSizeRows()
{
    TopToolbarWidget toolbar;
    // The setters are called in a different order from the rows, which shows each setter writes a
    // fixed row: most recent is row 0, custom row 1, original row 2.
    toolbar.setSizeCustom(1024, 576);
    toolbar.setSizeMostRecent(800, 450);
    toolbar.setSizeOriginal(320, 240);
    const QList<QAction *> rows = toolbar.getAspectResizeMenu()->actions();
    QCOMPARE(rows.at(0)->text(), QStringLiteral("800 x 450\tMost recent"));
    QCOMPARE(rows.at(1)->text(), QStringLiteral("1024 x 576\tCustom"));
    QCOMPARE(rows.at(2)->text(), QStringLiteral("320 x 240\tOriginal"));
    QSignalSpy custom(&toolbar, &TopToolbarWidget::sizeCustomClicked);
    QSignalSpy recent(&toolbar, &TopToolbarWidget::sizeMostRecentClicked);
    QSignalSpy original(&toolbar, &TopToolbarWidget::sizeOriginalClicked);
    QSignalSpy sizes(&toolbar, &TopToolbarWidget::sizeClicked);
    rows.at(1)->trigger();
    rows.at(0)->trigger();
    rows.at(2)->trigger();
    QCOMPARE(custom.count(), 1);
    QCOMPARE(recent.count(), 1);
    QCOMPARE(original.count(), 1);
    // The three variable rows report through their own signals, never through sizeClicked.
    QCOMPARE(sizes.count(), 0);
}

void tst_TopToolbarWidget::presetsCarryTheirSize()
{
    TopToolbarWidget toolbar;
    QSignalSpy sizes(&toolbar, &TopToolbarWidget::sizeClicked);
    const QList<QAction *> rows = toolbar.getAspectResizeMenu()->actions();
    // Nine preset sizes in menu order; the three variable rows and the headers must hold null
    // data, so the first 640 x 360 here is row 4, not row 0.
    const QList<QSize> expected = {QSize(640, 360), QSize(800, 450), QSize(1280, 720), QSize(480, 360), QSize(640, 480),
                                   QSize(800, 600), QSize(480, 320), QSize(720, 480),  QSize(720, 576)};
    for (QAction *a : rows) {
        if (!a->data().isNull())
            a->trigger();
    }
    // One emission per preset row with data, so an extra action with data or a missing one changes
    // this count from 9.
    QCOMPARE(sizes.count(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(sizes.at(i).at(0).toSize(), expected.at(i));
}

void tst_TopToolbarWidget::recentFiles()
{
    TopToolbarWidget toolbar;
    // The toolbar is shown and exposed so that mouse clicks reach the button and a popup menu can
    // open.
    toolbar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&toolbar));
    QPushButton *open = toolbar.button(QStringLiteral("openBtn"));
    QMenu *menu = toolbar.getOpenedFilesMenu();
    // No list yet: a right click shows nothing.
    QTest::mouseClick(open, Qt::RightButton);
    // Before setOpenedFiles has been called, a right click opens nothing.
    QVERIFY(!menu->isVisible());

    // Even an empty list gives the menu its fixed head: Open New Window and a separator, two
    // actions.
    toolbar.setOpenedFiles({});
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("Open New Window"));
    QVERIFY(menu->actions().at(1)->isSeparator());
    // The menu is run where the right click is handled: it shows under the
    // button, and the click returns once it has closed.
    bool shown = false;
    // The zero timer fires inside the menu's own event loop while mouseClick is still blocked;
    // hiding the menu ends that loop so the click returns, and without the hide the test would
    // hang.
    QTimer::singleShot(0, menu, [&] {
        shown = menu->isVisible();
        menu->hide();
    });
    QTest::mouseClick(open, Qt::RightButton);
    QVERIFY(shown);
    QVERIFY(!menu->isVisible());

    const QString path = QStringLiteral("/media/my clips/Take 1.mp4");
    toolbar.setOpenedFiles({path, QStringLiteral("/tmp/b.twp")});
    // Calling it a second time with the same two paths leaves 4 actions, not 6: the two fixed
    // entries plus one per file.
    toolbar.setOpenedFiles({path, QStringLiteral("/tmp/b.twp")}); // rebuilt, not doubled
    QCOMPARE(menu->actions().size(), 4);
    QSignalSpy opened(&toolbar, &TopToolbarWidget::openFileClicked);
    // A file chosen: its signal has come when the click returns.
    QTimer::singleShot(0, menu, [&] {
        // Index 2 is the first file after the two fixed entries; its path, spaces included, must
        // come back unchanged in the signal.
        menu->actions().at(2)->trigger();
        menu->hide();
    });
    QTest::mouseClick(open, Qt::RightButton);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened.at(0).at(0).toString(), path);
    // A left click is an ordinary click.
    QSignalSpy clicked(&toolbar, &TopToolbarWidget::openButtonClicked);
    // A left click needs no timer because it opens no menu and just emits openButtonClicked.
    QTest::mouseClick(open, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
}

void tst_TopToolbarWidget::undoRedoState()
{
    TopToolbarWidget toolbar;
    // A fresh toolbar starts with both undo and redo off.
    QVERIFY(!toolbar.canUndo());
    QVERIFY(!toolbar.canRedo());
    toolbar.setCanUndo(true);
    QVERIFY(toolbar.canUndo());
    QVERIFY(!toolbar.canRedo());
    toolbar.setCanRedo(true);
    QVERIFY(toolbar.canRedo());
    QSignalSpy undo(&toolbar, &TopToolbarWidget::undoButtonClicked);
    QSignalSpy redo(&toolbar, &TopToolbarWidget::redoButtonClicked);
    // The clicks come after both were enabled, and each must emit its signal once.
    toolbar.button(QStringLiteral("undoBtn"))->click();
    toolbar.button(QStringLiteral("redoBtn"))->click();
    QCOMPARE(undo.count(), 1);
    QCOMPARE(redo.count(), 1);
}

void tst_TopToolbarWidget::disabledUndoIgnoresItsShortcut()
{
    TopToolbarWidget toolbar;
    toolbar.show();
    toolbar.activateWindow();
    // Shortcuts reach only the active window, so the test waits until it is active and not just
    // shown.
    QVERIFY(QTest::qWaitForWindowActive(&toolbar));
    QSignalSpy undo(&toolbar, &TopToolbarWidget::undoButtonClicked);
    QTest::keySequence(&toolbar, QKeySequence(QStringLiteral("Ctrl+Z")));
    // The pause gives a late shortcut time to arrive, so zero here means the disabled undo really
    // ignored Ctrl+Z.
    QTest::qWait(200);
    QCOMPARE(undo.count(), 0);
    toolbar.setCanUndo(true);
    QTest::keySequence(&toolbar, QKeySequence(QStringLiteral("Ctrl+Z")));
    // QTRY_COMPARE keeps processing events until the count is 1 or its default timeout runs out.
    QTRY_COMPARE(undo.count(), 1);
}

// The toolbar's keys work on every desktop, not only where Qt's table of
// standard keys has one for the command.
void tst_TopToolbarWidget::keysClickTheirButtons_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("signal");
    QTest::newRow("open") << "Ctrl+O" << QByteArray(SIGNAL(openButtonClicked()));
    QTest::newRow("save as") << "Ctrl+Shift+S" << QByteArray(SIGNAL(saveButtonClicked()));
    QTest::newRow("undo") << "Ctrl+Z" << QByteArray(SIGNAL(undoButtonClicked()));
    QTest::newRow("redo") << "Ctrl+Y" << QByteArray(SIGNAL(redoButtonClicked()));
    QTest::newRow("redo, the other key") << "Ctrl+Shift+Z" << QByteArray(SIGNAL(redoButtonClicked()));
    // The bookmark key is the bare letter M, with no modifier.
    QTest::newRow("bookmark") << "M" << QByteArray(SIGNAL(markerButtonClicked()));
}

void tst_TopToolbarWidget::keysClickTheirButtons()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, signal);
    TopToolbarWidget toolbar;
    // Undo and redo are enabled first, because while off they ignore their keys, as the test
    // before this one shows.
    toolbar.setCanUndo(true);
    toolbar.setCanRedo(true);
    toolbar.show();
    toolbar.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&toolbar));
    QSignalSpy spy(&toolbar, signal.constData());
    QTest::keySequence(&toolbar, QKeySequence(key));
    QTRY_COMPARE(spy.count(), 1);
}

// QTEST_MAIN creates the application object and runs every slot in turn; the moc include is needed
// because this Q_OBJECT class is declared in the .cpp file.
QTEST_MAIN(tst_TopToolbarWidget)
#include "tst_TopToolbarWidget.moc"
