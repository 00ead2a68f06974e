/*
 * Wraps a POSIX mutex made with priority inheritance, or an ordinary one where that fails, and
 * aborts when neither can be made or a lock fails, so lock never returns without holding it.
 */
#include "playback/InheritingMutex.h"

#include <cstdlib>

namespace TW {

InheritingMutex::InheritingMutex()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Where the system has no priority inheritance it is an ordinary mutex.
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    if (pthread_mutex_init(&m_mutex, &attr) != 0) {
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_NONE);
        if (pthread_mutex_init(&m_mutex, &attr) != 0)
            std::abort();
    }
    pthread_mutexattr_destroy(&attr);
}

InheritingMutex::~InheritingMutex() { pthread_mutex_destroy(&m_mutex); }

void InheritingMutex::lock()
{
    if (pthread_mutex_lock(&m_mutex) != 0)
        std::abort();
}

// Returns false whether the mutex is busy or the call failed.
bool InheritingMutex::try_lock() { return pthread_mutex_trylock(&m_mutex) == 0; }

void InheritingMutex::unlock() { pthread_mutex_unlock(&m_mutex); }

} // namespace TW
