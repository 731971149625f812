// The thread layer of the statically linked C++ runtime, linked into every
// image of the project in place of the compiler's own (libgcc's gthr-win32).
// libstdc++ calls these functions for its once-flags, its thread-specific
// keys and its mutexes: the exception pool's lock, the lock of function-local
// static initialisation and the exception globals' key.
//
// libgcc's mutex owns a semaphore, created when the mutex is initialised
// (and never checked): the exception pool initialises its mutex whenever an
// image loads, so every load of a DLL created a kernel object and every free
// closed it, two round trips to the Wine server under Wine. The mutexes here
// are slim reader/writer locks: nothing to create or close, nothing that can
// fail, usable as soon as they are zero. A lock waits only for another thread
// that holds the same lock. The types and the functions' shapes are the
// runtime's own (<bits/gthr.h>), so a change there fails the build.

// The runtime's declarations of these functions, not the inline forms that
// the same header gives ordinary code.
#define __GTHREAD_HIDE_WIN32API 1 // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#include <bits/gthr.h>

#include <windows.h>

#include <cerrno>

namespace {

// A mutex's lock lives in its pointer-sized field; a zero lock is unlocked.
PSRWLOCK lock_of(__gthread_mutex_t* mutex) noexcept { return reinterpret_cast<PSRWLOCK>(&mutex->sema); }
PSRWLOCK lock_of(__gthread_recursive_mutex_t* mutex) noexcept { return reinterpret_cast<PSRWLOCK>(&mutex->sema); }

static_assert(sizeof(SRWLOCK) == sizeof(void*), "the lock must fit the mutex's handle field");

// The thread that holds a recursive mutex, read by others only to learn that
// it is not them (the holder alone sets it to itself, and clears it before it
// lets go).
unsigned long owner_of(const __gthread_recursive_mutex_t* mutex) noexcept {
    return __atomic_load_n(&mutex->owner, __ATOMIC_RELAXED);
}

void set_owner(__gthread_recursive_mutex_t* mutex, unsigned long owner) noexcept {
    __atomic_store_n(&mutex->owner, owner, __ATOMIC_RELAXED);
}

} // namespace

extern "C" {

// Runs `function` once for `once`; a second caller waits until the first has
// returned. Returns 0, or EINVAL for a null argument.
int __gthr_win32_once(__gthread_once_t* once, void (*function)()) {
    if (once == nullptr || function == nullptr) return EINVAL;
    if (__atomic_load_n(&once->done, __ATOMIC_ACQUIRE) != 0) return 0;
    // `started` begins at -1: the caller that raises it to 0 runs the function.
    if (::InterlockedIncrement(&once->started) == 0) {
        function();
        __atomic_store_n(&once->done, TRUE, __ATOMIC_RELEASE);
    } else {
        while (__atomic_load_n(&once->done, __ATOMIC_ACQUIRE) == 0) ::Sleep(0);
    }
    return 0;
}

// A thread-specific key; `destructor` runs for a thread's non-null value when
// that thread ends (the C runtime's TLS callback runs it).
int __gthr_win32_key_create(__gthread_key_t* key, void (*destructor)(void*)) {
    const DWORD index = ::TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) return static_cast<int>(::GetLastError());
    *key = index;
    return __mingwthr_key_dtor(index, destructor);
}

int __gthr_win32_key_delete(__gthread_key_t key) { return ::TlsFree(key) ? 0 : static_cast<int>(::GetLastError()); }

// The calling thread's value of `key`; the thread's last error is kept.
void* __gthr_win32_getspecific(__gthread_key_t key) {
    const DWORD last_error = ::GetLastError();
    void* const value = ::TlsGetValue(key);
    ::SetLastError(last_error);
    return value;
}

int __gthr_win32_setspecific(__gthread_key_t key, const void* value) {
    return ::TlsSetValue(key, const_cast<void*>(value)) ? 0 : static_cast<int>(::GetLastError());
}

void __gthr_win32_mutex_init_function(__gthread_mutex_t* mutex) {
    mutex->counter = -1;
    *lock_of(mutex) = SRWLOCK_INIT;
}

// Nothing to release: the lock owns no kernel object.
void __gthr_win32_mutex_destroy(__gthread_mutex_t* /*mutex*/) {}

// 0: locked.
int __gthr_win32_mutex_lock(__gthread_mutex_t* mutex) {
    ::AcquireSRWLockExclusive(lock_of(mutex));
    return 0;
}

// 0: locked; 1: another thread holds it.
int __gthr_win32_mutex_trylock(__gthread_mutex_t* mutex) {
    return ::TryAcquireSRWLockExclusive(lock_of(mutex)) ? 0 : 1;
}

int __gthr_win32_mutex_unlock(__gthread_mutex_t* mutex) {
    ::ReleaseSRWLockExclusive(lock_of(mutex));
    return 0;
}

void __gthr_win32_recursive_mutex_init_function(__gthread_recursive_mutex_t* mutex) {
    mutex->counter = -1;
    mutex->depth = 0;
    mutex->owner = 0;
    *lock_of(mutex) = SRWLOCK_INIT;
}

int __gthr_win32_recursive_mutex_destroy(__gthread_recursive_mutex_t* /*mutex*/) { return 0; }

// 0: locked, once more if the calling thread already held it.
int __gthr_win32_recursive_mutex_lock(__gthread_recursive_mutex_t* mutex) {
    const unsigned long self = ::GetCurrentThreadId();
    if (owner_of(mutex) != self) {
        ::AcquireSRWLockExclusive(lock_of(mutex));
        set_owner(mutex, self);
    }
    ++mutex->depth;
    return 0;
}

// 0: locked (or locked once more); 1: another thread holds it.
int __gthr_win32_recursive_mutex_trylock(__gthread_recursive_mutex_t* mutex) {
    const unsigned long self = ::GetCurrentThreadId();
    if (owner_of(mutex) != self) {
        if (!::TryAcquireSRWLockExclusive(lock_of(mutex))) return 1;
        set_owner(mutex, self);
    }
    ++mutex->depth;
    return 0;
}

// Called only by the thread that holds it; the last unlock releases it.
int __gthr_win32_recursive_mutex_unlock(__gthread_recursive_mutex_t* mutex) {
    if (--mutex->depth == 0) {
        set_owner(mutex, 0);
        ::ReleaseSRWLockExclusive(lock_of(mutex));
    }
    return 0;
}

} // extern "C"
