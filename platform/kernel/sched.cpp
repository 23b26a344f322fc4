// The scheduler engine: tasks of host threads, sleeping and waking, and the virtual clock that
// sleeps wait on. One lock guards task states, sleep bookkeeping and the clock.
#include "platform/kernel/sched.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/kernel/bottom_half.h"
#include "platform/kernel/export.h"
#include "platform/kernel/jiffies.h"
#include "platform/kernel/time.h"
#include "platform/kernel/timer.h"

// Runs sleeping and waking on host threads, with a virtual clock that moves only when code here
// steps it. A sleeper sets its task state and enters schedule_core; a clocked task then waits on
// its own variable, while a plain thread steps the clock itself through step_locked.
// kx_wake_locked ends a sleep by setting TASK_RUNNING and, for clocked tasks, raising
// running_clocked, the count that tells plain threads whether time may pass. All this state shares
// one non-recursive mutex, so tl_holds_lock tells functions callable with or without it whether
// the thread already owns it.
struct kx_task_host {
    std::condition_variable cv; // a clocked task sleeps on its own variable
    bool clocked = false;
    bool blocked = false;       // inside schedule, not yet woken
    bool dead = false;
    u64 deadline_ns = KX_NO_DEADLINE;
};

namespace {

// A kernel thread that does not go to sleep for this long (real time) no longer holds back the
// clock: a safety valve against busy loops, never a timing that tests rely on.
constexpr auto kQuiescenceValve = std::chrono::seconds(2);

struct sched_state {
    std::mutex lock;
    std::condition_variable quiet; // plain waiters: something changed (a wake, quiescence, the clock)
    // Entries are not erased when a task ends; host->dead filters them out, so task pointers stay
    // valid after the thread is gone.
    std::vector<task_struct *> tasks;
    // Must equal the number of tasks with clocked set and blocked clear. A missed decrement holds
    // the clock until the valve opens; a missed increment lets time pass over a running thread.
    int running_clocked = 0;       // clocked tasks not blocked in schedule
    bool advancing = false;        // a clock step (with its timers) is in progress
    u64 now_ns = 0;
    int next_pid = 1;
};

sched_state &S()
{
    // Never destroyed: threads may still sleep on its members while the process exits.
    static sched_state *s = new sched_state;
    return *s;
}

thread_local task_struct *tl_current;
// The lock_guard sections leave this false, so they must not call kx_set_task_state or
// wake_up_state, which would lock the mutex a second time.
thread_local bool tl_holds_lock;

struct plain_task_owner {
    ~plain_task_owner()
    {
        // A task with a kthread record is left alone here; its end is recorded through
        // kx_task_exit_of.
        if (tl_current && !tl_current->kthread) {
            std::lock_guard<std::mutex> g(S().lock);
            tl_current->host->dead = true;
        }
    }
};
thread_local plain_task_owner tl_owner;

// Takes the scheduler lock itself, so the caller must not hold it. A clocked task counts as
// running from here on, before its host thread has started, which keeps the clock from passing
// over the start.
task_struct *task_alloc(const char *comm, bool clocked)
{
    task_struct *t = new task_struct();
    t->host = new kx_task_host();
    t->host->clocked = clocked;
    t->state = TASK_RUNNING;
    snprintf(t->comm, sizeof(t->comm), "%s", comm);
    std::lock_guard<std::mutex> g(S().lock);
    t->pid = t->tgid = S().next_pid++;
    S().tasks.push_back(t);
    if (clocked)
        S().running_clocked++;
    return t;
}

// Inverse of the division in set_now_locked: INITIAL_JIFFIES + 3 gives 3 * NSEC_PER_JIFFY. A j64
// below INITIAL_JIFFIES would wrap.
u64 jiffy_start_ns(u64 j64) { return (j64 - INITIAL_JIFFIES) * NSEC_PER_JIFFY; }

void set_now_locked(u64 ns)
{
    sched_state &s = S();
    // The clock never runs backwards; an earlier target leaves time and jiffies as they are.
    if (ns <= s.now_ns)
        return;
    s.now_ns = ns;
    // Rounds down: two and a half jiffies of time give INITIAL_JIFFIES + 2.
    u64 j64 = INITIAL_JIFFIES + ns / NSEC_PER_JIFFY;
    jiffies_64 = j64;
    jiffies = (u32)j64;
}

void wake_due_sleepers_locked()
{
    for (task_struct *t : S().tasks)
        if (t->host->clocked && t->host->blocked && t->host->deadline_ns <= S().now_ns)
            kx_wake_locked(t, ~0u);
}

// The earliest pending event: a timer expiry or a clocked sleeper's deadline (never before now).
u64 next_event_locked()
{
    sched_state &s = S();
    u64 best = KX_NO_DEADLINE;
    for (task_struct *t : s.tasks)
        if (t->host->clocked && t->host->blocked && t->host->deadline_ns < best)
            best = t->host->deadline_ns;
    u32 exp;
    if (kx_timer_next_expiry(&exp)) {
        // The signed difference survives the 32-bit wrap: exp 5 with jiffies 0xfffffffe gives 7,
        // which is then added to the 64-bit count. Zero or less means the timer is already due, so
        // the event is now.
        s32 delta = (s32)(exp - jiffies);
        u64 at = delta <= 0 ? s.now_ns : jiffy_start_ns(jiffies_64 + (u64)delta);
        if (at < best)
            best = at;
    }
    return best < s.now_ns ? s.now_ns : best;
}

bool self_running_clocked()
{
    return tl_current && tl_current->host->clocked && !tl_current->host->blocked;
}

// Waits until every clocked task sleeps and no other step is in progress.
void wait_quiescent(std::unique_lock<std::mutex> &lk)
{
    sched_state &s = S();
    // A running clocked caller is itself in the count and would otherwise wait for itself.
    int self = self_running_clocked() ? 1 : 0;
    auto valve = std::chrono::steady_clock::now() + kQuiescenceValve;
    while (s.running_clocked > self || s.advancing)
        if (s.quiet.wait_until(lk, valve) == std::cv_status::timeout && !s.advancing)
            break;
}

// One step of the clock to `target`: wake the sleepers due and fire the due timers.
void step_locked(std::unique_lock<std::mutex> &lk, u64 target)
{
    sched_state &s = S();
    // The lock is dropped below while timers run; this flag keeps other threads from starting a
    // second step in that gap.
    s.advancing = true;
    set_now_locked(target);
    // Woken sleepers enter running_clocked before the lock is dropped, so the stepping thread
    // finds them counted when it looks again.
    wake_due_sleepers_locked();
    s.quiet.notify_all();
    // Timer callbacks may wake tasks. With the flag still set, wake_up_state would skip locking
    // and change task states without the mutex.
    tl_holds_lock = false;
    lk.unlock();
    kx_timers_run(true);
    lk.lock();
    tl_holds_lock = true;
    s.advancing = false;
    s.quiet.notify_all();
}

// Sleeps in the state the caller has already set and returns a kx_sleep_result. Enters and leaves
// with lk held, but gives it up while waiting or stepping, so callers must recheck whatever the
// lock guards.
int schedule_core(std::unique_lock<std::mutex> &lk, u64 deadline, bool give_up)
{
    sched_state &s = S();
    task_struct *t = get_current();
    kx_task_host *h = t->host;
    // A wake that arrived after the caller set its state but before it got here has reset the
    // state; returning now keeps that wake from being lost.
    if (t->state == TASK_RUNNING)
        return KX_SLEEP_WOKEN;
    if (h->clocked) {
        h->blocked = true;
        h->deadline_ns = deadline;
        s.running_clocked--;
        // This may have been the last running clocked task, so plain waiters have to look at the
        // count again.
        s.quiet.notify_all();
        // For a deadline already reached, the task wakes itself, which also restores blocked and
        // running_clocked. ~0u matches whatever sleeping state is set.
        if (deadline <= s.now_ns)
            kx_wake_locked(t, ~0u);
        // The state decides, not the notification, so spurious wake-ups go back to waiting.
        while (t->state != TASK_RUNNING)
            h->cv.wait(lk);
        h->deadline_ns = KX_NO_DEADLINE;
        // Judged by the clock: a task woken by someone else still reports a timeout if the
        // deadline has been reached by the time it runs.
        return (deadline != KX_NO_DEADLINE && s.now_ns >= deadline) ? KX_SLEEP_TIMED_OUT
                                                                   : KX_SLEEP_WOKEN;
    }
    // A plain thread: let time pass while nothing else runs.
    h->blocked = true;
    auto valve = std::chrono::steady_clock::now() + kQuiescenceValve;
    int result = KX_SLEEP_WOKEN;
    while (t->state != TASK_RUNNING) {
        if (s.now_ns >= deadline) {
            t->state = TASK_RUNNING;
            result = KX_SLEEP_TIMED_OUT;
            break;
        }
        // A step fires timers, so a thread that is itself in softirq or hardirq context must leave
        // stepping to others.
        bool preempt_ok = !(t->preempt_count & (SOFTIRQ_MASK | HARDIRQ_MASK));
        bool quiet = s.running_clocked == 0 || std::chrono::steady_clock::now() >= valve;
        if (!s.advancing && quiet && preempt_ok) {
            u64 next = next_event_locked();
            // next_event_locked looks at timers and clocked sleepers only, so this thread's own
            // deadline is added here. With an event at 8 ms and a deadline at 5 ms, the step goes
            // to 5 ms.
            if (deadline < next)
                next = deadline;
            if (next != KX_NO_DEADLINE) {
                step_locked(lk, next);
                valve = std::chrono::steady_clock::now() + kQuiescenceValve;
                continue;
            }
            // The count is checked again because an expired valve also sets quiet, and a clocked
            // thread still running could yet wake this one.
            if (give_up && s.running_clocked == 0) {
                t->state = TASK_RUNNING;
                result = KX_SLEEP_STUCK;
                break;
            }
        }
        // A notification while clocked tasks run is a sign of progress, so the valve starts over.
        // A timeout leaves it expired, and the next pass may step despite busy threads.
        if (s.quiet.wait_until(lk, valve) == std::cv_status::no_timeout && s.running_clocked)
            valve = std::chrono::steady_clock::now() + kQuiescenceValve;
    }
    h->blocked = false;
    return result;
}

} // namespace

