/*
 * Keeps two atomic counters per kind, the number alive now and the highest reached; made raises
 * both, and gone lowers only the first.
 */
#include "playback/DecodingCount.h"

#include <atomic>

namespace TW {

namespace {

struct Counts
{
    std::atomic<int> now{0};
    std::atomic<int> most{0};
};

Counts &counts(DecodingCount::Kind kind)
{
    static Counts all[2];
    return all[kind == DecodingCount::Stretcher ? 1 : 0];
}

} // namespace

void DecodingCount::made(Kind kind)
{
    Counts &c = counts(kind);
    const int now = c.now.fetch_add(1) + 1;
    int most = c.most.load();
    // A failed exchange reloads most, so the loop also ends once another thread has stored a
    // figure at least as high.
    while (now > most && !c.most.compare_exchange_weak(most, now)) {
    }
}

void DecodingCount::gone(Kind kind) { counts(kind).now.fetch_sub(1); }

int DecodingCount::now(Kind kind) { return counts(kind).now.load(); }

int DecodingCount::most(Kind kind) { return counts(kind).most.load(); }

} // namespace TW
