#include "ProjectFiles.h"

#include <QDeadlineTimer>
#include <QTest>

#include "app/MainController.h"
#include "core/OptionsHolder.h"
#include "core/Singleton.h"
#include "model/Media.h"
#include "model/MediaTrack.h"
#include "model/MediaTrackFragment.h"
#include "model/ProjectWriter.h"

#include <QDomDocument>
#include <QFile>
#include <QUndoStack>

namespace TW::test {

bool allTracksLoaded(const Media &media)
{
    for (const auto &fragment : media.getTrackFragments()) {
        if (!fragment->track || !fragment->track->isLoaded())
            return false;
    }
    return true;
}

bool waitForOpen(MainController *controller, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (controller->isOpening() && !deadline.hasExpired())
        QTest::qWait(5);
    return !controller->isOpening();
}

bool waitForSave(MainController *controller, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (controller->isSaving() && !deadline.hasExpired())
        QTest::qWait(5);
    return !controller->isSaving();
}

bool openAndWait(MainController *controller, const QString &file, int milliseconds)
{
    controller->openFile(file);
    return waitForOpen(controller, milliseconds);
}

bool openQuietly(MainController *controller, const QString &file)
{
    controller->getUndoStack()->clear();
    controller->getUndoStack()->setClean();
    openAndWait(controller, file);
    const QSharedPointer<Media> media = controller->getMedia();
    return !media->isEmpty() && allTracksLoaded(*media);
}

QByteArray projectText(MainController *controller)
{
    return ProjectWriter::text(*controller->getMedia(), *Singleton<OptionsHolder>::instance());
}

QString writeManyFragments(MainController *controller, const QString &clip, int fragments, bool ownStretches,
                           const QString &path)
{
    if (!openQuietly(controller, clip))
        return QString();
    QDomDocument document;
    if (!document.setContent(projectText(controller)))
        return QString();
    QDomElement tracks = document.elementsByTagName(QStringLiteral("tracks")).at(0).toElement();
    const QDomElement first = tracks.firstChildElement();
    if (first.isNull())
        return QString();
    constexpr qint64 Step = 80000; // two frames
    for (int i = 0; i < fragments; ++i) {
        QDomElement fragment = first.cloneNode(true).toElement();
        const qint64 start = i % 25 * Step;
        if (ownStretches)
            fragment.setAttribute(QStringLiteral("volume"), 50 + i % 5000 * 0.01);
        fragment.firstChildElement(QStringLiteral("start")).setAttribute(QStringLiteral("units"), start);
        fragment.firstChildElement(QStringLiteral("end")).setAttribute(QStringLiteral("units"), start + Step);
        fragment.firstChildElement(QStringLiteral("position")).setAttribute(QStringLiteral("units"), i * Step);
        tracks.appendChild(fragment);
    }
    tracks.removeChild(first);
    document.elementsByTagName(QStringLiteral("duration"))
        .at(0)
        .toElement()
        .setAttribute(QStringLiteral("units"), fragments * Step);
    return writeFile(path, document.toByteArray(1));
}

} // namespace TW::test