extern "C" struct task_struct *get_current(void)
{
    // The first call on an unknown host thread creates a plain task, which takes the scheduler
    // lock. Code about to lock therefore calls this first.
    if (!tl_current) {
        task_struct *t = task_alloc("swapper/0", false);
        tl_current = t;
        (void)&tl_owner; // registers the thread-exit hook
    }
    return tl_current;
}
EXPORT_SYMBOL(get_current);

extern "C" int kx_current_pid(void) { return get_current()->pid; }
EXPORT_SYMBOL(kx_current_pid);

char *get_task_comm(char *buf, struct task_struct *t)
{
    // Copies the full TASK_COMM_LEN bytes whatever the name's length, so a smaller buffer would be
    // overrun.
    memcpy(buf, t->comm, TASK_COMM_LEN);
    buf[TASK_COMM_LEN - 1] = 0;
    return buf;
}

void set_task_comm(struct task_struct *t, const char *name)
{
    // Names longer than 15 characters are cut to leave room for the terminator.
    snprintf(t->comm, sizeof(t->comm), "%s", name);
}

void kx_task_set_clocked(struct task_struct *t, bool clocked)
{
    std::lock_guard<std::mutex> g(S().lock);
    // Without this return, a repeated call would count the task twice.
    if (t->host->clocked == clocked)
        return;
    t->host->clocked = clocked;
    // A blocked task is outside the count; kx_wake_locked adds it on waking if it is clocked by
    // then.
    if (!t->host->blocked)
        S().running_clocked += clocked ? 1 : -1;
    S().quiet.notify_all();
}

