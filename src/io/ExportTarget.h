#pragma once

#include <QString>
#include <QStringList>

namespace TW {

class Media;

// Where an export may write its file. An export replaces the file it
// names; it must never replace one the open project plays from or is kept
// in, whatever spelling of the path names it.
class ExportTarget
{
public:
    // The path an export's file is written at: the name made absolute
    // against the working folder, as the exporter opens it. Empty for an
    // empty name.
    static QString writtenPath(const QString &file);

    // The files the project plays from or is kept in: each track's source
    // and the copy it plays (with the marker and record kept beside a
    // converted copy), and the project's own file.
    static QStringList filesOfProject(const Media &media);

    // The one of files that path names, compared by what the names lead to
    // on disk (device and inode), so a symbolic or hard link, a ".."
    // spelling or a second mount of the same folder counts; empty when none
    // does.
    static QString projectFileAt(const QString &path, const QStringList &files);

    // Why an export may not write at path, for the user; empty when it may
    // (a file already there is only replaced once the user agreed to it,
    // which is for the caller to ask). Includes nameRefusal.
    static QString refusal(const QString &path, const QStringList &projectFiles);

    // Why the file name of path is no name for an export's file, for the
    // user: one that starts with "." is a hidden file, which file managers
    // and file dialogs do not show, so the export would seem lost. Empty
    // when the name will do. The one rule for the dialog and the exporter.
    static QString nameRefusal(const QString &path);

private:
    // What path leads to on disk: the device and inode of its file; for a
    // name that does not exist yet, those of its folder and the name; for a
    // folder that does not exist either, the absolute path.
    static QString identity(const QString &path);
};

} // namespace TW
