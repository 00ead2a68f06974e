/*
 * Writes two shell scripts into a temporary folder and points them at files there through the
 * environment, so a test can run a scripted downloader and later read back how each run was
 * called. The constructor writes the scripts, exports the log and format-file paths and then
 * clears the other knobs, so a test sets its STANDIN_ variables after construction and calls
 * runs() after the program ran. WindowAnswerer separately polls the active modal widget on a
 * timer, answers message boxes with Ok and file dialogs with their proposed or a given name, and
 * records each one it met.
 */
#include "DownloaderStandIn.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QAbstractButton>
#include <QTextStream>

namespace TW::test {

namespace {

// The mode comes only from the first argument: "--list-formats" lists, "--get-title" prints a
// greeting line and then the title on a second line, and anything else downloads. Logging happens
// before the sleep and crash checks, so a held or crashed run still shows in runs(). Failure is
// tested after the mode's output, so a failing run has already printed. The download takes the
// word after the last "-o", so "-o /tmp/a%%b.mp4" writes /tmp/a%b.mp4. With STANDIN_FAIL=download
// no file is written, yet progress still prints.
const char RunScript[] = R"(#!/bin/sh
printf '%s\n' "$@" >> "$STANDIN_LOG"
echo ---- >> "$STANDIN_LOG"
case "$1" in
  --list-formats) what=list ;;
  --get-title) what=title ;;
  *) what=download ;;
esac
if [ "$STANDIN_SLEEP" = "$what" ]; then exec sleep 30; fi
if [ "$STANDIN_CRASH" = "$what" ]; then ulimit -c 0; kill -SEGV $$; fi
case $what in
  list) cat "$STANDIN_FORMATS" ;;
  title) printf 'youtube-dl says hello\n%s\n' "$STANDIN_TITLE" ;;
  download)
    out=""; prev=""
    for a in "$@"; do
      if [ "$prev" = "-o" ]; then out=$a; fi
      prev=$a
    done
    printf '[download] Destination: somewhere\n[download]  12.5%% of 1.00MiB\r[download]  45.3%% of 1.00MiB\r'
    file=$(printf '%s' "$out" | sed 's/%%/%/g')
    if [ "$STANDIN_FAIL" != download ]; then
      if [ -n "$STANDIN_SOURCE" ]; then cp "$STANDIN_SOURCE" "$file"; else printf 'data' > "$file"; fi
    fi
    printf '[download]  99.9%% of 1.00MiB'
    ;;
esac
if [ "$STANDIN_FAIL" = "$what" ]; then
  if [ -n "$STANDIN_SAY" ]; then printf '%s\n' "$STANDIN_SAY" >&2; fi
  exit "${STANDIN_CODE:-1}"
fi
exit 0
)";

// This script logs only "update N", with N the argument count, so a run with no arguments appears
// in runs() as the single line "update 0". Its version line is printed before a requested failure
// exits.
const char UpdateScript[] = R"(#!/bin/sh
printf 'update %s\n' "$#" >> "$STANDIN_LOG"
echo ---- >> "$STANDIN_LOG"
echo "Checking for updates"
if [ "$STANDIN_SLEEP" = update ]; then exec sleep 30; fi
echo "Updating to version ${STANDIN_VERSION:-2023.01.02}"
if [ "$STANDIN_FAIL" = update ]; then exit "${STANDIN_CODE:-1}"; fi
exit 0
)";

// Owner read, write and execute are set so the folder's scripts can be run directly as programs.
void writeScript(const QString &path, const char *text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(text);
        f.close();
    }
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

DownloaderStandIn::DownloaderStandIn()
{
    writeScript(dir.filePath(QStringLiteral("run")), RunScript);
    writeScript(dir.filePath(QStringLiteral("update.sh")), UpdateScript);
    qputenv("STANDIN_LOG", dir.filePath(QStringLiteral("log")).toLocal8Bit());
    qputenv("STANDIN_FORMATS", dir.filePath(QStringLiteral("formats")).toLocal8Bit());
    reset();
}

void DownloaderStandIn::reset()
{
    for (const char *name : {"STANDIN_TITLE", "STANDIN_FAIL", "STANDIN_CODE", "STANDIN_CRASH", "STANDIN_SLEEP",
                             "STANDIN_VERSION", "STANDIN_SOURCE", "STANDIN_SAY"})
        qunsetenv(name);
    // Without a log file, runs() returns an empty list until the next run writes one.
    QFile::remove(dir.filePath(QStringLiteral("log")));
}

// Each call replaces the whole file, written as UTF-8; a failed open leaves the previous contents.
void DownloaderStandIn::setFormats(const QString &text)
{
    QFile f(dir.filePath(QStringLiteral("formats")));
    if (f.open(QIODevice::WriteOnly))
        f.write(text.toUtf8());
}

// Each "----" line closes one run. Empty lines are skipped, so an empty argument vanishes, and
// lines after the last separator are dropped. Example: "-o\nx\n----\nupdate 0\n----\n" gives
// [["-o","x"], ["update 0"]].
QList<QStringList> DownloaderStandIn::runs() const
{
    QList<QStringList> out;
    QFile f(dir.filePath(QStringLiteral("log")));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    QStringList current;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line == QLatin1String("----")) {
            out << current;
            current.clear();
        } else if (!line.isEmpty()) {
            current << line;
        }
    }
    return out;
}

// The timer fires only while an event loop runs, such as the nested one inside a modal's exec,
// which is how a blocking dialog gets answered.
WindowAnswerer::WindowAnswerer()
{
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this] { check(); });
    timer.start();
}

// Only a visible active modal is handled; any other kind is left alone and seen again on the next
// tick. The proposed name comes from the dialog's "fileNameEdit" child, or is empty when that
// child is not found. useNextName is cleared before it is used, so it applies to exactly one
// dialog, and an empty nextName rejects that dialog.
void WindowAnswerer::check()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    Seen s;
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        s.title = box->windowTitle();
        s.text = box->text();
        seen << s;
        box->button(QMessageBox::Ok)->click();
    } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
        s.fileDialog = true;
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        s.proposedName = edit ? edit->text() : QString();
        s.directory = dialog->directory().absolutePath();
        s.filters = dialog->nameFilters();
        seen << s;
        if (useNextName) {
            useNextName = false;
            if (nextName.isEmpty()) {
                dialog->reject();
                return;
            }
            if (edit)
                edit->setText(nextName);
            dialog->selectFile(nextName);
        }
        QMetaObject::invokeMethod(dialog, "accept");
    }
}

} // namespace TW::test
