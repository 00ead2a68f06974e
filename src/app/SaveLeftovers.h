#pragma once

#include <QString>
#include <QStringList>

namespace TW {

// A save writes the whole project under a temporary name beside the file
// ("lesson.twp.Ab12Cd") and then renames it over the file; a program ended
// between the two leaves that complete copy behind. The next save or open
// of the project removes such copies. Only files that are certainly ours
// go: the project's own name, a dot and six letters or digits, a regular
// file whose text begins as a project does.
class SaveLeftovers
{
public:
    // Removes the leftovers beside the project; returns their paths.
    static QStringList removeBeside(const QString &projectPath);
};

} // namespace TW
