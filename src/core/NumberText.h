#pragma once

#include <QString>

namespace TW {

// The numbers of the project form as texts. The program writes whole
// numbers in plain decimal and real numbers as Qt writes them ("72.3",
// "1e-05"); a text of any other shape ("1e12" for a whole number, "1.5",
// "12abc", a word) is no value of the program's and is refused by name
// rather than read as 0.
namespace NumberText {

// A whole number in decimal, blanks around it allowed, of any length (one
// too large for its field is refused as out of range, not as a shape).
bool isWhole(const QString &text);

// A real number as QString::toDouble reads it ("inf" and "nan" included:
// the ranges refuse those).
bool isReal(const QString &text);

// The refusal of a text that is not a number of its kind, reason included:
// 'delay="1e12", which is not a whole number'. Long texts are cut.
QString notWhole(const QString &name, const QString &text);
QString notReal(const QString &name, const QString &text);

// A double as a float, one beyond a float's range as infinite (which the
// ranges refuse by its value) rather than undefined.
float toFloat(double value);

// Whether a problem already says why the value is refused (one made by
// the two above), so that no "out of range" is added to it.
bool saysWhy(const QString &problem);

} // namespace NumberText

} // namespace TW
