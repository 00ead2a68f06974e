#pragma once

#include "core/OwnThread.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace TW {

// A save writes the whole project under a temporary name beside the file
// ("lesson.twp.Ab12Cd") and then renames it over the file; a program ended
// between the two leaves that copy behind (empty, when it ended while the
// file system held the copy's open). The next save or open of the project
// removes such copies. Only files that are certainly ours go: the
// project's own name, a dot and six letters or digits, a regular file whose
// text begins as a project does, or that is empty; and none while a save
// of the project runs in this process (the copy may be its own).
//
// The look runs on a thread of its own, one project after the other: the
// files beside a project may sit on a mount that stopped answering, and
// the window opens and reads none of them. The end waits for it a bounded
// time (OwnThread); a look held in the kernel is left to the process and
// reaches nothing of the program's.
class SaveLeftovers : public QObject
{
    Q_OBJECT

public:
    explicit SaveLeftovers(QObject *parent = nullptr);
    ~SaveLeftovers() override;

    // Starts removing the leftovers beside the project; removed follows on
    // this object's thread.
    void removeBeside(const QString &projectPath);
    // Whether a look started has not ended yet.
    bool isBusy() const;

    // The look itself, on the calling thread: removes the leftovers beside
    // the project; returns their paths. Logs nothing.
    static QStringList removeNow(const QString &projectPath);

signals:
    void removed(const QString &projectPath, const QStringList &paths);

private:
    int m_running = 0;
    // Last, so it goes first: its end waits (bounded) for the looks.
    OwnThread m_thread;
};

} // namespace TW
