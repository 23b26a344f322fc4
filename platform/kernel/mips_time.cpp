// The CP0 compare clock event and the performance counters ask the board for their interrupts.
#include "platform/kernel/mips_time.h"

#include "platform/kernel/init.h"
#include "platform/kernel/irq.h"
#include "platform/kernel/setup.h"

int mips_clockevent_irq = -1;
int mipspmu_irq = -1;

int r4k_clockevent_init(void)
{
    // Nothing here raises the compare interrupt (time is driven by tests and the boot), so the
    // clock event only keeps the number it was given.
    mips_clockevent_irq = get_c0_compare_int ? (int)get_c0_compare_int()
                                             : MIPS_CPU_IRQ_BASE + cp0_compare_irq;
    return 0;
}

int init_hw_perf_events(void)
{
    if (get_c0_perfcount_int)
        mipspmu_irq = (int)get_c0_perfcount_int();
    else
        mipspmu_irq = cp0_perfcount_irq >= 0 ? MIPS_CPU_IRQ_BASE + cp0_perfcount_irq : -1;
    return 0;
}
early_initcall(init_hw_perf_events);

void kx_mips_time_reset(void)
{
    mips_clockevent_irq = -1;
    mipspmu_irq = -1;
}
