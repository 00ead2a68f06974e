#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>

namespace TW {

class Media;
class OptionsHolder;

// Reads the text of a project of the XML form into a media model and its
// options, with no file opened: the shape is checked while streaming before
// a document is built (size and nesting), then the root element, its
// version, the media and the options with their usable ranges. Media files
// are not loaded; that is the caller's next step.
class ProjectReader
{
public:
    // Projects are kilobytes and a few levels deep; anything far beyond is
    // not one (and would cost many times its size as a document).
    static constexpr qint64 MaxBytes = 64 * 1024 * 1024;
    static constexpr int MaxDepth = 32;
    // The longest stretch between two tags the writer makes is a loop's
    // element with a name as long as a line edit takes, every character
    // escaped (six bytes for "&quot;"), some 200 KB. A stretch far longer
    // comes from elsewhere and is refused before anything parses it (a name
    // of 60 MB takes seconds to parse).
    static constexpr qint64 MaxStretchBytes = 1024 * 1024;

    // True when the text is a whole, usable project; media and options then
    // hold it. Otherwise false with a message for the user naming the
    // project as displayName, and media and options untouched.
    // absentOptions, when given, receives the attributes of "options" the
    // file lacks (see OptionsHolder::absentAttributes); those members hold
    // their defaults until the opening path gives them the media's own.
    // stop, when given, is looked at between the read's steps and every
    // few kilobytes of the text: once it is set the read ends within a few
    // milliseconds, false with the message wasStopped gives, and media and
    // options untouched. The read touches nothing but its arguments, so it
    // may run on any thread. permille, when given, is moved from 0 to 1000
    // as the read goes on, for another thread to show.
    static bool read(const QByteArray &content, const QString &displayName, Media &media, OptionsHolder &options,
                     QString &error, QStringList *absentOptions = nullptr, const std::atomic<bool> *stop = nullptr,
                     std::atomic<int> *permille = nullptr);
    // The message of a read ended by its stop flag.
    static QString wasStopped(const QString &displayName);

    // The first value of a media read from a project outside what the
    // program itself writes, as who holds it and the setting ("the loop
    // "L1" has the setting count=-1"); empty when every value is usable.
    static QString rangeProblem(const Media &media);

private:
    static QString longStretchProblem(const QByteArray &content, const QString &displayName);
    static QString outOfRange(const QString &displayName, const QString &problem);
};

} // namespace TW
