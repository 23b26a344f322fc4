// Execution contexts of the current thread: the preemption count with its softirq and hardirq
// parts, bottom-half disabling, and the in_*() context tests. All of it is per host thread.
#pragma once

#include "platform/kernel/sched.h"

#define PREEMPT_MASK 0x000000ff
#define SOFTIRQ_MASK 0x0000ff00
#define HARDIRQ_MASK 0x000f0000
#define NMI_MASK 0x00100000
#define PREEMPT_OFFSET 0x00000001
#define SOFTIRQ_OFFSET 0x00000100
#define SOFTIRQ_DISABLE_OFFSET (2 * SOFTIRQ_OFFSET)
#define HARDIRQ_OFFSET 0x00010000

static inline int preempt_count(void) { return get_current()->preempt_count; }
#define hardirq_count() (preempt_count() & HARDIRQ_MASK)
#define softirq_count() (preempt_count() & SOFTIRQ_MASK)
#define irq_count() (preempt_count() & (HARDIRQ_MASK | SOFTIRQ_MASK | NMI_MASK))

// in_softirq(): serving a softirq or bottom halves disabled; in_serving_softirq(): serving one.
#define in_irq() (hardirq_count() != 0)
#define in_softirq() (softirq_count() != 0)
#define in_serving_softirq() ((softirq_count() & SOFTIRQ_OFFSET) != 0)
#define in_interrupt() (irq_count() != 0)
#define in_nmi() ((preempt_count() & NMI_MASK) != 0)
#define in_task() (!(preempt_count() & (NMI_MASK | HARDIRQ_MASK | SOFTIRQ_OFFSET)))
#define in_atomic() (preempt_count() != 0)

static inline void preempt_count_add(int v) { get_current()->preempt_count += v; }
static inline void preempt_count_sub(int v) { get_current()->preempt_count -= v; }

#define preempt_disable() preempt_count_add(PREEMPT_OFFSET)
#define preempt_enable() preempt_count_sub(PREEMPT_OFFSET)
#define preempt_enable_no_resched() preempt_count_sub(PREEMPT_OFFSET)
#define preempt_disable_notrace() preempt_disable()
#define preempt_enable_notrace() preempt_enable()
#define preemptible() (preempt_count() == 0 && !get_current()->irqs_off)

extern "C" {
void local_bh_disable(void);
void local_bh_enable(void);
// Interrupt entry and exit for code that models an interrupt arriving on this thread.
void irq_enter(void);
void irq_exit(void);
}

#define _local_bh_enable() local_bh_enable()
#define local_bh_enable_ip(ip) local_bh_enable()
