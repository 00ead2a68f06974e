#pragma once

#include <QString>
#include <QtGlobal>

class QDomElement;
class QXmlStreamAttributes;

namespace TW {

// Whole-number attributes of the project form, read into the fields that
// hold them. The program writes decimal integers. A text that is no number
// at all reads as 0, as files have always been read; a whole number that
// the field cannot hold is never cut to the field's width (a delay of
// 1000000000000 seconds would become -727379968) but reported.
namespace AttributeNumbers {

// When the element has the attribute: its number, or 0 for a text that is
// not a number, and true; false, with "name=text" in problem, when it is a
// whole number outside low .. high. Without the attribute: true, value
// untouched.
bool read(const QDomElement &element, const char *name, qint64 low, qint64 high, qint64 &value, QString *problem);

// The same into a 32-bit field.
bool readInt(const QDomElement &element, const char *name, int &field, QString *problem);

// The same for an element's attributes as the stream reader gives them
// (large lists are read without a document, see ProjectReader).
bool read(const QXmlStreamAttributes &element, const char *name, qint64 low, qint64 high, qint64 &value,
          QString *problem);
bool readInt(const QXmlStreamAttributes &element, const char *name, int &field, QString *problem);

// Whether the element has the attribute, and its text (empty without it),
// for either form.
bool has(const QDomElement &element, const QString &name);
bool has(const QXmlStreamAttributes &element, const QString &name);
QString text(const QDomElement &element, const QString &name);
QString text(const QXmlStreamAttributes &element, const QString &name);

} // namespace AttributeNumbers

} // namespace TW
