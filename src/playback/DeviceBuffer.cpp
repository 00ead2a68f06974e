#include "playback/DeviceBuffer.h"

#include <algorithm>

namespace TW {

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
    m_floor = busy ? kBusyStartUs : kStartUs;
    if (busy)
        m_since = nowUs;
    if (m_target >= m_floor)
        return false;
    m_target = m_floor;
    return true;
}

} // namespace TW
