// Locks between real threads, atomics, execution contexts, sequence counts and 64-bit statistics.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/kernel/atomic.h"
#include "platform/kernel/bottom_half.h"
#include "platform/kernel/completion.h"
#include "platform/kernel/kthread.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/rwlock.h"
#include "platform/kernel/rwsem.h"
#include "platform/kernel/seqlock.h"
#include "platform/kernel/spinlock.h"
#include "platform/kernel/time.h"
#include "platform/kernel/u64_stats.h"

namespace {
// The expected totals are computed from these two. Some tests loop kRounds / 4 times and expect
// kThreads * kRounds / 4, which agree only while kRounds is a multiple of 4.
constexpr int kThreads = 4;
constexpr int kRounds = 2000;

// Runs body(i) on kThreads host threads and joins them.
template <typename F> void on_threads(F body)
{
    // The threads hold body by reference, which works because all are joined before this returns.
    // The index is captured by value, as i changes while they start.
    std::vector<std::thread> ts;
    for (int i = 0; i < kThreads; i++)
        ts.emplace_back([&body, i] { body(i); });
    for (std::thread &t : ts)
        t.join();
}
} // namespace

TEST(Spinlock, ExcludesAndRecordsItsOwner)
{
    DEFINE_SPINLOCK(lock);
    // volatile does not make the increment atomic: the load and the store stay separate, so a
    // failure to exclude would lose counts and miss the total of 8000.
    volatile int counter = 0;
    on_threads([&](int i) {
        for (int r = 0; r < kRounds; r++) {
            unsigned long flags;
            // Odd threads take the lock with interrupts off, even ones with bottom halves off.
            // Both kinds contend for the same lock and must exclude each other.
            if (i & 1) {
                spin_lock_irqsave(&lock, flags);
                EXPECT_TRUE(irqs_disabled());
            } else {
                spin_lock_bh(&lock);
                EXPECT_TRUE(in_softirq());
            }
            counter = counter + 1;
            if (i & 1)
                spin_unlock_irqrestore(&lock, flags);
            else
                spin_unlock_bh(&lock);
        }
    });
    EXPECT_EQ(kThreads * kRounds, counter);

    spin_lock(&lock);
    EXPECT_TRUE(spin_is_locked(&lock));
    EXPECT_EQ(kx_current_pid(), spin_lock_owner(&lock));
    EXPECT_TRUE(in_atomic());
    // The attempt comes from a second thread while this one holds the lock. It fails, so that
    // thread has nothing to release.
    std::thread([&] { EXPECT_FALSE(spin_trylock(&lock)); }).join();
    spin_unlock(&lock);
    EXPECT_FALSE(spin_is_locked(&lock));
    EXPECT_FALSE(in_atomic());
    EXPECT_TRUE(spin_trylock(&lock));
    spin_unlock(&lock);
    EXPECT_EQ(4u, sizeof(spinlock_t));
}

TEST(IrqFlags, SaveAndRestoreNest)
{
    EXPECT_FALSE(irqs_disabled());
    unsigned long outer, inner;
    local_irq_save(outer);
    EXPECT_TRUE(irqs_disabled());
    local_irq_save(inner);
    // inner recorded a state that was already disabled, so restoring it changes nothing. outer
    // recorded the enabled state, and restoring that turns interrupts on again.
    EXPECT_TRUE(irqs_disabled_flags(inner));
    local_irq_restore(inner);
    EXPECT_TRUE(irqs_disabled()); // still inside the outer section
    local_irq_restore(outer);
    EXPECT_FALSE(irqs_disabled());
    EXPECT_FALSE(irqs_disabled_flags(outer));
    std::thread([] { EXPECT_FALSE(irqs_disabled()); }).join();
}

