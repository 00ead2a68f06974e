// Reads what a sink's monitor recorded (raw mono 16-bit little-endian
// samples) and says what a listener would have noticed.
//
// gaps: the clip is a tone with a short click every PERIOD seconds of
// output (which never holds a sample at zero for even 1 ms). Between the
// first and the last sound it counts
//  - gaps: runs of exact zeros of GAP_MS or more (silence put in), apart from
//    runs as long as a loop's pause (PAUSE_MS, +-250 ms) when one is given;
//  - clicks off the grid: the time from one click to the next, less the
//    zeros between them, should be PERIOD; more than 2 ms away (or a click
//    missing) is content lost or played twice, unless the next click is
//    back on the grid (a click the stretch placed early or late); the
//    count of those more than 10 ms away is given beside it.
// FROM and SECONDS, when given, limit it to the SECONDS after the first sound
// from FROM seconds into the recording on.
// jumps: the clip is a sweep whose frequency says where in the clip a sound
// comes from (F0 Hz at 0 s, rising SWEEP Hz a second), played at SPEED
// (clip seconds a second). For each TIME (seconds into the recording, a
// little before the jump is expected) it finds the place playing before,
// then the first steady sound from another place within 3 s, and prints the
// silence between the last sound of the old place and the first sound of
// the new one, both places, and where in the clip the new place's first
// sound is (read from the sweep over the 20 ms after it, to a fraction of a
// millisecond).
// onset: for each TIME (seconds into the recording), how long after it the
// first sound comes (the first sample past 2 % of full scale), whatever it
// is: after a press that starts the sound or brings it back from silence.

#include "bench_children.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<float> readSamples(const char *path)
{
    std::vector<float> samples;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return samples;
    unsigned char pair[2];
    while (std::fread(pair, 1, 2, f) == 2)
        samples.push_back(float(int16_t(uint16_t(pair[0] | (pair[1] << 8)))) / 32768.0f);
    std::fclose(f);
    return samples;
}

struct Run
{
    size_t at;
    size_t length;
};

