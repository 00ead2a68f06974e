// The loudness of a waveform picture column by column, as the timeline's
// band reads it: each column's line length, and the loudest of any stretch
// of columns (in blocks and the columns either side of them) the same as a
// look at every column finds, for stretches within a block, across many,
// at the picture's ends and beyond them.
#include "app/TimelineBand.h"

#include <QImage>
#include <QtTest>

#include <random>

using namespace TW;

class tst_TimelineBand : public QObject
{
    Q_OBJECT
private slots:
    void levelsAreTheLinesLengths();
    void loudestOfAStretch_data();
    void loudestOfAStretch();
};

namespace {

// A waveform as the renderer draws one: a one-bit picture with a centred
// white line a column on black, as long as lengths says.
QImage wave(const QVector<int> &lengths, int height)
{
    QImage image(int(lengths.size()), height, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    image.fill(0u);
    for (int x = 0; x < lengths.size(); ++x) {
        const int top = (height - lengths.at(x)) / 2;
        for (int y = top; y < top + lengths.at(x); ++y)
            image.scanLine(y)[x >> 3] |= uchar(0x80 >> (x & 7));
    }
    return image;
}

} // namespace

void tst_TimelineBand::levelsAreTheLinesLengths()
{
    const QVector<int> lengths{0, 1, 30, 7, 12, 0, 29};
    const WaveLevels levels(wave(lengths, 30));
    QCOMPARE(levels.columns(), int(lengths.size()));
    QCOMPARE(levels.height(), 30);
    for (int x = 0; x < lengths.size(); ++x)
        QCOMPARE(levels.loudest(x, x + 1), lengths.at(x));
    // A null picture has no columns; nothing is loud in it.
    const WaveLevels none{QImage()};
    QCOMPARE(none.columns(), 0);
    QCOMPARE(none.loudest(0, 10), 0);
    // A picture in colour (a black one stands for a track without sound).
    QImage black(40, 30, QImage::Format_RGB32);
    black.fill(Qt::black);
    QCOMPARE(WaveLevels(black).loudest(0, 40), 0);
}

void tst_TimelineBand::loudestOfAStretch_data()
{
    QTest::addColumn<int>("columns");
    for (const int columns : {1, 63, 64, 65, 200, 4096, 31500})
        QTest::addRow("%d columns", columns) << columns;
}

void tst_TimelineBand::loudestOfAStretch()
{
    QFETCH(int, columns);
    std::mt19937 random(columns);
    std::uniform_int_distribution<int> length(0, 30);
    QVector<int> lengths(columns);
    for (int &l : lengths)
        l = length(random);
    const WaveLevels levels(wave(lengths, 30));
    QCOMPARE(levels.columns(), columns);
    std::uniform_int_distribution<int> at(-70, columns + 70);
    for (int i = 0; i < 2000; ++i) {
        int from = at(random), to = at(random);
        if (from > to)
            std::swap(from, to);
        int expected = 0;
        for (int x = std::max(0, from); x < std::min(columns, to); ++x)
            expected = std::max(expected, lengths.at(x));
        QCOMPARE(levels.loudest(from, to), expected);
    }
}

QTEST_GUILESS_MAIN(tst_TimelineBand)

#include "tst_TimelineBand.moc"