TEST(Context, SoftirqHardirqAndTask)
{
    struct State { bool in_irq, in_softirq, in_serving, in_interrupt, in_task; };
    auto now = [] { return State{in_irq(), in_softirq(), in_serving_softirq(), (bool)in_interrupt(), in_task()}; };
    State s = now();
    EXPECT_TRUE(s.in_task && !s.in_softirq && !s.in_interrupt && !s.in_irq);
    local_bh_disable();
    s = now();
    // Disabling bottom halves counts as softirq and interrupt context, but no softirq is being
    // served, so in_task stays true.
    EXPECT_TRUE(s.in_softirq && !s.in_serving && s.in_interrupt && s.in_task);
    EXPECT_EQ(SOFTIRQ_DISABLE_OFFSET, softirq_count());
    // Disabling nests: the count goes to two offsets and back to one, so a single enable does not
    // leave the section.
    local_bh_disable();
    local_bh_enable();
    EXPECT_TRUE(in_softirq());
    local_bh_enable();
    irq_enter();
    s = now();
    EXPECT_TRUE(s.in_irq && s.in_interrupt && !s.in_task && !s.in_softirq);
    irq_exit();
    // Zero shows that each enter and disable above was balanced.
    EXPECT_EQ(0, preempt_count());
}

TEST(Mutex, SleepingWaitersAcrossThreadsAndKthreads)
{
    DEFINE_MUTEX(m);
    volatile int counter = 0;
    on_threads([&](int) {
        for (int r = 0; r < kRounds / 4; r++) {
            mutex_lock(&m);
            counter = counter + 1;
            mutex_unlock(&m);
        }
    });
    EXPECT_EQ(kThreads * kRounds / 4, counter);

    // A kthread holding the mutex across a sleep: the plain waiter lets virtual time pass.
    struct holder {
        struct mutex *m;
        struct completion locked;
    } h = {&m, {}};
    init_completion(&h.locked);
    struct task_struct *k = kthread_run(
        [](void *arg) -> int {
            holder *h = (holder *)arg;
            mutex_lock(h->m);
            // Signalled after the lock is taken, so the checks that follow the wait cannot run
            // before the kthread owns the mutex.
            complete(&h->locked);
            msleep(500);
            mutex_unlock(h->m);
            return 0;
        },
        &h, "holder");
    wait_for_completion(&h.locked);
    EXPECT_TRUE(mutex_is_locked(&m));
    EXPECT_EQ(k, __mutex_owner(&m));
    EXPECT_FALSE(mutex_trylock(&m));
    const u64 t0 = kx_clock_now_ns();
    EXPECT_EQ(0, mutex_lock_interruptible(&m));
    // The holder sleeps for 500 ms, but t0 is read some time after that sleep may have begun, so
    // the bound is a lower 400 ms.
    EXPECT_GE(kx_clock_now_ns() - t0, 400 * (u64)NSEC_PER_MSEC);
    EXPECT_EQ((struct task_struct *)current, __mutex_owner(&m));
    mutex_unlock(&m);
    EXPECT_FALSE(mutex_is_locked(&m));
    // Waits for the kthread to finish. It uses m and h, which live on this stack, so it must be
    // gone before the test returns.
    kthread_stop(k);
}

TEST(RwLocks, ReadersShareWritersExclude)
{
    DECLARE_RWSEM(sem);
    DEFINE_RWLOCK(rw);
    std::atomic<int> readers{0}, max_readers{0};
    volatile int value = 0, rw_value = 0;
    on_threads([&](int i) {
        for (int r = 0; r < kRounds / 4; r++) {
            // Thread 0 is the one writer, so both values must end at exactly 500. The other three
            // threads read.
            if (i == 0) {
                down_write(&sem);
                // Readers lower the count before up_read, so a writer that got in must find it at
                // zero.
                EXPECT_EQ(0, readers.load());
                value = value + 1;
                up_write(&sem);
                write_lock_bh(&rw);
                rw_value = rw_value + 1;
                write_unlock_bh(&rw);
            } else {
                down_read(&sem);
                int n = ++readers;
                int m = max_readers.load();
                // Raises the maximum to n. A failed exchange reloads m, and the loop ends once n
                // is stored or another reader has stored at least as much.
                while (n > m && !max_readers.compare_exchange_weak(m, n)) {
                }
                --readers;
                up_read(&sem);
                read_lock(&rw);
                int v1 = rw_value;
                // Yielding between the two reads gives a writer time to slip in, should the lock
                // let it.
                std::this_thread::yield();
                EXPECT_EQ(v1, rw_value); // no writer inside a read section
                read_unlock(&rw);
            }
        }
    });
    EXPECT_EQ(kRounds / 4, value);
    EXPECT_EQ(kRounds / 4, rw_value);
    // How many readers overlap depends on scheduling, so no more than one can be demanded.
    EXPECT_GE(max_readers.load(), 1);

    EXPECT_TRUE(down_read_trylock(&sem));
    EXPECT_TRUE(down_read_trylock(&sem));
    EXPECT_FALSE(down_write_trylock(&sem));
    up_read(&sem);
    up_read(&sem);
    EXPECT_TRUE(down_write_trylock(&sem));
    EXPECT_FALSE(down_read_trylock(&sem));
    // The write hold becomes a read hold without a gap. Together with the reader that joins next,
    // this takes two up_read calls to release.
    downgrade_write(&sem);
    EXPECT_TRUE(down_read_trylock(&sem));
    up_read(&sem);
    up_read(&sem);
    EXPECT_FALSE(rwsem_is_locked(&sem));

    EXPECT_TRUE(read_trylock(&rw));
    EXPECT_FALSE(write_trylock(&rw));
    read_unlock(&rw);
    EXPECT_TRUE(write_trylock(&rw));
    EXPECT_FALSE(read_trylock(&rw));
    write_unlock(&rw);
}

