/*
 * Finds what holds a stretch of a project's XML text (from .. to), for messages about it. The
 * stretch may sit in a comment, a declaration, a tag's name, an attribute's value or the text
 * after a tag, and each result carries the line the stretch begins on and its length in bytes.
 * holderOf scans the markup that begins just after the '<' before from, keeps the longest part
 * within the stretch, and names it in the words of the read's other messages. The value of an
 * attribute of a fragment's element is named by its section, counted from the "track_fragment"
 * tags up to it. The line and tag counts look at the optional stop flag about once a megabyte and,
 * when it is set, return what they have counted so far.
 */
#include "model/LongText.h"

#include "core/TextLimits.h"

#include <cstring>

namespace TW::LongText {

namespace {

// Relaxed ordering, since only the flag itself is read and no other data depends on it.
bool isStopped(const std::atomic<bool> *stop) { return stop && stop->load(std::memory_order_relaxed); }

// The counts below look at their stop flag once a megabyte.
constexpr qsizetype CountPiece = 1024 * 1024;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The lines begun before at, counting the first.
qint64 lineAt(const QByteArray &content, qsizetype at, const std::atomic<bool> *stop)
{
    qint64 line = 1;
    for (qsizetype from = 0; from < at && !isStopped(stop); from += CountPiece) {
        const qsizetype end = qMin(at, from + CountPiece);
        for (const char *p = content.constData() + from, *last = content.constData() + end;
             (p = static_cast<const char *>(memchr(p, '\n', size_t(last - p)))); ++p)
            ++line;
    }
    return line;
}

// The fragments begun up to at: the tags "<track_fragment" in any case, as
// the writer names them.
qint64 fragmentsUpTo(const QByteArray &content, qsizetype at, const std::atomic<bool> *stop)
{
    static constexpr char Tag[] = "track_fragment";
    constexpr qsizetype TagSize = sizeof(Tag) - 1;
    qint64 count = 0;
    qsizetype checked = 0;
    // Visits every '<' up to and including at, so a tag that begins at at is counted too.
    for (qsizetype p = content.indexOf('<'); p >= 0 && p <= at; p = content.indexOf('<', p + 1)) {
        // Checks the flag only once more than a megabyte has passed since the last check.
        if (p - checked > CountPiece) {
            checked = p;
            if (isStopped(stop))
                break;
        }
        const qsizetype end = p + 1 + TagSize;
        // A tag that runs to the very end of the content has no following character and is not
        // counted.
        if (end >= content.size() || qstrnicmp(content.constData() + p + 1, Tag, size_t(TagSize)) != 0)
            continue;
        const char after = content.at(end);
        // The name must end there: "<track_fragment>" counts, "<track_fragments>" does not.
        if (isBlank(after) || after == '>' || after == '/')
            ++count;
    }
    return count;
}

// Cut to 40 characters, so that a huge name cannot swamp the message.
QString quotedName(const QByteArray &name) { return TextLimits::quoted(QString::fromUtf8(name), 40); }

// Who holds the value of the attribute of an element with the tag (in
// lower case; written: as the text has it), in the words of the read's
// other messages.
QString valueHolder(const QByteArray &tag, const QByteArray &written, const QByteArray &attribute,
                    const QString &section)
{
    const QString name = QString::fromLatin1(attribute);
    if (tag == "marker")
        return QStringLiteral("the bookmark's %1").arg(name);
    if (tag == "loop")
        return QStringLiteral("the loop's %1").arg(name);
    if (tag == "track") {
        if (attribute == "name")
            return QStringLiteral("%1's file").arg(section);
        if (attribute == "orig_name")
            return QStringLiteral("%1's source file").arg(section);
        return QStringLiteral("%1's track %2").arg(section, name);
    }
    if (tag == "track_fragment")
        return QStringLiteral("%1's %2").arg(section, name);
    if (tag == "start" || tag == "end" || tag == "position")
        return QStringLiteral("%1's %2").arg(section, QString::fromLatin1(tag));
    if (tag == "options")
        return QStringLiteral("the setting %1").arg(name);
    if (tag == "file" && attribute == "path")
        return QStringLiteral("the media's path");
    if (tag == "duration")
        return QStringLiteral("the media's duration");
    if (tag == "timeline")
        return QStringLiteral("the timeline's %1").arg(name);
    if (tag == "tarnwell_project")
        return QStringLiteral("the project's %1").arg(name);
    // For any other element, the attribute and the tag are named as written.
    return QStringLiteral("the attribute \"%1\" of <%2>").arg(quotedName(attribute), quotedName(written));
}

// A part of the stretch: where it begins and ends, and who holds it.
struct Part
{
    // Byte offsets into the content, to exclusive.
    qsizetype from = 0;
    qsizetype to = 0;
    QByteArray attribute; // empty for a text or the tag's name
    bool text = false;
};

} // namespace

Holder holderOf(const QByteArray &content, qsizetype from, qsizetype to, const std::atomic<bool> *stop)
{
    const char *const bytes = content.constData();
    auto holder = [&](const QString &who, qsizetype at, qsizetype end) {
        return Holder{who, lineAt(content, at, stop), qint64(end - at)};
    };
    // Markup is recognised only when from follows a '<'. Anything else is taken to be the text
    // before the root element.
    if (from == 0 || bytes[from - 1] != '<')
        return holder(QStringLiteral("the text before the root element"), from, to);
    // Nine bytes are enough for the longest prefix compared ("![CDATA[").
    const QByteArray start = content.mid(from, 9);
    if (start.startsWith("!--"))
        return holder(QStringLiteral("a comment"), from, to);
    if (start.startsWith("![CDATA["))
        return holder(QStringLiteral("a character data section"), from, to);
    if (start.startsWith("!"))
        return holder(QStringLiteral("the document type"), from, to);
    if (start.startsWith("?"))
        return holder(start.startsWith("?xml") ? QStringLiteral("the XML declaration")
                                               : QStringLiteral("a processing instruction"),
                      from, to);
    const bool endTag = bytes[from] == '/';
    // For an end tag the name begins after the '/'.
    qsizetype p = from + (endTag ? 1 : 0);
    while (p < to && !isBlank(bytes[p]) && bytes[p] != '/' && bytes[p] != '>')
        ++p;
    const QByteArray writtenTag = content.mid(from + (endTag ? 1 : 0), p - from - (endTag ? 1 : 0));
    const QByteArray tag = writtenTag.toLower();
    // The tag's name is the first candidate, so when nothing longer follows, the name of an
    // element is reported.
    Part longest{from, p, QByteArray(), false};
    auto consider = [&longest](const Part &part) {
        // Strictly longer, so on a tie the earlier part is kept.
        if (part.to - part.from > longest.to - longest.from)
            longest = part;
    };
    // The attributes, each name="value" or name='value', up to the tag's end.
    bool closed = false;
    while (p < to) {
        while (p < to && isBlank(bytes[p]))
            ++p;
        if (p < to && bytes[p] == '/') {
            // A '/' before '>' marks the element as self-closing, which changes how the text after
            // it is named.
            closed = true;
            ++p;
            continue;
        }
        if (p >= to || bytes[p] == '>') {
            // After '>', the rest of the stretch is text.
            if (p < to)
                consider({p + 1, to, QByteArray(), true});
            break;
        }
        const qsizetype nameFrom = p;
        while (p < to && !isBlank(bytes[p]) && bytes[p] != '=' && bytes[p] != '>' && bytes[p] != '/')
            ++p;
        const QByteArray attribute = content.mid(nameFrom, p - nameFrom);
        while (p < to && isBlank(bytes[p]))
            ++p;
        // An attribute without '=' or a quoted value ends the scan; the longest part found so far
        // stands.
        if (p >= to || bytes[p] != '=')
            break;
        ++p;
        while (p < to && isBlank(bytes[p]))
            ++p;
        if (p >= to || (bytes[p] != '"' && bytes[p] != '\''))
            break;
        // The value runs to the next quote of the same kind, or to the end of the stretch when
        // there is none.
        const char *end = static_cast<const char *>(memchr(bytes + p + 1, bytes[p], size_t(to - p - 1)));
        const qsizetype valueTo = end ? end - bytes : to;
        // An attribute with an empty name is reported as "?".
        consider({p + 1, valueTo, attribute.isEmpty() ? QByteArray("?") : attribute, false});
        // Moves past the closing quote.
        p = valueTo + 1;
    }
    const QString written = quotedName(writtenTag);
    if (longest.text) {
        if (endTag)
            return holder(QStringLiteral("the text after </%1>").arg(written), longest.from, longest.to);
        return holder(closed ? QStringLiteral("the text after <%1/>").arg(written)
                             : QStringLiteral("the text inside <%1>").arg(written),
                      longest.from, longest.to);
    }
    if (longest.attribute.isEmpty())
        return holder(QStringLiteral("the name of an element"), longest.from, longest.to);
    const bool ofFragment =
        tag == "track" || tag == "track_fragment" || tag == "start" || tag == "end" || tag == "position";
    const QString section =
        ofFragment ? QStringLiteral("the section %1").arg(fragmentsUpTo(content, from - 1, stop)) : QString();
    return holder(valueHolder(tag, writtenTag, longest.attribute, section), longest.from, longest.to);
}

} // namespace TW::LongText
