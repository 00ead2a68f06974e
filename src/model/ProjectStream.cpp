#include "model/ProjectStream.h"

#include "core/NumberText.h"
#include "core/OptionsHolder.h"
#include "core/TextLimits.h"
#include "model/AttributeNumbers.h"
#include "model/MediaElementReader.h"
#include "model/ProjectLimits.h"
#include "model/ProjectReader.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QObject>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>

#include <cstring>

namespace TW {

void ReadProgress::set(int from, int to, qint64 done, qint64 total) const
{
    if ((!permille && !reported) || total <= 0)
        return;
    const int reached = from + int((to - from) * qBound<qint64>(0, done, total) / total);
    if (permille)
        permille->store(reached, std::memory_order_relaxed);
    if (reported)
        (*reported)(reached);
}

namespace {

// The text handed to the stream reader a piece at a time, straight from
// its bytes (no copy of the whole, decoded or not): once the stop flag is
// set it ends as a failed read, so that the reader, which cannot be
// interrupted otherwise, gives up at its next piece, however long the
// token it reads.
class StoppableText : public QIODevice
{
public:
    StoppableText(const QByteArray &bytes, const std::atomic<bool> *stop, ReadProgress progress)
        : m_bytes(bytes), m_stop(stop), m_progress(progress)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_at + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (isStopped(m_stop))
            return -1;
        const qint64 n = qMin(maxSize, qint64(m_bytes.size() - m_at));
        if (n <= 0)
            return m_at >= m_bytes.size() ? -1 : 0;
        memcpy(data, m_bytes.constData() + m_at, size_t(n));
        m_at += n;
        // The stream is most of the read; the checks of what it read follow.
        m_progress.set(0, 900, m_at, m_bytes.size());
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_bytes;
    qsizetype m_at = 0;
    const std::atomic<bool> *m_stop;
    const ReadProgress m_progress;
};

// The elements the model reads, by the tags open above them (in lower case,
// the root's first).
bool inMedia(const QStringList &path, int depth)
{
    return path.size() == depth && path.at(1) == QLatin1String("media");
}

// The stream's error as a message says it. The stream quotes a character
// no XML text may hold (a NUL, an escape) as nothing ("Unexpected ''."):
// in a text of one byte a character, the first such on the line it stopped
// at is the one it means, and is named.
QString readerError(const QString &error, qint64 line, const QByteArray &content)
{
    const bool wide = content.startsWith("\xff\xfe") || content.startsWith("\xfe\xff") ||
                      (content.size() > 1 && (content.at(0) == '\0' || content.at(1) == '\0'));
    if (wide || !error.contains(QLatin1String("''")))
        return error;
    qint64 at = 1;
    for (const char c : content) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\n') {
            if (++at > line)
                break;
            continue;
        }
        if (at == line && byte < 0x20 && byte != '\t' && byte != '\r') {
            QString why = error;
            return why.replace(QLatin1String("''"),
                               QStringLiteral("'U+%1'").arg(byte, 4, 16, QLatin1Char('0')).toUpper());
        }
    }
    return error;
}

} // namespace

ProjectStream::ProjectStream(Media &media, OptionsHolder &options, const QString &displayName,
                             const std::atomic<bool> *stop, ReadProgress progress)
    : m_media(media), m_options(options), m_displayName(displayName), m_stop(stop), m_progress(progress)
{
}

ProjectStream::~ProjectStream() = default;

QString ProjectStream::outOfRange(const QString &displayName, const QString &problem)
{
    // A text that is no number says so itself.
    if (NumberText::saysWhy(problem))
        return QObject::tr("The project \"%1\" could not be read: %2.").arg(displayName, problem);
    return QObject::tr("The project \"%1\" could not be read: %2, which is out of range.").arg(displayName, problem);
}

