#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

namespace TW::test {

// Every way a picture is taken at a time gives the picture a player shows
// then: the one whose span holds the time. Seeks into the converted files
// used to land 1.76 s late near the start and one picture early elsewhere.
// Clips of 12 s whose pictures carry their numbers, and a table of times
// to check, shared by the test programs that take the picture each way.
class PicturesAtTimes
{
public:
    // The number a picture of those clips carries; -1 for no picture.
    static int pictureNumber(const QImage &image);
    static QList<int> pictureNumbers(const QVector<QImage> &images);

    // The rows of the table for each of those ways of taking a picture:
    // "print", "snapshot", "timeline", "frames" or "frame files"; those of
    // the clip of that frame rate only, or of both (25 and 30 fps) at 0.
    static void addRows(const QStringList &ways, int fps = 0);
    // Checks the current row.
    void check();

private:
    QString numberedClip(int fps);

    QTemporaryDir m_dir;
    QHash<int, QString> m_converted;
};

} // namespace TW::test
