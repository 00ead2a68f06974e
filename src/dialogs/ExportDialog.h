#pragma once

#include "io/ExportOptions.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

namespace TW {

// The modal dialog in which the user names an export's output file and
// chooses its type and encoding. It fills one ExportOptions record (read with
// getExportOptions() after exec() returned Accepted) and starts nothing
// itself. It remembers only the folder last used in its save dialog.
// It shows the exact file an export will write, asks before that file is
// replaced and refuses to write over a file the open project plays from.
class ExportDialog : public QDialog
{
    Q_OBJECT

public:
    // What OK asks the user. Each part left unset shows a message box over
    // the dialog.
    struct Interaction
    {
        // The file exists: true when it may be replaced (a question with
        // Yes and No, No by default).
        std::function<bool(const QString &file)> confirmReplace;
        // The name cannot be written; the text says why (a warning box).
        std::function<void(const QString &title, const QString &text)> warn;
    };

    explicit ExportDialog(QWidget *parent = nullptr);
    ~ExportDialog() override;

    ExportOptions getExportOptions() const;

    void setInteraction(const Interaction &interaction);
    // The files the open project plays from or is kept in: OK refuses to
    // write over any of them.
    void setProjectFiles(const QStringList &files);
    // The absolute path OK would write for the name and type shown now
    // (the dialog shows it too); empty while there is no name or the name
    // is refused (nameRefusal, or ExportTarget::nameRefusal for the file it
    // makes: a hidden one).
    QString writtenFile() const;

    // ---- The file name rules ----
    // Why text names no file OK may write, for the user: a folder with no
    // file name after it ("out/", "out/.."), a name of blanks, or one with
    // nothing before its ending (".mp4"), which would make a hidden file
    // named after the type alone. Empty when it is a name, and for an empty
    // text (OK then does nothing).
    static QString nameRefusal(const QString &text);
    // text with its file-name part's last suffix replaced by extension
    // (folder part kept); empty stays empty.
    static QString replaceExtension(const QString &text, const QString &extension);
    // A name from the save dialog: unchanged when it ends with extension,
    // else with a dot and extension appended.
    static QString ensureExtension(const QString &name, const QString &extension);
    // The output file for the typed text: a relative text goes into folder
    // as its complete base name with the extension; an absolute one keeps
    // its folder and base name, with its suffix (if any) replaced by the
    // extension. Touches nothing on disk.
    static QString fileFor(const QString &text, const QString &extension, const QString &folder);
    // fileFor, and an absolute name's missing folders are made.
    static QString outputFile(const QString &text, const QString &extension, const QString &folder);

private slots:
    void onOriginalQualityToggled(bool checked);
    void Accept();
    void onOpenFileClicked();
    void fileTypeIndexChanged(int index);
    void showWrittenFile();

private:
    // Whether the named file may be written, asking before one is replaced.
    bool targetAccepted(const QString &written);

    struct Impl;
    Impl *d;
};

} // namespace TW
