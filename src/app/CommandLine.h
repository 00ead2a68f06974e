#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

namespace TW {

// The requests of the command line that are answered before anything else is
// made (no application object, window or media back end): "--help" and
// "--version" print their text and end the program, and an unknown option
// ends it with an error. Every other argument is left to the controller,
// which reads "-log", "-p x y" and file names in the order given.
//
// An unknown option is a word of two dashes that is neither "--help" nor
// "--version" and names no existing file; it is not one once "--" has been
// given, nor where the controller reads it as a value of "-p". Words of one
// dash other than the program's own name files, as they always have: a file
// may well be called "-take 2.mp4".
class CommandLine
{
    Q_DECLARE_TR_FUNCTIONS(CommandLine)
public:
    struct Answer
    {
        bool exit = false; // the program ends at once with code
        int code = 0;
        QString text;       // printed before it ends
        bool error = false; // text goes to the standard error output
    };

    // The exit code of a command line with an unknown option.
    static constexpr int UsageError = 2;

    // args as main receives them, the program first.
    static Answer answer(const QStringList &args);

    // The summary that "--help" prints, for the program named program.
    static QString helpText(const QString &program);
    static QString versionText();

    // The first argument (after the program) that is an unknown option, or
    // empty when there is none.
    static QString unknownOption(const QStringList &args);
};

} // namespace TW
