// Work queues: a list of items and one worker kthread per queue.
#include "platform/kernel/workqueue.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <sched.h>

#include "platform/kernel/export.h"
#include "platform/kernel/jiffies.h"
#include "platform/kernel/kthread.h"
#include "platform/kernel/wait.h"

// Runs queued functions one at a time on a single kernel thread per queue. The pending bit in each
// item marks who owns it: whoever sets it may put the item on the list or arm its timer, and the
// worker clears it just before the call. `lock` guards the list and `running`, and the worker
// signals `done` after each item so that flush and cancel calls can test their conditions again.
// Code already running on the worker must not wait for that worker, so the flush calls run queued
// items in place and the cancel calls skip the wait.
struct workqueue_struct {
    // Longer names are cut to 23 characters by alloc_workqueue().
    char name[24];
    u32 flags;
    std::mutex lock;                 // the list, `running` and the worker's start
    struct kx_work_link list;        // head; NULL links mean empty
    struct work_struct *running;     // the item the worker runs now
    struct task_struct *worker;
    struct wait_queue_head done;     // an item finished
};

namespace {

// Needs no setup call: the null list links mean empty, the worker is created by the first
// insert(), and the wait queue code repairs the zeroed `done` head.
workqueue_struct system_storage = {"events", 0, {}, {nullptr, nullptr}, nullptr, nullptr, {}};

// True when the bit was set before. The one caller that gets false has claimed the item.
bool test_and_set_pending(struct work_struct *w)
{
    return __atomic_fetch_or(&w->data.counter, WORK_STRUCT_PENDING, __ATOMIC_SEQ_CST) & WORK_STRUCT_PENDING;
}

void clear_pending(struct work_struct *w) { __atomic_fetch_and(&w->data.counter, ~WORK_STRUCT_PENDING, __ATOMIC_SEQ_CST); }

// Works because list_remove_locked() nulls both links. Call it with the queue's lock held.
bool on_list(const struct work_struct *w) { return w->entry.prev != nullptr; }

void list_append_locked(workqueue_struct *wq, struct work_struct *w)
{
    // Makes a head with null links circular on first use; items are then appended at the tail and
    // run in the order queued.
    if (!wq->list.next)
        wq->list.next = wq->list.prev = &wq->list;
    w->entry.next = &wq->list;
    w->entry.prev = wq->list.prev;
    wq->list.prev->next = &w->entry;
    wq->list.prev = &w->entry;
}

void list_remove_locked(struct work_struct *w)
{
    w->entry.prev->next = w->entry.next;
    w->entry.next->prev = w->entry.prev;
    w->entry.next = w->entry.prev = nullptr;
}

// Leaves the pending bit set; run_item() clears it under the same hold of the lock.
struct work_struct *list_pop_locked(workqueue_struct *wq)
{
    if (!wq->list.next || wq->list.next == &wq->list)
        return nullptr;
    struct work_struct *w = container_of(wq->list.next, struct work_struct, entry);
    list_remove_locked(w);
    return w;
}

bool list_empty_locked(workqueue_struct *wq) { return !wq->list.next || wq->list.next == &wq->list; }

// Runs one item as the worker does: pending is cleared first, so the item may queue itself again.
void run_item(workqueue_struct *wq, struct work_struct *w, std::unique_lock<std::mutex> &lk)
{
    // Set before the lock is dropped, so a flusher sees the item either on the list or as running,
    // with no gap between the two.
    wq->running = w;
    clear_pending(w);
    lk.unlock();
    // Called without the lock, so the function may queue work on this same queue. The item is not
    // dereferenced after it returns.
    w->func(w);
    lk.lock();
    wq->running = nullptr;
}

int worker_fn(void *arg)
{
    workqueue_struct *wq = (workqueue_struct *)arg;
    for (;;) {
        // Set before looking at the list. If insert() adds an item after the list was found empty,
        // its wake-up puts the task back to running and schedule() does not sleep through it.
        set_current_state(TASK_INTERRUPTIBLE);
        std::unique_lock<std::mutex> lk(wq->lock);
        struct work_struct *w = list_pop_locked(wq);
        if (!w) {
            lk.unlock();
            // Looked at only when the list is empty, so items queued before the stop request still
            // run.
            if (kthread_should_stop()) {
                __set_current_state(TASK_RUNNING);
                return 0;
            }
            schedule();
            continue;
        }
        // The item's function must not start in a sleeping state, or its first schedule() would
        // sleep unasked.
        __set_current_state(TASK_RUNNING);
        run_item(wq, w, lk);
        lk.unlock();
        // Comes after `running` is cleared and the lock released, because the waiters' conditions
        // take that lock. All are woken, as each may wait for a different item.
        wake_up_all(&wq->done);
    }
}

void ensure_worker_locked(workqueue_struct *wq)
{
    if (wq->worker)
        return;
    // On failure the worker stays null, and the next insert() tries again.
    struct task_struct *t = kthread_create(worker_fn, wq, "kworker/%s", wq->name);
    if (!IS_ERR(t))
        wq->worker = t;
}

// The caller must own the pending bit, which also keeps an item from being linked twice.
void insert(workqueue_struct *wq, struct work_struct *w)
{
    struct task_struct *worker;
    {
        std::lock_guard<std::mutex> g(wq->lock);
        ensure_worker_locked(wq);
        // Flush and cancel find the item's queue through this field.
        w->wq = wq;
        list_append_locked(wq, w);
        worker = wq->worker;
    }
    if (worker)
        wake_up_process(worker);
}

bool is_own_worker(workqueue_struct *wq) { return wq && wq->worker && wq->worker == get_current(); }

// Takes the pending bit of an item away from its timer or its queue. True when it was pending
// there; false when it was idle (the caller now owns the bit either way).
bool grab_pending(struct work_struct *w, struct delayed_work *dw)
{
    for (;;) {
        // An armed timer means the bit is already set, so removing the timer hands that bit to the
        // caller.
        if (dw && del_timer(&dw->timer))
            return true;
        if (!test_and_set_pending(w))
            return false;
        workqueue_struct *wq = w->wq;
        if (wq) {
            std::lock_guard<std::mutex> g(wq->lock);
            if (on_list(w)) {
                list_remove_locked(w);
                return true;
            }
        }
        // Between its timer and its queue: the timer function is inserting it right now.
        sched_yield();
    }
}

// Ignores the list, unlike idle_item(): a cancel waits only for the current run, not for an item
// queued again.
bool not_running(workqueue_struct *wq, struct work_struct *w)
{
    std::lock_guard<std::mutex> g(wq->lock);
    return wq->running != w;
}

bool idle_item(workqueue_struct *wq, struct work_struct *w)
{
    std::lock_guard<std::mutex> g(wq->lock);
    return !on_list(w) && wq->running != w;
}

bool idle_queue(workqueue_struct *wq)
{
    std::lock_guard<std::mutex> g(wq->lock);
    return list_empty_locked(wq) && !wq->running;
}

void wait_not_running(struct work_struct *w)
{
    workqueue_struct *wq = w->wq;
    // A null queue means the item was never queued. On the worker itself, waiting would block the
    // one thread that could finish the item.
    if (!wq || is_own_worker(wq))
        return;
    wait_event(wq->done, not_running(wq, w));
}

void queue_delayed(workqueue_struct *wq, struct delayed_work *dw, u32 delay)
{
    // Stored before the timer is armed, since the timer function reads it to find the queue.
    dw->wq = wq;
    dw->work.wq = wq;
    if (!delay) {
        insert(wq, &dw->work);
        return;
    }
    // The timer takes an absolute time: at jiffies 1000 a delay of 50 expires at 1050. A delay of
    // 0 took the direct path above.
    mod_timer(&dw->timer, jiffies + delay);
}

} // namespace

