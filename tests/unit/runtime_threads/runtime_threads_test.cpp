// The C++ runtime's thread layer as libstdc++ uses it: mutexes that let one
// thread in at a time (recursive ones again for their holder), a once-flag
// whose function runs once while the other callers wait for it, thread keys
// whose destructor runs when a thread ends; and the runtime's own users of
// them: a function-local static built once for many threads, exceptions
// thrown and caught on many threads at once.
#define __GTHREAD_HIDE_WIN32API 1 // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#include <bits/gthr.h>

#include "orvik/win/win_resource.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// The tests that run many threads work out their totals from this, for example 8 threads of 2000
// rounds give 16000 increments, and the values 1 to 8 sum to 36.
constexpr int thread_count = 8;

// Runs `work(index)` on `count` threads at once and waits for them all.
void run_on_threads(int count, const std::function<void(int)>& work) {
    // CreateThread passes one pointer, so each thread gets its function and index through one of
    // these. Both the array and `work` outlive the threads, because run_on_threads waits for them
    // before it returns.
    struct start {
        const std::function<void(int)>* work;
        int index;
    };
    std::vector<start> starts;
    starts.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) starts.push_back({&work, index});
    std::vector<orvik::win::unique_handle> threads;
    // The addresses are taken only now that the vector is complete, and by reference: a later
    // push_back or a loop copy would leave a running thread with a dangling pointer.
    for (start& each : starts) {
        orvik::win::unique_handle thread(::CreateThread(
            nullptr, 0,
            [](void* parameter) -> DWORD {
                const auto* begun = static_cast<const start*>(parameter);
                (*begun->work)(begun->index);
                return 0;
            },
            &each, 0, nullptr));
        // A failed start leaves the loop but not the function: the threads already running still
        // read `starts` and `work`, so they must be waited for below.
        if (!thread) {
            ADD_FAILURE() << "CreateThread failed with " << ::GetLastError();
            break;
        }
        threads.push_back(std::move(thread));
    }
    // A thread's handle is signalled only once the thread has ended, so whatever runs at thread
    // exit, such as a key's destructor, is done when this loop is.
    for (const orvik::win::unique_handle& thread : threads)
        EXPECT_EQ(::WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
}

// Runs `work` on one other thread and waits for it.
void on_other_thread(const std::function<void()>& work) {
    // The thread is a new one and holds no lock of the caller's, so a trylock made from it tests
    // exclusion and not recursion.
    run_on_threads(1, [&](int) { work(); });
}

TEST(RuntimeThreads, MutexLetsOneThreadInAtATime) {
    // Zero is an unlocked mutex as well as what the init function makes.
    __gthread_mutex_t zeroed{};
    __gthread_mutex_t initialised{};
    __gthr_win32_mutex_init_function(&initialised);
    for (__gthread_mutex_t* mutex : {&zeroed, &initialised}) {
        constexpr int rounds = 2000;
        volatile long total = 0;
        volatile LONG inside = 0;
        // The highest value `inside` reached. It needs no interlocked write, since it is touched
        // only under the mutex being tested.
        volatile LONG most_inside = 0;
        run_on_threads(thread_count, [&](int) {
            for (int round = 0; round < rounds; ++round) {
                // A failed ASSERT leaves only this thread's lambda; the other threads carry on and
                // the total then falls short.
                ASSERT_EQ(__gthr_win32_mutex_lock(mutex), 0);
                const LONG now = ::InterlockedIncrement(&inside);
                if (now > most_inside) most_inside = now;
                // The increment is split into a read and a write so that a second thread let in
                // would lose one: both read 5, both write 6. Yielding in between, in rounds 0, 64,
                // 128 and so on, widens that gap.
                const long seen = total;
                if (round % 64 == 0) ::SwitchToThread();
                total = seen + 1;
                ::InterlockedDecrement(&inside);
                ASSERT_EQ(__gthr_win32_mutex_unlock(mutex), 0);
            }
        });
        EXPECT_EQ(static_cast<long>(total), long{thread_count} * rounds);
        EXPECT_EQ(static_cast<LONG>(most_inside), 1);
        __gthr_win32_mutex_destroy(mutex);
    }
}

