#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

namespace TW {

namespace {

struct Parser
{
    QCommandLineParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            CommandLine::tr("Print this summary and exit.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               CommandLine::tr("Print the version and exit.")};
    QCommandLineOption log{QStringLiteral("log"),
                           CommandLine::tr("Keep writing the log file for the whole run (each further -log "
                                           "switches it over again).")};
    QCommandLineOption place{QStringLiteral("p"),
                             CommandLine::tr("Place the window's top left corner at x, y (two whole numbers)."),
                             QStringLiteral("x y")};

    Parser()
    {
        // "-log" and "-help" are words, not bundles of one-letter options.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(
            CommandLine::tr("Tarnwell: practise with recordings at any tempo and pitch, with loops, bookmarks "
                            "and edits that leave the source untouched."));
        parser.addOptions({help, version, log, place});
        parser.addPositionalArgument(
            QStringLiteral("file"),
            CommandLine::tr("A media file or project to open; when several are given, the last. Any argument "
                            "that is not an option names a file."),
            QStringLiteral("[file]"));
    }
};

// Qt's own options, which the application object takes out of the
// arguments before the controller reads them. Those of the first list take
// the next argument as their value.
const char *const kQtOptionsWithValue[] = {"-platform",        "-platformpluginpath", "-platformtheme", "-plugin",
                                           "-qwindowgeometry", "-qwindowicon",        "-qwindowtitle",  "-session",
                                           "-display",         "-geometry",           "-style",         "-stylesheet"};
const char *const kQtOptionsAlone[] = {"-reverse", "-widgetcount"};
const char *const kQtOptionsJoined[] = {"-style=", "-stylesheet=", "-qmljsdebugger="};

bool isWholeNumber(const QString &text)
{
    bool ok = false;
    text.toInt(&ok, 10);
    return ok;
}

// How many arguments a word of Qt's own takes after it, or -1 when the word
// is none of Qt's.
int qtOptionValues(const QString &arg)
{
    for (const char *o : kQtOptionsWithValue) {
        if (arg == QLatin1String(o))
            return 1;
    }
    for (const char *o : kQtOptionsAlone) {
        if (arg == QLatin1String(o))
            return 0;
    }
    for (const char *o : kQtOptionsJoined) {
        if (arg.startsWith(QLatin1String(o)))
            return 0;
    }
    return -1;
}

bool isOwnOption(const QString &arg)
{
    for (const char *o : {"-log", "-h", "-help", "--help", "-v", "-version", "--version"}) {
        if (arg == QLatin1String(o))
            return true;
    }
    return false;
}

enum class Fault { None, UnknownOption, Place };

// The first mistake of the command line and the argument it lies in.
Fault findMistake(const QStringList &args, QString *where)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--"))
            return Fault::None;
        if (arg == QLatin1String("-p")) {
            if (i + 2 >= args.size() || !isWholeNumber(args.at(i + 1)) || !isWholeNumber(args.at(i + 2))) {
                *where = arg;
                return Fault::Place;
            }
            i += 2;
            continue;
        }
        if (const int values = qtOptionValues(arg); values >= 0) {
            i += values;
            continue;
        }
        // A lone dash and words without one name files.
        if (arg.size() < 2 || !arg.startsWith(QLatin1Char('-')) || isOwnOption(arg))
            continue;
        if (!QFileInfo::exists(arg)) {
            *where = arg;
            return Fault::UnknownOption;
        }
    }
    return Fault::None;
}

} // namespace

CommandLine::Answer CommandLine::answer(const QStringList &args)
{
    Parser p;
    // The parser's own idea of unknown options is not used: most words it
    // does not know name files (see unknownOption).
    p.parser.parse(args);
    Answer a;
    if (p.parser.isSet(p.help)) {
        a.exit = true;
        a.text = helpText(args.isEmpty() ? QStringLiteral("tarnwell") : QFileInfo(args.first()).fileName());
    } else if (p.parser.isSet(p.version)) {
        a.exit = true;
        a.text = versionText();
    } else if (const QString wrong = mistake(args); !wrong.isEmpty()) {
        const QString program = args.isEmpty() ? QStringLiteral("tarnwell") : QFileInfo(args.first()).fileName();
        a.exit = true;
        a.error = true;
        a.code = UsageError;
        a.text = QStringLiteral("%1: %2\n").arg(program, wrong) + helpText(program);
    }
    return a;
}

QString CommandLine::mistake(const QStringList &args)
{
    QString where;
    switch (findMistake(args, &where)) {
    case Fault::UnknownOption:
        return tr("unknown option \"%1\"").arg(where);
    case Fault::Place:
        return tr("\"%1\" needs two whole numbers, x and y").arg(where);
    case Fault::None:
        break;
    }
    return QString();
}

QString CommandLine::helpText(const QString &program)
{
    Parser p;
    QString text = p.parser.helpText();
    // Without an application object the parser does not know the program's
    // name; the usage line is the first line.
    const int end = text.indexOf(QLatin1Char('\n'));
    const QString usage = tr("Usage: %1 [-log] [-p x y] [file]").arg(program);
    text = end < 0 ? usage + QLatin1Char('\n') : usage + text.mid(end);
    // The parser writes word options with two dashes; the program reads
    // "-log" with one ("--log" is an unknown option).
    text.replace(QStringLiteral("  --log "), QStringLiteral("  -log  "));
    return text;
}

QString CommandLine::versionText() { return QStringLiteral("Tarnwell %1\n").arg(QStringLiteral(TW_VERSION)); }

} // namespace TW