TEST(Atomics, OperationsAndTheirResults)
{
    atomic_t a = ATOMIC_INIT(1);
    EXPECT_TRUE(atomic_dec_and_test(&a));
    EXPECT_FALSE(atomic_inc_not_zero(&a));
    EXPECT_EQ(0, atomic_read(&a));
    atomic_set(&a, 5);
    EXPECT_EQ(8, atomic_add_return(3, &a));
    // The old value is returned in either case. Getting back the expected 8 means the swap
    // happened; getting 20 means it did not.
    EXPECT_EQ(8, atomic_cmpxchg(&a, 8, 20));
    EXPECT_EQ(20, atomic_cmpxchg(&a, 8, 30)); // no change
    EXPECT_EQ(20, atomic_xchg(&a, -1));
    // Follows on from the -1 just stored: the increment reaches 0, and adding -1 makes it negative
    // again.
    EXPECT_TRUE(atomic_inc_and_test(&a));
    EXPECT_TRUE(atomic_add_negative(-1, &a));

    atomic_long_t l = ATOMIC_LONG_INIT(0x7fffffff);
    EXPECT_EQ(4u, sizeof(l));
    EXPECT_EQ((s32)0x80000000, atomic_long_inc_return(&l)); // the board's long wraps at 32 bits

    atomic64_t w = ATOMIC64_INIT(0xffffffffLL);
    atomic64_inc(&w);
    EXPECT_EQ(0x100000000LL, atomic64_read(&w));
    EXPECT_EQ(0x100000000LL, atomic64_cmpxchg(&w, 0x100000000LL, -5));
    EXPECT_EQ(-10, atomic64_sub_return(5, &w));
    // The value is -10, not the excluded 0, so 10 is added and it becomes 0. The next call
    // therefore refuses to increment.
    EXPECT_TRUE(atomic64_add_unless(&w, 10, 0));
    EXPECT_FALSE(atomic64_inc_not_zero(&w));

    int x = 3;
    EXPECT_EQ(3, cmpxchg(&x, 3, 4));
    EXPECT_EQ(4, xchg(&x, 9));
    EXPECT_EQ(9, x);

    atomic_t shared = ATOMIC_INIT(0);
    atomic64_t shared64 = ATOMIC64_INIT(0);
    on_threads([&](int) {
        for (int r = 0; r < kRounds; r++) {
            atomic_inc(&shared);
            // Adding 2^32 changes just the upper half, so lost updates there would show in the
            // total.
            atomic64_add(1LL << 32, &shared64);
        }
    });
    EXPECT_EQ(kThreads * kRounds, atomic_read(&shared));
    EXPECT_EQ((s64)kThreads * kRounds << 32, atomic64_read(&shared64));
}