TEST(RuntimeThreads, TryLockFailsOnlyWhileAnotherThreadHoldsTheMutex) {
    __gthread_mutex_t mutex{};
    __gthr_win32_mutex_init_function(&mutex);
    ASSERT_EQ(__gthr_win32_mutex_lock(&mutex), 0);
    on_other_thread([&] { EXPECT_NE(__gthr_win32_mutex_trylock(&mutex), 0); });
    ASSERT_EQ(__gthr_win32_mutex_unlock(&mutex), 0);
    // The thread that took the mutex also unlocks it, so the mutex is free when it is destroyed.
    on_other_thread([&] {
        EXPECT_EQ(__gthr_win32_mutex_trylock(&mutex), 0);
        EXPECT_EQ(__gthr_win32_mutex_unlock(&mutex), 0);
    });
    __gthr_win32_mutex_destroy(&mutex);
}

TEST(RuntimeThreads, RecursiveMutexIsHeldUntilItsHolderUnlocksAsOftenAsItLocked) {
    __gthread_recursive_mutex_t mutex{};
    __gthr_win32_recursive_mutex_init_function(&mutex);
    ASSERT_EQ(__gthr_win32_recursive_mutex_lock(&mutex), 0);
    EXPECT_EQ(__gthr_win32_recursive_mutex_trylock(&mutex), 0) << "its holder takes it again";
    ASSERT_EQ(__gthr_win32_recursive_mutex_lock(&mutex), 0);
    // The lock, the trylock and the second lock above make three holds. With 3, 2 and 1 left
    // another thread must still be refused; only after the third unlock does the trylock below
    // succeed.
    for (int held = 3; held > 0; --held) {
        on_other_thread([&] { EXPECT_NE(__gthr_win32_recursive_mutex_trylock(&mutex), 0) << held << " held"; });
        ASSERT_EQ(__gthr_win32_recursive_mutex_unlock(&mutex), 0);
    }
    on_other_thread([&] {
        EXPECT_EQ(__gthr_win32_recursive_mutex_trylock(&mutex), 0);
        EXPECT_EQ(__gthr_win32_recursive_mutex_unlock(&mutex), 0);
    });

    // Many threads, each taking it twice.
    volatile long total = 0;
    run_on_threads(thread_count, [&](int) {
        for (int round = 0; round < 500; ++round) {
            ASSERT_EQ(__gthr_win32_recursive_mutex_lock(&mutex), 0);
            ASSERT_EQ(__gthr_win32_recursive_mutex_lock(&mutex), 0);
            // Read with the mutex held twice, so this also shows that the second lock neither
            // blocks its holder nor lets others in.
            const long seen = total;
            if (round % 64 == 0) ::SwitchToThread();
            total = seen + 1;
            ASSERT_EQ(__gthr_win32_recursive_mutex_unlock(&mutex), 0);
            ASSERT_EQ(__gthr_win32_recursive_mutex_unlock(&mutex), 0);
        }
    });
    EXPECT_EQ(static_cast<long>(total), long{thread_count} * 500);
    EXPECT_EQ(__gthr_win32_recursive_mutex_destroy(&mutex), 0);
}

// The once-flag's function: slow, so that the other callers arrive while it runs.
volatile LONG once_calls = 0;
// Set only after the sleep, so a caller that comes back from the once call and still reads 0 did
// not wait for the function to finish.
volatile LONG once_finished = 0;
void slow_once_function() {
    ::InterlockedIncrement(&once_calls);
    ::Sleep(50);
    ::InterlockedExchange(&once_finished, 1);
}

TEST(RuntimeThreads, OnceRunsItsFunctionOnceAndEveryCallerWaitsForIt) {
    __gthread_once_t once = __GTHREAD_ONCE_INIT;
    volatile LONG returned_early = 0;
    run_on_threads(thread_count, [&](int) {
        // The result is 0 for the thread that ran the function and for those that only waited.
        EXPECT_EQ(__gthr_win32_once(&once, &slow_once_function), 0);
        if (once_finished == 0) ::InterlockedIncrement(&returned_early);
    });
    EXPECT_EQ(static_cast<LONG>(once_calls), 1);
    EXPECT_EQ(static_cast<LONG>(returned_early), 0);
    // A call on a finished flag succeeds without running the function again, so the count stays 1.
    EXPECT_EQ(__gthr_win32_once(&once, &slow_once_function), 0);
    EXPECT_EQ(static_cast<LONG>(once_calls), 1);
    EXPECT_EQ(__gthr_win32_once(nullptr, &slow_once_function), EINVAL);
    EXPECT_EQ(__gthr_win32_once(&once, nullptr), EINVAL);
}

