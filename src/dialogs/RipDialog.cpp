/*
 * Lets the user pick DVD video (.vob) files in an embedded file chooser, choose a container format
 * and a destination folder, and returns the sources with the output path for each. RipDialogImpl
 * builds the widgets in three ordered steps and wires them to the dialog's slots. The chooser's
 * own Open and Cancel buttons close the whole dialog through fileSelected, which fills ripInfo on
 * acceptance before done() ends exec(). The chooser starts in the first mounted optical disc it
 * finds, else in the ripping folder from Options, and the destination defaults to that ripping
 * folder.
 */
#include "dialogs/RipDialog.h"

#include "core/Options.h"
#include "core/PathType.h"
#include "core/Util.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStorageInfo>
#include <QUrl>
#include <QVBoxLayout>

namespace TW {

namespace {

// Every option row gets the same margins: 10 pixels left and right, 5 above and below.
QHBoxLayout *row()
{
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(10, 5, 10, 5);
    return layout;
}

// The Maximum policy keeps the label at its text's width, so the field beside it takes the rest of
// the row.
QLabel *rowLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    return label;
}

// Falls back in order: the home folder when no Options instance exists, then the last ripping path
// used, then the configured ripping path when no last path is stored.
QString rippingFolder()
{
    const Options *options = Options::instance();
    if (!options)
        return QDir::homePath();
    const QString last = options->getLastPath(RippingFolder);
    return last.isEmpty() ? options->getPath(RippingFolder) : last;
}

// Where removable discs are mounted on this system, for the chooser's sidebar.
QList<QUrl> mountFolders()
{
    // With USER set, the candidates are /media/$USER and /run/media/$USER, then /media; without
    // it, only /media. Folders that don't exist are dropped, so the result may be empty.
    QList<QUrl> urls;
    const QString user = qEnvironmentVariable("USER");
    QStringList places;
    if (!user.isEmpty())
        places << QStringLiteral("/media/") + user << QStringLiteral("/run/media/") + user;
    places << QStringLiteral("/media");
    for (const QString &place : places) {
        if (QFileInfo(place).isDir())
            urls << QUrl::fromLocalFile(place);
    }
    return urls;
}

} // namespace

class RipDialog::RipDialogImpl
{
public:
    // The order matters: the widgets must exist before setupUI lays them out, and setupComponents
    // reads the still empty destinationField, so it is filled with the ripping folder. The
    // chooser's finished signal, not a separate button box, ends the dialog.
    explicit RipDialogImpl(RipDialog *dialog) : owner(dialog)
    {
        createMembers();
        setupUI();
        setupComponents();
        QObject::connect(previewButton, &QPushButton::clicked, owner, &RipDialog::previewBtnClicked);
        QObject::connect(chooser, &QFileDialog::finished, owner, &RipDialog::fileSelected);
        QObject::connect(browseButton, &QPushButton::clicked, owner, &RipDialog::browseClicked);
    }

    void createMembers()
    {
        // Created without a parent; adding it to the owner's layout in setupUI makes it a child of
        // the dialog.
        chooser = new QFileDialog(nullptr, QString(), QString(), QString());
        chooser->setObjectName(QStringLiteral("ripFileChooser"));
        previewButton = new QPushButton;
        formatList = new QComboBox;
        formatList->setObjectName(QStringLiteral("ripFormatList"));
        destinationField = new QLineEdit;
        destinationField->setObjectName(QStringLiteral("ripDestination"));
        browseButton = new QPushButton(QStringLiteral("..."));
    }

    void setupUI()
    {
        auto *layout = new QVBoxLayout(owner);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(chooser);
        QHBoxLayout *format = row();
        format->addWidget(rowLabel(RipDialog::tr("Save as:")));
        format->addWidget(formatList);
        layout->addLayout(format);
        QHBoxLayout *destination = row();
        destination->addWidget(rowLabel(RipDialog::tr("Save to:")));
        destination->addWidget(destinationField);
        destination->addWidget(browseButton);
        layout->addLayout(destination);
        QHBoxLayout *preview = row();
        preview->addWidget(previewButton);
        preview->addStretch();
        layout->addLayout(preview);
    }

    void setupComponents()
    {
        previewButton->setText(RipDialog::tr("Preview"));
        // The item data is the suffix that outputFor appends; the text is only what the list
        // shows.
        formatList->addItem(RipDialog::tr("MPEG-4 Video (.mp4)"), QStringLiteral("mp4"));
        formatList->addItem(RipDialog::tr("Quick time video (.mov)"), QStringLiteral("mov"));
        formatList->setCurrentIndex(0);

        // The embedded chooser is Qt's own widget, so that it can sit inside
        // this dialog and its buttons serve as the dialog's.
        chooser->setOption(QFileDialog::DontUseNativeDialog, true);
        // Qt::Widget turns the chooser into a plain child widget, so the layout can hold it
        // instead of it opening as its own window.
        chooser->setWindowFlags(Qt::Widget);
        chooser->setSizeGripEnabled(false);
        chooser->setNameFilter(RipDialog::tr("DVD Video Files (*.vob)"));
        chooser->setFileMode(QFileDialog::ExistingFiles);
        chooser->setAcceptMode(QFileDialog::AcceptOpen);
        // Keeps the default sidebar entries and appends whichever mount folders exist.
        chooser->setSidebarUrls(chooser->sidebarUrls() + mountFolders());
        // With a single name filter the type selector offers no choice, so it is hidden. The
        // lookup uses the object names of the chooser's own widgets, and any widget that is not
        // found is skipped.
        for (const char *name : {"fileTypeCombo", "fileTypeLabel"}) {
            if (QWidget *w = chooser->findChild<QWidget *>(QLatin1String(name)))
                w->hide();
        }
        setInitialDir();

        owner->setSizeGripEnabled(true);
        owner->setWindowTitle(RipDialog::tr("Rip DVD Files"));
        owner->setMinimumSize(600, 400);
        owner->resize(600, 400);
        destinationField->setText(QDir::toNativeSeparators(initBrowsePath()));
    }

