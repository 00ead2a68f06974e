#pragma once

#include <QString>
#include <QtGlobal>

class QDomElement;
class QXmlStreamAttributes;

namespace TW {

// Number attributes of the project form, read into the fields that hold
// them. The program writes whole numbers in plain decimal and flags as 0 or
// 1. A text of another shape ("1e12", "1.5", "12abc", a word) is reported,
// naming the text (see NumberText), and reads as 0; a whole number that the
// field cannot hold is never cut to the field's width (a delay of
// 1000000000000 seconds would become -727379968) but reported.
namespace AttributeNumbers {

// When the element has the attribute: its number and true; false, with
// "name=text" in problem, when it is a whole number outside low .. high
// (value untouched), or with the refusal of NumberText::notWhole when it is
// not a whole number at all (value 0). Without the attribute: true, value
// untouched.
bool read(const QDomElement &element, const char *name, qint64 low, qint64 high, qint64 &value, QString *problem);

// The same into a 32-bit field.
bool readInt(const QDomElement &element, const char *name, int &field, QString *problem);

// The same for an element's attributes as the stream reader gives them
// (large lists are read without a document, see ProjectReader).
bool read(const QXmlStreamAttributes &element, const char *name, qint64 low, qint64 high, qint64 &value,
          QString *problem);
bool readInt(const QXmlStreamAttributes &element, const char *name, int &field, QString *problem);

// A flag: a whole number, true when not 0. Another text is reported as
// above and reads as false.
bool readFlag(const QDomElement &element, const char *name, bool &field, QString *problem);
bool readFlag(const QXmlStreamAttributes &element, const char *name, bool &field, QString *problem);

// A real number (QString::toDouble). Another text is reported, naming it
// (NumberText::notReal), and reads as 0.
bool readReal(const QDomElement &element, const char *name, double &value, QString *problem);
bool readReal(const QXmlStreamAttributes &element, const char *name, double &value, QString *problem);

// A time element's "units" (see Time), named tag in messages: when the
// element has it, its number as a Time has always read it (a text that is
// no whole number, or one beyond 64 bits, reads as 0) and true; without it
// false, units untouched. A text that is no whole number is refused in
// unreadable, when that is still empty ('start units="zero", which is not
// a whole number').
bool readUnits(const QDomElement &time, const QString &tag, qint64 &units, QString *unreadable);
bool readUnits(const QXmlStreamAttributes &time, const QString &tag, qint64 &units, QString *unreadable);

// Whether the element has the attribute, and its text (empty without it),
// for either form.
bool has(const QDomElement &element, const QString &name);
bool has(const QXmlStreamAttributes &element, const QString &name);
QString text(const QDomElement &element, const QString &name);
QString text(const QXmlStreamAttributes &element, const QString &name);

} // namespace AttributeNumbers

} // namespace TW
