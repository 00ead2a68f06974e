#include "core/NumberText.h"

#include "core/TextLimits.h"

#include <cmath>
#include <limits>

namespace TW::NumberText {

namespace {

const char *const Which = ", which is not a ";

QString refusal(const QString &name, const QString &text, const char *kind)
{
    return QStringLiteral("%1=\"%2\"%3%4")
        .arg(name, TextLimits::quoted(text, 40), QLatin1String(Which), QLatin1String(kind));
}

} // namespace

bool isWhole(const QString &text)
{
    // Blanks as a regular expression's \s takes them without Unicode
    // properties, digits 0 to 9 only. No pattern object is kept: numbers are
    // read on any thread, up to the program's very end.
    auto blank = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype at = 0;
    const qsizetype size = text.size();
    while (at < size && blank(text.at(at)))
        ++at;
    if (at < size && (text.at(at) == u'+' || text.at(at) == u'-'))
        ++at;
    const qsizetype digits = at;
    while (at < size && digit(text.at(at)))
        ++at;
    if (at == digits)
        return false;
    while (at < size && blank(text.at(at)))
        ++at;
    return at == size;
}

bool isReal(const QString &text)
{
    bool ok = false;
    text.toDouble(&ok);
    return ok;
}

QString notWhole(const QString &name, const QString &text) { return refusal(name, text, "whole number"); }

QString notReal(const QString &name, const QString &text) { return refusal(name, text, "number"); }

float toFloat(double value)
{
    if (std::isfinite(value) && std::fabs(value) > double(std::numeric_limits<float>::max()))
        return std::copysign(std::numeric_limits<float>::infinity(), float(value > 0 ? 1 : -1));
    return float(value);
}

bool saysWhy(const QString &problem) { return problem.contains(QLatin1String(Which)); }

} // namespace TW::NumberText