    void setInitialDir()
    {
        QString start = RipDialog::opticalDiscFolder();
        if (start.isEmpty())
            start = rippingFolder();
        chooser->setDirectory(start);
    }

    QString initBrowsePath() const
    {
        // Typed text takes precedence, so editing the field changes both the output folder and
        // where Browse starts; an empty field falls back to the ripping folder.
        const QString typed = destinationField->text();
        return typed.isEmpty() ? rippingFolder() : typed;
    }

    void collectRipInfo()
    {
        // The two lists pair by index: first holds the chosen sources, second the output path for
        // each in the same order. With nothing selected, both end empty.
        ripInfo.first = chooser->selectedFiles();
        ripInfo.second.clear();
        if (ripInfo.first.isEmpty())
            return;
        // Example: source /mnt/dvd/VIDEO_TS/VTS_01_1.VOB, folder /home/u/Rips and format mp4 give
        // /home/u/Rips/VTS_01_1.mp4.
        const QString suffix = formatList->currentData().toString();
        const QString folder = initBrowsePath();
        for (const QString &source : std::as_const(ripInfo.first))
            ripInfo.second << RipDialog::outputFor(source, folder, suffix);
    }

    RipDialog *owner;
    QFileDialog *chooser = nullptr;
    QPushButton *previewButton = nullptr;
    QComboBox *formatList = nullptr;
    QLineEdit *destinationField = nullptr;
    QPushButton *browseButton = nullptr;
    QPair<QStringList, QStringList> ripInfo;
};

RipDialog::RipDialog(QWidget *parent) : QDialog(parent), d(std::make_unique<RipDialogImpl>(this))
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

RipDialog::~RipDialog() = default;

// Returns a copy. Both lists stay empty until the chooser is accepted, and a later cancel leaves
// the last accepted pair in place.
QPair<QStringList, QStringList> RipDialog::getRipInfo() const { return d->ripInfo; }

QString RipDialog::opticalDiscFolder()
{
    // Returns the root of the first ready volume, in the order Qt reports them, that has an ISO
    // 9660 or UDF file system or sits on a /dev/sr device; returns an empty string when there is
    // none.
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        const QByteArray type = volume.fileSystemType().toLower();
        if (type == "iso9660" || type == "udf" || volume.device().startsWith("/dev/sr"))
            return volume.rootPath();
    }
    return QString();
}

QString RipDialog::outputFor(const QString &source, const QString &folder, const QString &suffix)
{
    // completeBaseName drops only the last suffix, so "a.b.vob" becomes "a.b.mp4".
    return QDir::toNativeSeparators(folder + QDir::separator() + QFileInfo(source).completeBaseName() +
                                    QLatin1Char('.') + suffix);
}

void RipDialog::previewBtnClicked()
{
    const QStringList selected = d->chooser->selectedFiles();
    // Only the first selection is previewed, and only when it is an existing regular file; a
    // selected folder or a name that does not exist does nothing.
    if (selected.isEmpty() || !QFileInfo(selected.first()).isFile())
        return;
    Util::playWithFFplay(selected.first());
}

void RipDialog::fileSelected(int result)
{
    // Runs for both outcomes of the embedded chooser. Only acceptance refreshes ripInfo, and
    // done() closes this dialog with the chooser's result, so exec() returns it.
    if (result == QDialog::Accepted)
        d->collectRipInfo();
    done(result);
}

void RipDialog::browseClicked()
{
    QFileDialog folders(this, tr("Select directory"), d->initBrowsePath());
    folders.setAcceptMode(QFileDialog::AcceptOpen);
    folders.setFileMode(QFileDialog::Directory);
    // Follows the application's always-on-top setting, so the folder dialog does not open beneath
    // a window that stays on top.
    if (Options::instance() && Options::instance()->getAlwaysOnTop())
        folders.setWindowFlags(folders.windowFlags() | Qt::WindowStaysOnTopHint);
    // A cancelled dialog, or one with no selection, leaves the field and the stored path
    // unchanged.
    if (folders.exec() != QDialog::Accepted || folders.selectedFiles().isEmpty())
        return;
    const QString folder = folders.selectedFiles().first();
    if (folder.isEmpty())
        return;
    d->destinationField->setText(QDir::toNativeSeparators(folder));
    // Stored as the last ripping path, which rippingFolder reads before the configured one.
    if (Options::instance())
        Options::instance()->setLastPath(RippingFolder, folder);
}

} // namespace TW
