#pragma once

#include <QString>
#include <QTemporaryDir>

namespace TW::test {

// A stand-in ffmpeg first on the path while it lives (this process's, and
// for a child program pathVariable()): the conversion run of the cache (its
// arguments name the MPEG-2 encoder) writes the start of its output, as a
// real conversion does, says it started (its process id) and waits until
// released, then runs the real one; every other run runs the real one at
// once. So a test holds an import at its conversion, with a partial output
// in the cache, for as long as it likes, or for good.
class HeldConversion
{
public:
    HeldConversion();
    // Releases a conversion still waiting and puts the path back.
    ~HeldConversion();
    HeldConversion(const HeldConversion &) = delete;
    HeldConversion &operator=(const HeldConversion &) = delete;

    bool isValid() const;
    QString pathVariable() const;
    // The held run's process id once it has written its output; 0 before.
    qint64 startedProcess() const;
    // The output the held run writes.
    QString output() const;
    void release();

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
    bool m_valid = false;
};

} // namespace TW::test
