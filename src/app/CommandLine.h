#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

namespace TW {

// The requests of the command line that are answered before anything else is
// made (no application object, window or media back end): "--help" and
// "--version" print their text and end the program, and a mistake (an
// unknown option, a "-p" without its place) ends it with an error. Every other argument is left to the controller,
// which reads "-log", "-p x y" and file names in the order given.
//
// An unknown option is a word that begins with a dash, is none of the
// program's options nor of the options Qt reads itself ("-platform",
// "-style" ...), and names no existing file: a file may well be called
// "-take 2.mp4". Nothing is an option once "--" has been given. "-p" must be
// followed by two whole numbers; anything else there is a mistake too, not
// a file to open.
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

    // The exit code of a command line with a mistake.
    static constexpr int UsageError = 2;

    // args as main receives them, the program first.
    static Answer answer(const QStringList &args);

    // The summary that "--help" prints, for the program named program.
    static QString helpText(const QString &program);
    static QString versionText();

    // What is wrong with the command line (an unknown option, or "-p"
    // without two whole numbers), in one line; empty when nothing is.
    static QString mistake(const QStringList &args);
};

} // namespace TW
