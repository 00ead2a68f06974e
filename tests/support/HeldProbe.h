#pragma once

#include <QString>
#include <QTemporaryDir>

namespace TW::test {

// A stand-in ffprobe first on the path while it lives (this process's, and
// for a child program pathVariable()): the probe of a file whose name holds
// the text given says it started (its process id, which stays the probe's)
// and waits until released; every other probe runs the real one at once.
// So a test holds a project's open at the moment its media are probed,
// for as long as it likes, or for good.
class HeldProbe
{
public:
    explicit HeldProbe(const QString &heldName);
    // Releases a probe still waiting and puts the path back.
    ~HeldProbe();
    HeldProbe(const HeldProbe &) = delete;
    HeldProbe &operator=(const HeldProbe &) = delete;

    bool isValid() const;
    // The PATH value with the stand-in's folder first.
    QString pathVariable() const;
    // The held probe's process id once it has started; 0 before.
    qint64 startedProcess() const;
    // Lets the held probe (and any later one) go on as the real one.
    void release();
    // Whether that process no longer runs (ended and reaped, or a zombie
    // of an ended program).
    static bool hasEnded(qint64 pid);

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
    bool m_valid = false;
};

} // namespace TW::test
