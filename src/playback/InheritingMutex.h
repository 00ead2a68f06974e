#pragma once

#include <pthread.h>

namespace TW {

// A mutex whose holder runs at the priority of the highest thread waiting
// for it (POSIX priority inheritance). The sound threads run ahead of
// ordinary work; a lock they share with the graphical thread or a pool
// thread (a stage's settings, the feed's requests and edit list) would
// otherwise let other programs keeping every processor busy delay the
// holder, and with it the sound, for as long as they like. Lockable, so
// std::lock_guard and std::unique_lock take it (wait on it with
// std::condition_variable_any).
class InheritingMutex
{
public:
    InheritingMutex();
    ~InheritingMutex();
    InheritingMutex(const InheritingMutex &) = delete;
    InheritingMutex &operator=(const InheritingMutex &) = delete;

    void lock();
    bool try_lock();
    void unlock();

private:
    pthread_mutex_t m_mutex;
};

} // namespace TW
