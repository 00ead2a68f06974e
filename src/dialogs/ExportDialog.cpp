/*
 * Collects export settings (type, bitrates, size, sample rate, channels, loop use, output file)
 * and checks the target before accepting. fillLists and setDefaults fill the fields from the held
 * options and the project's sizes, applyEnabling decides which quality fields count, and a label
 * shows the file that will be written while the name or type changes. Accept checks the name,
 * ExportTarget's refusal and an existing file's replacement, then fillRecord stores the options
 * that getExportOptions returns. Static helpers derive the written file from the typed text, the
 * type's ending and the export folder.
 */
#include "dialogs/ExportDialog.h"

#include "core/Options.h"
#include "core/OptionsHolder.h"
#include "core/PathType.h"
#include "core/Singleton.h"
#include "io/ExportTarget.h"

#include "ui_ExportDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

namespace TW {

namespace {

// Positions in fillLists' type list: 5 is the WAV entry and 1 the Apple MPEG-4 entry; reordering
// that list means changing these.
constexpr int AudioTypeIndex = 5;
constexpr int AppleTypeIndex = 1;

QString exportFolder()
{
    // The last folder used wins, then the configured one; without Options the home folder is used.
    const Options *options = Options::instance();
    if (!options)
        return QDir::homePath();
    const QString last = options->getLastPath(ExportFolder);
    return last.isEmpty() ? options->getPath(ExportFolder) : last;
}

// A path on one line: the whole text when it fits, else with its middle
// left out (the tool tip holds it whole).
class PathLabel : public QLabel
{
public:
    explicit PathLabel(QWidget *parent) : QLabel(parent)
    {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setTextInteractionFlags(Qt::NoTextInteraction);
    }

    void setPath(const QString &path)
    {
        const QString shown = QDir::toNativeSeparators(path);
        setText(shown);
        setToolTip(shown);
    }

protected:
    // Eliding happens at paint time, so the label follows width changes while text() keeps the
    // full path for writtenFile and the tool tip.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect box = contentsRect();
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, box.width()));
    }
};

} // namespace

struct ExportDialog::Impl
{
    ExportDialog *owner;
    Ui_ExportDialog form;
    ExportOptions options;
    PathLabel *written = nullptr;
    QStringList projectFiles;
    Interaction interaction;

    explicit Impl(ExportDialog *dialog) : owner(dialog) {}

    // The six fields the original-quality box switches off together.
    QList<QWidget *> qualityWidgets() const
    {
        return {form.exportVideoBitrateComboBox,    form.exportAudioBitrateComboBox, form.exportVideoSizeComboBox,
                form.exportSampleFrequencyComboBox, form.exportMonoRadioButton,      form.exportStereoRadioButton};
    }

    bool audioTypeSelected() const { return form.exportTypeComboBox->currentIndex() == AudioTypeIndex; }

    // The item's data, not its text: both MPEG-4 entries give "mp4".
    QString currentExtension() const { return form.exportTypeComboBox->currentData().toString(); }

    // With the audio type the video-only fields are off and rate and channels are on whatever the
    // check box says; otherwise the check box decides all six.
    void applyEnabling()
    {
        if (audioTypeSelected()) {
            form.exportOriginalQualityCheckBox->setEnabled(false);
            form.exportVideoBitrateComboBox->setEnabled(false);
            form.exportAudioBitrateComboBox->setEnabled(false);
            form.exportVideoSizeComboBox->setEnabled(false);
            form.exportSampleFrequencyComboBox->setEnabled(true);
            form.exportMonoRadioButton->setEnabled(true);
            form.exportStereoRadioButton->setEnabled(true);
            return;
        }
        form.exportOriginalQualityCheckBox->setEnabled(true);
        const bool free = !form.exportOriginalQualityCheckBox->isChecked();
        for (QWidget *w : qualityWidgets())
            w->setEnabled(free);
    }