extern "C" {

// All these names share one queue and one worker, so a long item on any of them holds up the rest,
// and flushing one waits for work queued through the others.
struct workqueue_struct *system_wq = &system_storage;
struct workqueue_struct *system_highpri_wq = &system_storage;
struct workqueue_struct *system_long_wq = &system_storage;
struct workqueue_struct *system_unbound_wq = &system_storage;
struct workqueue_struct *system_freezable_wq = &system_storage;
struct workqueue_struct *system_power_efficient_wq = &system_storage;

void delayed_work_timer_fn(struct timer_list *t)
{
    struct delayed_work *dw = from_timer(dw, t, timer);
    // The bit has been set since the timer was armed, so this inserts directly; queue_work_on()
    // would refuse the item as already pending.
    insert(dw->wq, &dw->work);
}

struct workqueue_struct *alloc_workqueue(const char *fmt, u32 flags, int max_active, ...)
{
    (void)max_active;
    workqueue_struct *wq = new workqueue_struct();
    va_list ap;
    va_start(ap, max_active);
    // Must precede the worker's creation, which builds the thread name from it.
    vsnprintf(wq->name, sizeof(wq->name), fmt, ap);
    va_end(ap);
    wq->flags = flags;
    init_waitqueue_head(&wq->done);
    std::lock_guard<std::mutex> g(wq->lock);
    ensure_worker_locked(wq);
    if (!wq->worker) {
        delete wq;
        return nullptr;
    }
    return wq;
}

void destroy_workqueue(struct workqueue_struct *wq)
{
    if (!wq)
        return;
    // Covers listed and running items only. Delayed work still on its timer has to be cancelled
    // first, because the timer function uses the queue.
    flush_workqueue(wq);
    if (wq->worker)
        kthread_stop(wq->worker);
    // The system queue is static storage, not from new.
    if (wq != &system_storage)
        delete wq;
}

bool queue_work_on(int cpu, struct workqueue_struct *wq, struct work_struct *work)
{
    (void)cpu;
    // Queueing an item twice before it starts gives one run; the second call returns false.
    if (test_and_set_pending(work))
        return false;
    insert(wq, work);
    return true;
}

bool queue_delayed_work_on(int cpu, struct workqueue_struct *wq, struct delayed_work *dwork, u32 delay)
{
    // An item already pending keeps its old delay; mod_delayed_work_on() is the call that changes
    // it.
    if (test_and_set_pending(&dwork->work))
        return false;
    dwork->cpu = cpu;
    queue_delayed(wq, dwork, delay);
    return true;
}

bool mod_delayed_work_on(int cpu, struct workqueue_struct *wq, struct delayed_work *dwork, u32 delay)
{
    // Either result leaves the bit with this call, so the item can be queued afresh with the new
    // delay.
    bool was_pending = grab_pending(&dwork->work, dwork);
    dwork->cpu = cpu;
    queue_delayed(wq, dwork, delay);
    return was_pending;
}

bool flush_work(struct work_struct *work)
{
    workqueue_struct *wq = work->wq;
    if (!wq)
        return false;
    if (is_own_worker(wq)) {
        std::unique_lock<std::mutex> lk(wq->lock);
        // Also covers an item that flushes itself: it is running, not listed, so the call returns
        // at once.
        if (!on_list(work))
            return false;
        list_remove_locked(work);
        run_item(wq, work, lk);
        return true;
    }
    if (idle_item(wq, work))
        return false;
    // An item that queues itself again extends this wait, as it must be both off the list and not
    // running.
    wait_event(wq->done, idle_item(wq, work));
    return true;
}

bool flush_delayed_work(struct delayed_work *dwork)
{
    // Cuts the delay short: a waiting item goes straight to the list, where flush_work() can see
    // it.
    if (del_timer(&dwork->timer))
        insert(dwork->wq, &dwork->work);
    return flush_work(&dwork->work);
}

void flush_workqueue(struct workqueue_struct *wq)
{
    if (is_own_worker(wq)) {
        std::unique_lock<std::mutex> lk(wq->lock);
        // Also runs items that these functions add, until the list is empty.
        while (struct work_struct *w = list_pop_locked(wq))
            run_item(wq, w, lk);
        return;
    }
    wait_event(wq->done, idle_queue(wq));
}

void drain_workqueue(struct workqueue_struct *wq) { flush_workqueue(wq); }

bool cancel_work_sync(struct work_struct *work)
{
    // The result tells whether the item was queued, not whether it was running. It is off the list
    // before the wait, so only a run already under way is left.
    bool was_pending = grab_pending(work, nullptr);
    clear_pending(work);
    wait_not_running(work);
    return was_pending;
}

bool cancel_delayed_work(struct delayed_work *dwork)
{
    // Does not wait for the function, which may still be running when this returns.
    if (!work_pending(&dwork->work))
        return false;
    bool was_pending = grab_pending(&dwork->work, dwork);
    clear_pending(&dwork->work);
    return was_pending;
}

bool cancel_delayed_work_sync(struct delayed_work *dwork)
{
    // Passing the delayed work makes it try the timer first and then the list.
    bool was_pending = grab_pending(&dwork->work, dwork);
    clear_pending(&dwork->work);
    wait_not_running(&dwork->work);
    return was_pending;
}

bool current_is_workqueue_worker(struct workqueue_struct *wq) { return is_own_worker(wq); }

} // extern "C"

EXPORT_SYMBOL(system_wq);
EXPORT_SYMBOL(system_highpri_wq);
EXPORT_SYMBOL(system_long_wq);
EXPORT_SYMBOL(system_unbound_wq);
EXPORT_SYMBOL(system_freezable_wq);
EXPORT_SYMBOL(system_power_efficient_wq);
EXPORT_SYMBOL(delayed_work_timer_fn);
EXPORT_SYMBOL(alloc_workqueue);
EXPORT_SYMBOL(destroy_workqueue);
EXPORT_SYMBOL(queue_work_on);
EXPORT_SYMBOL(queue_delayed_work_on);
EXPORT_SYMBOL(mod_delayed_work_on);
EXPORT_SYMBOL(flush_work);
EXPORT_SYMBOL(flush_delayed_work);
EXPORT_SYMBOL(flush_workqueue);
EXPORT_SYMBOL(drain_workqueue);
EXPORT_SYMBOL(cancel_work_sync);
EXPORT_SYMBOL(cancel_delayed_work);
EXPORT_SYMBOL(cancel_delayed_work_sync);