struct task_struct *kx_task_new_clocked(const char *comm) { return task_alloc(comm, true); }

void kx_task_attach(struct task_struct *t) { tl_current = t; }

void kx_task_exit(void) { kx_task_exit_of(get_current()); }

bool kx_task_is_blocked(struct task_struct *t) { return t->host->blocked; }

void kx_task_exit_of(struct task_struct *t)
{
    std::lock_guard<std::mutex> g(S().lock);
    t->state = TASK_DEAD;
    t->host->dead = true;
    if (t->host->clocked && !t->host->blocked)
        S().running_clocked--;
    // Cleared after the decrement, so a second exit call does not lower the count again.
    t->host->clocked = false;
    S().quiet.notify_all();
}

// fn runs with the mutex held but tl_holds_lock unset, so it must not call functions that lock,
// wake_up_state included.
void kx_for_each_task(void (*fn)(struct task_struct *t, void *arg), void *arg)
{
    std::lock_guard<std::mutex> g(S().lock);
    for (task_struct *t : S().tasks)
        if (!t->host->dead)
            fn(t, arg);
}

void kx_sched_lock(void)
{
    (void)get_current(); // a thread's first task is made under this lock
    S().lock.lock();
    tl_holds_lock = true;
}

void kx_sched_unlock(void)
{
    tl_holds_lock = false;
    S().lock.unlock();
}

