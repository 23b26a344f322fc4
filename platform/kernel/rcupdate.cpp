// RCU: per-task read-side nesting and driven grace periods.
#include "platform/kernel/rcupdate.h"

#include <mutex>
#include <vector>

#include "platform/kernel/export.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/wait.h"

namespace {

// Keeps per-task read nesting and runs queued callbacks once earlier readers have left. A grace
// period detaches the callback list, announces itself as a waiter, snapshots the tasks now
// reading, sleeps until those sections end, then invokes the detached batch in order. The mutex
// guards the list and both counters; the per-task fields are atomics. Callbacks run without the
// mutex held, so they may queue more, which wait for another grace period.
struct rcu_state {
    std::mutex lock;                 // the callback list
    struct rcu_head *head = nullptr;
    struct rcu_head **tail = &head;
    u32 pending = 0;
    int waiters = 0;                 // grace periods in progress (readers wake them on unlock)
    struct wait_queue_head gp_wait = {};
};

rcu_state &R()
{
    static rcu_state *r = new rcu_state;
    return *r;
}

struct reader_snapshot {
    struct task_struct *task;
    u32 gen;
};

struct reader_scan {
    struct task_struct *self;
    std::vector<reader_snapshot> readers;
};

void collect_reader(struct task_struct *t, void *arg)
{
    auto *scan = (reader_scan *)arg;
    if (t != scan->self && __atomic_load_n(&t->rcu_read_lock_nesting, __ATOMIC_SEQ_CST) > 0)
        scan->readers.push_back({t, __atomic_load_n(&t->rcu_gen, __ATOMIC_SEQ_CST)});
}

// A reader is gone once its nesting is zero or its generation has moved on. A task that left and
// re-entered, say from generation 7 to 8, thus doesn't hold up the wait with its new section.
bool readers_gone(const std::vector<reader_snapshot> &v)
{
    for (const reader_snapshot &r : v)
        if (__atomic_load_n(&r.task->rcu_read_lock_nesting, __ATOMIC_SEQ_CST) > 0 &&
            __atomic_load_n(&r.task->rcu_gen, __ATOMIC_SEQ_CST) == r.gen)
            return false;
    return true;
}

// Small offsets in place of a function: free the object that holds the head.
constexpr uintptr_t kKfreeOffsetLimit = 4096;

// With the head 16 bytes into its object, kfree_rcu stores 16 as func, and h - 16 is the address
// to free.
void invoke(struct rcu_head *h)
{
    uintptr_t f = (uintptr_t)h->func;
    if (f < kKfreeOffsetLimit)
        kfree((char *)h - f);
    else
        h->func(h);
}

void grace_period()
{
    rcu_state &r = R();
    struct rcu_head *batch;
    {
        std::lock_guard<std::mutex> g(r.lock);
        batch = r.head;
        r.head = nullptr;
        // tail must return to the empty list's head, or the next call_rcu would append to the
        // detached batch.
        r.tail = &r.head;
        // Raised before the scan, while unlock drops its nesting before reading waiters. So either
        // the scan finds the reader gone or the reader sees the waiter and wakes it.
        r.waiters++;
    }
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    reader_scan scan;
    scan.self = get_current();
    kx_for_each_task(collect_reader, &scan);
    if (!scan.readers.empty())
        wait_event(r.gp_wait, readers_gone(scan.readers));
    {
        std::lock_guard<std::mutex> g(r.lock);
        r.waiters--;
    }
    task_struct *self = get_current();
    self->preempt_count += SOFTIRQ_OFFSET;
    while (batch) {
        // Read before the call, because the callback may free the object holding the head.
        struct rcu_head *next = batch->next;
        {
            std::lock_guard<std::mutex> g(r.lock);
            r.pending--;
        }
        invoke(batch);
        batch = next;
    }
    self->preempt_count -= SOFTIRQ_OFFSET;
}

} // namespace

extern "C" {

void __rcu_read_lock(void)
{
    task_struct *t = get_current();
    // Only the outermost lock starts a new generation; nested ones belong to the same section.
    if (__atomic_add_fetch(&t->rcu_read_lock_nesting, 1, __ATOMIC_SEQ_CST) == 1)
        __atomic_add_fetch(&t->rcu_gen, 1, __ATOMIC_SEQ_CST);
}

void __rcu_read_unlock(void)
{
    task_struct *t = get_current();
    if (__atomic_sub_fetch(&t->rcu_read_lock_nesting, 1, __ATOMIC_SEQ_CST) != 0)
        return;
    bool waiting;
    {
        std::lock_guard<std::mutex> g(R().lock);
        waiting = R().waiters > 0;
    }
    if (waiting)
        wake_up_all(&R().gp_wait);
}

void synchronize_rcu(void) { grace_period(); }
void rcu_barrier(void) { grace_period(); }
void kx_rcu_run_grace_period(void) { grace_period(); }

void call_rcu(struct rcu_head *head, rcu_callback_t func)
{
    head->func = func;
    head->next = nullptr;
    std::lock_guard<std::mutex> g(R().lock);
    *R().tail = head;
    R().tail = &head->next;
    R().pending++;
}

void kfree_call_rcu(struct rcu_head *head, rcu_callback_t func) { call_rcu(head, func); }

u32 kx_rcu_pending_callbacks(void)
{
    std::lock_guard<std::mutex> g(R().lock);
    return R().pending;
}

} // extern "C"

EXPORT_SYMBOL(__rcu_read_lock);
EXPORT_SYMBOL(__rcu_read_unlock);
EXPORT_SYMBOL(synchronize_rcu);
EXPORT_SYMBOL(call_rcu);
EXPORT_SYMBOL(rcu_barrier);
EXPORT_SYMBOL(kfree_call_rcu);
