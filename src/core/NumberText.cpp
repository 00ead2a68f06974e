#include "core/NumberText.h"

#include "core/TextLimits.h"

#include <QRegularExpression>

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
    static const QRegularExpression whole(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    return whole.match(text).hasMatch();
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
