/*
 * Builds the user's message for a project that holds more fragments, loops or bookmarks than its
 * bound, naming the count and that bound.
 */
#include "model/ProjectLimits.h"

#include <QObject>
#include <QString>

namespace TW {

QString ProjectLimits::pastBound(Counted what, qint64 count)
{
    switch (what) {
    case Counted::Fragments:
        return QObject::tr("it holds %1 fragments, more than the %2 a project may hold").arg(count).arg(MaxFragments);
    case Counted::Loops:
        return QObject::tr("it holds %1 loops, more than the %2 a project may hold").arg(count).arg(MaxLoops);
    case Counted::Bookmarks:
        return QObject::tr("it holds %1 bookmarks, more than the %2 a project may hold").arg(count).arg(MaxBookmarks);
    }
    // Reached only for a value outside the three kinds, which gets an empty message.
    return QString();
}

} // namespace TW
