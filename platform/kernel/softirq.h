// Software interrupts: a handler per vector, raised per CPU and run when the CPU leaves a hardware
// interrupt or re-enables bottom halves outside any interrupt, or at once by do_softirq from a
// thread (what the platform leaves to its softirq thread).
#pragma once

#include "platform/kernel/types.h"

enum {
    HI_SOFTIRQ = 0,
    TIMER_SOFTIRQ,
    NET_TX_SOFTIRQ,
    NET_RX_SOFTIRQ,
    BLOCK_SOFTIRQ,
    IRQ_POLL_SOFTIRQ,
    TASKLET_SOFTIRQ,
    SCHED_SOFTIRQ,
    HRTIMER_SOFTIRQ,
    RCU_SOFTIRQ,
    NR_SOFTIRQS
};

struct softirq_action {
    void (*action)(struct softirq_action *);
};

extern "C" {
void open_softirq(int nr, void (*action)(struct softirq_action *));
// Marks the vector pending on this CPU; it runs at the next way out of interrupt context.
void raise_softirq_irqoff(unsigned int nr);
void raise_softirq(unsigned int nr);
u32 local_softirq_pending(void);
// Runs this CPU's pending vectors unless the caller is in interrupt context.
void do_softirq(void);
}