// Runs of exact zeros of at least minLength samples in [from, to).
std::vector<Run> zeroRuns(const std::vector<float> &x, size_t from, size_t to, size_t minLength)
{
    std::vector<Run> runs;
    for (size_t i = from; i < to;) {
        if (x[i] != 0.0) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < to && x[j] == 0.0)
            ++j;
        if (j - i >= minLength)
            runs.push_back({i, j - i});
        i = j;
    }
    return runs;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int gaps(const std::vector<float> &x, double rate, double period, double gapMs, double pauseMs, double from,
         double seconds)
{
    size_t first = std::min(x.size(), size_t(std::max(0.0, from) * rate));
    while (first < x.size() && x[first] == 0.0)
        ++first;
    size_t last = seconds > 0 ? std::min(x.size(), first + size_t(seconds * rate)) : x.size();
    while (last > first && x[last - 1] == 0.0)
        --last;
    const double played = double(last - first) / rate;
    const auto ms = [&](double samples) { return samples * 1000.0 / rate; };
    const auto per10 = [&](int n) { return played > 0 ? n * 600.0 / played : 0.0; };

    std::vector<Run> counted;
    int pauses = 0;
    double total = 0, longest = 0;
    for (const Run &r : zeroRuns(x, first, last, size_t(gapMs * rate / 1000))) {
        if (pauseMs > 0 && std::fabs(ms(double(r.length)) - pauseMs) <= 250) {
            ++pauses;
            continue;
        }
        counted.push_back(r);
        total += ms(double(r.length));
        longest = std::max(longest, ms(double(r.length)));
    }

    // Clicks: the second difference leaves the tone ~50 dB down and the
    // click's high burst whole. The threshold follows the level the clicks
    // arrive at (a stretched click is spread and lower).
    const size_t step = size_t(period * rate);
    std::vector<float> diff(x.size(), 0.0f);
    for (size_t i = first + 2; i < last; ++i)
        diff[i] = std::fabs(x[i] - 2 * x[i - 1] + x[i - 2]);
    std::vector<double> peaks;
    for (size_t b = first; b + step <= last; b += step)
        peaks.push_back(*std::max_element(diff.begin() + long(b), diff.begin() + long(b + step)));
    const double threshold = 0.3 * median(peaks);
    // A click's time is the centre of its burst's energy: a stretch spreads
    // the burst over a few milliseconds, but keeps its centre where it
    // belongs better than its first loud sample.
    std::vector<size_t> clicks;
    const size_t before = size_t(rate * 0.002), after = size_t(rate * 0.008);
    for (size_t i = first + 2; i < last && threshold > 0; ++i) {
        if (diff[i] <= threshold || (!clicks.empty() && i - clicks.back() <= step * 6 / 10))
            continue;
        double weight = 0, moment = 0;
        for (size_t j = std::max(first + 2, i - before); j < std::min(last, i + after); ++j) {
            const double e = diff[j] > threshold / 4 ? double(diff[j]) * double(diff[j]) : 0.0;
            weight += e;
            moment += e * double(j);
        }
        clicks.push_back(size_t(std::lround(moment / weight)));
        i = clicks.back();
    }

    // Zeros of 1 ms or more are silence put in, not content: they are taken
    // out of the time between two clicks before it is held to the grid. A
    // click the stretch placed a little early or late is followed by one
    // back on the grid (the two shifts cancel): displaced, not lost.
    const std::vector<Run> allZeros = zeroRuns(x, first, last, size_t(rate / 1000));
    std::vector<double> shifts;
    for (size_t k = 1; k < clicks.size(); ++k) {
        double silent = 0;
        for (const Run &r : allZeros) {
            if (r.at > clicks[k - 1] && r.at < clicks[k])
                silent += double(std::min(r.length, clicks[k] - r.at));
        }
        const double content = double(clicks[k] - clicks[k - 1]) - silent;
        // A click missing altogether is a whole period (or more) lost.
        shifts.push_back(std::round(content / double(step)) == 1 ? ms(content - double(step)) : ms(content));
    }
    // Counted against 2 ms and, beside it, 10 ms: a time stretch places a
    // click a few milliseconds early or late on its own (its hops), so at
    // 2 ms a stretched run counts the stretch's own steps too.
    int off = 0, offWide = 0, displaced = 0;
    double worst = 0;
    std::vector<double> offAt;
    for (size_t k = 0; k < shifts.size(); ++k) {
        if (std::fabs(shifts[k]) <= 2)
            continue;
        if (k + 1 < shifts.size() && std::fabs(shifts[k] + shifts[k + 1]) <= 2) {
            ++displaced;
            ++k;
            continue;
        }
        ++off;
        if (std::fabs(shifts[k]) > 10)
            ++offWide;
        offAt.push_back(double(clicks[k + 1] - first) / rate);
        if (std::fabs(shifts[k]) > std::fabs(worst))
            worst = shifts[k];
    }

    std::printf("%6.1f s played, %3zu gaps (%6.1f per 10 min), %7.1f ms in all, longest %6.1f ms; "
                "%4zu clicks, %3d off the grid (%6.1f per 10 min; by > 10 ms %d, %.1f per 10 min), worst %+.1f ms, "
                "%d displaced and back",
                played, counted.size(), per10(int(counted.size())), total, longest, clicks.size(), off, per10(off),
                offWide, per10(offWide), worst, displaced);
    if (pauseMs > 0)
        std::printf("; %d loop pauses", pauses);
    std::printf("\n");
    if (!counted.empty()) {
        std::printf("    gaps:");
        for (size_t i = 0; i < counted.size() && i < 20; ++i)
            std::printf(" %.0fms@%.1fs", ms(double(counted[i].length)), double(counted[i].at - first) / rate);
        std::printf("%s\n", counted.size() > 20 ? " ..." : "");
    }
    if (!offAt.empty()) {
        std::printf("    off the grid at:");
        for (size_t i = 0; i < offAt.size() && i < 20; ++i)
            std::printf(" %.1fs", offAt[i]);
        std::printf("%s\n", offAt.size() > 20 ? " ..." : "");
    }
    return 0;
}

// The mean frequency over [at, at + length) from its first and last upward
// zero crossings, and the moment (in samples) it belongs to: for a sweep
// rising at a steady rate, the middle of those two crossings. No frequency
// when the stretch holds fewer than 3 crossings.
struct Crossings
{
    double frequency = 0;
    double middle = 0;
};

