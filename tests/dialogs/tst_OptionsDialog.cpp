// The options dialog: every setting through the dialog into the application
// settings and their ini file and back, refused folders, Default and
// Cancel, and the "Custom" entry.
#include "ModalAnswerer.h"
#include "TestEnv.h"

#include "core/Options.h"
#include "dialogs/OptionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

using namespace TW;

namespace {

// Pairs a folder line edit's object name with the kind of path it edits, so one loop can check all
// folder fields alike.
struct Row
{
    const char *field;
    PathType kind;
};

// Six rows, one per folder field; each loop over Rows touches every folder setting the dialog
// shows.
const Row Rows[] = {{"pathRippingLineEdit", RippingFolder},  {"pathExportLineEdit", ExportFolder},
                    {"pathSnifferLineEdit", SnifferFolder},  {"pathTempLineEdit", TempFolder},
                    {"pathOpenLineEdit", OpenProjectFolder}, {"pathSaveLineEdit", SaveProjectFolder}};

// Looks up a child widget by object name and stops the whole run with qFatal if it is absent, so a
// renamed widget fails loudly instead of crashing on a null pointer.
template <typename T> T *child(QWidget &w, const char *name)
{
    T *c = w.findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no widget %s", name);
    return c;
}

} // namespace

class tst_OptionsDialog : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests. The home folder is isolated before the settings are loaded, so
    // every test below works on the same shared instance and its file, and the temporary folder
    // must exist because the folder helpers build paths in it.
    void initTestCase()
    {
        test::isolateHome();
        QVERIFY(m_dir.isValid());
        Options::instance()->loadFromFile(true);
    }

    // Values set on the instance before the dialog is built must show in its widgets.
    void showsTheSettings()
    {
        Options *o = Options::instance();
        o->setDefaultAspectRatio(Options::AspectRatio4x3);
        o->setAlwaysOnTop(true);
        o->setClearCacheOnExit(false);
        OptionsDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Options"));
        QCOMPARE(child<QComboBox>(dialog, "aspectRatioComboBox")->currentText(), QStringLiteral("4:3"));
        QVERIFY(child<QCheckBox>(dialog, "generalTopCheckBox")->isChecked());
        QVERIFY(!child<QCheckBox>(dialog, "clearCacheCheckbox")->isChecked());
        for (const Row &row : Rows)
            QCOMPARE(child<QLineEdit>(dialog, row.field)->text(), o->getPath(row.kind));
        // The dialog opens 300 high, and its minimum and maximum widths match, so its width cannot
        // be changed.
        QCOMPARE(dialog.height(), 300);
        QCOMPARE(dialog.minimumWidth(), dialog.maximumWidth());
        // Always-on-top is turned back off so later tests do not start with it set.
        o->setAlwaysOnTop(false);
    }

    // Each setting changed in the dialog reaches the settings, their file
    // and a new dialog; a folder that is missing is made.
    void everySettingRoundTrips()
    {
        Options *o = Options::instance();
        // A last-used export folder is set first so the check below can show that Save clears it.
        o->setLastPath(ExportFolder, m_dir.path());
        {
            OptionsDialog dialog;
            // Index 2 is the "Same as original" entry, which is why AspectRatioOriginal is
            // expected after Save.
            child<QComboBox>(dialog, "aspectRatioComboBox")->setCurrentIndex(2);
            child<QCheckBox>(dialog, "generalTopCheckBox")->setChecked(true);
            child<QCheckBox>(dialog, "clearCacheCheckbox")->setChecked(true);
            for (const Row &row : Rows)
                child<QLineEdit>(dialog, row.field)->setText(folder(row.kind));
            child<QPushButton>(dialog, "savePushButton")->click();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        QCOMPARE(o->getDefaultAspectRatio(), Options::AspectRatioOriginal);
        QVERIFY(o->getAlwaysOnTop());
        QVERIFY(o->getClearCacheOnExit());
        for (const Row &row : Rows) {
            QCOMPARE(o->getPath(row.kind), folder(row.kind));
            QVERIFY(QFileInfo(folder(row.kind)).isDir());
        }
        // The last folders are forgotten, the ripping one is the ripping folder.
        QVERIFY(o->getLastPath(ExportFolder).isEmpty());
        QCOMPARE(o->getLastPath(RippingFolder), folder(RippingFolder));

        // The file written at exit holds them.
        const QString file = o->filePath();
        {
            // The copy lives only in this block, so it is destroyed before the file is read back
            // below.
            Options copy(*o);
        }
        // A separate object, detached and then loaded, shows what the file holds, apart from the
        // values in the instance.
        Options reread;
        reread.detachFromFile();
        reread.loadFromFile(true);
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(reread.getDefaultAspectRatio(), Options::AspectRatioOriginal);
        QVERIFY(reread.getAlwaysOnTop());
        QVERIFY(reread.getClearCacheOnExit());
        for (const Row &row : Rows)
            QCOMPARE(reread.getPath(row.kind), folder(row.kind));

        // A new dialog must show the saved values, proving that it reads them back from the
        // settings.
        OptionsDialog again;
        QCOMPARE(child<QComboBox>(again, "aspectRatioComboBox")->currentText(), QStringLiteral("Same as original"));
        QVERIFY(child<QCheckBox>(again, "generalTopCheckBox")->isChecked());
        QVERIFY(child<QCheckBox>(again, "clearCacheCheckbox")->isChecked());
        for (const Row &row : Rows)
            QCOMPARE(child<QLineEdit>(again, row.field)->text(), folder(row.kind));
        o->setAlwaysOnTop(false);
    }

    // A folder is stored as typed, less the blanks around it: a trailing
    // blank would otherwise name a folder of its own.
    void typedFolderIsStoredWithoutSurroundingBlanks()
    {
        Options *o = Options::instance();
        // The typed path ends in a separator, and the stored value must keep it.
        const QString typed = m_dir.filePath(QStringLiteral("typed")) + QLatin1Char('/');
        {
            OptionsDialog dialog;
            child<QLineEdit>(dialog, "pathExportLineEdit")->setText(QStringLiteral("  ") + typed + QStringLiteral(" "));
            child<QPushButton>(dialog, "savePushButton")->click();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        QCOMPARE(o->getPath(ExportFolder), typed);
        QVERIFY(QFileInfo(typed).isDir());
        // No folder named with the trailing blank may have been made.
        QVERIFY(!QFileInfo::exists(typed + QStringLiteral(" ")));
    }

    void unusableFoldersAreRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("complaint");
        // In the value column, FILE is replaced at run time by the path of a real file made in the
        // temporary folder.
        QTest::newRow("empty") << "pathTempLineEdit"
                               << ""
                               << "Please enter a folder.";
        QTest::newRow("blank") << "pathExportLineEdit"
                               << "   "
                               << "Please enter a folder.";
        QTest::newRow("relative") << "pathSaveLineEdit"
                                  << "projects"
                                  << "Please enter the whole path of the folder.";
        QTest::newRow("a file") << "pathOpenLineEdit"
                                << "FILE"
                                << "This is a file, not a folder.";
        QTest::newRow("under a file") << "pathRippingLineEdit"
                                      << "FILE/below"
                                      << "This folder cannot be made.";
    }

    void unusableFoldersAreRefused()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, complaint);
        // An empty file is made so the "a file" and "under a file" rows point at something that
        // exists but is not a folder.
        const QString file = m_dir.filePath(QStringLiteral("a-file"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        value.replace(QLatin1String("FILE"), file);

        Options *o = Options::instance();
        QStringList before;
        for (const Row &row : Rows)
            before << o->getPath(row.kind);
        OptionsDialog dialog;
        // The dialog is shown and exposed before Save, because the complaint is read back from the
        // tooltip text.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        child<QLineEdit>(dialog, qPrintable(field))->setText(value);
        // The clear-cache box is flipped as well, so the test can show that a refused Save applies
        // none of the other changes either.
        child<QCheckBox>(dialog, "clearCacheCheckbox")->setChecked(!o->getClearCacheOnExit());
        // Read after flipping the box: the setting itself must not have changed, since nothing is
        // applied until Save.
        const bool clear = o->getClearCacheOnExit();
        // Any earlier tooltip is hidden, so the text compared below comes only from this Save.
        QToolTip::hideText();
        child<QPushButton>(dialog, "savePushButton")->click();
        // A refused Save leaves the dialog open.
        QVERIFY(dialog.isVisible());
        QCOMPARE(QToolTip::text(), complaint);
        QStringList after;
        for (const Row &row : Rows)
            after << o->getPath(row.kind);
        QCOMPARE(after, before);
        QCOMPARE(o->getClearCacheOnExit(), clear);
    }

    void defaultThenCancelChangesNothing()
    {
        Options *o = Options::instance();
        o->setDefaultAspectRatio(Options::AspectRatio4x3);
        o->setSizeCustom(QSize(640, 360));
        const QString temp = o->getPath(TempFolder);
        // The answerer replies to message boxes as they appear and records each one; answerBox
        // queues Yes for the next box.
        test::ModalAnswerer answers;
        {
            OptionsDialog dialog;
            answers.answerBox(QMessageBox::Yes);
            child<QPushButton>(dialog, "defaultPushButton")->click();
            QCOMPARE(child<QComboBox>(dialog, "aspectRatioComboBox")->currentText(),
                     QStringLiteral("Same as original"));
            QCOMPARE(child<QLineEdit>(dialog, "pathTempLineEdit")->text(), Options::defaultPath(TempFolder));
            child<QPushButton>(dialog, "cancelPushButton")->click();
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
        // Exactly one confirmation box was seen, and its default button is No.
        QCOMPARE(answers.boxes(), QStringList{"Default options: Do you want to reset to default settings?"});
        QCOMPARE(answers.seen().first().defaultButton, QMessageBox::No);
        // Cancel after Default leaves the aspect ratio, the temp folder and the custom size as
        // they were before the dialog opened.
        QCOMPARE(o->getDefaultAspectRatio(), Options::AspectRatio4x3);
        QCOMPARE(o->getPath(TempFolder), temp);
        QCOMPARE(o->getSizeCustom(), QSize(640, 360));

        // Default, then Save: the built-in values, custom size included.
        {
            OptionsDialog dialog;
            answers.answerBox(QMessageBox::Yes);
            child<QPushButton>(dialog, "defaultPushButton")->click();
            child<QPushButton>(dialog, "savePushButton")->click();
        }
        // Detached and loaded with false, this object supplies the built-in custom size to compare
        // against.
        Options defaults;
        defaults.detachFromFile();
        defaults.loadFromFile(false);
        QCOMPARE(o->getDefaultAspectRatio(), Options::AspectRatioOriginal);
        QCOMPARE(o->getSizeCustom(), defaults.getSizeCustom());
        QCOMPARE(o->getPath(TempFolder), Options::defaultPath(TempFolder));
    }

    // "Custom" acts at once, on every pick; the size it stored stays after
    // Save.
    void customActsAtOnce()
    {
        int runs = 0;
        // Each run stores a new size, 1000 + 2 × runs wide: the first run gives 1002 × 500 and the
        // second 1004 × 500.
        OptionsDialog::setCustomSizeAction([&runs] {
            ++runs;
            Options::instance()->setSizeCustom(QSize(1000 + 2 * runs, 500));
        });
        Options::instance()->setSizeCustom(QSize(320, 240));
        OptionsDialog dialog;
        auto *list = child<QComboBox>(dialog, "aspectRatioComboBox");
        const int custom = list->findText(QStringLiteral("Custom"));
        QVERIFY(custom >= 0);
        list->setCurrentIndex(custom);
        // setCurrentIndex does not emit activated, so the signal is sent by hand. Sending it twice
        // shows that picking Custom again runs the action again.
        emit list->activated(custom);
        emit list->activated(custom);
        QCOMPARE(runs, 2);
        // Index 0 is not Custom, so activating it leaves runs at 2. Index 0 is also the ratio that
        // Save stores, 16:9.
        list->setCurrentIndex(0);
        emit list->activated(0);
        QCOMPARE(runs, 2);
        child<QPushButton>(dialog, "savePushButton")->click();
        // The size from the second run, 1004 × 500, is still there after Save, even though Custom
        // is no longer picked.
        QCOMPARE(Options::instance()->getSizeCustom(), QSize(1004, 500));
        QCOMPARE(Options::instance()->getDefaultAspectRatio(), Options::AspectRatio16x9);
        // The action is cleared so that no later dialog calls a lambda that refers to this test's
        // local counter.
        OptionsDialog::setCustomSizeAction({});
    }

private:
    // Gives each kind its own folder under the temporary folder, named with a space and native
    // separators; the folder does not exist until something creates it.
    QString folder(PathType kind) const
    {
        return QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("kind%1/new folder").arg(int(kind))));
    }

    // Removed with its contents when the test object is destroyed.
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_OptionsDialog)
#include "tst_OptionsDialog.moc"