bool kx_sched_lock_held(void) { return tl_holds_lock; }

// Returns true only if this call ended the sleep. One shared bit is enough: TASK_KILLABLE (0x102)
// matches TASK_NORMAL (0x3) through 0x2. A dead task is refused whatever the mask.
bool kx_wake_locked(struct task_struct *p, unsigned int state)
{
    if (p->state == TASK_RUNNING || p->state == TASK_DEAD || !(p->state & state))
        return false;
    p->state = TASK_RUNNING;
    kx_task_host *h = p->host;
    if (h->clocked) {
        if (h->blocked) {
            h->blocked = false;
            // Counted by the waker rather than by the woken thread, so the clock cannot move
            // between the wake and the moment the host thread really runs.
            S().running_clocked++;
        }
        h->cv.notify_one();
    } else {
        // Plain threads share one variable, so all of them are notified and each checks its own
        // state.
        S().quiet.notify_all();
    }
    return true;
}

int kx_schedule_locked(u64 deadline_ns, bool give_up_when_idle)
{
    // Adopts the lock the caller took with kx_sched_lock; release() below stops the destructor
    // from unlocking it, so the caller still owns it afterwards.
    std::unique_lock<std::mutex> lk(S().lock, std::adopt_lock);
    int r = schedule_core(lk, deadline_ns, give_up_when_idle);
    lk.release();
    return r;
}

// The variant for callers without the lock; calling it with the lock held would lock the mutex
// twice.
int kx_schedule_deadline(u64 deadline_ns, bool give_up_when_idle)
{
    (void)get_current(); // a thread's first task is made under the lock
    std::unique_lock<std::mutex> lk(S().lock);
    tl_holds_lock = true;
    int r = schedule_core(lk, deadline_ns, give_up_when_idle);
    tl_holds_lock = false;
    return r;
}

void kx_sched_kick(void)
{
    std::lock_guard<std::mutex> g(S().lock);
    S().quiet.notify_all();
}

extern "C" void kx_set_task_state(struct task_struct *p, int state)
{
    if (tl_holds_lock) {
        p->state = state;
        return;
    }
    std::lock_guard<std::mutex> g(S().lock);
    p->state = state;
}
EXPORT_SYMBOL(kx_set_task_state);

extern "C" int wake_up_state(struct task_struct *p, unsigned int state)
{
    if (tl_holds_lock)
        return kx_wake_locked(p, state);
    std::lock_guard<std::mutex> g(S().lock);
    return kx_wake_locked(p, state);
}
EXPORT_SYMBOL(wake_up_state);

extern "C" int wake_up_process(struct task_struct *p) { return wake_up_state(p, TASK_NORMAL); }
EXPORT_SYMBOL(wake_up_process);

extern "C" void schedule(void) { kx_schedule_deadline(KX_NO_DEADLINE, false); }
EXPORT_SYMBOL(schedule);

// Returns the jiffies left, or 0 once the time is up. From jiffy 100 with timeout 3 the target is
// 103: a wake at 101 returns 2. The caller sets the sleeping state first; in TASK_RUNNING the call
// does not sleep.
extern "C" long schedule_timeout(long timeout)
{
    if (timeout >= MAX_SCHEDULE_TIMEOUT) {
        schedule();
        return MAX_SCHEDULE_TIMEOUT;
    }
    if (timeout < 0) {
        __set_current_state(TASK_RUNNING);
        return 0;
    }
    u64 until_j64;
    u64 deadline;
    {
        std::lock_guard<std::mutex> g(S().lock);
        until_j64 = jiffies_64 + (u64)timeout;
        // The deadline is the start of a jiffy, so a call made midway through one sleeps less than
        // `timeout` full jiffies.
        deadline = jiffy_start_ns(until_j64);
    }
    kx_schedule_deadline(deadline, false);
    u64 now_j64 = get_jiffies_64();
    return now_j64 >= until_j64 ? 0 : (long)(until_j64 - now_j64);
}
EXPORT_SYMBOL(schedule_timeout);

