// The pictures of a span taken from a time, as images or as files, start
// with the one a player shows then and follow in order.
#include "PicturesAtTimes.h"
#include "TestEnv.h"

#include <QApplication>
#include <QtTest>

using namespace TW;

class tst_SnaphotExtractorSpans : public QObject
{
    Q_OBJECT
private slots:
    void pictureShownAtTime_data()
    {
        test::PicturesAtTimes::addRows({QStringLiteral("frames"), QStringLiteral("frame files")});
    }
    void pictureShownAtTime() { m_pictures.check(); }

private:
    test::PicturesAtTimes m_pictures;
};

int main(int argc, char **argv)
{
    test::isolateHome();
    QApplication app(argc, argv);
    tst_SnaphotExtractorSpans tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_SnaphotExtractorSpans.moc"