Crossings crossings(const std::vector<float> &x, size_t at, size_t length)
{
    Crossings c;
    double firstCross = -1, lastCross = -1;
    int n = 0;
    for (size_t i = at + 1; i < at + length && i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (firstCross < 0)
                firstCross = t;
            lastCross = t;
            ++n;
        }
    }
    if (n >= 3) {
        c.frequency = (n - 1) / (lastCross - firstCross);
        c.middle = (firstCross + lastCross) / 2;
    }
    return c;
}

// One short stretch of the recording: whether it holds sound, and the
// frequency its zero crossings give.
struct Window
{
    bool sound = false;
    double frequency = 0;
};

Window window(const std::vector<float> &x, size_t at, size_t length)
{
    Window w;
    if (at + length > x.size())
        return w;
    double energy = 0;
    for (size_t i = at; i < at + length; ++i)
        energy += x[i] * x[i];
    // -40 dBFS: well below the sweep, well above what a stage leaves behind.
    if (std::sqrt(energy / double(length)) < 0.01)
        return w;
    w.frequency = crossings(x, at, length).frequency;
    w.sound = w.frequency > 0;
    return w;
}

int jumps(const std::vector<float> &x, double rate, double f0, double sweep, double speed,
          const std::vector<double> &times)
{
    const size_t length = size_t(rate * 0.005);
    const size_t hop = size_t(rate * 0.001);
    const double tolerance = 0.1; // clip seconds
    const double level = 0.02;    // what counts as sound, sample by sample
    const auto place = [&](const Window &w) { return (w.frequency * rate - f0) / sweep; };
    for (const double t : times) {
        const size_t press = size_t(std::max(0.0, t) * rate);
        // The old place: where the clip stood before, as a line in time.
        std::vector<double> offsets;
        size_t windows = 0;
        for (size_t at = press > size_t(1.2 * rate) ? press - size_t(1.2 * rate) : 0; at + size_t(0.5 * rate) < press;
             at += hop, ++windows) {
            const Window w = window(x, at, length);
            if (w.sound)
                offsets.push_back(place(w) - speed * double(at) / rate);
        }
        if (offsets.size() < windows / 2 || offsets.empty()) {
            std::printf("%8.3f s: no steady sound before\n", t);
            continue;
        }
        const double old = median(offsets);
        const auto oldPlace = [&](size_t at) { return old + speed * double(at) / rate; };
        size_t lastOld = press > size_t(0.5 * rate) ? press - size_t(0.5 * rate) : 0;
        size_t firstNew = 0;
        double newPlace = 0;
        for (size_t at = lastOld; at + length < x.size() && at < press + size_t(3 * rate); at += hop) {
            const Window w = window(x, at, length);
            if (!w.sound)
                continue;
            const double p = place(w);
            if (std::fabs(p - oldPlace(at)) < tolerance) {
                lastOld = at;
                continue;
            }
            // Another place, steady for 20 ms.
            bool steady = true;
            for (size_t next = at + 5 * hop; next <= at + 20 * hop && steady; next += 5 * hop) {
                const Window v = window(x, next, length);
                steady = v.sound && std::fabs(place(v) - p - speed * double(next - at) / rate) < tolerance &&
                         std::fabs(place(v) - oldPlace(next)) >= tolerance;
            }
            if (steady) {
                firstNew = at;
                newPlace = p;
                break;
            }
        }
        if (!firstNew) {
            std::printf("%8.3f s: no jump heard, still at %.2f s\n", t, oldPlace(lastOld));
            continue;
        }
        // To the sample: the last loud sample of the old place's last
        // window, the first of the new place's first one.
        size_t end = lastOld + length;
        while (end > lastOld && std::fabs(x[end - 1]) < level)
            --end;
        size_t start = firstNew;
        while (start < firstNew + length && std::fabs(x[start]) < level)
            ++start;
        const double silence = start > end ? double(start - end) * 1000 / rate : 0.0;
        // The new place's first sound, finer than a 5 ms window can say. The
        // first window of the new place may still hold the end of the old
        // one (a cut without silence): the sweep's mean frequency over the
        // 20 ms after that window gives the new place's line. Back from
        // there, while the upward zero crossings keep the new place's
        // period (to 1 %), the sound is the new place's: its first sound is
        // a period before the earliest such crossing, or the first loud
        // sample after silence.
        const size_t fitFrom = firstNew + length;
        const Crossings c = crossings(x, fitFrom, 20 * hop);
        double firstPlace = newPlace;
        if (c.frequency > 0) {
            const auto placeAt = [&](double sample) {
                return (c.frequency * rate - f0) / sweep + speed * (sample - c.middle) / rate;
            };
            std::vector<double> ups;
            for (size_t i = std::max(start, size_t(1)); i < fitFrom + 2 * length && i < x.size(); ++i) {
                if (x[i - 1] < 0 && x[i] >= 0)
                    ups.push_back(double(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
            }
            size_t k = 0;
            while (k + 1 < ups.size() && ups[k + 1] < double(fitFrom))
                ++k;
            double first = double(start);
            for (; k > 0; --k) {
                const double period = rate / (f0 + sweep * placeAt((ups[k] + ups[k - 1]) / 2));
                if (std::fabs(ups[k] - ups[k - 1] - period) > 0.01 * period)
                    break;
            }
            if (!ups.empty())
                first = std::max(first, ups[k] - rate / (f0 + sweep * placeAt(ups[k])));
            firstPlace = placeAt(first);
            start = size_t(std::lround(first));
        }
        std::printf("%8.3f s: %7.1f ms silence, from %6.2f s to %6.2f s of the clip, at %.3f s; "
                    "first sound at %.4f s of the clip\n",
                    t, silence, oldPlace(end), newPlace, double(start) / rate, firstPlace);
    }
    return 0;
}

int onsets(const std::vector<float> &x, double rate, const std::vector<double> &times)
{
    const double level = 0.02;
    for (const double t : times) {
        size_t at = size_t(std::max(0.0, t) * rate);
        while (at < x.size() && std::fabs(x[at]) < level)
            ++at;
        if (at < x.size())
            std::printf("%8.3f s: first sound %7.1f ms after\n", t, (double(at) / rate - t) * 1000.0);
        else
            std::printf("%8.3f s: no sound after\n", t);
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const char *usage = "gaps FILE RATE PERIOD [GAP_MS [PAUSE_MS [FROM [SECONDS]]]]\n"
                        "       jumps FILE RATE F0 SWEEP SPEED TIME...\n"
                        "       onset FILE RATE TIME...\n"
                        "Reads a raw mono 16-bit recording: gaps counts runs of zeros of GAP_MS (5) or more and\n"
                        "clicks off their PERIOD-second grid; jumps prints the silence at each jump after TIME\n"
                        "in a recorded sweep (F0 Hz at 0 s, rising SWEEP Hz a second, played at SPEED) and\n"
                        "where in the clip the new place's first sound is; onset how long after each TIME\n"
                        "the first sound comes.\n";
    if (TW::bench::printedUsage(argc, argv, usage))
        return 0;
    const bool isGaps = argc >= 5 && !std::strcmp(argv[1], "gaps");
    const bool isJumps = argc >= 8 && !std::strcmp(argv[1], "jumps");
    const bool isOnset = argc >= 5 && !std::strcmp(argv[1], "onset");
    if (!isGaps && !isJumps && !isOnset) {
        std::fprintf(stderr, "usage: %s %s", argv[0], usage);
        return 2;
    }
    const std::vector<float> samples = readSamples(argv[2]);
    const double rate = std::atof(argv[3]);
    if (samples.empty() || rate <= 0) {
        std::fprintf(stderr, "%s: no samples, or no rate\n", argv[2]);
        return 1;
    }
    const auto optional = [&](int i, double fallback) { return argc > i ? std::atof(argv[i]) : fallback; };
    if (isGaps)
        return gaps(samples, rate, std::atof(argv[4]), optional(5, 5.0), optional(6, 0.0), optional(7, 0.0),
                    optional(8, 0.0));
    std::vector<double> times;
    for (int i = isOnset ? 4 : 7; i < argc; ++i)
        times.push_back(std::atof(argv[i]));
    if (isOnset)
        return onsets(samples, rate, times);
    return jumps(samples, rate, std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6]), times);
}
