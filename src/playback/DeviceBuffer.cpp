#include "playback/DeviceBuffer.h"

#include <QList>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace TW {

namespace {
// The text of a small file of the kernel's, or empty.
QByteArray kernelReport(const char *path, char (&text)[256])
{
    FILE *file = std::fopen(path, "re");
    if (!file)
        return {};
    const size_t read = std::fread(text, 1, sizeof text, file);
    std::fclose(file);
    return QByteArray::fromRawData(text, qsizetype(read));
}
} // namespace

// The kernel's CPU pressure says threads kept waiting for a core within
// seconds of a load starting; the count of threads runnable now says as
// many runnable as cores at once (with a worker on each core the pressure
// stayed under 10 %, and the device ran dry at the idle start); the same
// report's one-minute load average, which took most of a minute to reach
// the cores, remains for a kernel without the pressure.
bool DeviceBuffer::machineBusy()
{
    char text[256];
    if (busyFromPressure(kernelReport("/proc/pressure/cpu", text)).value_or(false))
        return true;
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return busyFromLoad(kernelReport("/proc/loadavg", text), cores).value_or(false);
}

qint64 DeviceBuffer::startFor(qint64 sinkBlockUs)
{
    const qint64 block = sinkBlockUs > 0 ? sinkBlockUs : kRequestUs;
    return std::clamp(block + kLateUs, kStartUs, kBoundUs);
}

bool DeviceBuffer::setSinkBlock(qint64 blockUs)
{
    m_block = blockUs > 0 ? blockUs : kRequestUs;
    m_start = startFor(m_block);
    m_floor = m_busy ? std::max(kBusyStartUs, m_start) : m_start;
    if (m_target >= m_floor)
        return false;
    m_target = m_floor;
    return true;
}

void DeviceBuffer::stopped(qint64 nowUs)
{
    if (m_stoppedAt < 0)
        m_stoppedAt = nowUs;
}

void DeviceBuffer::started(qint64 nowUs)
{
    // The spell goes on from where it stood.
    if (m_stoppedAt >= 0 && m_since >= 0 && nowUs > m_stoppedAt)
        m_since += nowUs - m_stoppedAt;
    m_stoppedAt = -1;
}

bool DeviceBuffer::underrun(qint64 nowUs)
{
    if (m_underruns > 0)
        m_quiet = std::min(m_quiet * 2, kLongestQuietUs);
    ++m_underruns;
    m_since = nowUs;
    const qint64 before = m_target;
    m_target = std::min(m_target * 2, kBoundUs);
    return m_target != before;
}

bool DeviceBuffer::playing(qint64 nowUs)
{
    if (m_since < 0 || nowUs < m_since) {
        m_since = nowUs;
        return false;
    }
    if (m_target <= m_floor || nowUs - m_since < m_quiet)
        return false;
    m_since = nowUs;
    m_target = std::max(m_target / 2, m_floor);
    return true;
}

bool DeviceBuffer::setBusy(bool busy, qint64 nowUs)
{
    m_busy = busy;
    m_floor = busy ? std::max(kBusyStartUs, m_start) : m_start;
    if (busy)
        m_since = nowUs;
    if (m_target >= m_floor)
        return false;
    m_target = m_floor;
    return true;
}

std::optional<bool> DeviceBuffer::busyFromPressure(const QByteArray &report)
{
    // "some avg10=12.34 avg60=... avg300=... total=..." on the first line.
    const qsizetype end = report.indexOf('\n');
    const QByteArray first = end < 0 ? report : report.left(end);
    const QList<QByteArray> fields = first.simplified().split(' ');
    if (fields.size() < 2 || fields[0] != "some" || !fields[1].startsWith("avg10="))
        return std::nullopt;
    bool ok = false;
    const double percent = fields[1].mid(6).toDouble(&ok);
    if (!ok || percent < 0.0 || percent > 100.0)
        return std::nullopt;
    return percent >= kBusyPressurePercent;
}

std::optional<bool> DeviceBuffer::busyFromLoad(const QByteArray &report, int cores)
{
    // "0.95 4.35 5.90 3/812 12345": the averages over 1, 5 and 15 minutes,
    // the threads runnable now over those there are, the newest process.
    const QList<QByteArray> fields = report.simplified().split(' ');
    if (fields.size() < 4 || cores < 1)
        return std::nullopt;
    bool ok = false;
    const double minute = fields[0].toDouble(&ok);
    if (!ok || minute < 0.0)
        return std::nullopt;
    const qsizetype slash = fields[3].indexOf('/');
    const int running = slash > 0 ? fields[3].left(slash).toInt(&ok) : 0;
    if (slash <= 0 || !ok || running < 0)
        return std::nullopt;
    return running >= cores || minute >= double(cores);
}

} // namespace TW