// What the key's destructor was given, by the threads that ended.
volatile LONG destroyed_sum = 0;
// The values are small integers carried in the pointer, so there is nothing to free. Threads may
// end at the same moment, hence the interlocked add.
void key_destructor(void* value) {
    ::InterlockedExchangeAdd(&destroyed_sum, static_cast<LONG>(reinterpret_cast<INT_PTR>(value)));
}

TEST(RuntimeThreads, KeyHoldsAValuePerThreadAndItsDestructorRunsWhenTheThreadEnds) {
    __gthread_key_t key = 0;
    ASSERT_EQ(__gthr_win32_key_create(&key, &key_destructor), 0);
    int own_value = 0;
    ASSERT_EQ(__gthr_win32_setspecific(key, &own_value), 0);
    run_on_threads(thread_count, [&](int index) {
        // The main thread has already stored its value under this key, yet a new thread must start
        // with null.
        EXPECT_EQ(__gthr_win32_getspecific(key), nullptr);
        // One is added because index 0 would otherwise store null, which looks the same as no
        // value.
        const INT_PTR value = index + 1;
        EXPECT_EQ(__gthr_win32_setspecific(key, reinterpret_cast<void*>(value)), 0);
        EXPECT_EQ(__gthr_win32_getspecific(key), reinterpret_cast<void*>(value));
    });
    // 1 + 2 + ... + 8 = 8 * 9 / 2 = 36. The main thread has not ended, so its own value is neither
    // in the sum nor changed.
    EXPECT_EQ(static_cast<LONG>(destroyed_sum), thread_count * (thread_count + 1) / 2);
    EXPECT_EQ(__gthr_win32_getspecific(key), &own_value);

    // Reading a value keeps the thread's last error.
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    (void)__gthr_win32_getspecific(key);
    // TlsGetValue resets the last error when it succeeds; the runtime's read must not, or it would
    // hide the error of a call made just before it.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // With the value cleared first, the address of `own_value` cannot reach key_destructor and
    // spoil the sum.
    ASSERT_EQ(__gthr_win32_setspecific(key, nullptr), 0);
    EXPECT_EQ(__gthr_win32_key_delete(key), 0);
}

volatile LONG constructions = 0;
// `ready` is 0 until the slow constructor is nearly done, so a thread let past the static's guard
// too early would see 0.
struct slow_to_build {
    slow_to_build() {
        ::InterlockedIncrement(&constructions);
        ::Sleep(50);
        ready = 1;
    }
    int ready = 0;
};

TEST(RuntimeThreads, FunctionLocalStaticIsBuiltOnceForManyThreads) {
    volatile LONG saw_unready = 0;
    run_on_threads(thread_count, [&](int) {
        // The first thread to arrive runs the constructor; the others must block here until it has
        // returned.
        static slow_to_build shared;
        if (shared.ready != 1) ::InterlockedIncrement(&saw_unready);
    });
    EXPECT_EQ(static_cast<LONG>(constructions), 1);
    EXPECT_EQ(static_cast<LONG>(saw_unready), 0);
}

TEST(RuntimeThreads, ExceptionsThrownOnManyThreadsAreEachCaughtWhereThrown) {
    volatile LONG wrong = 0;
    run_on_threads(thread_count, [&](int index) {
        const std::string expected = "thread " + std::to_string(index);
        for (int round = 0; round < 500; ++round) {
            try {
                // Each thread throws its own text, 500 times, so an exception object delivered to
                // the wrong thread shows as a different message.
                throw std::runtime_error(expected);
            } catch (const std::runtime_error& error) {
                if (error.what() != expected) ::InterlockedIncrement(&wrong);
            }
        }
    });
    EXPECT_EQ(static_cast<LONG>(wrong), 0);
}

} // namespace