    void fillLists()
    {
        QComboBox *types = form.exportTypeComboBox;
        types->addItem(ExportDialog::tr("MPEG-4 Video (*.mp4)"), QStringLiteral("mp4"));
        types->addItem(ExportDialog::tr("MPEG-4 Video for iPad/iPhone/iPod Touch (*.mp4)"), QStringLiteral("mp4"));
        types->addItem(ExportDialog::tr("MPEG-1 Video (*.mpg)"), QStringLiteral("mpg"));
        types->addItem(ExportDialog::tr("Quicktime Video (*.mov)"), QStringLiteral("mov"));
        types->addItem(ExportDialog::tr("Flash Video(*.flv)"), QStringLiteral("flv"));
        types->addItem(ExportDialog::tr("PCM Audio(*.wav)"), QStringLiteral("wav"));

        QComboBox *video = form.exportVideoBitrateComboBox;
        video->addItem(ExportDialog::tr("Low (200 kbps)"), 200);
        video->addItem(ExportDialog::tr("Medium (1500 kbps)"), 1500);
        video->addItem(ExportDialog::tr("High (3000 kbps)"), 3000);
        video->addItem(ExportDialog::tr("Super high (6000 kbps)"), 6000);

        QComboBox *audio = form.exportAudioBitrateComboBox;
        audio->addItem(ExportDialog::tr("Low (128k)"), 128);
        audio->addItem(ExportDialog::tr("Medium (192k)"), 192);
        audio->addItem(ExportDialog::tr("High (256k)"), 256);
        audio->addItem(ExportDialog::tr("Super high (320k)"), 320);

        QComboBox *freq = form.exportSampleFrequencyComboBox;
        freq->addItem(ExportDialog::tr("Low (11,025 Hz)"), 11025);
        freq->addItem(ExportDialog::tr("Medium (22,050 Hz)"), 22050);
        freq->addItem(ExportDialog::tr("High (44,100 Hz)"), 44100);

        const OptionsHolder *o = Singleton<OptionsHolder>::instance();
        const QSize current(o->m_videoWidth, o->m_videoHeight);
        const QSize original(o->m_originalvideoWidth, o->m_originalvideoHeight);
        const Options *options = Options::instance();
        // Without Options the custom entry shows 640 x 360.
        const QSize custom = options ? options->getSizeCustom() : QSize(640, 360);
        QComboBox *sizes = form.exportVideoSizeComboBox;
        const auto sized = [](const QString &text, QSize s) { return text.arg(s.width()).arg(s.height()); };
        // Sizes are stored as item data so setDefaults can find the current size with findData.
        sizes->addItem(sized(ExportDialog::tr("%1 x %2 - Current"), current), current);
        sizes->addItem(sized(ExportDialog::tr("%1 x %2 - Custom"), custom), custom);
        sizes->addItem(sized(ExportDialog::tr("%1 x %2 - Original"), original), original);
        sizes->addItem(ExportDialog::tr("640 x 360 - Blog, Web"), QSize(640, 360));
        sizes->addItem(ExportDialog::tr("800 x 450 - Vimeo"), QSize(800, 450));
        sizes->addItem(ExportDialog::tr("1280 x 720 - YouTube & HD"), QSize(1280, 720));
        sizes->addItem(ExportDialog::tr("480 x 360 - Blackberry"), QSize(480, 360));
        sizes->addItem(ExportDialog::tr("640 x 480 - Web"), QSize(640, 480));
        sizes->addItem(ExportDialog::tr("800 x 600 - Full screen viewing"), QSize(800, 600));
        sizes->addItem(ExportDialog::tr("480 x 320(3:2) - iPhone/iPad Touch"), QSize(480, 320));
        sizes->addItem(ExportDialog::tr("720 x 480(3:2) - DVD-Ready(NTSC)"), QSize(720, 480));
        sizes->addItem(ExportDialog::tr("720 x 576(5:4) - DVD-Ready(PAL)"), QSize(720, 576));
    }

