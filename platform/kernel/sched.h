// Tasks and the scheduler: one task_struct per host thread, `current`, task states, sleeping and
// waking. Time is the virtual clock of "platform/kernel/time.h".
//
// Model. Kernel threads (kthreads and work-queue workers) are "clocked": when they sleep they wait
// until the virtual clock reaches their deadline or someone wakes them. Every other host thread
// (a test, the boot thread) is "plain": a sleep there cannot wait for anybody else to move the
// clock, so it moves the clock itself. While a plain thread waits (a sleep, or a wait for a
// completion, a flush, a mutex ...) it lets virtual time pass only when no clocked thread is
// running: it steps the clock to the next event (a timer expiry or a clocked sleeper's deadline),
// fires the due timers, lets the threads woken run until they sleep again, and repeats. A plain
// sleep ends at its deadline; a plain wait without a deadline blocks for real only when nothing at
// all is pending, as it would on the board.
#pragma once

#include "platform/kernel/types.h"

#define TASK_COMM_LEN 16

#define TASK_RUNNING 0x0000
#define TASK_INTERRUPTIBLE 0x0001
#define TASK_UNINTERRUPTIBLE 0x0002
#define TASK_DEAD 0x0080
#define TASK_WAKEKILL 0x0100
#define TASK_NOLOAD 0x0400
#define TASK_KILLABLE (TASK_WAKEKILL | TASK_UNINTERRUPTIBLE)
#define TASK_IDLE (TASK_UNINTERRUPTIBLE | TASK_NOLOAD)
#define TASK_NORMAL (TASK_INTERRUPTIBLE | TASK_UNINTERRUPTIBLE)

#define PF_EXITING 0x00000004
#define PF_NOFREEZE 0x00008000
#define PF_KTHREAD 0x00200000

// The board's LONG_MAX: timeouts are jiffies counts of 32 bits.
#define MAX_SCHEDULE_TIMEOUT 0x7fffffffL

struct kx_task_host; // host-side scheduling state (condition variable, sleep bookkeeping)
struct kx_kthread;

struct task_struct {
    volatile int state;         // TASK_RUNNING or a sleeping state
    int pid;
    int tgid;
    u32 flags;                  // PF_*
    char comm[TASK_COMM_LEN];
    int cpu;                    // smp_processor_id() of this thread
    int preempt_count;          // preempt, softirq and hardirq counts (see bottom_half.h)
    int irqs_off;               // local interrupts disabled (per thread)
    int rcu_read_lock_nesting;  // read atomically by grace-period waiters
    u32 rcu_gen;                // bumped by every outermost rcu_read_lock
    void *mm;                   // always NULL: no user address spaces
    struct kx_kthread *kthread; // NULL for plain threads
    struct kx_task_host *host;
};

// The current task, usable as `current->pid`, `wake_up_process(current)` and the like. An object
// rather than a macro, so that standard headers with members named `current` stay intact.
extern "C" struct task_struct *get_current(void);
struct kx_current_task {
    struct task_struct *operator->() const { return get_current(); }
    operator struct task_struct *() const { return get_current(); }
};
inline constexpr kx_current_task current{};

extern "C" {
int kx_current_pid(void);

// Sleeping and waking, as on the platform.
void schedule(void);
long schedule_timeout(long timeout);
long schedule_timeout_interruptible(long timeout);
long schedule_timeout_uninterruptible(long timeout);
long schedule_timeout_killable(long timeout);
long schedule_timeout_idle(long timeout);
int wake_up_process(struct task_struct *p);
int wake_up_state(struct task_struct *p, unsigned int state);
void kx_set_task_state(struct task_struct *p, int state);
void yield(void);
int _cond_resched(void);
}

#define __set_current_state(s) kx_set_task_state(get_current(), (s))
#define set_current_state(s) kx_set_task_state(get_current(), (s))

static inline int cond_resched(void) { return _cond_resched(); }
static inline void might_sleep(void) {}
#define might_sleep_if(c) do { (void)(c); } while (0)
static inline void cpu_relax(void) { __atomic_signal_fence(__ATOMIC_SEQ_CST); }

static inline int signal_pending(struct task_struct *) { return 0; }
static inline int fatal_signal_pending(struct task_struct *) { return 0; }
static inline int task_pid_nr(struct task_struct *t) { return t->pid; }
static inline int task_cpu(const struct task_struct *t) { return t->cpu; }
static inline int task_is_running(const struct task_struct *t) { return t->state == TASK_RUNNING; }
char *get_task_comm(char *buf, struct task_struct *t);   // buf of TASK_COMM_LEN bytes
void set_task_comm(struct task_struct *t, const char *name);

// ---- Inside the platform: the scheduler engine shared by wait queues, locks and kthreads. ----

// Makes the calling thread a kernel thread (clocked) or a plain thread.
void kx_task_set_clocked(struct task_struct *t, bool clocked);
// A new task for a host thread that is about to start; counted as running until it first sleeps.
struct task_struct *kx_task_new_clocked(const char *comm);
// Binds the calling host thread to `t` (used by a new kthread's host thread).
void kx_task_attach(struct task_struct *t);
// The calling clocked thread ends: it no longer counts as running.
void kx_task_exit(void);
// A task that failed to start.
void kx_task_exit_of(struct task_struct *t);
// Whether `t` sleeps in schedule; the scheduler lock is held.
bool kx_task_is_blocked(struct task_struct *t);
// Calls fn(t, arg) for every live task, under the scheduler lock.
void kx_for_each_task(void (*fn)(struct task_struct *t, void *arg), void *arg);

// The scheduler lock, which guards task states and every wait list of the platform.
void kx_sched_lock(void);
void kx_sched_unlock(void);
bool kx_sched_lock_held(void);
// Wakes `p` if its state is in `state`; the scheduler lock is held.
bool kx_wake_locked(struct task_struct *p, unsigned int state);

enum kx_sleep_result { KX_SLEEP_WOKEN = 0, KX_SLEEP_TIMED_OUT = 1, KX_SLEEP_STUCK = 2 };
#define KX_NO_DEADLINE (~0ull)
// With the scheduler lock held: sleeps in the current state until woken or until the virtual clock
// reaches `deadline_ns`. With `give_up_when_idle` a plain thread returns KX_SLEEP_STUCK when
// nothing is running and nothing is pending, so nothing could ever wake it.
int kx_schedule_locked(u64 deadline_ns, bool give_up_when_idle);
int kx_schedule_deadline(u64 deadline_ns, bool give_up_when_idle);

// Nudges plain waiters to look again at the pending events (a timer was added).
void kx_sched_kick(void);

// Busy time: moves the clock by `ns` at once (the delays).
void kx_clock_spin_ns(u64 ns);
// Sleeps `ns` of virtual time, ignoring wake-ups (msleep and friends).
void kx_sleep_ns(u64 ns);
