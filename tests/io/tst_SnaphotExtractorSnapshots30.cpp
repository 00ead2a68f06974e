// A snapshot taken at a time is the picture a player shows then, in a
// 30 fps clip (in a 25 fps one: tst_SnaphotExtractorSnapshots).
#include "PicturesAtTimes.h"
#include "TestEnv.h"

#include <QApplication>
#include <QtTest>

using namespace TW;

class tst_SnaphotExtractorSnapshots30 : public QObject
{
    Q_OBJECT
private slots:
    void pictureShownAtTime_data() { test::PicturesAtTimes::addRows({QStringLiteral("snapshot")}, 30); }
    void pictureShownAtTime() { m_pictures.check(); }

private:
    test::PicturesAtTimes m_pictures;
};

int main(int argc, char **argv)
{
    test::isolateHome();
    QApplication app(argc, argv);
    tst_SnaphotExtractorSnapshots30 tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_SnaphotExtractorSnapshots30.moc"
