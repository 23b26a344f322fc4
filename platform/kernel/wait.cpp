// Wait queues and completions on the scheduler's sleep and wake.
#include "platform/kernel/wait.h"

#include "platform/kernel/completion.h"
#include "platform/kernel/export.h"

namespace {

// A head that was zero-filled rather than initialised is an empty list.
void head_fix(struct wait_queue_head *h)
{
    // Static storage relies on this: system_storage in workqueue.cpp leaves its `done` head all
    // zero, and the first call that takes the scheduler lock and walks or links the list makes it
    // circular.
    if (!h->head.next)
        h->head.next = h->head.prev = &h->head;
}

// Exclusive waiters go here, behind the non-exclusive ones, so a walk from head.next reaches every
// non-exclusive entry before an exclusive one can end it.
void link_tail(struct kx_wq_link *head, struct kx_wq_link *e)
{
    e->prev = head->prev;
    e->next = head;
    head->prev->next = e;
    head->prev = e;
}

void link_head(struct kx_wq_link *head, struct kx_wq_link *e)
{
    e->next = head->next;
    e->prev = head;
    head->next->prev = e;
    head->next = e;
}

// The entry ends up pointing at itself, which linked() reads as "on no list". Without that, a
// later finish_wait() would unlink it a second time through stale neighbours.
void unlink_init(struct kx_wq_link *e)
{
    e->prev->next = e->next;
    e->next->prev = e->prev;
    e->next = e->prev = e;
}

// Both a zeroed entry and a self-linked one count as unlinked.
bool linked(const struct kx_wq_link *e) { return e->next && e->next != e; }

struct wait_queue_entry *entry_of(struct kx_wq_link *l) { return container_of(l, struct wait_queue_entry, entry); }

// The caller holds the scheduler lock. With nr_exclusive 1 and the list A, X1, X2, where the X
// entries are exclusive, A and X1 are woken and the walk ends before X2. With 0 the count steps to
// -1 and on down, so the limit does not end the walk.
void wake_locked(struct wait_queue_head *h, unsigned int mode, int nr_exclusive, void *key)
{
    head_fix(h);
    for (struct kx_wq_link *l = h->head.next, *next; l != &h->head; l = next) {
        // Read before the callback, because autoremove_wake_function() points the entry at itself
        // and the walk would then never reach the head.
        next = l->next;
        struct wait_queue_entry *e = entry_of(l);
        unsigned int flags = e->flags;
        int ret = e->func(e, mode, 0, key);
        if (ret < 0)
            break;
        // Only a wake that func reports as done uses up the count, so an exclusive waiter that was
        // not woken does not swallow the wake-up meant for the next one.
        if (ret && (flags & WQ_FLAG_EXCLUSIVE) && !--nr_exclusive)
            break;
    }
}

// Linking and the state change share one hold of the lock, so a waker sees both or neither. The
// caller must test its condition after this call, not only before it.
void prepare(struct wait_queue_head *h, struct wait_queue_entry *e, int state, bool exclusive)
{
    kx_sched_lock();
    head_fix(h);
    // Wait loops call this once per round. An entry that is still queued keeps its place and its
    // exclusive flag; one that autoremove took off is linked again.
    if (!linked(&e->entry)) {
        if (exclusive) {
            e->flags |= WQ_FLAG_EXCLUSIVE;
            link_tail(&h->head, &e->entry);
        } else {
            e->flags &= ~WQ_FLAG_EXCLUSIVE;
            link_head(&h->head, &e->entry);
        }
    }
    get_current()->state = state;
    kx_sched_unlock();
}

} // namespace

