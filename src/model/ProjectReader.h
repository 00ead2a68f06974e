#pragma once

#include "model/ProjectLimits.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace TW {

class Media;
class OptionsHolder;

// Reads the text of a project of the XML form into a media model and its
// options, with no file opened: its size and the longest stretch between
// two tags are checked on the bytes, then one pass of a stream reader
// (ProjectStream) checks the shape (well formed, nesting, no more fragments,
// loops or bookmarks than a project may hold) and reads the root element,
// its version, the media and the options, after which every value is
// checked against its usable range. Media files are not loaded; that is
// the caller's next step.
class ProjectReader
{
public:
    // The largest text read: a project file's bound (see ProjectLimits).
    static constexpr qint64 MaxBytes = ProjectLimits::MaxBytes;

    // True when the text is a whole, usable project; media and options then
    // hold it. Otherwise false with a message for the user naming the
    // project as displayName, and media and options untouched.
    // absentOptions, when given, receives the attributes of "options" the
    // file lacks (see OptionsHolder::absentAttributes); those members hold
    // their defaults until the opening path gives them the media's own.
    // stop, when given, is looked at between the read's steps, every few
    // kilobytes of the text and every few hundred items it walks: once it
    // is set the read ends within a few milliseconds, false with the
    // message wasStopped gives, and media and options untouched. permille,
    // when given, is moved from 0 to 1000 as the read goes on, for another
    // thread to show; reported, when given, is called with each of its
    // values on the read's thread (see ReadProgress).
    // The read reaches no singleton of the program (no settings, no log,
    // no progress): the options read start from the defaults with the
    // export folder of options, made by the caller on its thread. What it
    // still reaches beyond its arguments is Qt's own: the application's
    // translators for the message of a refused or stopped read
    // (QObject::tr here and in ProjectStream, the stream reader's own
    // messages), Qt's random source for the identity of each loop and
    // bookmark made (QUuid, through Identifiable) and, for a text in
    // another encoding than UTF-8, Qt's text codecs. So it may run on any
    // thread while the application object exists.
    static bool read(const QByteArray &content, const QString &displayName, Media &media, OptionsHolder &options,
                     QString &error, QStringList *absentOptions = nullptr, const std::atomic<bool> *stop = nullptr,
                     std::atomic<int> *permille = nullptr, const std::function<void(int permille)> &reported = nullptr);
    // The message of a read ended by its stop flag.
    static QString wasStopped(const QString &displayName);
    // The refusal of a file of more bytes than MaxBytes, naming its size and
    // the bound.
    static QString tooLarge(const QString &displayName, qint64 bytes);

    // The first value of a media read from a project outside what the
    // program itself writes, as who holds it and the setting ("the loop
    // "L1" has the setting count=-1"); empty when every value is usable.
    // With stop, the walk ends (empty) once it is set.
    static QString rangeProblem(const Media &media, const std::atomic<bool> *stop = nullptr);

private:
    static QString longStretchProblem(const QByteArray &content, const QString &displayName,
                                      const std::atomic<bool> *stop);
};

} // namespace TW
