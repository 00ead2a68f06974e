// A snapshot taken at a time (as the timeline's pictures are, by an ffmpeg
// at a lower priority) is the picture a player shows then.
#include "PicturesAtTimes.h"
#include "TestEnv.h"

#include <QApplication>
#include <QtTest>

using namespace TW;

class tst_SnaphotExtractorSnapshots : public QObject
{
    Q_OBJECT
private slots:
    void pictureShownAtTime_data() { test::PicturesAtTimes::addRows({QStringLiteral("snapshot")}); }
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