bool ProjectStream::read(const QByteArray &content, QString &error)
{
    StoppableText text(content, m_stop, m_progress);
    QXmlStreamReader reader(&text);
    // As the document of a project has always been read: a prefix is part
    // of the tag.
    reader.setNamespaceProcessing(false);
    auto damaged = [&](const QString &why) {
        error = QObject::tr("The project \"%1\" is damaged: %2 (line %3, column %4).")
                    .arg(m_displayName, why)
                    .arg(reader.lineNumber())
                    .arg(reader.columnNumber());
        return false;
    };
    bool rootSeen = false;
    bool typeSeen = false;
    int tokens = 0;
    while (!reader.atEnd()) {
        if (++tokens % 256 == 0 && isStopped(m_stop))
            return false;
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (m_path.size() >= ProjectLimits::MaxDepth) {
                error = QObject::tr("The project \"%1\" could not be read: its elements are nested too deeply "
                                    "(line %2).")
                            .arg(m_displayName)
                            .arg(reader.lineNumber());
                return false;
            }
            const QString written = reader.qualifiedName().toString();
            const QString tag = written.toLower();
            startElement(tag, written, reader.attributes());
            m_path.append(tag);
            rootSeen = true;
        } else if (token == QXmlStreamReader::EndElement && !m_path.isEmpty()) {
            endElement(m_path.takeLast());
        } else if (token == QXmlStreamReader::DTD) {
            // What a document refuses besides the stream's own faults, in
            // its words.
            if (rootSeen)
                return damaged(QCoreApplication::translate("QDomParser", "Unexpected token"));
            if (typeSeen)
                return damaged(QCoreApplication::translate("QDomParser", "Multiple DTD sections are not allowed"));
            typeSeen = true;
        }
    }
    if (isStopped(m_stop))
        return false;
    if (reader.hasError())
        return damaged(readerError(reader.errorString(), reader.lineNumber(), content));
    // A bound passed before any other fault is told with the whole count.
    if (m_passed) {
        const qint64 count = *m_passed == ProjectLimits::Counted::Fragments ? m_fragments
                             : *m_passed == ProjectLimits::Counted::Loops   ? m_loopsMet
                                                                            : m_bookmarksMet;
        m_fault = QObject::tr("The project \"%1\" could not be read: %2.")
                      .arg(m_displayName, ProjectLimits::pastBound(*m_passed, count));
    }
    error = m_fault;
    return m_fault.isEmpty();
}

void ProjectStream::startElement(const QString &tag, const QString &written, const QXmlStreamAttributes &attributes)
{
    if (m_path.isEmpty()) {
        readRoot(written, attributes);
        return;
    }
    // Fragments, loops and bookmarks past the most a project may hold are
    // counted, for the message, and none more is made.
    if (inMedia(m_path, 3) && m_path.at(2) == QLatin1String("tracks") &&
        !withinBound(ProjectLimits::Counted::Fragments, m_fragments))
        m_mediaReader.reset();
    const bool listItem = inMedia(m_path, 4) && m_path.at(2) == QLatin1String("timeline") &&
                          (m_path.at(3) == QLatin1String("loops") || m_path.at(3) == QLatin1String("markers"));
    if (listItem) {
        if (m_path.at(3) == QLatin1String("loops"))
            withinBound(ProjectLimits::Counted::Loops, m_loopsMet);
        else
            withinBound(ProjectLimits::Counted::Bookmarks, m_bookmarksMet);
    }
    if (!m_fault.isEmpty())
        return;
    if (m_path.size() == 1) {
        if (tag == QLatin1String("media"))
            m_mediaReader = std::make_unique<MediaElementReader>(m_media, false);
        else if (tag == QLatin1String("options"))
            readOptions(attributes);
    } else if (inMedia(m_path, 2) && m_mediaReader) {
        if (tag == QLatin1String("tracks"))
            m_mediaReader->beginTracks();
        else
            m_mediaReader->readChild(tag, elementOf(tag, attributes));
    } else if (inMedia(m_path, 3) && m_mediaReader && m_path.at(2) == QLatin1String("tracks")) {
        m_mediaReader->beginFragment(attributes);
    } else if (inMedia(m_path, 4) && m_mediaReader && m_path.at(2) == QLatin1String("tracks")) {
        m_mediaReader->fragmentChild(tag, attributes);
    } else if (listItem) {
        readListItem(m_path.at(3), attributes);
    }
}

bool ProjectStream::withinBound(ProjectLimits::Counted bound, qint64 &met)
{
    if (++met <= ProjectLimits::mostOf(bound))
        return true;
    // The first fault is the one told; its message is made at the end,
    // when the whole count is known.
    if (m_fault.isEmpty()) {
        m_passed = bound;
        m_fault = QStringLiteral("past a bound");
    }
    return false;
}

