#pragma once

#include <QString>

namespace TW::test {

// A regular file whose open (or whose every read) the kernel holds, as on a
// network mount that stopped answering: a permission watch (fanotify) is
// put on it and never answered while this object lives; its end lets the
// held calls go on. Needs the right to watch (CAP_SYS_ADMIN); isValid()
// says whether it was given. Never open or read the file from this process
// meanwhile.
//
// OpenInFolder holds the open of every file in the folder at path instead,
// one made there too (the file exists by then, empty): a save's temporary
// file beside its project. The folder itself is still listed.
class KernelHeldFile
{
public:
    enum Held { Open, Read, OpenInFolder };

    KernelHeldFile(const QString &path, Held held);
    ~KernelHeldFile();
    KernelHeldFile(const KernelHeldFile &) = delete;
    KernelHeldFile &operator=(const KernelHeldFile &) = delete;

    bool isValid() const;
    // Why it is not, when it is not.
    QString problem() const;
    // Waits up to ms for a process to be held there; true once one is (its
    // process id in pid).
    bool waitForHeld(int ms, qint64 *pid = nullptr);

private:
    int m_watch = -1;
    QString m_problem;
};

} // namespace TW::test
