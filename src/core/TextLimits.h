#pragma once

#include <QString>

#include <cmath>

namespace TW {

// How long the texts a project or the clipboard brings may be: no longer
// than anything the program itself can make, so that none can hold the
// window while it is measured, drawn or shown in a message.
namespace TextLimits {

// A loop's or bookmark's name: the most a line edit takes (Qt's own limit
// for QLineEdit, which the loop and bookmark dialogs keep).
constexpr int MaxName = 32767;
// A file path: the longest a file system takes (PATH_MAX, 4096 bytes with
// the closing zero on Linux; a path never has more UTF-16 units than
// UTF-8 bytes).
constexpr int MaxPath = 4096;

// A text as a message quotes it: the first most characters, and "…"
// when there were more.
inline QString quoted(const QString &text, int most = 60)
{
    if (text.size() <= most)
        return text;
    // A pair of surrogates is kept whole.
    const int cut = text.at(most - 1).isHighSurrogate() ? most - 1 : most;
    return text.left(cut) + QChar(0x2026);
}

// A file's path as a message quotes it: whole when it is no longer than
// most, else its folders cut in the middle ("/home/ann/…/lesson.avi") and
// its file's own name whole (up to MaxFileName characters), so that a
// message still says which file it means.
constexpr int MaxFileName = 255;
inline QString quotedPath(const QString &path, int most = 60)
{
    if (path.size() <= most)
        return path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    if (slash < 0 || name.size() + 2 >= most)
        return (slash < 0 ? QString() : QString(QChar(0x2026)) + QLatin1Char('/')) + quoted(name, MaxFileName);
    return quoted(path.left(slash), most - int(name.size()) - 2) + QLatin1Char('/') + name;
}

// "name=(N characters, at most M)" when the text is longer than most, else
// empty: the form of a setting out of range.
inline QString lengthProblem(const char *name, const QString &text, int most)
{
    if (text.size() <= most)
        return QString();
    return QStringLiteral("%1=(%2 characters, at most %3)").arg(QLatin1String(name)).arg(text.size()).arg(most);
}

// "name=value" for a setting out of range: whole numbers in full, others
// with six significant digits ("inf" and "nan" as such).
inline QString setting(const char *name, double value)
{
    const bool whole = std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15;
    return QStringLiteral("%1=%2").arg(QLatin1String(name),
                                       whole ? QString::number(qint64(value)) : QString::number(value, 'g', 6));
}

} // namespace TextLimits

} // namespace TW
