// Work queues. Every queue has one worker kthread that runs its items in order; delayed items wait
// on a timer of the virtual clock and are queued when it fires. A flush from a plain thread lets
// virtual time pass while it waits (sched.h), so items that sleep still finish. A flush or cancel
// issued by a queue's own worker runs the items it waits for at once, rather than waiting for
// itself. system_wq (and the other system queues, which share its worker) start on first use.
#pragma once

#include "platform/kernel/atomic.h"
#include "platform/kernel/timer.h"
#include "platform/kernel/types.h"

struct work_struct;
struct workqueue_struct;
typedef void (*work_func_t)(struct work_struct *work);

struct kx_work_link {
    struct kx_work_link *next;
    struct kx_work_link *prev; // NULL while not on a queue
};

#define WORK_STRUCT_PENDING 1

struct work_struct {
    atomic_long_t data;               // WORK_STRUCT_PENDING while queued or waiting on its timer
    struct kx_work_link entry;
    work_func_t func;
    struct workqueue_struct *wq;      // the queue it was last queued on
};

struct delayed_work {
    struct work_struct work;
    struct timer_list timer;
    struct workqueue_struct *wq;
    int cpu;
};

#define WQ_UNBOUND 0x00000002u
#define WQ_FREEZABLE 0x00000004u
#define WQ_MEM_RECLAIM 0x00000008u
#define WQ_HIGHPRI 0x00000010u
#define WQ_CPU_INTENSIVE 0x00000020u
#define WQ_POWER_EFFICIENT 0x00000080u
#define __WQ_ORDERED 0x00020000u
#define WORK_CPU_UNBOUND 4

extern "C" {
extern struct workqueue_struct *system_wq;
extern struct workqueue_struct *system_highpri_wq;
extern struct workqueue_struct *system_long_wq;
extern struct workqueue_struct *system_unbound_wq;
extern struct workqueue_struct *system_freezable_wq;
extern struct workqueue_struct *system_power_efficient_wq;

void delayed_work_timer_fn(struct timer_list *t);

struct workqueue_struct *alloc_workqueue(const char *fmt, u32 flags, int max_active, ...)
    __attribute__((format(printf, 1, 4)));
void destroy_workqueue(struct workqueue_struct *wq);
bool queue_work_on(int cpu, struct workqueue_struct *wq, struct work_struct *work);
bool queue_delayed_work_on(int cpu, struct workqueue_struct *wq, struct delayed_work *dwork, u32 delay);
bool mod_delayed_work_on(int cpu, struct workqueue_struct *wq, struct delayed_work *dwork, u32 delay);
bool flush_work(struct work_struct *work);
bool flush_delayed_work(struct delayed_work *dwork);
void flush_workqueue(struct workqueue_struct *wq);
void drain_workqueue(struct workqueue_struct *wq);
bool cancel_work_sync(struct work_struct *work);
bool cancel_delayed_work(struct delayed_work *dwork);
bool cancel_delayed_work_sync(struct delayed_work *dwork);
bool current_is_workqueue_worker(struct workqueue_struct *wq);
}

#define __WORK_INITIALIZER(n, f) { ATOMIC_LONG_INIT(0), { nullptr, nullptr }, (f), nullptr }
#define __DELAYED_WORK_INITIALIZER(n, f, tflags) \
    { __WORK_INITIALIZER((n).work, (f)), __TIMER_INITIALIZER(delayed_work_timer_fn, (tflags) | TIMER_IRQSAFE), nullptr, 0 }
#define DECLARE_WORK(n, f) struct work_struct n = __WORK_INITIALIZER(n, f)
#define DECLARE_DELAYED_WORK(n, f) struct delayed_work n = __DELAYED_WORK_INITIALIZER(n, f, 0)

static inline void INIT_WORK(struct work_struct *w, work_func_t f)
{
    atomic_long_set(&w->data, 0);
    w->entry.next = w->entry.prev = nullptr;
    w->func = f;
    w->wq = nullptr;
}
#define INIT_WORK_ONSTACK(w, f) INIT_WORK(w, f)
static inline void INIT_DELAYED_WORK(struct delayed_work *d, work_func_t f)
{
    INIT_WORK(&d->work, f);
    timer_setup(&d->timer, delayed_work_timer_fn, TIMER_IRQSAFE);
    d->wq = nullptr;
    d->cpu = WORK_CPU_UNBOUND;
}
#define INIT_DEFERRABLE_WORK(d, f) INIT_DELAYED_WORK(d, f)
#define destroy_work_on_stack(w) do { (void)(w); } while (0)
#define destroy_delayed_work_on_stack(w) do { (void)(w); } while (0)

static inline struct delayed_work *to_delayed_work(struct work_struct *work)
{
    return container_of(work, struct delayed_work, work);
}
static inline bool work_pending(struct work_struct *w) { return atomic_long_read(&w->data) & WORK_STRUCT_PENDING; }
static inline bool delayed_work_pending(struct delayed_work *d) { return work_pending(&d->work); }

#define alloc_ordered_workqueue(fmt, flags, ...) \
    alloc_workqueue(fmt, WQ_UNBOUND | __WQ_ORDERED | (flags), 1, ##__VA_ARGS__)
#define create_workqueue(name) alloc_workqueue("%s", WQ_MEM_RECLAIM, 1, (name))
#define create_freezable_workqueue(name) alloc_workqueue("%s", WQ_FREEZABLE | WQ_UNBOUND | WQ_MEM_RECLAIM, 1, (name))
#define create_singlethread_workqueue(name) alloc_ordered_workqueue("%s", WQ_MEM_RECLAIM, name)

static inline bool queue_work(struct workqueue_struct *wq, struct work_struct *w)
{
    return queue_work_on(WORK_CPU_UNBOUND, wq, w);
}
static inline bool queue_delayed_work(struct workqueue_struct *wq, struct delayed_work *d, u32 delay)
{
    return queue_delayed_work_on(WORK_CPU_UNBOUND, wq, d, delay);
}
static inline bool mod_delayed_work(struct workqueue_struct *wq, struct delayed_work *d, u32 delay)
{
    return mod_delayed_work_on(WORK_CPU_UNBOUND, wq, d, delay);
}
static inline bool schedule_work(struct work_struct *w) { return queue_work(system_wq, w); }
static inline bool schedule_work_on(int cpu, struct work_struct *w) { return queue_work_on(cpu, system_wq, w); }
static inline bool schedule_delayed_work(struct delayed_work *d, u32 delay) { return queue_delayed_work(system_wq, d, delay); }
static inline bool schedule_delayed_work_on(int cpu, struct delayed_work *d, u32 delay)
{
    return queue_delayed_work_on(cpu, system_wq, d, delay);
}
static inline void flush_scheduled_work(void) { flush_workqueue(system_wq); }
