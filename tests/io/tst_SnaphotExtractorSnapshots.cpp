// A snapshot taken at a time (as the timeline's pictures are, by an ffmpeg
// at a lower priority, slow on a busy machine) is the picture a player shows
// then: in a 25 fps clip here, in a 30 fps one in
// tst_SnaphotExtractorSnapshots30.
#include "PicturesAtTimes.h"
#include "TestEnv.h"

#include <QApplication>
#include <QtTest>

using namespace TW;

class tst_SnaphotExtractorSnapshots : public QObject
{
    Q_OBJECT
private slots:
    void pictureShownAtTime_data() { test::PicturesAtTimes::addRows({QStringLiteral("snapshot")}, 25); }
    void pictureShownAtTime() { m_pictures.check(); }

private:
    test::PicturesAtTimes m_pictures;
};

int main(int argc, char **argv)
{
    test::isolateHome();
    QApplication app(argc, argv);
    tst_SnaphotExtractorSnapshots tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_SnaphotExtractorSnapshots.moc"
