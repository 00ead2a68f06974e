#pragma once

#include <QString>

namespace TW {

struct OldProjectForm;

// What a file chosen to open is, told by its first bytes: a project of the
// XML form, one of the old text form, or media for ffmpeg (anything else,
// unless it was plainly meant as a project, which is refused with what is
// wrong with it). Only a regular file is read, opened so that nothing put in
// its place can hold the read (FileKind::openRegular). For any thread: it
// reads no setting and logs nothing.
struct InputKind
{
    enum Kind {
        XmlProject,
        OldProject,
        Media,
        Refused, // error says why
    };

    Kind kind = Refused;
    QString error;

    static InputKind of(const QString &path);

    // Reads a project of the old text form at path into form: the file,
    // its values and its media file (which must be a regular file outside
    // the kernel's file systems). False with a sentence for the user in
    // error.
    static bool readOldProject(const QString &path, OldProjectForm *form, QString *error);
};

} // namespace TW
