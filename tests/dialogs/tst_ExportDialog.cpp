// The export dialog: its defaults from the project, which fields the type
// and the quality box enable, the record it fills on OK, the file name
// rules, and the folder its save dialog remembers.
#include "dialogs/ExportDialog.h"

#include "TestEnv.h"

#include "core/Options.h"
#include "core/OptionsHolder.h"
#include "core/PathType.h"
#include "core/Singleton.h"
#include "io/ExportTarget.h"

#include "ModalAnswerer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <unistd.h>

using TW::ExportDialog;
using TW::ExportOptions;

namespace {

// Finds the export form's widgets by object name. Each pointer is null when no child of that type
// has the name.
struct Form
{
    explicit Form(ExportDialog &d)
        : file(d.findChild<QLineEdit *>("exportFileNameLineEdit")),
          type(d.findChild<QComboBox *>("exportTypeComboBox")),
          original(d.findChild<QCheckBox *>("exportOriginalQualityCheckBox")),
          loops(d.findChild<QCheckBox *>("loopsCheckBox")),
          videoBitrate(d.findChild<QComboBox *>("exportVideoBitrateComboBox")),
          audioBitrate(d.findChild<QComboBox *>("exportAudioBitrateComboBox")),
          size(d.findChild<QComboBox *>("exportVideoSizeComboBox")),
          freq(d.findChild<QComboBox *>("exportSampleFrequencyComboBox")),
          mono(d.findChild<QRadioButton *>("exportMonoRadioButton")),
          stereo(d.findChild<QRadioButton *>("exportStereoRadioButton")),
          buttons(d.findChild<QDialogButtonBox *>("buttonBox")), path(d.findChild<QPushButton *>("pathButton"))
    {
    }
    QLineEdit *file;
    QComboBox *type;
    QCheckBox *original;
    QCheckBox *loops;
    QComboBox *videoBitrate, *audioBitrate, *size, *freq;
    QRadioButton *mono, *stereo;
    QDialogButtonBox *buttons;
    QPushButton *path;

    // Which of the six quality widgets are enabled, in a fixed order.
    QString enabled() const
    {
        // Each widget adds '1' if enabled and '0' if not. For example, 000111 means only sample
        // rate, mono and stereo are on.
        QString s;
        for (QWidget *w : std::initializer_list<QWidget *>{videoBitrate, audioBitrate, size, freq, mono, stereo})
            s += w->isEnabled() ? '1' : '0';
        return s;
    }
    // click() emits the button's clicked signal, so OK runs as if pressed, but without a mouse
    // event. oneClickOnOkAccepts covers the real click.
    void ok() { buttons->button(QDialogButtonBox::Ok)->click(); }
};

// Records what OK asked and told, answering the question with answer.
struct Asked
{
    // Every file OK asked about replacing, in order.
    QStringList questions;
    // Each warning as title, colon and text, so tests can see which type's title was used.
    QStringList warnings;
    // What the replace question returns. Tests that expect a refusal set it to true, so the
    // refusal cannot come from declining a replace.
    bool answer = false;

    // Both callbacks capture this, so the Asked object must stay alive for as long as OK can still
    // be clicked on the dialog it was handed to.
    ExportDialog::Interaction interaction()
    {
        ExportDialog::Interaction i;
        i.confirmReplace = [this](const QString &file) {
            questions << file;
            return answer;
        };
        i.warn = [this](const QString &title, const QString &text) { warnings << title + ": " + text; };
        return i;
    }
};

// Writes the output and source sizes into the shared options holder. A dialog built afterwards
// takes its size list and the state of its original-quality box from them.
void setSizes(QSize output, QSize source)
{
    TW::OptionsHolder *o = TW::Singleton<TW::OptionsHolder>::instance();
    o->m_videoWidth = output.width();
    o->m_videoHeight = output.height();
    o->m_originalvideoWidth = source.width();
    o->m_originalvideoHeight = source.height();
}

} // namespace

class tst_ExportDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Relative names resolve into this folder: the folder the save dialog last remembered, or else
    // the configured export folder.
    QString exportFolder() const
    {
        TW::Options *o = TW::Options::instance();
        const QString last = o->getLastPath(TW::ExportFolder);
        return last.isEmpty() ? o->getPath(TW::ExportFolder) : last;
    }