extern "C" long schedule_timeout_interruptible(long timeout)
{
    // Must come before the sleep, since schedule_core returns at once for a task in TASK_RUNNING.
    __set_current_state(TASK_INTERRUPTIBLE);
    return schedule_timeout(timeout);
}
EXPORT_SYMBOL(schedule_timeout_interruptible);

extern "C" long schedule_timeout_uninterruptible(long timeout)
{
    __set_current_state(TASK_UNINTERRUPTIBLE);
    return schedule_timeout(timeout);
}
EXPORT_SYMBOL(schedule_timeout_uninterruptible);

extern "C" long schedule_timeout_killable(long timeout)
{
    __set_current_state(TASK_KILLABLE);
    return schedule_timeout(timeout);
}

extern "C" long schedule_timeout_idle(long timeout)
{
    __set_current_state(TASK_IDLE);
    return schedule_timeout(timeout);
}

// Gives up the host CPU only: the task still counts as running, and virtual time stands still.
extern "C" void yield(void) { std::this_thread::yield(); }

extern "C" int _cond_resched(void) { return 0; }
EXPORT_SYMBOL(_cond_resched);

// ---- The virtual clock ----

extern "C" u64 kx_clock_now_ns(void)
{
    std::lock_guard<std::mutex> g(S().lock);
    return S().now_ns;
}

// Walks through the pending events in time order instead of jumping. With a timer at 4 ms and a
// target of 10 ms it steps to 4, lets woken threads settle, then steps to 10 and checks once more
// for work that has become due there.
extern "C" void kx_clock_advance_ns(u64 ns)
{
    sched_state &s = S();
    std::unique_lock<std::mutex> lk(s.lock);
    tl_holds_lock = true;
    u64 target = s.now_ns + ns;
    bool clocked = self_running_clocked();
    for (;;) {
        // A clocked caller does not wait for the other clocked threads between steps.
        if (!clocked)
            wait_quiescent(lk);
        u64 next = next_event_locked();
        if (next <= target) {
            step_locked(lk, next);
            continue;
        }
        if (s.now_ns < target) {
            step_locked(lk, target);
            continue;
        }
        break;
    }
    tl_holds_lock = false;
}

// With a zero advance the loop still waits for quiescence and handles events due now.
extern "C" void kx_clock_settle(void) { kx_clock_advance_ns(0); }

extern "C" void kx_clock_advance_jiffies(u32 n)
{
    u64 target;
    {
        std::lock_guard<std::mutex> g(S().lock);
        // Aims at a jiffy boundary: from 2.5 jiffies, n = 1 advances by half a jiffy. For n = 0
        // the boundary may lie in the past, hence the clamp to 0 below.
        target = jiffy_start_ns(jiffies_64 + n);
    }
    u64 now = kx_clock_now_ns();
    kx_clock_advance_ns(target > now ? target - now : 0);
}

// Busy time: the clock moves at once; due timers fire unless the caller is atomic.
void kx_clock_spin_ns(u64 ns)
{
    {
        std::lock_guard<std::mutex> g(S().lock);
        // Moves time without waiting for quiescence, so running clocked threads see the clock
        // jump.
        set_now_locked(S().now_ns + ns);
        wake_due_sleepers_locked();
        S().quiet.notify_all();
    }
    task_struct *t = get_current();
    // Timers skipped here stay pending, and next_event_locked reports them as due now.
    if (!t->preempt_count && !t->irqs_off)
        kx_timers_run(false);
}

// A sleep of `ns` nanoseconds of virtual time that ignores wake-ups (msleep, usleep_range).
void kx_sleep_ns(u64 ns)
{
    task_struct *t = get_current();
    if (t->preempt_count || t->irqs_off) {
        kx_clock_spin_ns(ns); // sleeping in atomic context: at least keep time consistent
        return;
    }
    // Fixed once, so an early wake-up does not lengthen the sleep.
    u64 deadline = kx_clock_now_ns() + ns;
    while (kx_clock_now_ns() < deadline) {
        // Needed on each pass, because a wake-up leaves the state at TASK_RUNNING.
        __set_current_state(TASK_UNINTERRUPTIBLE);
        kx_schedule_deadline(deadline, false);
    }
}

extern "C" const char *kx_current_comm(void) { return get_current()->comm; }
