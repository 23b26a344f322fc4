// Kernel threads: a host thread per kthread, started asleep, stopped through kthread_stop.
#include "platform/kernel/kthread.h"

#include <cstdarg>
#include <cstdio>
#include <pthread.h>
#include <sched.h>

#include "platform/kernel/completion.h"
#include "platform/kernel/export.h"
#include "platform/kernel/kstack.h"

struct kx_kthread {
    int (*threadfn)(void *data);
    void *data;
    volatile bool should_stop;
    bool initial_sleep;       // not yet woken for the first time (scheduler lock)
    bool stopped_before_start;
    int result;
    struct completion exited;
    struct task_struct *task;
    int stack_slot; // the board stack it runs on, -1 for a host stack
};

namespace {

void *kthread_main(void *arg)
{
    struct task_struct *t = (struct task_struct *)arg;
    kx_kthread *k = t->kthread;
    kx_task_attach(t);
    // Sleep until the first wake-up: kthread_run's, or kthread_stop's.
    __set_current_state(TASK_UNINTERRUPTIBLE);
    schedule();
    kx_sched_lock();
    k->initial_sleep = false;
    bool run = !k->stopped_before_start;
    kx_sched_unlock();
    if (run)
        k->result = k->threadfn(k->data);
    else
        k->result = -EINTR;
    int slot = k->stack_slot; // k may be gone once exited is complete
    // Complete before leaving the running count, so a stopper never sees an idle, unfinished thread.
    complete_all(&k->exited);
    kx_task_exit();
    kx_kstack_thread_exit(slot);
    return nullptr;
}

// The creator waits until the new thread sleeps, so that it is counted as asleep from the start.
void wait_until_parked(struct task_struct *t)
{
    for (;;) {
        kx_sched_lock();
        bool parked = t->state != TASK_RUNNING && t->host && kx_task_is_blocked(t);
        kx_sched_unlock();
        if (parked)
            return;
        sched_yield();
    }
}

} // namespace

extern "C" struct task_struct *kthread_create_on_node(int (*threadfn)(void *data), void *data, int node,
                                                      const char namefmt[], ...)
{
    (void)node;
    char name[TASK_COMM_LEN];
    va_list ap;
    va_start(ap, namefmt);
    vsnprintf(name, sizeof(name), namefmt, ap);
    va_end(ap);

    kx_kthread *k = new kx_kthread();
    k->threadfn = threadfn;
    k->data = data;
    k->initial_sleep = true;
    init_completion(&k->exited);
    struct task_struct *t = kx_task_new_clocked(name);
    t->flags |= PF_KTHREAD;
    t->kthread = k;
    k->task = t;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (!kx_kstack_attach(&attr, &k->stack_slot)) {
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
#ifdef KX_MIPS
        pthread_attr_setstacksize(&attr, 512 * 1024); // the emulated address space is small
#endif
    }
    pthread_t th;
    int err = pthread_create(&th, &attr, kthread_main, t);
    pthread_attr_destroy(&attr);
    if (err)
        kx_kstack_abandon(k->stack_slot);
    else
        kx_kstack_started(k->stack_slot, th);
    if (err) {
        kx_task_exit_of(t);
        return (struct task_struct *)ERR_PTR(-ENOMEM);
    }
    wait_until_parked(t);
    return t;
}
EXPORT_SYMBOL(kthread_create_on_node);

extern "C" bool kthread_should_stop(void)
{
    kx_kthread *k = get_current()->kthread;
    return k && __atomic_load_n(&k->should_stop, __ATOMIC_ACQUIRE);
}
EXPORT_SYMBOL(kthread_should_stop);

extern "C" bool kthread_should_park(void) { return false; }

extern "C" int kthread_stop(struct task_struct *k)
{
    kx_kthread *kt = k->kthread;
    __atomic_store_n(&kt->should_stop, true, __ATOMIC_RELEASE);
    // A thread woken before the stop still runs its function (which then sees the stop flag);
    // one never woken does not run it at all.
    kx_sched_lock();
    if (kt->initial_sleep && k->state != TASK_RUNNING)
        kt->stopped_before_start = true;
    kx_wake_locked(k, TASK_NORMAL);
    kx_sched_unlock();
    struct wait_queue_entry w;
    init_wait_entry(&w, 0);
    for (;;) {
        prepare_to_wait(&kt->exited.wait, &w, TASK_UNINTERRUPTIBLE);
        if (completion_done(&kt->exited))
            break;
        if (kx_schedule_deadline(KX_NO_DEADLINE, true) == KX_SLEEP_STUCK && !completion_done(&kt->exited)) {
            finish_wait(&kt->exited.wait, &w);
            return -EINTR; // asleep for good: leave the thread where it is
        }
    }
    finish_wait(&kt->exited.wait, &w);
    return kt->result;
}
EXPORT_SYMBOL(kthread_stop);

extern "C" void kthread_bind(struct task_struct *k, unsigned int cpu) { k->cpu = (int)cpu; }
EXPORT_SYMBOL(kthread_bind);

extern "C" void *kthread_data(struct task_struct *k) { return k->kthread ? k->kthread->data : nullptr; }