    void setDefaults()
    {
        const QString suffix = QFileInfo(options.file).suffix().toLower();
        // findData returns the first match, so a ".mp4" file selects plain MPEG-4 rather than the
        // Apple entry.
        const int type = options.file.isEmpty() ? 0 : form.exportTypeComboBox->findData(suffix);
        form.exportTypeComboBox->setCurrentIndex(type);
        form.exportVideoBitrateComboBox->setCurrentIndex(
            form.exportVideoBitrateComboBox->findData(options.videoBitrate));
        form.exportAudioBitrateComboBox->setCurrentIndex(
            form.exportAudioBitrateComboBox->findData(options.audioBitrate));
        form.exportSampleFrequencyComboBox->setCurrentIndex(form.exportSampleFrequencyComboBox->findData(options.freq));
        if (options.stereo)
            form.exportStereoRadioButton->setChecked(true);
        else
            form.exportMonoRadioButton->setChecked(true);
        form.loopsCheckBox->setChecked(options.useLoopCount);
        const OptionsHolder *o = Singleton<OptionsHolder>::instance();
        const QSize current(o->m_videoWidth, o->m_videoHeight);
        // Checked when the current size equals the original one.
        form.exportOriginalQualityCheckBox->setChecked(o->m_videoWidth == o->m_originalvideoWidth &&
                                                       o->m_videoHeight == o->m_originalvideoHeight);
        form.exportVideoSizeComboBox->setCurrentIndex(form.exportVideoSizeComboBox->findData(current));

        // Under the type, the file that will be written; the check boxes
        // get a row of their own across the whole grid below it.
        form.gridLayout->removeItem(form.horizontalLayout);
        auto *caption = new QLabel(ExportDialog::tr("Output file :"), owner);
        caption->setObjectName(QStringLiteral("writtenFileCaption"));
        written = new PathLabel(owner);
        written->setObjectName(QStringLiteral("writtenFileLabel"));
        form.gridLayout->addWidget(caption, 3, 1);
        form.gridLayout->addWidget(written, 3, 2);
        form.gridLayout->addLayout(form.horizontalLayout, 4, 0, 1, 4);
        form.exportSampleFrequencyComboBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void fillRecord()
    {
        options.audioBitrate = form.exportAudioBitrateComboBox->currentData().toInt();
        options.freq = form.exportSampleFrequencyComboBox->currentData().toInt();
        options.videoBitrate = form.exportVideoBitrateComboBox->currentData().toInt();
        options.audioOnly = audioTypeSelected();
        // The audio type enables the rate and channel choices: they count,
        // so the project's own quality must not replace them.
        options.origQuality = form.exportOriginalQualityCheckBox->isChecked() && !options.audioOnly;
        options.stereo = form.exportStereoRadioButton->isChecked();
        options.useLoopCount = form.loopsCheckBox->isChecked();
        options.appleCompatible = form.exportTypeComboBox->currentIndex() == AppleTypeIndex;
        // (-1, -1) marks "keep the source's size" when original quality is on.
        options.videoSize = options.origQuality ? QSize(-1, -1) : form.exportVideoSizeComboBox->currentData().toSize();
        // outputFile also creates the folder of an absolute path before returning.
        options.file = outputFile(form.exportFileNameLineEdit->text(), currentExtension(), exportFolder());
    }

    // Why the text shown names no file OK may write: it names no file at
    // all, or the file it makes is one the exporter refuses by its name (a
    // hidden one, "..x" written as "..mp4"). Empty for an empty text.
    QString refusal() const
    {
        const QString text = form.exportFileNameLineEdit->text();
        const QString unnamed = nameRefusal(text);
        // The text's own checks come first; only text that names a file goes on to ExportTarget.
        if (text.isEmpty() || !unnamed.isEmpty())
            return unnamed;
        return ExportTarget::nameRefusal(fileFor(text, currentExtension(), exportFolder()));
    }

    QString writtenFile() const
    {
        const QString text = form.exportFileNameLineEdit->text();
        if (text.isEmpty() || !refusal().isEmpty())
            return QString();
        return ExportTarget::writtenPath(fileFor(text, currentExtension(), exportFolder()));
    }

    void warn(const QString &text)
    {
        const QString title = audioTypeSelected() ? ExportDialog::tr("Audio Export") : ExportDialog::tr("Video Export");
        // An Interaction's warn function, when set, replaces the message box; confirmReplace works
        // the same way.
        if (interaction.warn)
            interaction.warn(title, text);
        else
            QMessageBox::warning(owner, title, text, QMessageBox::Ok);
    }

    bool confirmReplace(const QString &file)
    {
        if (interaction.confirmReplace)
            return interaction.confirmReplace(file);
        const QString title = audioTypeSelected() ? ExportDialog::tr("Audio Export") : ExportDialog::tr("Video Export");
        const QString text =
            ExportDialog::tr("\"%1\" already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(file));
        // No is the default answer, so Enter keeps the existing file.
        return QMessageBox::question(owner, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    }
};

// d is a plain pointer deleted by the destructor. The type box is connected only after
// setDefaults, so choosing the initial type does not run fileTypeIndexChanged.
ExportDialog::ExportDialog(QWidget *parent) : QDialog(parent), d(new Impl(this))
{
    d->form.setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(d->form.buttonBox, &QDialogButtonBox::accepted, this, &ExportDialog::Accept);
    connect(d->form.buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(d->form.pathButton, &QPushButton::clicked, this, &ExportDialog::onOpenFileClicked);
    connect(d->form.exportOriginalQualityCheckBox, &QCheckBox::toggled, this, &ExportDialog::onOriginalQualityToggled);
    d->fillLists();
    d->setDefaults();
    connect(d->form.exportTypeComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &ExportDialog::fileTypeIndexChanged);
    connect(d->form.exportFileNameLineEdit, &QLineEdit::textChanged, this, &ExportDialog::showWrittenFile);
    d->applyEnabling();
    showWrittenFile();
    setWindowFlags((windowFlags() & ~Qt::WindowMinimizeButtonHint) | Qt::CustomizeWindowHint);
    setFixedSize(680, 245);
}

ExportDialog::~ExportDialog() { delete d; }

ExportOptions ExportDialog::getExportOptions() const { return d->options; }

void ExportDialog::setInteraction(const Interaction &interaction) { d->interaction = interaction; }

void ExportDialog::setProjectFiles(const QStringList &files) { d->projectFiles = files; }

QString ExportDialog::writtenFile() const { return d->writtenFile(); }

void ExportDialog::showWrittenFile() { d->written->setPath(d->writtenFile()); }

bool ExportDialog::targetAccepted(const QString &written)
{
    // Checked against the project's own files set by setProjectFiles.
    const QString refused = ExportTarget::refusal(written, d->projectFiles);
    if (!refused.isEmpty()) {
        d->warn(refused);
        return false;
    }
    // A link to nothing is replaced as well (the link, not what it named).
    const QFileInfo info(written);
    if (!info.exists() && !info.isSymLink())
        return true;
    return d->confirmReplace(written);
}

void ExportDialog::onOriginalQualityToggled(bool checked)
{
    for (QWidget *w : d->qualityWidgets())
        w->setEnabled(!checked);
}

void ExportDialog::Accept()
{
    QLineEdit *name = d->form.exportFileNameLineEdit;
    // Without a name OK does nothing and the dialog stays as it is.
    if (name->text().isEmpty())
        return;
    // Refused names get a warning; an empty text has already returned silently.
    const QString unnamed = d->refusal();
    if (!unnamed.isEmpty()) {
        d->warn(unnamed);
        return;
    }
    // Refused, or the user keeps the file there: back to the dialog, with
    // nothing written.
    if (!targetAccepted(d->writtenFile()))
        return;
    // Options are filled only once the target is accepted, so a cancelled dialog keeps the earlier
    // record.
    d->fillRecord();
    accept();
}

void ExportDialog::onOpenFileClicked()
{
    // The type's text doubles as the file filter, for instance "MPEG-4 Video (*.mp4)".
    const QString filter = d->form.exportTypeComboBox->currentText();
    const QString extension = d->currentExtension();
    QFileDialog dialog(this, tr("Export to..."));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    // The name chosen may still get the type's ending; OK asks about the
    // file that is written in the end.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setDirectory(exportFolder());
    dialog.selectFile(d->form.exportFileNameLineEdit->text());
    Options *options = Options::instance();
    if (options && options->getAlwaysOnTop())
        dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowStaysOnTopHint);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        const QString name = dialog.selectedFiles().constFirst();
        if (!name.isEmpty())
            d->form.exportFileNameLineEdit->setText(ensureExtension(name, extension));
    }
    // The folder is remembered even when the file dialog is cancelled.
    if (options)
        options->setLastPath(ExportFolder, dialog.directory().absolutePath());
    // A bare name goes into that folder.
    showWrittenFile();
}

void ExportDialog::fileTypeIndexChanged(int index)
{
    Q_UNUSED(index);
    d->applyEnabling();
    // A text that names no file is left as typed (OK says what is
    // missing) rather than made into a name of the ending alone.
    QLineEdit *field = d->form.exportFileNameLineEdit;
    if (!field->text().isEmpty() && d->refusal().isEmpty())
        field->setText(replaceExtension(field->text(), d->currentExtension()));
    // The new type's ending may be the one the text has already: the text
    // stays the same, the file written changes.
    showWrittenFile();
}

// Examples: "videos/" names a folder, "   " is only blanks, ".mp4" has nothing before its ending,
// and "clip.mp4" passes. Both '/' and the native separator end the folder part.
QString ExportDialog::nameRefusal(const QString &text)
{
    const int slash = qMax(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QDir::separator()));
    const QString name = text.mid(slash + 1);
    const QString shown = QDir::toNativeSeparators(text);
    if (text.isEmpty())
        return QString();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return tr("\"%1\" names a folder. Type the exported file's name after it.").arg(shown);
    if (name.trimmed().isEmpty())
        return tr("The file name \"%1\" is only blanks. Type a name for the exported file.").arg(shown);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if ((dot < 0 ? name : name.left(dot)).trimmed().isEmpty())
        return tr("\"%1\" has no name before its ending. Type a name for the exported file.").arg(shown);
    return QString();
}

QString ExportDialog::replaceExtension(const QString &text, const QString &extension)
{
    if (text.isEmpty())
        return text;
    // Dots in the folder part are ignored because the name starts after the last separator.
    const int slash = qMax(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QDir::separator()));
    const QString folder = text.left(slash + 1);
    const QString name = text.mid(slash + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    // Example: "dir/clip.avi" with "mp4" gives "dir/clip.mp4", and "dir/clip" gives
    // "dir/clip.mp4".
    return folder + base + QLatin1Char('.') + extension;
}

QString ExportDialog::ensureExtension(const QString &name, const QString &extension)
{
    // Compares only the trailing characters: "a.mp4" stays, "a.mov" becomes "a.mov.mp4".
    return name.endsWith(extension) ? name : name + QLatin1Char('.') + extension;
}

QString ExportDialog::outputFile(const QString &text, const QString &extension, const QString &folder)
{
    const QFileInfo info(text);
    if (!info.isRelative())
        QDir().mkpath(info.absolutePath());
    return fileFor(text, extension, folder);
}

QString ExportDialog::fileFor(const QString &text, const QString &extension, const QString &folder)
{
    const QFileInfo info(text);
    if (info.isRelative()) {
        // Only the base name of relative text is kept: "sub/clip.avi" with "/home/u/Videos" and
        // "mp4" gives "/home/u/Videos/clip.mp4".
        const QString file = folder + QDir::separator() + info.completeBaseName() + QLatin1Char('.') + extension;
        return QDir::fromNativeSeparators(file);
    }
    // The suffix decides the output's format and codecs (the exporter
    // compares it case-sensitively): whatever suffix the name has, or none,
    // it goes out with the type's own, as a relative name and a change of
    // type do.
    return replaceExtension(text, extension);
}

} // namespace TW
