#include "app/TimelinePlaces.h"

#include <algorithm>
#include <numeric>

namespace TW {

void TimelinePlaces::assign(QVector<Place> places)
{
    m_places = std::move(places);
    m_order.clear();
    const auto byStart = [](const Place &a, const Place &b) { return a.start < b.start; };
    if (!std::is_sorted(m_places.cbegin(), m_places.cend(), byStart)) {
        // Not expected of an edit list; searched all the same.
        m_order.resize(size_t(m_places.size()));
        std::iota(m_order.begin(), m_order.end(), 0);
        std::stable_sort(m_order.begin(), m_order.end(),
                         [this](int a, int b) { return m_places.at(a).start < m_places.at(b).start; });
    }
    m_reach.resize(size_t(m_places.size()));
    qint64 reach = 0;
    for (int position = 0; position < size(); ++position) {
        const Place &place = sorted(position);
        reach = std::max(reach, qint64(place.start) + std::max(0, place.length));
        m_reach[size_t(position)] = reach;
    }
}

void TimelinePlaces::clear()
{
    m_places.clear();
    m_order.clear();
    m_reach.clear();
}

int TimelinePlaces::firstReaching(const XOf &xOf, int from, int x) const
{
    const auto begin = m_reach.cbegin() + from;
    return int(std::partition_point(begin, m_reach.cend(), [&](qint64 reach) { return xOf(reach) <= x; }) -
               m_reach.cbegin());
}

QVector<int> TimelinePlaces::within(const XOf &xOf, int left, int right, int least) const
{
    QVector<int> found;
    least = std::max(1, least);
    if (left >= right)
        return found;
    int position = firstReaching(xOf, 0, left);
    while (position < size()) {
        const Place &place = sorted(position);
        const int x = xOf(place.start);
        if (x >= right)
            break;
        const int end = xOf(qint64(place.start) + std::max(0, place.length));
        if (end - x >= least && end > left) {
            found.append(index(position));
            ++position;
            continue;
        }
        // Too narrow, or ending before the stretch: the next place wide
        // enough starts at x or later, so it reaches `least` pixels past x
        // at least (and past the stretch's left edge); all before it are
        // skipped.
        position = firstReaching(xOf, position + 1, std::max(x + least - 1, left));
    }
    if (!m_order.empty())
        std::sort(found.begin(), found.end());
    return found;
}

} // namespace TW
