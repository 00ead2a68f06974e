#include "core/Termination.h"

#include <atomic>

namespace TW {

namespace {

// Written from a signal handler: only a lock-free atomic will do.
std::atomic<bool> s_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

} // namespace

void Termination::request() noexcept { s_requested.store(true, std::memory_order_relaxed); }

bool Termination::requested() noexcept { return s_requested.load(std::memory_order_relaxed); }

void Termination::reset() noexcept { s_requested.store(false, std::memory_order_relaxed); }

} // namespace TW
