#pragma once

#include <QVector>

#include <functional>
#include <vector>

namespace TW {

// The places of the edit list's fragments in frames (start and length, as
// the track rows place them), made once per refresh, and which of them a
// stretch of a row shows. The fragments come in play order, their starts
// never going back; the search is a binary one over their places, so that
// finding what a stretch shows costs time in proportion to its pixels and
// the fragments found, not to the fragments of the project.
class TimelinePlaces
{
public:
    struct Place
    {
        int start = 0;
        int length = 0;
    };
    // The x of a frame in a row: never smaller for a later frame.
    using XOf = std::function<int(qint64 frame)>;

    // The places in the edit list's order (an index is the fragment's).
    void assign(QVector<Place> places);
    void clear();
    int size() const { return int(m_places.size()); }
    const Place &at(int index) const { return m_places.at(index); }

    // The indices, in play order, of the fragments whose place in the row
    // (left edge at its start's x, right edge at its end's x) meets the
    // stretch [left, right) and is at least `least` pixels wide there.
    QVector<int> within(const XOf &xOf, int left, int right, int least = 1) const;

    // The places in start order, by position, and the index of the place at
    // a position.
    const Place &inStartOrder(int position) const { return sorted(position); }
    int indexAt(int position) const { return index(position); }
    // The first position in start order from which on a place may reach the
    // pixel column x (its end's x is at least x): every place before it ends
    // left of x.
    int firstTouching(const XOf &xOf, int x) const { return firstReaching(xOf, 0, x - 1); }

private:
    // The first position in start order from `from` on whose reach lies
    // beyond the pixel column x.
    int firstReaching(const XOf &xOf, int from, int x) const;
    const Place &sorted(int position) const { return m_places.at(index(position)); }
    int index(int position) const { return m_order.empty() ? position : m_order[size_t(position)]; }

    QVector<Place> m_places;
    // Positions in start order (empty: the list's own order is that order).
    std::vector<int> m_order;
    // The furthest end frame of the places up to each position in start
    // order: never smaller at a later position, unlike a single place's end
    // (rounding may make a place end a frame past the next one's start).
    std::vector<qint64> m_reach;
};

} // namespace TW
