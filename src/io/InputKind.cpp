#include "io/InputKind.h"

#include "core/FileKind.h"
#include "core/SystemFileSystem.h"
#include "io/OldProjectForm.h"
#include "model/ProjectFileCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

namespace TW {

namespace {

const char *const XmlFormHeader = "<tarnwell_project";
const int HeaderBytes = 64;

QString displayName(const QString &path) { return QDir::toNativeSeparators(path); }

// The first bytes of a file as the text that tells its kind: up to the
// first zero byte, read as Latin-1.
QString headText(const QByteArray &start)
{
    QByteArray head = start.left(HeaderBytes);
    const int zero = head.indexOf('\0');
    if (zero >= 0)
        head.truncate(zero);
    return QString::fromLatin1(head);
}

InputKind refused(const QString &error) { return InputKind{InputKind::Refused, error}; }

// Opens path as a regular file, or says why it is not read.
bool openInput(const QString &path, QFile &file, const QString &notWhat, QString *error)
{
    // Told from the path first, for a link's name in the words; then from
    // what is opened, which is what is read.
    QString why = FileKind::whyUnusable(path);
    if (why.isEmpty()) {
        const FileKind::Kind kind = FileKind::openRegular(path, file, &why);
        if (kind == FileKind::Missing) {
            *error = QObject::tr("Unable to open \"%1\": %2").arg(displayName(path), why);
            return false;
        }
        if (kind == FileKind::Regular)
            return true;
    }
    *error = QObject::tr("\"%1\" %2, not %3.").arg(displayName(path), why, notWhat);
    return false;
}

} // namespace

InputKind InputKind::of(const QString &path)
{
    QFile file;
    QString error;
    if (!openInput(path, file, QObject::tr("a recording or a project"), &error))
        return refused(error);
    // The first bytes tell the kind; a little more, what a non-project is.
    const QByteArray start = file.read(ProjectFileCheck::SniffBytes);
    const bool whole = file.atEnd();
    file.close();
    const QString text = headText(start);
    if (text.startsWith(QLatin1String(OldProjectForm::Header)))
        return InputKind{OldProject, QString()};
    if (text.startsWith(QLatin1String(XmlFormHeader)))
        return InputKind{XmlProject, QString()};
    const QString notProject = ProjectFileCheck::whyNotProject(path, start, whole);
    if (!notProject.isEmpty())
        return refused(QObject::tr("\"%1\" is not a Tarnwell project: %2.").arg(displayName(path), notProject));
    return InputKind{Media, QString()};
}

bool InputKind::readOldProject(const QString &path, OldProjectForm *form, QString *error)
{
    // A project of this form is a few lines; anything large is not one.
    constexpr qint64 MaxOldFormBytes = 1 << 20;
    QFile file;
    if (!openInput(path, file, QObject::tr("a project"), error))
        return false;
    if (file.size() > MaxOldFormBytes) {
        *error = QObject::tr("The project \"%1\" could not be read: it is too large for a project of the old form.")
                     .arg(displayName(path));
        return false;
    }
    QString problem;
    if (!OldProjectForm::parse(file.readAll(), form, &problem)) {
        *error = QObject::tr("The project \"%1\" could not be read: %2.").arg(displayName(path), problem);
        return false;
    }
    const QString media = form->mediaPath;
    if (const QString unusable = FileKind::whyUnusable(media); !unusable.isEmpty()) {
        *error =
            QObject::tr("The media file \"%1\" of the project %2, not a media file.").arg(displayName(media), unusable);
        return false;
    }
    if (!QFileInfo(media).isFile() || SystemFileSystem::contains(media)) {
        *error = QObject::tr("The media file \"%1\" of the project does not exist.").arg(displayName(media));
        return false;
    }
    return true;
}

} // namespace TW
