#include "app/SaveLeftovers.h"

#include "io/ProjectWrite.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QRegularExpression>
#include <QtConcurrent>

namespace TW {

SaveLeftovers::SaveLeftovers(QObject *parent) : QObject(parent) {}

// The watchers are this object's children: what a look left running finds
// is not told.
SaveLeftovers::~SaveLeftovers() = default;

void SaveLeftovers::removeBeside(const QString &projectPath)
{
    ++m_running;
    auto *watcher = new QFutureWatcher<QStringList>(this);
    connect(watcher, &QFutureWatcher<QStringList>::finished, this, [this, watcher, projectPath] {
        watcher->deleteLater();
        --m_running;
        const QStringList paths = watcher->result();
        for (const QString &path : paths)
            qDebug() << "Removed what an interrupted save left:" << path;
        emit removed(projectPath, paths);
    });
    watcher->setFuture(QtConcurrent::run(m_thread.pool(), &SaveLeftovers::removeNow, projectPath));
}

bool SaveLeftovers::isBusy() const { return m_running > 0; }

QStringList SaveLeftovers::removeNow(const QString &projectPath)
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
    // A save of the project running now makes such a file: while one runs
    // (it began before the folder was listed, if the file is its own),
    // nothing is taken for a leftover.
    if (candidates.isEmpty() || ProjectWrite::isWriting(project.absoluteFilePath()))
        return removed;
    for (const QString &candidate : candidates) {
        if (!temporary.match(candidate).hasMatch())
            continue;
        const QString path = folder.filePath(candidate);
        const QFileInfo info(path);
        if (info.isSymLink() || !info.isFile())
            continue;
        // An empty one is what a save ended while its file was being made
        // leaves: nothing of it can be lost.
        if (info.size() > 0) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly) || !file.read(64).startsWith("<tarnwell_project"))
                continue;
        }
        if (QFile::remove(path))
            removed << path;
    }
    return removed;
}

} // namespace TW
