#pragma once

#include <QString>

class QWidget;

namespace TW {

// The file dialog that asks the user for a project's missing source file.
// It never starts in a system file system (/proc, /sys, /dev: see
// SystemFileSystem) and never reads a file's contents to list it, so no
// listed file can hold the dialog, or the window when it closes.
class MissingFileDialog
{
public:
    // The folder the dialog starts in: the missing file's own folder, else
    // the project's folder, else the home folder; the first that exists
    // and is no system file system.
    static QString startFolder(const QString &missingSource, const QString &projectPath);
    // Runs the dialog modally; the chosen file, or empty when the user
    // gives none.
    static QString ask(const QString &missingSource, const QString &projectPath, QWidget *parent);
};

} // namespace TW