private slots:
    void initTestCase()
    {
        TW::test::isolateHome();
        QVERIFY(dir.isValid());
    }

    // Runs before every test and every data row. Equal sizes of 640 x 360 make the quality box
    // open checked, and the remembered folder is cleared.
    void init()
    {
        setSizes(QSize(640, 360), QSize(640, 360));
        TW::Options::instance()->setLastPath(TW::ExportFolder, QString());
    }

    void defaults()
    {
        // Opening twice shows that unchecking the box in the first dialog does not carry over to
        // the next one.
        for (int opening = 0; opening < 2; ++opening) {
            ExportDialog dialog;
            Form f(dialog);
            QCOMPARE(dialog.windowTitle(), QString("Export"));
            QCOMPARE(dialog.size(), QSize(680, 245));
            QCOMPARE(f.type->currentIndex(), 0);
            QCOMPARE(f.type->count(), 6);
            QCOMPARE(f.videoBitrate->currentData().toInt(), 1500);
            QCOMPARE(f.audioBitrate->currentData().toInt(), 192);
            QCOMPARE(f.freq->currentData().toInt(), 44100);
            QVERIFY(f.stereo->isChecked());
            QVERIFY(!f.loops->isChecked());
            QCOMPARE(f.size->currentIndex(), 0);
            // Index 0 holds the current output size, labelled Current.
            QCOMPARE(f.size->currentText(), QString("640 x 360 - Current"));
            // Output size equal to the source: original quality, nothing to choose.
            QVERIFY(f.original->isChecked());
            QVERIFY(f.original->isEnabled());
            QCOMPARE(f.enabled(), QString("000000"));
            f.original->setChecked(false);
            QCOMPARE(f.enabled(), QString("111111"));
        }
    }

    void differentSizeOpensUnchecked()
    {
        // Output 320 x 240 differs from source 640 x 480, so the box opens unchecked with all six
        // quality widgets on. The current size stays selected, and the source size sits at index
        // 2.
        setSizes(QSize(320, 240), QSize(640, 480));
        ExportDialog dialog;
        Form f(dialog);
        QVERIFY(!f.original->isChecked());
        QCOMPARE(f.enabled(), QString("111111"));
        QCOMPARE(f.size->itemText(2), QString("640 x 480 - Original"));
        QCOMPARE(f.size->currentData().toSize(), QSize(320, 240));
    }

    void audioTypeEnabling()
    {
        ExportDialog dialog;
        Form f(dialog);
        f.type->setCurrentIndex(5); // PCM Audio
        // The audio type leaves the box checked but disabled, and enables only sample rate and the
        // two channel buttons.
        QVERIFY(!f.original->isEnabled());
        QVERIFY(f.original->isChecked());
        QCOMPARE(f.enabled(), QString("000111"));
        f.type->setCurrentIndex(3); // back to a video type
        QVERIFY(f.original->isEnabled());
        // The box is still checked after leaving the audio type, so all six widgets are disabled
        // again.
        QCOMPARE(f.enabled(), QString("000000"));
    }

    void record_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("original");
        QTest::addColumn<bool>("apple");
        QTest::addColumn<bool>("audioOnly");
        QTest::addColumn<QSize>("size");
        // Columns: type index, whether the box stays checked, the expected Apple and audio-only
        // flags, and the size sent. In these rows index 1 sets the Apple flag, index 5 sets
        // audio-only, and original quality sends -1 x -1.
        QTest::newRow("mp4, original") << 0 << true << false << false << QSize(-1, -1);
        QTest::newRow("mp4 for devices") << 1 << false << true << false << QSize(1280, 720);
        QTest::newRow("mpg") << 2 << false << false << false << QSize(1280, 720);
        QTest::newRow("flv, original") << 4 << true << false << false << QSize(-1, -1);
        // The audio type enables rate and channels; they count, so the
        // project's own quality does not replace them.
        QTest::newRow("wav") << 5 << false << false << true << QSize(1280, 720);
    }
    void record()
    {
        QFETCH(int, type);
        QFETCH(bool, original);
        QFETCH(bool, apple);
        QFETCH(bool, audioOnly);
        QFETCH(QSize, size);
        ExportDialog dialog;
        Form f(dialog);
        f.type->setCurrentIndex(type);
        // Checked first for the original rows and the audio type. Every row that wants chosen
        // values then unchecks it in the branch below.
        f.original->setChecked(original || type == 5);
        if (!original) {
            f.original->setChecked(false);
            f.size->setCurrentIndex(5); // 1280 x 720
            // Video bitrate index 3 is 6000, audio bitrate index 0 is 128 and sample rate index 1
            // is 22050, the values compared after OK.
            f.videoBitrate->setCurrentIndex(3);
            f.audioBitrate->setCurrentIndex(0);
            f.freq->setCurrentIndex(1);
            f.mono->setChecked(true);
        }
        // A ticked loops box must come out as useLoopCount.
        f.loops->setChecked(true);
        f.file->setText("take");
        f.ok();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const ExportOptions o = dialog.getExportOptions();
        QCOMPARE(o.origQuality, original);
        QCOMPARE(o.appleCompatible, apple);
        QCOMPARE(o.audioOnly, audioOnly);
        QCOMPARE(o.videoSize, size);
        QVERIFY(o.useLoopCount);
        if (!original) {
            QCOMPARE(o.videoBitrate, 6000);
            QCOMPARE(o.audioBitrate, 128);
            QCOMPARE(o.freq, 22050);
            QVERIFY(!o.stereo);
        }
        // A bare name lands in the export folder, with the extension stored as the selected type's
        // item data.
        QCOMPARE(o.file, exportFolder() + "/take." + f.type->currentData().toString());
    }

    void audioTypeSendsItsOwnQuality()
    {
        // The box stays checked (and disabled) with the audio type, yet the
        // channel choice it enables is what goes out.
        ExportDialog dialog;
        Form f(dialog);
        f.type->setCurrentIndex(5);
        QVERIFY(f.original->isChecked());
        f.mono->setChecked(true);
        f.file->setText("voice");
        f.ok();
        const ExportOptions o = dialog.getExportOptions();
        QVERIFY(o.audioOnly);
        // The box reads checked, yet origQuality is false, so the flag follows the audio type
        // rather than the box.
        QVERIFY(!o.origQuality);
        QVERIFY(!o.stereo);
    }

    // One real click on OK, where the button shows, accepts: nothing lies
    // over the button and nothing takes the click first.
    void oneClickOnOkAccepts()
    {
        ExportDialog dialog;
        Form f(dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QLineEdit *name = dialog.findChild<QLineEdit *>("exportFileNameLineEdit");
        QTest::keyClicks(name, "take");
        QPushButton *okButton = f.buttons->button(QDialogButtonBox::Ok);
        // The button's centre in dialog coordinates. childAt confirms that no other widget covers
        // that point.
        const QPoint at = okButton->mapTo(&dialog, okButton->rect().center());
        QCOMPARE(dialog.childAt(at), okButton);
        // Sends the press and release to the window itself, so the click goes through normal
        // widget hit-testing. QTRY_COMPARE then waits for the dialog to finish.
        QTest::mouseClick(dialog.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
    }

    void emptyNameKeepsTheDialogOpen()
    {
        ExportDialog dialog;
        Form f(dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QLineEdit *name = dialog.findChild<QLineEdit *>("exportFileNameLineEdit");
        QComboBox *type = dialog.findChild<QComboBox *>("exportTypeComboBox");
        // Focus is moved off the name field so the test can see that a refused OK does not pull it
        // back there.
        type->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(type->hasFocus());
        f.ok();
        // Lets any queued reaction to OK run before the checks.
        QCoreApplication::processEvents();
        QVERIFY(dialog.isVisible());
        // Rejected is a dialog's result until it finishes, so this shows OK did not accept.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.getExportOptions().file.isEmpty());
        // Nothing else happens: no text in the field, the focus where it was.
        QVERIFY(name->text().isEmpty());
        QVERIFY(name->placeholderText().isEmpty());
        QVERIFY(type->hasFocus());
    }

    void outputFile_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("expected");
        // Columns: the typed text, the type's extension and the path expected under the folder /f.
        QTest::newRow("bare name") << "clip"
                                   << "mov"
                                   << "/f/clip.mov";
        QTest::newRow("other suffix") << "clip.mov"
                                      << "mp4"
                                      << "/f/clip.mp4";
        // Only the file name is kept from a relative text. The folder always comes from the third
        // argument.
        QTest::newRow("relative folder dropped") << "sub/clip.mp4"
                                                 << "flv"
                                                 << "/f/clip.flv";
        // Only the last ending is replaced, so take.2 keeps its inner dot.
        QTest::newRow("two dots") << "take.2.mov"
                                  << "wav"
                                  << "/f/take.2.wav";
    }
    void outputFile()
    {
        QFETCH(QString, text);
        QFETCH(QString, extension);
        QFETCH(QString, expected);
        if (QDir::isAbsolutePath(text)) {
            text = dir.path() + text;
            expected = dir.path() + expected;
        }
        // outputFile is static, so the rule is checked without building a dialog.
        QCOMPARE(ExportDialog::outputFile(text, extension, "/f"), expected);
    }

    // Whatever ending the typed name has, the output goes out with the
    // selected type's: the exporter picks format and codecs by it, and a
    // name ending that does not fit the type failed only when encoding.
    void nameGetsTheTypesEnding_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // Columns: type index, the typed name and the file OK sends. The row names give the types:
        // 0 mp4, 1 mp4 for devices, 2 mpg, 3 mov, 4 flv, 5 wav.
        QTest::newRow("flv, .wav") << 4 << "/out/clip.wav"
                                   << "/out/clip.flv";
        QTest::newRow("wav, .mp4") << 5 << "/out/clip.mp4"
                                   << "/out/clip.wav";
        QTest::newRow("mp4, .mov") << 0 << "/out/clip.mov"
                                   << "/out/clip.mp4";
        QTest::newRow("mp4 for devices, .flv") << 1 << "/out/clip.flv"
                                               << "/out/clip.mp4";
        QTest::newRow("mpg, .mp4") << 2 << "/out/clip.mp4"
                                   << "/out/clip.mpg";
        QTest::newRow("mov, .wav") << 3 << "/out/clip.wav"
                                   << "/out/clip.mov";
        QTest::newRow("flv, fits") << 4 << "/out/clip.flv"
                                   << "/out/clip.flv";
        // Endings match regardless of case. Even the type's own ending in capitals is replaced by
        // its lowercase form.
        QTest::newRow("mov, .MOV") << 3 << "/out/Clip.MOV"
                                   << "/out/Clip.mov";
        QTest::newRow("mpg, .MPG") << 2 << "/out/clip.MPG"
                                   << "/out/clip.mpg";
        QTest::newRow("wav, .Mp4") << 5 << "/out/clip.Mp4"
                                   << "/out/clip.wav";
        QTest::newRow("wav, no ending") << 5 << "/out/voice"
                                        << "/out/voice.wav";
        // A trailing dot counts as an empty ending and is replaced, not doubled.
        QTest::newRow("mpg, ends in a dot") << 2 << "/out/clip."
                                            << "/out/clip.mpg";
        QTest::newRow("mov, two dots") << 3 << "/out/take.2.mp4"
                                       << "/out/take.2.mov";
        // A dot inside a folder name is not taken as an ending.
        QTest::newRow("mp4, dot in folder") << 0 << "/out/a.b/clip"
                                            << "/out/a.b/clip.mp4";
        // Relative rows are placed in the export folder, which the comparison below adds.
        QTest::newRow("relative, flv, .WAV") << 4 << "clip.WAV"
                                             << "clip.flv";
        QTest::newRow("relative, wav, .WAV") << 5 << "clip.WAV"
                                             << "clip.wav";
    }
    void nameGetsTheTypesEnding()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // Absolute rows are moved under the temporary folder, because OK creates missing folders
        // and must create them inside it.
        const bool absolute = name.startsWith('/');
        ExportDialog dialog;
        Form f(dialog);
        f.type->setCurrentIndex(type);
        // Typed after the type was chosen, so the field is as the user left it.
        f.file->setText(absolute ? dir.path() + name : name);
        f.ok();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.getExportOptions().file, absolute ? dir.path() + expected : exportFolder() + '/' + expected);
        // Only type 5 sets audioOnly.
        QCOMPARE(dialog.getExportOptions().audioOnly, type == 5);
    }

    void absoluteNameCreatesItsFolder()
    {
        // OK alone creates the missing folders new/deeper, as the last check shows.
        const QString file = dir.filePath("new/deeper/out.mp4");
        ExportDialog dialog;
        Form f(dialog);
        f.file->setText(file);
        f.ok();
        QCOMPARE(dialog.getExportOptions().file, file);
        QVERIFY(QDir(dir.filePath("new/deeper")).exists());
    }

    void typeChangeRewritesTheExtension_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // These rows only change text in the field and write no file, so the absolute one needs no
        // temporary folder.
        QTest::newRow("absolute") << "/Users/me/clip.mov"
                                  << "/Users/me/clip.mpg";
        QTest::newRow("bare") << "clip"
                              << "clip.mpg";
        QTest::newRow("two dots") << "take.2.mov"
                                  << "take.2.mpg";
        QTest::newRow("dot in folder") << "/a.b/clip"
                                       << "/a.b/clip.mpg";
        QTest::newRow("empty stays empty") << ""
                                           << "";
    }
    void typeChangeRewritesTheExtension()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        ExportDialog dialog;
        Form f(dialog);
        f.file->setText(text);
        // Switching to type 2, mpg, rewrites the field's ending at once.
        f.type->setCurrentIndex(2);
        QCOMPARE(f.file->text(), expected);
    }

    void savedNameGetsTheExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // ensureExtension only appends. A name already ending in the letters flv is kept as is,
        // even without a dot. Any other ending, including .FLV in capitals, gets .flv added after
        // it.
        QTest::newRow("has it") << "/x/clip.flv"
                                << "/x/clip.flv";
        QTest::newRow("letters without dot") << "/x/clipflv"
                                             << "/x/clipflv";
        QTest::newRow("other") << "/x/clip.mp4"
                               << "/x/clip.mp4.flv";
        QTest::newRow("case differs") << "/x/clip.FLV"
                                      << "/x/clip.FLV.flv";
    }
    void savedNameGetsTheExtension()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // ensureExtension is static, so it is tested without a dialog.
        QCOMPARE(ExportDialog::ensureExtension(name, "flv"), expected);
    }

    void saveDialogRemembersItsFolder()
    {
        // Cancelled after moving to another folder: that folder is where
        // the next save dialog starts, and the name is unchanged.
        const QString other = dir.filePath("other");
        QVERIFY(QDir().mkpath(other));
        ExportDialog dialog;
        Form f(dialog);
        f.file->setText("keep");
        QString title;
        // The single-shot timer fires inside the file dialog's modal event loop, which click
        // starts and waits on. If no QFileDialog is active, nothing is done and the comparisons
        // below fail.
        QTimer::singleShot(0, this, [&] {
            auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!chooser)
                return;
            title = chooser->windowTitle();
            chooser->setDirectory(other);
            chooser->reject();
        });
        f.path->click();
        QCOMPARE(title, QString("Export to..."));
        QCOMPARE(f.file->text(), QString("keep"));
        // The folder reached before cancelling is saved as the remembered export folder, in
        // absolute form.
        QCOMPARE(TW::Options::instance()->getLastPath(TW::ExportFolder), QFileInfo(other).absoluteFilePath());

        // Accepted: the chosen name gets the type's extension.
        QTimer::singleShot(0, this, [&] {
            auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!chooser)
                return;
            // The default type is mp4, so the chosen bare name song comes back as song.mp4.
            chooser->selectFile(QDir(other).filePath("song"));
            // QFileDialog::accept is protected, so it is called by name through the meta-object
            // system.
            QMetaObject::invokeMethod(chooser, "accept");
        });
        f.path->click();
        QCOMPARE(f.file->text(), QDir(other).filePath("song.mp4"));
    }
    // The dialog shows the exact file OK writes, and keeps it current.
    void showsTheWrittenFile_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Columns: type index, the typed text and the file both shown and written. Relative names
        // resolve into the export folder.
        QTest::newRow("mov as mp4") << 0 << "/u/x.mov"
                                    << "/u/x.mp4";
        QTest::newRow("wav as flv") << 4 << "/u/y.wav"
                                    << "/u/y.flv";
        QTest::newRow("another ending") << 0 << "/u/talk.take1"
                                        << "/u/talk.mp4";
        QTest::newRow("no ending") << 5 << "/u/voice"
                                   << "/u/voice.wav";
        // The path is cleaned, so sub/.. is gone from the shown file.
        QTest::newRow("dot-dot") << 3 << "/u/sub/../clip.mp4"
                                 << "/u/clip.mov";
        QTest::newRow("bare name") << 3 << "clip"
                                   << "clip.mov";
        // The relative folder sub is dropped, as OK drops it.
        QTest::newRow("relative folder") << 2 << "sub/clip.mp4"
                                         << "clip.mpg";
        QTest::newRow("no name") << 0 << ""
                                 << "";
    }
    void showsTheWrittenFile()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Absolute texts go under the temporary folder and relative non-empty ones into the export
        // folder, while an empty name expects an empty file.
        if (text.startsWith('/')) {
            text = dir.path() + text;
            expected = dir.path() + expected;
        } else if (!expected.isEmpty()) {
            expected = exportFolder() + '/' + expected;
        }
        ExportDialog dialog;
        Form f(dialog);
        auto *shown = dialog.findChild<QLabel *>("writtenFileLabel");
        QVERIFY(shown);
        f.type->setCurrentIndex(type);
        f.file->setText(text);
        QCOMPARE(dialog.writtenFile(), expected);
        // The label shows the path with the platform's native separators.
        QCOMPARE(shown->text(), QDir::toNativeSeparators(expected));
        // An empty name cannot be accepted, so this row stops here.
        if (text.isEmpty())
            return;
        f.ok();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // writtenPath of what OK sends equals the shown file, so dialog and exporter agree on the
        // target.
        QCOMPARE(TW::ExportTarget::writtenPath(dialog.getExportOptions().file), expected);
    }

    void shownFileFollowsTheType()
    {
        ExportDialog dialog;
        Form f(dialog);
        auto *shown = dialog.findChild<QLabel *>("writtenFileLabel");
        // keyClicks types key by key, so the label is shown to follow key input as well as
        // setText.
        QTest::keyClicks(f.file, "take");
        QCOMPARE(shown->text(), QDir::toNativeSeparators(exportFolder() + "/take.mp4"));
        f.type->setCurrentIndex(5);
        QCOMPARE(shown->text(), QDir::toNativeSeparators(exportFolder() + "/take.wav"));
        f.file->setText(dir.filePath("a/b.mov"));
        // An absolute name also takes the selected type's ending in the label.
        QCOMPARE(shown->text(), QDir::toNativeSeparators(dir.filePath("a/b.wav")));
        f.file->clear();
        QVERIFY(shown->text().isEmpty());
        // Shown, never made: the folder is only made on OK.
        QVERIFY(!QFileInfo::exists(dir.filePath("a")));
    }

    // After a change of type the line shows the file OK writes, also when
    // the name has the new type's ending already and the text stays as it
    // was.
    void typeChangeShowsTheWrittenFile_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // Columns: type before, type after, the typed text, the field's text after the change, and
        // the written file.
        QTest::newRow("has the new ending") << 0 << 5 << "/u/z.wav"
                                            << "/u/z.wav"
                                            << "/u/z.wav";
        QTest::newRow("has the new ending, back to mp4") << 5 << 0 << "/u/z.mp4"
                                                         << "/u/z.mp4"
                                                         << "/u/z.mp4";
        // Types 0 and 1 share the mp4 ending, so the text stays as it is.
        QTest::newRow("same ending, another type") << 0 << 1 << "/u/z.mp4"
                                                   << "/u/z.mp4"
                                                   << "/u/z.mp4";
        QTest::newRow("bare name with the new ending") << 0 << 5 << "z.wav"
                                                       << "z.wav"
                                                       << "z.wav";
        // Only a differing ending is rewritten in the field.
        QTest::newRow("another ending") << 0 << 5 << "/u/z.mov"
                                        << "/u/z.wav"
                                        << "/u/z.wav";
        QTest::newRow("no ending") << 2 << 4 << "/u/z"
                                   << "/u/z.flv"
                                   << "/u/z.flv";
    }
    void typeChangeShowsTheWrittenFile()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, text);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        // Maps a row's path to where it lands: absolute ones under the temporary folder, relative
        // ones into the export folder.
        const auto placed = [this](const QString &name) {
            return name.startsWith('/') ? dir.path() + name : exportFolder() + '/' + name;
        };
        ExportDialog dialog;
        Form f(dialog);
        auto *shown = dialog.findChild<QLabel *>("writtenFileLabel");
        f.type->setCurrentIndex(from);
        f.file->setText(text.startsWith('/') ? dir.path() + text : text);
        f.type->setCurrentIndex(to);
        QCOMPARE(f.file->text(), field.startsWith('/') ? dir.path() + field : field);
        QCOMPARE(dialog.writtenFile(), placed(expected));
        QCOMPARE(shown->text(), QDir::toNativeSeparators(placed(expected)));
        f.ok();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(TW::ExportTarget::writtenPath(dialog.getExportOptions().file), placed(expected));
    }

    // A text that names no file, or one that would make a hidden file (its
    // name starting with a dot, which file managers do not show): OK says
    // why and writes nothing; the line shows no file, and a change of type
    // leaves the text as typed. The exporter refuses the hidden file with
    // the very words the dialog shows: one rule decides for both.
    void namesOfNoFileAreRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("why");
        // The reason both the dialog and the exporter give for a name that would start with a dot.
        const QString hidden = "A name that starts with a dot makes a hidden file";
        // Columns: the typed text and a phrase each warning must contain.
        QTest::newRow("a folder with a slash") << "/named/"
                                               << "names a folder";
        QTest::newRow("a relative folder with a slash") << "sub/"
                                                        << "names a folder";
        QTest::newRow("a folder and a dot") << "/named/."
                                            << "names a folder";
        QTest::newRow("a folder and a dot-dot") << "/named/sub/.."
                                                << "names a folder";
        QTest::newRow("blanks") << "   "
                                << "is only blanks";
        QTest::newRow("a tab and blanks") << " \t "
                                          << "is only blanks";
        QTest::newRow("blanks after a folder") << "/named/  "
                                               << "is only blanks";
        QTest::newRow("only the ending") << "/named/.mp4"
                                         << "has no name before its ending";
        QTest::newRow("blanks before the ending") << "  .mov"
                                                  << "has no name before its ending";
        // .x is refused as an ending with no name, not as a hidden file.
        QTest::newRow(".x") << ".x"
                            << "has no name before its ending";
        QTest::newRow(". x") << ". x"
                             << "has no name before its ending";
        // Replacing the ending x leaves ..mp4, a name that starts with a dot.
        QTest::newRow("..x, written as ..mp4") << "..x" << hidden;
        QTest::newRow("..., written as ...mp4") << "..." << hidden;
        QTest::newRow("..x in a folder") << "/named/..x" << hidden;
        QTest::newRow("a hidden name with an ending") << "/named/.notes.txt" << hidden;
        QTest::newRow("a hidden name after a relative folder") << "sub/.take.mov" << hidden;
    }
    void namesOfNoFileAreRefused()
    {
        QFETCH(QString, text);
        QFETCH(QString, why);
        // The folder named exists so that folder-shaped texts point at a real folder. It must
        // still be empty at the end.
        const QString root = dir.filePath("named");
        QVERIFY(QDir().mkpath(root));
        if (text.startsWith('/'))
            text = dir.path() + text;
        ExportDialog dialog;
        Form f(dialog);
        auto *shown = dialog.findChild<QLabel *>("writtenFileLabel");
        Asked asked;
        // With Yes as the answer, any refusal below comes from the name rules, not from declining
        // a replace.
        asked.answer = true;
        dialog.setInteraction(asked.interaction());
        f.file->setText(text);
        QVERIFY(dialog.writtenFile().isEmpty());
        QVERIFY(shown->text().isEmpty());
        // What the exporter says of the file the text would make, when the
        // text names one.
        QString exporter;
        // Where the dialog's own name check passes, the file the text would make must start with a
        // dot, and the exporter's refusal of it must give the same reason.
        if (ExportDialog::nameRefusal(text).isEmpty()) {
            const QString made = TW::ExportTarget::writtenPath(ExportDialog::fileFor(text, "mp4", exportFolder()));
            QVERIFY2(QFileInfo(made).fileName().startsWith('.'), qPrintable(made));
            exporter = TW::ExportTarget::refusal(made, {});
            QVERIFY2(exporter.contains(why), qPrintable(exporter));
        }
        // OK once with the default video type, then again with type 5, the audio type, checking in
        // between that the text stays as typed.
        f.ok();
        f.type->setCurrentIndex(5);
        QCOMPARE(f.file->text(), text);
        QVERIFY(shown->text().isEmpty());
        f.ok();
        // One warning per OK, each titled by the type in use.
        QCOMPARE(asked.warnings.size(), 2);
        QVERIFY2(asked.warnings[0].startsWith("Video Export: ") && asked.warnings[0].contains(why),
                 qPrintable(asked.warnings[0]));
        QVERIFY2(asked.warnings[1].startsWith("Audio Export: ") && asked.warnings[1].contains(why),
                 qPrintable(asked.warnings[1]));
        // When the exporter refused, the dialog's first warning is the exporter's text word for
        // word.
        if (!exporter.isEmpty())
            QCOMPARE(asked.warnings[0], "Video Export: " + exporter);
        QVERIFY(asked.questions.isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.getExportOptions().file.isEmpty());
        // Nothing was created in named, hidden entries included, and no hidden file appeared in
        // the export folder.
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        const QStringList hiddenOnes = QDir(exportFolder()).entryList(QDir::Hidden | QDir::Files);
        QVERIFY2(hiddenOnes.isEmpty(), qPrintable(hiddenOnes.join(' ')));
    }

    // Names close to those: a real name, however odd, goes out as typed.
    void namesCloseToNoName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Columns: text that OK accepts and the file it sends. Blanks and extra dots are kept.
        QTest::newRow("blanks around a name") << " take "
                                              << " take .mp4";
        QTest::newRow("x.") << "x."
                            << "x.mp4";
        // Only the last ending, b, is replaced, which leaves a. before .mp4.
        QTest::newRow("a..b") << "a..b"
                              << "a..mp4";
        // The leading blank means the name does not start with a dot, so it is not hidden.
        QTest::newRow("a blank before the dots") << " ..x"
                                                 << " ..mp4";
        QTest::newRow("a dot within the name") << "/named/take.one.mov"
                                               << "/named/take.one.mp4";
        QTest::newRow("blanks in a name, with an ending") << "/named/a b .mov"
                                                          << "/named/a b .mp4";
    }
    void namesCloseToNoName()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        if (text.startsWith('/')) {
            text = dir.path() + text;
            expected = dir.path() + expected;
        } else {
            expected = exportFolder() + '/' + expected;
        }
        // nameRefusal returns an empty string for a name it accepts.
        QVERIFY(ExportDialog::nameRefusal(text).isEmpty());
        ExportDialog dialog;
        Form f(dialog);
        f.file->setText(text);
        QCOMPARE(dialog.writtenFile(), expected);
        f.ok();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.getExportOptions().file, expected);
        // The exporter takes the same file.
        QCOMPARE(TW::ExportTarget::writtenPath(dialog.getExportOptions().file), expected);
        // The exporter's refusal, given this file and an empty second argument, is empty too.
        QCOMPARE(TW::ExportTarget::refusal(expected, {}), QString());
    }

    // A file of the written name exists: OK asks about that very file. No
    // leaves it as it was, with the dialog open for another name; Yes
    // accepts.
    void existingFileIsAskedAbout_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }
    void existingFileIsAskedAbout()
    {
        QFETCH(bool, answer);
        QVERIFY(QDir().mkpath(dir.filePath("asked")));
        // An empty return from writeFile is treated as a failed write.
        const QString old = TW::test::writeFile(dir.filePath("asked/take.mp4"), "old");
        QVERIFY(!old.isEmpty());
        ExportDialog dialog;
        Form f(dialog);
        Asked asked;
        asked.answer = answer;
        dialog.setInteraction(asked.interaction());
        dialog.show();
        f.file->setText(dir.filePath("asked/take.mov")); // written as take.mp4
        f.ok();
        // The question names the written file, take.mp4, not the typed take.mov.
        QCOMPARE(asked.questions, QStringList{old});
        QVERIFY(asked.warnings.isEmpty());
        // The dialog only asks. The old file keeps its content whatever the answer.
        QCOMPARE(TW::test::readFile(old), QByteArray("old"));
        if (answer) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.getExportOptions().file, old);
            return;
        }
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.getExportOptions().file.isEmpty());
        // Another name that is free goes out without a question.
        f.file->setText(dir.filePath("asked/take2"));
        // take2 does not exist, so this OK accepts without a second question.
        f.ok();
        QCOMPARE(asked.questions.size(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.getExportOptions().file, dir.filePath("asked/take2.mp4"));
        QCOMPARE(TW::test::readFile(old), QByteArray("old"));
    }

    // Without a handed-in answer, the question is a message box that names
    // the file and keeps it unless Yes is chosen.
    void questionBoxDefaultsToNo()
    {
        const QString old = TW::test::writeFile(dir.filePath("boxed.wav"), "old");
        QVERIFY(!old.isEmpty());
        // With no interaction set, the dialog asks through a message box, which ModalAnswerer
        // answers with No and records.
        TW::test::ModalAnswerer answers;
        answers.answerBox(QMessageBox::No);
        ExportDialog dialog;
        Form f(dialog);
        f.type->setCurrentIndex(5);
        f.file->setText(dir.filePath("boxed"));
        f.ok();
        QCOMPARE(answers.seen().size(), 1);
        const TW::test::ModalAnswerer::Seen box = answers.seen().constFirst();
        // No is the default button, so pressing Enter keeps the file.
        QCOMPARE(box.defaultButton, QMessageBox::No);
        QVERIFY2(box.text.contains(QDir::toNativeSeparators(old)), qPrintable(box.text));
        // The title follows the audio type chosen above.
        QCOMPARE(box.title, QString("Audio Export"));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(TW::test::readFile(old), QByteArray("old"));
    }

    // A file the open project plays from is never a target, however its
    // path is spelled; neither is a folder. OK says why and asks nothing.
    void projectFilesAreRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("named");
        // Columns: the text under the refused folder, and the written name the warning must quote
        // before any link is followed.
        QTest::newRow("the recording") << "media/talk.mov"
                                       << "media/talk.mp4";
        QTest::newRow("a link to it") << "out/link.mp4"
                                      << "out/link.mp4";
        QTest::newRow("a hard link to it") << "out/hard.mov"
                                           << "out/hard.mp4";
        QTest::newRow("through a linked folder") << "out/folder/talk"
                                                 << "out/folder/talk.mp4";
        QTest::newRow("with a dot-dot") << "media/sub/../talk.mp4"
                                        << "media/talk.mp4";
        // out/taken.mp4 is created as a folder below, so using it as a target is refused.
        QTest::newRow("a folder") << "out/taken.mov"
                                  << "out/taken.mp4";
    }
    void projectFilesAreRefused()
    {
        QFETCH(QString, text);
        QFETCH(QString, named);
        const QString root = dir.filePath("refused");
        const QString media = root + "/media/talk.mp4";
        QVERIFY(QDir().mkpath(root + "/media/sub"));
        QVERIFY(QDir().mkpath(root + "/out/taken.mp4"));
        QVERIFY(!TW::test::writeFile(media, "recording").isEmpty());
        // Symbolic links to the recording and to its folder. QFile::link leaves in place a link an
        // earlier row already made.
        QFile::link(media, root + "/out/link.mp4");
        QFile::link(root + "/media", root + "/out/folder");
        // All rows share the temporary folder, and link fails when its target exists, so the hard
        // link from an earlier row is removed first.
        QFile::remove(root + "/out/hard.mp4");
        // POSIX link gives the recording a second name for the same file.
        QCOMPARE(::link(QFile::encodeName(media).constData(), QFile::encodeName(root + "/out/hard.mp4").constData()),
                 0);
        ExportDialog dialog;
        Form f(dialog);
        Asked asked;
        asked.answer = true;
        dialog.setInteraction(asked.interaction());
        // The project list holds the recording and two paths that were never created.
        dialog.setProjectFiles({media, root + "/cache/0123.avi", root + "/media/talk.twp"});
        f.file->setText(root + '/' + text);
        f.ok();
        QVERIFY(asked.questions.isEmpty());
        QCOMPARE(asked.warnings.size(), 1);
        // The warning quotes the cleaned written path in native separators, as typed and before
        // any link is followed.
        const QString written = QDir::cleanPath(root + '/' + named);
        QVERIFY2(asked.warnings[0].startsWith("Video Export: \"" + QDir::toNativeSeparators(written) + '"'),
                 qPrintable(asked.warnings[0]));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.getExportOptions().file.isEmpty());
        // The recording, both links and the folder are all left as they were.
        QCOMPARE(TW::test::readFile(media), QByteArray("recording"));
        QVERIFY(QFileInfo(root + "/out/link.mp4").isSymLink());
        QCOMPARE(TW::test::readFile(root + "/out/hard.mp4"), QByteArray("recording"));
        QVERIFY(QFileInfo(root + "/out/taken.mp4").isDir());
    }
};

// QTEST_MAIN provides main, creates the application object the dialogs need, and runs each private
// slot as a test.
QTEST_MAIN(tst_ExportDialog)
#include "tst_ExportDialog.moc"