void ProjectStream::endElement(const QString &tag)
{
    if (!m_mediaReader)
        return;
    if (inMedia(m_path, 3) && m_path.at(2) == QLatin1String("tracks")) {
        m_mediaReader->endFragment();
    } else if (m_path.size() == 1 && tag == QLatin1String("media")) {
        QString unfit;
        const bool usable = m_mediaReader->finish(&unfit);
        m_mediaReader.reset();
        if (usable)
            m_mediaSeen = true;
        else if (unfit.isEmpty())
            m_fault = QObject::tr("The project \"%1\" is damaged: its media cannot be read.").arg(m_displayName);
        else
            m_fault = outOfRange(m_displayName, unfit);
    }
}

void ProjectStream::readRoot(const QString &written, const QXmlStreamAttributes &attributes)
{
    if (written.toLower() != QLatin1String("tarnwell_project")) {
        m_fault = QObject::tr("\"%1\" is not a Tarnwell project: its root element is <%2>, where a project's is "
                              "<tarnwell_project>.")
                      .arg(m_displayName, TextLimits::quoted(written));
        return;
    }
    const QString version = attributes.value(QStringLiteral("version")).toString();
    bool isNumber = false;
    const int number = version.toInt(&isNumber, 10);
    if (!attributes.hasAttribute(QStringLiteral("version")) || !isNumber || number != 2)
        m_fault = QObject::tr("The project \"%1\" has the unsupported version \"%2\".").arg(m_displayName, version);
}

void ProjectStream::readOptions(const QXmlStreamAttributes &attributes)
{
    const QDomElement element = elementOf(QStringLiteral("options"), attributes);
    const QString unreadable = m_options.fromDomElement(element);
    if (!unreadable.isEmpty()) {
        m_fault = QObject::tr("The project \"%1\" could not be read: the setting %2.").arg(m_displayName, unreadable);
        return;
    }
    // The names of the written form, from the holder at hand: a new one
    // would read the program's settings.
    m_absentOptions = OptionsHolder::absentAttributes(element, m_options);
    m_optionsSeen = true;
    const QString problem = m_options.rangeProblem();
    if (!problem.isEmpty())
        m_fault = QObject::tr("The project \"%1\" could not be read: the setting %2 is out of range.")
                      .arg(m_displayName, problem);
}

void ProjectStream::readListItem(const QString &list, const QXmlStreamAttributes &attributes)
{
    auto note = [this](const QString &who, const QString &unfit) {
        if (m_listsUnfit.isEmpty() && !unfit.isEmpty())
            m_listsUnfit = QStringLiteral("%1 has the setting %2").arg(who, unfit);
    };
    if (list == QLatin1String("loops")) {
        // Its tempo and pitch, when the element has none, are the file's.
        VideoLoopPtr loop(new VideoLoop(100.0f, 0.0f));
        const QString unfit = loop->fromAttributes(attributes);
        if (!unfit.isEmpty())
            note(QStringLiteral("the loop \"%1\"").arg(TextLimits::quoted(loop->getName())), unfit);
        m_loops.append(loop);
        LoopGaps gaps;
        gaps.loop = loop;
        gaps.tempo = AttributeNumbers::has(attributes, QStringLiteral("tempo"));
        gaps.pitch = AttributeNumbers::has(attributes, QStringLiteral("pitch"));
        gaps.start = AttributeNumbers::has(attributes, QStringLiteral("start"));
        gaps.end = AttributeNumbers::has(attributes, QStringLiteral("end"));
        m_loopGaps.append(gaps);
    } else {
        VideoMarkerPtr bookmark(new VideoMarker);
        const QString unfit = bookmark->fromAttributes(attributes);
        if (!unfit.isEmpty())
            note(QStringLiteral("the bookmark \"%1\"").arg(TextLimits::quoted(bookmark->getName())), unfit);
        m_bookmarks.append(bookmark);
    }
}

// One element with its attributes, as a document's reader makes it, for
// the readers of the few elements that read a document's.
QDomElement ProjectStream::elementOf(const QString &tag, const QXmlStreamAttributes &attributes)
{
    QDomElement element = m_scratch.createElement(tag);
    for (const QXmlStreamAttribute &attribute : attributes)
        element.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
    return element;
}

} // namespace TW
