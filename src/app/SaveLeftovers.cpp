#include "app/SaveLeftovers.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace TW {

QStringList SaveLeftovers::removeBeside(const QString &projectPath)
{
    QStringList removed;
    const QFileInfo project(projectPath);
    const QString name = project.fileName();
    if (name.isEmpty())
        return removed;
    const QRegularExpression temporary(QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(name)));
    const QDir folder = project.absoluteDir();
    const QStringList candidates =
        folder.entryList({name + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &candidate : candidates) {
        if (!temporary.match(candidate).hasMatch())
            continue;
        const QString path = folder.filePath(candidate);
        const QFileInfo info(path);
        if (info.isSymLink() || !info.isFile())
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || !file.read(64).startsWith("<tarnwell_project"))
            continue;
        file.close();
        if (QFile::remove(path)) {
            qDebug() << "Removed what an interrupted save left:" << path;
            removed << path;
        }
    }
    return removed;
}

} // namespace TW
