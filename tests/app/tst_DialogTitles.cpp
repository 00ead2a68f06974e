// Dialog titles read whole: every dialog of the program shows at least as
// wide as the window manager needs for its title, narrow ones included,
// and stays so when its title or its size changes while it is shown (the
// download window sizes itself anew for each of its pages); and no title bar
// offers a help button, which none of them answers.
#include "TestEnv.h"

#include "app/Application.h"
#include "capture/CYouTubeDownloadDlg.h"
#include "capture/Tarnwell2SnifferWindow.h"
#include "capture/YTSniffer.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/EditSilenceDialog.h"
#include "dialogs/EditVolumeDialog.h"
#include "dialogs/ExportDialog.h"
#include "dialogs/ProgressDialog.h"
#include "dialogs/SizeCustomDialog.h"
#include "ui/DialogTitleWidth.h"

#include <QApplication>
#include <QFontMetrics>
#include <QtTest>

#include <memory>

using namespace TW;

namespace {

// Builds a dialog by row name; an unknown name gives null, which the tests report through
// QVERIFY(dialog).
std::unique_ptr<QDialog> makeDialog(const QString &kind)
{
    if (kind == QLatin1String("volume"))
        return std::make_unique<EditVolumeDialog>(nullptr, 100.0);
    if (kind == QLatin1String("silence"))
        return std::make_unique<EditSilenceDialog>();
    if (kind == QLatin1String("custom size"))
        return std::make_unique<SizeCustomDialog>();
    if (kind == QLatin1String("about"))
        return std::make_unique<AboutDialog>();
    if (kind == QLatin1String("download"))
        return std::make_unique<YTSniffer>();
    if (kind == QLatin1String("progress"))
        return std::make_unique<ProgressDialog>();
    if (kind == QLatin1String("export"))
        return std::make_unique<ExportDialog>();
    if (kind == QLatin1String("sniffer"))
        return std::make_unique<Tarnwell2SnifferWindow>();
    if (kind == QLatin1String("download progress"))
        return std::make_unique<CYouTubeDownloadDlg>();
    return nullptr;
}

// The title in the bold title-bar font, without the bar's buttons.
int titleText(const QWidget *w)
{
    // QApplication::font with a class name gives the font Qt uses for that class, here the MDI
    // subwindow title bar, made bold to measure the title.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(w->windowTitle());
}

} // namespace

class tst_DialogTitles : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, after the last test function has finished with its dialogs.
    void cleanupTestCase() { Tarnwell2SnifferWindow::stopSniffers(); }
    void noHelpButton_data();
    void noHelpButton();
    void wideEnoughForTheTitle_data();
    void wideEnoughForTheTitle();
    void titleChangedWhileShown();
    void resizedWhileShown_data();
    void resizedWhileShown();
};

void tst_DialogTitles::noHelpButton_data()
{
    QTest::addColumn<QString>("kind");
    for (const char *kind :
         {"volume", "silence", "custom size", "about", "progress", "export", "sniffer", "download progress"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void tst_DialogTitles::noHelpButton()
{
    QFETCH(QString, kind);
    const std::unique_ptr<QDialog> dialog = makeDialog(kind);
    QVERIFY(dialog);
    // Checked before and again after showing, since the flags may be changed as the dialog is
    // shown.
    QVERIFY(!(dialog->windowFlags() & Qt::WindowContextHelpButtonHint));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QVERIFY(!(dialog->windowFlags() & Qt::WindowContextHelpButtonHint));
}

void tst_DialogTitles::wideEnoughForTheTitle_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title"); // unchanged by the widening
    // Each title is compared both before showing and after the widening.
    QTest::newRow("Change Volume (the narrowest)") << "volume"
                                                   << "Change Volume";
    QTest::newRow("Insert Silence") << "silence"
                                    << "Insert Silence";
    QTest::newRow("Custom size") << "custom size"
                                 << "Custom size";
    QTest::newRow("About, of fixed size") << "about"
                                          << "About Tarnwell";
}

void tst_DialogTitles::wideEnoughForTheTitle()
{
    QFETCH(QString, kind);
    QFETCH(QString, title);
    const std::unique_ptr<QDialog> dialog = makeDialog(kind);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), title);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // The width needed for this title with the bar's buttons, as the program's own helper computes
    // it.
    const int needed = DialogTitleWidth::needed(dialog.get());
    // Room for the bar's buttons beside the text.
    QVERIFY(needed > titleText(dialog.get()) + 50);
    // Both the dialog's width and its frame's width must reach the needed width.
    QVERIFY2(dialog->width() >= needed, qPrintable(QStringLiteral("%1 < %2").arg(dialog->width()).arg(needed)));
    QVERIFY(dialog->frameGeometry().width() >= needed);
    // The widening must leave the title text itself unchanged.
    QCOMPARE(dialog->windowTitle(), title);
}

void tst_DialogTitles::titleChangedWhileShown()
{
    EditVolumeDialog dialog(nullptr, 100.0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A title far longer than the dialog's own, set after it is already shown.
    dialog.setWindowTitle(QStringLiteral("Change Volume of the whole recording and of its loops"));
    // QTRY, since the dialog widens in reaction to the change once events have been processed.
    QTRY_VERIFY(dialog.width() >= DialogTitleWidth::needed(&dialog));
    QVERIFY(dialog.width() > titleText(&dialog));
}

void tst_DialogTitles::resizedWhileShown_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("size");
    // The download window's address page and its update page, as it sizes
    // itself for them while it shows.
    QTest::newRow("download window, 260 x 200") << "download" << QSize(260, 200);
    QTest::newRow("download window, 300 x 200") << "download" << QSize(300, 200);
    // 120 is narrower than the title needs, so the dialog must widen past the size it was fixed
    // to.
    QTest::newRow("Change Volume made narrow") << "volume" << QSize(120, 150);
}

void tst_DialogTitles::resizedWhileShown()
{
    QFETCH(QString, kind);
    QFETCH(QSize, size);
    const std::unique_ptr<QDialog> dialog = makeDialog(kind);
    QVERIFY(dialog);
    // A long title set before showing, so each row's size is too narrow for it.
    dialog->setWindowTitle(QStringLiteral("VUR V.2.1.0930 [2023.03.04]"));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // A fixed size sets the same minimum and maximum, yet the width must still end up at least the
    // needed one.
    dialog->setFixedSize(size);
    QTRY_VERIFY2(
        dialog->width() >= DialogTitleWidth::needed(dialog.get()),
        qPrintable(QStringLiteral("%1 < %2").arg(dialog->width()).arg(DialogTitleWidth::needed(dialog.get()))));
    // Only the width is widened; the height stays as fixed.
    QCOMPARE(dialog->height(), size.height());
}

int main(int argc, char **argv)
{
    test::isolateHome();
    // Registers the resource file compiled under the name resources, before any dialog is made.
    Q_INIT_RESOURCE(resources);
    // Application is given test::applicationArgc() as its count with the same argv, while
    // QTest::qExec gets the real argc.
    Application app(test::applicationArgc(), argv);
    tst_DialogTitles tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_DialogTitles.moc"
