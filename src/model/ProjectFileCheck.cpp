#include "model/ProjectFileCheck.h"

#include "core/TextLimits.h"

#include <QFileInfo>
#include <QObject>
#include <QStringDecoder>
#include <QXmlStreamReader>

namespace TW::ProjectFileCheck {

namespace {

const QLatin1String Root("tarnwell_project");

enum class Encoding { Utf8, Utf16LE, Utf16BE };

// UTF-16 by its byte order mark, or by the zero byte beside a first "<".
Encoding encodingOf(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith(QByteArray("<\0", 2)))
        return Encoding::Utf16LE;
    if (bytes.startsWith("\xFE\xFF") || bytes.startsWith(QByteArray("\0<", 2)))
        return Encoding::Utf16BE;
    return Encoding::Utf8;
}

// The first byte that is not text, with its offset: a zero byte or a
// control character other than tab, line feed and carriage return
// (binary), or a byte that is no part of a UTF-8 character (another
// encoding, or binary). A character cut by the end of bytes that are not
// the whole file is not counted.
struct NotText
{
    qsizetype at = -1;
    bool control = false;
};

NotText firstNonText(const QByteArray &bytes, bool whole)
{
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const auto c = static_cast<unsigned char>(bytes.at(i));
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return {i, true};
            ++i;
            continue;
        }
        const int following = (c >= 0xC2 && c <= 0xDF)   ? 1
                              : (c >= 0xE0 && c <= 0xEF) ? 2
                              : (c >= 0xF0 && c <= 0xF4) ? 3
                                                         : -1;
        if (following < 0)
            return {i, false};
        if (i + following >= size)
            return whole ? NotText{i, false} : NotText{};
        for (int k = 1; k <= following; ++k) {
            if ((static_cast<unsigned char>(bytes.at(i + k)) & 0xC0) != 0x80)
                return {i, false};
        }
        i += following + 1;
    }
    return {};
}

// What comes before the first element, read no further than that element
// or the document type: no entity is expanded, nothing is fetched.
struct Prolog
{
    QString root;        // the first element's name; empty when none was met
    QString doctypeName; // the document type's name, when there is one
    bool doctype = false;
    bool entities = false;
    QString before; // the first thing ahead of the root element
    QString error;  // an XML error ahead of the first element
    qint64 errorLine = 0;
    bool cutShort = false; // the text ended before any element
};

void noteBefore(Prolog &prolog, const QString &what)
{
    if (prolog.before.isEmpty())
        prolog.before = what;
}

Prolog scan(const QString &text)
{
    Prolog prolog;
    if (!text.isEmpty() && text.at(0).isSpace())
        noteBefore(prolog, QObject::tr("blank space"));
    QXmlStreamReader reader(text);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartDocument:
            if (!reader.documentVersion().isEmpty())
                noteBefore(prolog, QObject::tr("an XML declaration"));
            break;
        case QXmlStreamReader::Comment:
            noteBefore(prolog, QObject::tr("a comment"));
            break;
        case QXmlStreamReader::ProcessingInstruction:
            noteBefore(prolog, QObject::tr("a processing instruction"));
            break;
        case QXmlStreamReader::Characters:
            noteBefore(prolog, QObject::tr("blank space"));
            break;
        case QXmlStreamReader::DTD:
            prolog.doctype = true;
            prolog.doctypeName = reader.dtdName().toString();
            prolog.entities =
                !reader.entityDeclarations().isEmpty() || reader.text().contains(QLatin1String("<!ENTITY"));
            return prolog;
        case QXmlStreamReader::StartElement:
            prolog.root = reader.qualifiedName().toString();
            return prolog;
        default:
            break;
        }
    }
    if (reader.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
        prolog.cutShort = true;
    } else if (reader.hasError()) {
        prolog.error = reader.errorString();
        prolog.errorLine = reader.lineNumber();
    }
    return prolog;
}

QString decoded(const QByteArray &bytes, Encoding encoding)
{
    if (encoding == Encoding::Utf8) {
        QString text = QString::fromUtf8(bytes);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    QStringDecoder decoder(encoding == Encoding::Utf16LE ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    QString text = decoder.decode(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

bool isProjectName(const QString &name) { return name.compare(Root, Qt::CaseInsensitive) == 0; }

// Why a text meant as a project, read as XML as far as its first element,
// is none.
QString whyNotProjectXml(const Prolog &prolog, const QString &text, bool bom, bool whole)
{
    if (prolog.doctype)
        return prolog.entities ? QObject::tr("it declares entities in a document type (DTD), which a project never "
                                             "holds")
                               : QObject::tr("it declares a document type (DTD), which a project never holds");
    if (!prolog.root.isEmpty() && prolog.root != Root)
        return QObject::tr("its root element is <%1>, where a project's is <%2>")
            .arg(TextLimits::quoted(prolog.root), Root);
    if (!prolog.root.isEmpty()) {
        const QString before = bom ? QObject::tr("a byte order mark") : prolog.before;
        return QObject::tr("it begins with %1, where a project begins with its <%2> element")
            .arg(before.isEmpty() ? QObject::tr("other text") : before, Root);
    }
    if (!text.trimmed().startsWith(QLatin1Char('<')))
        return QObject::tr("it is plain text, not XML");
    if (!prolog.error.isEmpty())
        return QObject::tr("it is not well-formed XML: %1 (line %2)")
            .arg(TextLimits::quoted(prolog.error, 200))
            .arg(prolog.errorLine);
    if (prolog.cutShort && !whole)
        return QObject::tr("its first element does not come within its first %1 KB").arg(SniffBytes / 1024);
    return QObject::tr("it ends before its first element is complete");
}

} // namespace

QString whyNotProject(const QString &fileName, const QByteArray &start, bool whole)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    const bool named = suffix == QLatin1String("twp") || suffix == QLatin1String("xml");
    if (start.isEmpty())
        return named && whole ? QObject::tr("it is empty") : QString();
    const Encoding encoding = encodingOf(start);
    if (encoding == Encoding::Utf8) {
        const NotText notText = firstNonText(start, whole);
        if (notText.at >= 0 && !named)
            return QString();
        if (notText.control)
            return QObject::tr("it is not text: it holds binary bytes (the first at byte %1)").arg(notText.at);
        if (notText.at >= 0)
            return QObject::tr("it is not UTF-8 text: byte %1 is no part of a UTF-8 character (binary data, or "
                               "text in another encoding)")
                .arg(notText.at);
    }
    const QString text = decoded(start, encoding);
    const Prolog prolog = scan(text);
    const bool meant = named || isProjectName(prolog.root) || isProjectName(prolog.doctypeName) || prolog.entities;
    if (!meant)
        return QString();
    if (encoding != Encoding::Utf8)
        return QObject::tr("it is UTF-16 text, where a project is UTF-8");
    return whyNotProjectXml(prolog, text, start.startsWith("\xEF\xBB\xBF"), whole);
}

} // namespace TW::ProjectFileCheck