extern "C" {

void __init_waitqueue_head(struct wait_queue_head *wq_head, const char *name, void *key)
{
    (void)name;
    (void)key;
    spin_lock_init(&wq_head->lock);
    wq_head->head.next = wq_head->head.prev = &wq_head->head;
}

int default_wake_function(struct wait_queue_entry *wq_entry, unsigned int mode, int flags, void *key)
{
    (void)flags;
    (void)key;
    return wake_up_state((struct task_struct *)wq_entry->private_data, mode);
}

int autoremove_wake_function(struct wait_queue_entry *wq_entry, unsigned int mode, int flags, void *key)
{
    int ret = default_wake_function(wq_entry, mode, flags, key);
    // If the task was not woken, the entry stays queued for the next waker.
    if (ret)
        unlink_init(&wq_entry->entry);
    return ret;
}

// The entry must not be on a list already: unlike prepare(), this links it without checking, and
// it leaves the task state alone.
void add_wait_queue(struct wait_queue_head *wq_head, struct wait_queue_entry *wq_entry)
{
    kx_sched_lock();
    head_fix(wq_head);
    wq_entry->flags &= ~WQ_FLAG_EXCLUSIVE;
    link_head(&wq_head->head, &wq_entry->entry);
    kx_sched_unlock();
}

void add_wait_queue_exclusive(struct wait_queue_head *wq_head, struct wait_queue_entry *wq_entry)
{
    kx_sched_lock();
    head_fix(wq_head);
    wq_entry->flags |= WQ_FLAG_EXCLUSIVE;
    link_tail(&wq_head->head, &wq_entry->entry);
    kx_sched_unlock();
}

void remove_wait_queue(struct wait_queue_head *wq_head, struct wait_queue_entry *wq_entry)
{
    (void)wq_head;
    kx_sched_lock();
    if (linked(&wq_entry->entry))
        unlink_init(&wq_entry->entry);
    kx_sched_unlock();
}

void prepare_to_wait(struct wait_queue_head *wq_head, struct wait_queue_entry *wq_entry, int state)
{
    prepare(wq_head, wq_entry, state, false);
}

void prepare_to_wait_exclusive(struct wait_queue_head *wq_head, struct wait_queue_entry *wq_entry, int state)
{
    prepare(wq_head, wq_entry, state, true);
}

void finish_wait(struct wait_queue_head *wq_head, struct wait_queue_entry *wq_entry)
{
    (void)wq_head;
    kx_sched_lock();
    // A wait loop can end with its condition true while the state set by prepare() still says
    // asleep; the next schedule() would then really sleep.
    get_current()->state = TASK_RUNNING;
    // A wake may already have removed the entry. If not, it has to go now, as it usually lives in
    // the waiter's stack frame.
    if (linked(&wq_entry->entry))
        unlink_init(&wq_entry->entry);
    kx_sched_unlock();
}

void __wake_up(struct wait_queue_head *wq_head, unsigned int mode, int nr_exclusive, void *key)
{
    kx_sched_lock();
    wake_locked(wq_head, mode, nr_exclusive, key);
    kx_sched_unlock();
}

// The answer describes the moment the lock was held; a waiter may join or leave right after.
int waitqueue_active(struct wait_queue_head *wq_head)
{
    kx_sched_lock();
    head_fix(wq_head);
    int active = wq_head->head.next != &wq_head->head;
    kx_sched_unlock();
    return active;
}

// ---- Completions ----

void init_completion(struct completion *x)
{
    x->done = 0;
    init_waitqueue_head(&x->wait);
}

void reinit_completion(struct completion *x) { __atomic_store_n(&x->done, 0, __ATOMIC_RELAXED); }

void complete(struct completion *x)
{
    kx_sched_lock();
    // `done` counts completions not yet consumed, so two calls with nobody waiting let two later
    // waits pass at once. The value ~0u is kept for complete_all() and must not wrap to 0.
    if (x->done != ~0u)
        x->done++;
    // Completion waiters queue as non-exclusive, so the limit of 1 does not hold them back. With
    // three asleep and `done` going from 0 to 1, all three wake, one takes the count and two sleep
    // again.
    wake_locked(&x->wait, TASK_NORMAL, 1, nullptr);
    kx_sched_unlock();
}

void complete_all(struct completion *x)
{
    kx_sched_lock();
    // Sticky: try_wait_for_completion() does not decrement this value, so every wait passes until
    // the completion is reinitialised.
    x->done = ~0u;
    wake_locked(&x->wait, TASK_NORMAL, 0, nullptr);
    kx_sched_unlock();
}

bool try_wait_for_completion(struct completion *x)
{
    kx_sched_lock();
    bool ok = x->done != 0;
    if (ok && x->done != ~0u)
        x->done--;
    kx_sched_unlock();
    return ok;
}

bool completion_done(struct completion *x) { return __atomic_load_n(&x->done, __ATOMIC_RELAXED) != 0; }

static long wait_common(struct completion *x, long timeout, int state)
{
    // The condition has a side effect, since it consumes one completion when it succeeds. That
    // works because kx_wait_event() stops testing after the first true result.
    return kx_wait_event(&x->wait, [x]() { return try_wait_for_completion(x); }, state, timeout);
}

void wait_for_completion(struct completion *x) { wait_common(x, MAX_SCHEDULE_TIMEOUT, TASK_UNINTERRUPTIBLE); }

// Returns 0 on timeout, otherwise the jiffies left, at least 1.
u32 wait_for_completion_timeout(struct completion *x, u32 timeout)
{
    return (u32)wait_common(x, (long)timeout, TASK_UNINTERRUPTIBLE);
}

int wait_for_completion_interruptible(struct completion *x)
{
    wait_common(x, MAX_SCHEDULE_TIMEOUT, TASK_INTERRUPTIBLE);
    // The wait has no time limit and its result is dropped, so callers always see success.
    return 0;
}

long wait_for_completion_interruptible_timeout(struct completion *x, u32 timeout)
{
    return wait_common(x, (long)timeout, TASK_INTERRUPTIBLE);
}

int wait_for_completion_killable(struct completion *x)
{
    wait_common(x, MAX_SCHEDULE_TIMEOUT, TASK_KILLABLE);
    return 0;
}

} // extern "C"

EXPORT_SYMBOL(__init_waitqueue_head);
EXPORT_SYMBOL(__wake_up);
EXPORT_SYMBOL(add_wait_queue);
EXPORT_SYMBOL(remove_wait_queue);
EXPORT_SYMBOL(prepare_to_wait);
EXPORT_SYMBOL(finish_wait);
EXPORT_SYMBOL(init_completion);
EXPORT_SYMBOL(complete);
EXPORT_SYMBOL(complete_all);
EXPORT_SYMBOL(wait_for_completion);
EXPORT_SYMBOL(wait_for_completion_timeout);
EXPORT_SYMBOL(wait_for_completion_interruptible);
EXPORT_SYMBOL(try_wait_for_completion);
EXPORT_SYMBOL(completion_done);