TEST(Refcount, NeverComesBackFromZeroAndSaturates)
{
    refcount_t r = REFCOUNT_INIT(1);
    refcount_inc(&r);
    EXPECT_EQ(2u, refcount_read(&r));
    EXPECT_FALSE(refcount_dec_and_test(&r));
    EXPECT_TRUE(refcount_dec_and_test(&r));
    EXPECT_FALSE(refcount_inc_not_zero(&r));
    EXPECT_EQ(0u, refcount_read(&r));
    refcount_inc(&r); // from zero: saturates rather than reviving
    EXPECT_EQ((unsigned int)REFCOUNT_SATURATED, refcount_read(&r));
    // A saturated count stays put, so no later decrement can report the last reference and have a
    // live object released.
    EXPECT_FALSE(refcount_dec_and_test(&r));

    refcount_set(&r, 0x7fffffff);
    // One more than 0x7fffffff no longer fits a signed 32-bit count, which also saturates.
    refcount_inc(&r);
    EXPECT_EQ((unsigned int)REFCOUNT_SATURATED, refcount_read(&r));
    refcount_set(&r, 1);
    // Refuses to drop the last reference, so the count stays at 1.
    EXPECT_FALSE(refcount_dec_not_one(&r));
}

TEST(Seqlock, ReaderSeesOnlyWholeUpdates)
{
    DEFINE_SEQLOCK(sl);
    // Starts with b equal to ~a, so the reader's check holds even before the first write.
    struct { volatile u32 a, b; } pair = {0, ~0u};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (u32 i = 1; i <= 20000; i++) {
            write_seqlock_bh(&sl);
            pair.a = i;
            pair.b = ~i;
            write_sequnlock_bh(&sl);
        }
        stop = true;
    });
    while (!stop) {
        u32 seq, a, b;
        do {
            // The copies may be torn while the loop runs. They are used only after the retry check
            // finds that no writer came between.
            seq = read_seqbegin(&sl);
            a = pair.a;
            b = pair.b;
        } while (read_seqretry(&sl, seq));
        EXPECT_EQ(~a, b);
    }
    writer.join();
    // A write section raises the sequence twice, on entry and on exit: 20000 updates give 40000.
    // An even number means no writer is inside.
    EXPECT_EQ(40000u, sl.seqcount.sequence);
}

TEST(U64Stats, FetchRetriesUntilAConsistentSnapshot)
{
    struct stats {
        u64_stats_t packets;
        u64_stats_t bytes;
        struct u64_stats_sync syncp;
    } st = {};
    u64_stats_init(&st.syncp);
    EXPECT_EQ(4u, sizeof(st.syncp));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; i++) {
            u32 flags = u64_stats_update_begin_irqsave(&st.syncp);
            // Crosses the 32-bit boundary, where a torn read would show.
            u64_stats_add(&st.packets, 1);
            // Adds 2^32 - 1, so both halves change: 0xffffffff, then 0x1fffffffe. At any
            // consistent moment bytes equals packets times that step.
            u64_stats_add(&st.bytes, 0x100000000ull - 1);
            u64_stats_update_end_irqrestore(&st.syncp, flags);
        }
        stop = true;
    });
    while (!stop) {
        u32 start;
        u64 p, b;
        do {
            start = u64_stats_fetch_begin_irq(&st.syncp);
            p = u64_stats_read(&st.packets);
            b = u64_stats_read(&st.bytes);
        } while (u64_stats_fetch_retry_irq(&st.syncp, start));
        EXPECT_EQ(p * (0x100000000ull - 1), b);
    }
    writer.join();
    u64_stats_update_begin(&st.syncp);
    u64_stats_inc(&st.packets);
    u64_stats_update_end(&st.syncp);
    EXPECT_EQ(20001u, u64_stats_read(&st.packets));
}

TEST(WaitQueue, WakeUpFromAnotherThread)
{
    DECLARE_WAIT_QUEUE_HEAD(wq);
    std::atomic<int> flag{0};
    std::thread t([&] {
        // Waits until the main thread is queued, so the wake-up meets a real waiter.
        while (!waitqueue_active(&wq))
            std::this_thread::yield();
        // Must come before the wake-up: the waiter tests the flag again when woken, and would
        // otherwise go back to sleep with nobody left to wake it.
        flag = 1;
        wake_up_interruptible(&wq);
    });
    EXPECT_EQ(0, wait_event_interruptible(wq, flag.load() == 1));
    t.join();
    EXPECT_FALSE(waitqueue_active(&wq));
}
