#include "io/MissingFileDialog.h"

#include "core/Options.h"
#include "core/SystemFileSystem.h"

#include <QAbstractFileIconProvider>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>

namespace TW {

namespace {

// Icons and type names taken from what a file is (folder, file) and from
// its name. Qt's own provider asks the MIME database of a file's contents,
// reading each listed file; one of /proc or a device can block that read
// for good, and the dialog's list waits for its reader when it closes.
class NameOnlyIconProvider : public QAbstractFileIconProvider
{
public:
    using QAbstractFileIconProvider::icon;

    QIcon icon(const QFileInfo &info) const override
    {
        if (info.isRoot())
            return icon(Drive);
        if (info.isDir())
            return icon(Folder);
        return icon(File);
    }

    QString type(const QFileInfo &info) const override
    {
        if (info.isDir())
            return QGuiApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms");
        if (info.isFile()) {
            const QMimeType mime = m_mimes.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
            return mime.comment().isEmpty() ? mime.name() : mime.comment();
        }
        if (info.isSymLink())
            return QGuiApplication::translate("QAbstractFileIconProvider", "Shortcut", "All other platforms");
        return QGuiApplication::translate("QAbstractFileIconProvider", "Unknown");
    }

private:
    QMimeDatabase m_mimes;
};

bool usableFolder(const QString &folder)
{
    return !folder.isEmpty() && QFileInfo(folder).isDir() && !SystemFileSystem::contains(folder);
}

} // namespace

QString MissingFileDialog::startFolder(const QString &missingSource, const QString &projectPath)
{
    QStringList candidates{QFileInfo(missingSource).absolutePath()};
    if (!projectPath.isEmpty())
        candidates << QFileInfo(projectPath).absolutePath();
    candidates << QDir::homePath();
    for (const QString &folder : std::as_const(candidates)) {
        if (usableFolder(folder))
            return folder;
    }
    return QDir::rootPath();
}

QString MissingFileDialog::ask(const QString &missingSource, const QString &projectPath, QWidget *parent)
{
    const QFileInfo missing(missingSource);
    // Declared first: the dialog's list uses it until the dialog is gone.
    NameOnlyIconProvider icons;
    // Started in its folder from the first: the dialog begins listing the
    // folder it is made with.
    QFileDialog dialog(parent, QString(), startFolder(missingSource, projectPath), QString());
    // A platform's own dialog would list files its own way.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontUseCustomDirectoryIcons, true);
    dialog.setIconProvider(&icons);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QObject::tr("All Video Files") +
                         " (*.avi *.mp4 *.m4v *.mpg *.mov *.mts *.flv *.mkv *.wmv *.rm)");
    dialog.setWindowTitle(QObject::tr("Find %1").arg(missing.fileName()));
    if (Options::instance()->getAlwaysOnTop())
        dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowStaysOnTopHint);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        return dialog.selectedFiles().first();
    return QString();
}

} // namespace TW
