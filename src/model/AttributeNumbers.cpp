#include "model/AttributeNumbers.h"

#include <QDomElement>
#include <QXmlStreamAttributes>
#include <QRegularExpression>

#include <limits>

namespace TW {

bool AttributeNumbers::has(const QDomElement &element, const QString &name) { return element.hasAttribute(name); }

bool AttributeNumbers::has(const QXmlStreamAttributes &element, const QString &name)
{
    return element.hasAttribute(name);
}

QString AttributeNumbers::text(const QDomElement &element, const QString &name) { return element.attribute(name); }

QString AttributeNumbers::text(const QXmlStreamAttributes &element, const QString &name)
{
    return element.value(name).toString();
}

namespace {

template <typename Element>
bool readNumber(const Element &element, const char *name, qint64 low, qint64 high, qint64 &value, QString *problem)
{
    const QString key = QLatin1String(name);
    if (!AttributeNumbers::has(element, key))
        return true;
    const QString text = AttributeNumbers::text(element, key);
    bool ok = false;
    const qint64 number = text.toLongLong(&ok, 10);
    // A whole number too large for 64 bits does not read either; it is no
    // less out of range for that.
    static const QRegularExpression whole(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    const bool outside = ok ? (number < low || number > high) : whole.match(text).hasMatch();
    if (outside) {
        if (problem)
            *problem = QStringLiteral("%1=%2").arg(key, text.trimmed().left(40));
        return false;
    }
    value = ok ? number : 0;
    return true;
}

template <typename Element> bool readInt32(const Element &element, const char *name, int &field, QString *problem)
{
    qint64 value = field;
    if (!readNumber(element, name, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value, problem))
        return false;
    field = int(value);
    return true;
}

} // namespace

bool AttributeNumbers::read(const QDomElement &element, const char *name, qint64 low, qint64 high, qint64 &value,
                            QString *problem)
{
    return readNumber(element, name, low, high, value, problem);
}

bool AttributeNumbers::read(const QXmlStreamAttributes &element, const char *name, qint64 low, qint64 high,
                            qint64 &value, QString *problem)
{
    return readNumber(element, name, low, high, value, problem);
}

bool AttributeNumbers::readInt(const QDomElement &element, const char *name, int &field, QString *problem)
{
    return readInt32(element, name, field, problem);
}

bool AttributeNumbers::readInt(const QXmlStreamAttributes &element, const char *name, int &field, QString *problem)
{
    return readInt32(element, name, field, problem);
}

} // namespace TW
