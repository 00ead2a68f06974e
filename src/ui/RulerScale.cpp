/*
 * Works out the layout of the ruler's time scale from a RulerGeometry, with no state of its own.
 * labelInterval picks the milliseconds between labels from the label width and the frames the
 * geometry covers. ticks walks from the left edge asked for to the right one, putting each major
 * tick at the exact place of its time and minor ticks between. emptyTicks serves rulers with no
 * media and steps in whole pixels. label turns a tick's time into text.
 */
#include "ui/RulerScale.h"

#include <QTime>

#include <cmath>

namespace TW {

double RulerScale::scaleRate(double fps) { return (std::isfinite(fps) && fps > 0.0) ? fps : 30.0; }

qint64 RulerScale::labelInterval(const RulerGeometry &geometry, double fps, int labelWidth)
{
    const double rate = scaleRate(fps);
    const int width = qMax(1, labelWidth);
    // For example, labels 80 wide give 120.
    const int wide = qMax(1, int(width * 1.5));

    // Never closer than one and a half label widths...
    const qint64 t1 = qint64(geometry.frameAt(wide) / rate * 1000.0);

    // ...and on average about two and a quarter label widths apart. A ruler
    // whose span is narrower than its left offset has room for one label.
    const int room = geometry.span - geometry.leftOffset;
    int a = room / (3 * width);
    int b = room / wide;
    if (a <= 0)
        a = 1;
    if (b <= 0)
        b = 1;
    const double n = geometry.range;
    // For example, room 1000 and width 80 give a 4 and b 8; with range 3000, k is 750 + 375 =
    // 1125. Half of that is 562.5 frames, which at 30 fps makes t2 18750 ms.
    const double k = std::trunc(std::ceil(n / a)) + std::trunc(std::floor(n / b));
    const qint64 t2 = qint64(k * 0.5 * 1000.0 / rate);

    // The larger bound wins, so both rules hold.
    return qMax(t1, t2);
}

QVector<RulerScale::Tick> RulerScale::ticks(const RulerGeometry &geometry, double fps, int labelWidth, int left,
                                            int right, int frameCount)
{
    QVector<Tick> result;
    if (geometry.span <= 0 || geometry.range <= 0)
        return result;
    if (frameCount <= 0)
        return emptyTicks(geometry, fps, labelWidth, left, right);

    // Each labelled tick stands at the exact place of its own time, so that
    // the rounding of one step does not add up along a long ruler.
    const double rate = scaleRate(fps);
    // For example, 30 fps over span 1000 and range 3000 gives 0.01 pixels per ms, so 18750 ms
    // lands 187.5 pixels apart.
    const double pixelsPerMs = rate / 1000.0 * geometry.span / geometry.range;
    qint64 interval = qMax<qint64>(1, labelInterval(geometry, fps, labelWidth));
    // An interval shorter than one pixel is stretched to a whole pixel, so labels never stack on
    // one x.
    if (interval * pixelsPerMs < 1.0)
        interval = qint64(std::ceil(1.0 / pixelsPerMs));
    auto xOf = [&](qint64 index) {
        // Each major tick is rounded on its own from its index, so rounding errors do not add up.
        return geometry.leftOffset + qint64(std::llround(double(index) * interval * pixelsPerMs));
    };

    const qint64 step = qMax<qint64>(1, std::llround(interval * pixelsPerMs));
    const qint64 oneFrame = RulerGeometry::positionFromValue(geometry.range, 1, geometry.span);
    // Minor ticks are a fifth of the step apart, or one frame's width when that is wider.
    const qint64 minor = qMax<qint64>(1, qMax(oneFrame, step / 5));

    const qint64 from = qMax(left, geometry.leftOffset);
    // The estimate is corrected both ways because xOf rounds; the loops end on the last major tick
    // at or left of from.
    qint64 index = qint64(std::floor((from - geometry.leftOffset) / (interval * pixelsPerMs)));
    while (index > 0 && xOf(index) > from)
        --index;
    while (xOf(index + 1) <= from)
        ++index;

    for (qint64 x = xOf(index); x <= right; ++index, x = xOf(index)) {
        result.append(Tick{int(x), true, index * interval});
        const qint64 next = xOf(index + 1);
        // Minor ticks stop one minor step short of the next major tick, so none crowd it.
        for (qint64 m = x + minor; m <= next - minor && m <= right; m += minor)
            result.append(Tick{int(m), false, 0});
    }
    return result;
}

QVector<RulerScale::Tick> RulerScale::emptyTicks(const RulerGeometry &geometry, double fps, int labelWidth, int left,
                                                 int right)
{
    QVector<Tick> result;
    const qint64 interval = labelInterval(geometry, fps, labelWidth);
    // With no media, one frame counts as one pixel, so the step is the interval's frames. For
    // example, 2000 ms at 30 fps gives 60 pixels.
    const qint64 step = qMax<qint64>(1, qint64(scaleRate(fps) * double(interval) / 1000.0));
    const qint64 oneFrame = RulerGeometry::positionFromValue(geometry.range, 1, geometry.span);
    const qint64 minor = qMax<qint64>(1, qMax(oneFrame, step / 5));
    const qint64 from = qMax(left, geometry.leftOffset);
    qint64 index = (from - geometry.leftOffset) / step;
    for (qint64 x = geometry.leftOffset + index * step; x <= right; ++index, x += step) {
        result.append(Tick{int(x), true, index * interval});
        for (qint64 m = x + minor; m <= x + step - minor && m <= right; m += minor)
            result.append(Tick{int(m), false, 0});
    }
    return result;
}

QString RulerScale::label(qint64 msecs)
{
    const qint64 day = 24LL * 60 * 60 * 1000;
    // Times past a day or below zero wrap into one day. For example, -1000 becomes 86399000, shown
    // as 23:59:59.000.
    qint64 ms = msecs % day;
    if (ms < 0)
        ms += day;
    return QTime(0, 0).addMSecs(int(ms)).toString(QStringLiteral("HH:mm:ss.zzz"));
}

} // namespace TW
