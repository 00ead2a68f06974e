#pragma once

#include <QString>

class QFile;

namespace TW {

// What a path names, told from its status alone: the file itself is never
// opened (a named pipe holds its reader until a writer comes, /dev/zero
// never ends, a file of /proc may block for good).
namespace FileKind {

enum Kind {
    Missing, // nothing there (also a link to nothing)
    Regular, // a regular file outside the kernel's file systems
    Folder,
    Device, // a character or block device
    Pipe,   // a named pipe
    Socket,
    SystemFile, // a regular file the kernel makes up (/proc, /sys, ...)
};

// The kind of what the path names; a link is followed.
Kind of(const QString &path);

// Why the path cannot be read as a file of the user's, as a phrase that
// follows the path's name: "is a device", "is a folder", "is a named pipe",
// "is a system file under /proc", and for a link "is a link to "/dev/zero",
// which is a device". Empty for a regular file and for a missing one (which
// is looked for, not refused).
QString whyUnusable(const QString &path);

// Opens the path for reading without ever waiting for a writer or a
// device, and only when what is opened is a regular file outside the
// kernel's file systems: the descriptor is opened without blocking, its
// own status is looked at (not the path's, which may have been replaced
// since it was checked: a named pipe put there meanwhile holds its reader
// until a writer comes), and only then is it read as usual, through file
// (which owns it). Regular when file is open; otherwise the kind refused,
// with why as a phrase that follows the path's name ("is a named pipe"),
// or Missing with why the open failed (the system's words).
Kind openRegular(const QString &path, QFile &file, QString *why);

} // namespace FileKind

} // namespace TW
