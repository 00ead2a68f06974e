/*
 * Opens a fanotify group of content class and puts a permission mark on path. The kernel then
 * blocks the marked open or read in other processes until the group answers, and this code never
 * answers, so the call stays held until the group's descriptor is closed in the destructor.
 * waitForHeld() polls the group and reports the process id of the first event.
 */
#include "KernelHeldFile.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

namespace TW::test {

KernelHeldFile::KernelHeldFile(const QString &path, Held held)
{
    // FAN_NONBLOCK keeps read() from blocking once poll() reports data; without the right to
    // watch, this fails and strerror's text is kept for problem().
    m_watch = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_LARGEFILE);
    if (m_watch < 0) {
        m_problem = QStringLiteral("no permission watch: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // Open holds opens of path; OpenInFolder adds FAN_EVENT_ON_CHILD so opens of files inside the
    // folder path are held; Read holds each read access.
    const uint64_t mask = held == Open           ? FAN_OPEN_PERM
                          : held == OpenInFolder ? FAN_OPEN_PERM | FAN_EVENT_ON_CHILD
                                                 : FAN_ACCESS_PERM;
    // With AT_FDCWD, a relative path is resolved against the current directory. On failure the
    // group is closed and m_watch returns to -1, so isValid() is false.
    if (::fanotify_mark(m_watch, FAN_MARK_ADD, mask, AT_FDCWD, QFile::encodeName(path).constData()) != 0) {
        m_problem = QStringLiteral("no watch on %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(m_watch);
        m_watch = -1;
    }
}

KernelHeldFile::~KernelHeldFile()
{
    // Closing the watch lets every held call go on.
    if (m_watch >= 0)
        ::close(m_watch);
}

bool KernelHeldFile::isValid() const { return m_watch >= 0; }

QString KernelHeldFile::problem() const { return m_problem; }

// Polls in 50 ms slices until ms has elapsed, so ms of 0 or less returns false at once. Only the
// first event of a read is used; any others in the buffer go unanswered as well. Reads shorter
// than one metadata record are skipped.
bool KernelHeldFile::waitForHeld(int ms, qint64 *pid)
{
    if (m_watch < 0)
        return false;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        struct pollfd ready = {m_watch, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0)
            continue;
        alignas(fanotify_event_metadata) char buffer[4096];
        const ssize_t n = ::read(m_watch, buffer, sizeof buffer);
        if (n < ssize_t(sizeof(fanotify_event_metadata)))
            continue;
        const auto *event = reinterpret_cast<const fanotify_event_metadata *>(buffer);
        // The event's descriptor of the file is not needed; the call stays
        // held, as nothing answers it.
        if (event->fd >= 0)
            ::close(event->fd);
        if (pid)
            *pid = event->pid;
        return true;
    }
    return false;
}

} // namespace TW::test
