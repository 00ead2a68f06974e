// A snapshot taken at a time (by an ffmpeg at a lower priority, slow on a
// busy machine) is the picture a player shows then, in a 25 fps and in a
// 30 fps clip; so are the timeline's pictures, taken in the program by the
// player's decoder, several from one opening of the file, in any order; the
// pictures of a span taken from a time, as images or as files, start with
// that one and follow in order. Each function runs as a test of its own.
#include "PicturesAtTimes.h"
#include "TestEnv.h"

#include <QApplication>
#include <QtTest>

using namespace TW;

class tst_SnaphotExtractorPictures : public QObject
{
    Q_OBJECT
private slots:
    void snapshot25_data() { test::PicturesAtTimes::addRows({QStringLiteral("snapshot")}, 25); }
    void snapshot25() { m_pictures.check(); }
    void snapshot30_data() { test::PicturesAtTimes::addRows({QStringLiteral("snapshot")}, 30); }
    void snapshot30() { m_pictures.check(); }
    void span_data() { test::PicturesAtTimes::addRows({QStringLiteral("frames"), QStringLiteral("frame files")}); }
    void span() { m_pictures.check(); }
    void timeline_data() { test::PicturesAtTimes::addRows({QStringLiteral("timeline")}); }
    void timeline() { m_pictures.check(); }

private:
    test::PicturesAtTimes m_pictures;
};

int main(int argc, char **argv)
{
    test::isolateHome();
    QApplication app(test::applicationArgc(), argv);
    tst_SnaphotExtractorPictures tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_SnaphotExtractorPictures.moc"
