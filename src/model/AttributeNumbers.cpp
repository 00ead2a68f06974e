/*
 * Reads number attributes of a project's XML, from a DOM element or from stream attributes alike:
 * the two overloads of has and text adapt each kind, and one template per kind of number does the
 * reading for both. An absent attribute leaves the target as it was and counts as read, except for
 * time units. A failure fills *problem, when given, with a short description and gives false.
 */
#include "model/AttributeNumbers.h"

#include "core/NumberText.h"

#include <QDomElement>
#include <QXmlStreamAttributes>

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

// Range-checked whole number: absent gives true with value untouched; a text that is no whole
// number sets value to 0; one that reads but falls outside [low, high], or overflows 64 bits,
// leaves value as it was. Only a good read stores the number.
template <typename Element>
bool readNumber(const Element &element, const char *name, qint64 low, qint64 high, qint64 &value, QString *problem)
{
    const QString key = QLatin1String(name);
    if (!AttributeNumbers::has(element, key))
        return true;
    const QString text = AttributeNumbers::text(element, key);
    if (!NumberText::isWhole(text)) {
        if (problem)
            *problem = NumberText::notWhole(key, text);
        value = 0;
        return false;
    }
    bool ok = false;
    const qint64 number = text.toLongLong(&ok, 10);
    // A whole number too large for 64 bits does not read; it is no less out
    // of range for that.
    if (!ok || number < low || number > high) {
        if (problem)
            *problem = QStringLiteral("%1=%2").arg(key, text.trimmed().left(40));
        return false;
    }
    value = number;
    return true;
}

// A text that does not read as a real number still overwrites value, with 0.0.
template <typename Element>
bool readRealNumber(const Element &element, const char *name, double &value, QString *problem)
{
    const QString key = QLatin1String(name);
    if (!AttributeNumbers::has(element, key))
        return true;
    const QString text = AttributeNumbers::text(element, key);
    bool ok = false;
    const double number = text.toDouble(&ok);
    value = ok ? number : 0.0;
    if (!ok && problem)
        *problem = NumberText::notReal(key, text);
    return ok;
}

// Unlike the other readers, an absent units attribute gives false, so the caller can tell a
// missing time from a present one.
template <typename Element>
bool readTimeUnits(const Element &time, const QString &tag, qint64 &units, QString *unreadable)
{
    const QString key = QStringLiteral("units");
    if (!AttributeNumbers::has(time, key))
        return false;
    const QString text = AttributeNumbers::text(time, key);
    // Only the first unreadable text is recorded: a later one leaves an earlier description in
    // place.
    if (unreadable && unreadable->isEmpty() && !NumberText::isWhole(text))
        *unreadable = NumberText::notWhole(tag + QLatin1Char(' ') + key, text);
    // The units are taken even when the text is not whole; toLongLong then gives 0, and the result
    // is still true.
    units = text.toLongLong(nullptr, 10);
    return true;
}

template <typename Element> bool readInt32(const Element &element, const char *name, int &field, QString *problem)
{
    // Starting from the field's own value is what lets an out-of-range text leave the field
    // unchanged.
    qint64 value = field;
    const bool read =
        readNumber(element, name, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), value, problem);
    // A text that is no whole number reads as 0; one out of range leaves
    // the field as it was.
    if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
        field = int(value);
    return read;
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

namespace {

// Any nonzero whole number is true: "2" reads as true, "0" as false. A text that is no whole
// number makes value 0, so the flag turns false; one that overflows 64 bits leaves value, and so
// the flag, as it was.
template <typename Element> bool readFlagNumber(const Element &element, const char *name, bool &field, QString *problem)
{
    qint64 value = field ? 1 : 0;
    const bool read = readNumber(element, name, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                                 value, problem);
    field = value != 0;
    return read;
}

} // namespace

bool AttributeNumbers::readFlag(const QDomElement &element, const char *name, bool &field, QString *problem)
{
    return readFlagNumber(element, name, field, problem);
}

bool AttributeNumbers::readFlag(const QXmlStreamAttributes &element, const char *name, bool &field, QString *problem)
{
    return readFlagNumber(element, name, field, problem);
}

bool AttributeNumbers::readUnits(const QDomElement &time, const QString &tag, qint64 &units, QString *unreadable)
{
    return readTimeUnits(time, tag, units, unreadable);
}

bool AttributeNumbers::readUnits(const QXmlStreamAttributes &time, const QString &tag, qint64 &units,
                                 QString *unreadable)
{
    return readTimeUnits(time, tag, units, unreadable);
}

bool AttributeNumbers::readReal(const QDomElement &element, const char *name, double &value, QString *problem)
{
    return readRealNumber(element, name, value, problem);
}

bool AttributeNumbers::readReal(const QXmlStreamAttributes &element, const char *name, double &value, QString *problem)
{
    return readRealNumber(element, name, value, problem);
}

} // namespace TW
