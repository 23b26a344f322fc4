// Local interrupt state, per host thread: a flags word in which bit 0 is the interrupt enable bit
// of the CPU's status register, so it fits the board's 32-bit `unsigned long flags`.
#pragma once

#include "platform/kernel/sched.h"

#define KX_IRQ_ENABLED 1u

extern "C" {
u32 arch_local_irq_save(void);
void arch_local_irq_restore(u32 flags);
void arch_local_irq_disable(void);
void arch_local_irq_enable(void);
u32 arch_local_save_flags(void);
}

static inline bool arch_irqs_disabled_flags(u32 flags) { return !(flags & KX_IRQ_ENABLED); }
static inline bool irqs_disabled(void) { return get_current()->irqs_off != 0; }

#define local_irq_save(flags) do { (flags) = arch_local_irq_save(); } while (0)
#define local_irq_restore(flags) arch_local_irq_restore((u32)(flags))
#define local_save_flags(flags) do { (flags) = arch_local_save_flags(); } while (0)
#define local_irq_disable() arch_local_irq_disable()
#define local_irq_enable() arch_local_irq_enable()
#define irqs_disabled_flags(flags) arch_irqs_disabled_flags((u32)(flags))
#define raw_local_irq_save(flags) local_irq_save(flags)
#define raw_local_irq_restore(flags) local_irq_restore(flags)
