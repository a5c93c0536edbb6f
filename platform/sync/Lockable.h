#pragma once

// Locks the compiler checks. Clang's thread-safety analysis (-Wthread-safety)
// reads these annotations: a member GUARDED_BY a mutex may only be touched
// with that mutex held, an operation that REQUIRES it only be called so.
// Other compilers ignore them.

#include <mutex>

#if defined(__clang__)
#define VT_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VT_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(name) VT_THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY VT_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(mutex) VT_THREAD_ANNOTATION(guarded_by(mutex))
#define REQUIRES(...) VT_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) VT_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) VT_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VT_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) VT_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

namespace platform {

// A std::mutex the analysis knows as a lock. It is BasicLockable, so
// std::lock_guard and std::unique_lock take it too (unchecked).
class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
    std::mutex mutex_;
};

// Holds a Mutex for its scope, where the analysis sees it.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex)
        : mutex_(mutex)
    {
        mutex_.lock();
    }
    ~MutexLock() RELEASE() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex_;
};

} // namespace platform
