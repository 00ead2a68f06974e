#include "model/ProjectReader.h"

#include "core/OptionsHolder.h"
#include "core/TextLimits.h"
#include "model/Media.h"
#include "model/MediaTimeLine.h"
#include "model/MediaTrackFragment.h"
#include "model/VideoLoop.h"
#include "model/VideoMarker.h"

#include <QDebug>
#include <QDomDocument>
#include <QObject>
#include <QXmlStreamReader>

namespace TW {

namespace {

QString phrase(const QString &who, const QString &setting)
{
    return setting.isEmpty() ? QString() : QStringLiteral("%1 has the setting %2").arg(who, setting);
}

} // namespace

QString ProjectReader::rangeProblem(const Media &media)
{
    QString problem = phrase(QStringLiteral("the media"),
                             TextLimits::lengthProblem("path", media.getFilePath(), TextLimits::MaxPath));
    const Time duration = media.getDuration();
    if (problem.isEmpty() && (duration < Time(0) || duration > Time(MediaTrackFragment::MaxTime)))
        problem = phrase(QStringLiteral("the media"), TextLimits::setting("duration", double(duration.unitCount)));
    if (const QSharedPointer<MediaTimeLine> timeline = media.getTimeline()) {
        // Counts of what was ever made: never below 0.
        if (problem.isEmpty() && timeline->getBookmarksCreated() < 0)
            problem = phrase(QStringLiteral("the timeline"),
                             TextLimits::setting("bookmarks_created", timeline->getBookmarksCreated()));
        if (problem.isEmpty() && timeline->getLoopsCreated() < 0)
            problem = phrase(QStringLiteral("the timeline"),
                             TextLimits::setting("loops_created", timeline->getLoopsCreated()));
        for (const VideoLoopPtr &loop : timeline->getLoops()) {
            if (problem.isEmpty())
                problem = phrase(QStringLiteral("the loop \"%1\"").arg(TextLimits::quoted(loop->getName())),
                                 loop->rangeProblem());
        }
        for (const VideoMarkerPtr &bookmark : timeline->getMarkers()) {
            if (problem.isEmpty())
                problem = phrase(QStringLiteral("the bookmark \"%1\"").arg(TextLimits::quoted(bookmark->getName())),
                                 bookmark->rangeProblem());
        }
    }
    const QList<QSharedPointer<MediaTrackFragment>> fragments = media.getTrackFragments();
    for (int i = 0; i < fragments.size() && problem.isEmpty(); ++i)
        problem = phrase(Media::fragmentName(i, *fragments.at(i)), fragments.at(i)->rangeProblem());
    return problem;
}

QString ProjectReader::outOfRange(const QString &displayName, const QString &problem)
{
    return QObject::tr("The project \"%1\" could not be read: %2, which is out of range.").arg(displayName, problem);
}

bool ProjectReader::read(const QByteArray &content, const QString &displayName, Media &media, OptionsHolder &options,
                         QString &error)
{
    if (content.size() > MaxBytes) {
        error = QObject::tr("The project \"%1\" could not be read: it is too large for a project (%2 MB).")
                    .arg(displayName)
                    .arg(content.size() / (1024 * 1024));
        return false;
    }
    // No attribute or text holds "<": the stretches between it are found by
    // a scan of the bytes, long before a parser would have read one.
    for (qsizetype from = 0; from < content.size();) {
        qsizetype next = content.indexOf('<', from);
        if (next < 0)
            next = content.size();
        if (next - from > MaxStretchBytes) {
            error = QObject::tr("The project \"%1\" could not be read: it holds a text of %2 bytes (from byte %3), "
                                "longer than any a project holds.")
                        .arg(displayName, QString::number(next - from), QString::number(from));
            return false;
        }
        from = next + 1;
    }
    // The shape is checked while streaming, before any document is built: a
    // project is a few levels deep.
    {
        QXmlStreamReader reader(content);
        int depth = 0;
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token == QXmlStreamReader::StartElement && ++depth > MaxDepth) {
                error = QObject::tr("The project \"%1\" could not be read: its elements are nested too deeply "
                                    "(line %2).")
                            .arg(displayName)
                            .arg(reader.lineNumber());
                return false;
            }
            if (token == QXmlStreamReader::EndElement)
                --depth;
        }
    }

    QDomDocument document;
    QString parseError;
    int line = 0;
    int column = 0;
    if (!document.setContent(content, false, &parseError, &line, &column)) {
        error = QObject::tr("The project \"%1\" is damaged: %2 (line %3, column %4).")
                    .arg(displayName, parseError)
                    .arg(line)
                    .arg(column);
        return false;
    }
    const QDomElement root = document.documentElement();
    if (root.isNull() || root.tagName().toLower() != QLatin1String("tarnwell_project")) {
        error = QObject::tr("\"%1\" is not a Tarnwell project.").arg(displayName);
        return false;
    }
    bool isNumber = false;
    const int version = root.attribute("version").toInt(&isNumber, 10);
    if (!root.hasAttribute("version") || !isNumber || version != 2) {
        error = QObject::tr("The project \"%1\" has the unsupported version \"%2\".")
                    .arg(displayName, root.attribute("version"));
        return false;
    }

    Media localMedia;
    OptionsHolder localOptions;
    bool mediaSeen = false;
    bool optionsSeen = false;
    for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (!node.isElement())
            continue;
        const QDomElement child = node.toElement();
        const QString tag = child.tagName().toLower();
        if (tag == QLatin1String("media")) {
            QString unfit;
            if (!localMedia.fromDomElement(child, false, &unfit)) {
                error = unfit.isEmpty()
                            ? QObject::tr("The project \"%1\" is damaged: its media cannot be read.").arg(displayName)
                            : outOfRange(displayName, unfit);
                return false;
            }
            mediaSeen = true;
        } else if (tag == QLatin1String("options")) {
            localOptions.fromDomElement(child);
            optionsSeen = true;
            const QString problem = localOptions.rangeProblem();
            if (!problem.isEmpty()) {
                error = QObject::tr("The project \"%1\" could not be read: the setting %2 is out of range.")
                            .arg(displayName, problem);
                return false;
            }
        }
    }
    qDebug() << "loadTwpFileV2 optionholder" << localOptions;

    if (!mediaSeen || !optionsSeen) {
        error = QObject::tr("The project \"%1\" is damaged: it has no \"%2\" element.")
                    .arg(displayName, mediaSeen ? QString("options") : QString("media"));
        return false;
    }
    // Every value of the media within what the program itself writes: a
    // loop's tempo, pitch and volume are played like the project's own, a
    // fragment's volume scales its sound, names are drawn on the ruler.
    const QString problem = rangeProblem(localMedia);
    if (!problem.isEmpty()) {
        error = outOfRange(displayName, problem);
        return false;
    }
    media.copyFrom(localMedia);
    options = localOptions;
    return true;
}

} // namespace TW
