// CP0 Status, Cause and Count of the CPU that runs the code, the interrupt entry over them and the
// stop flag of spin-for-ever loops.
#include "platform/kernel/mipsregs.h"

#include "platform/kernel/irq.h"

namespace {

u32 c0_status, c0_cause, c0_count;
u32 count_step = 1;
bool stopped;
u32 spin_budget, spins;

} // namespace

extern "C" {

u32 read_c0_status(void) { return c0_status; }
void write_c0_status(u32 v) { c0_status = v; }
void set_c0_status(u32 bits) { c0_status |= bits; }
void clear_c0_status(u32 bits) { c0_status &= ~bits; }
u32 read_c0_cause(void) { return c0_cause; }
void write_c0_cause(u32 v) { c0_cause = v; }
void set_c0_cause(u32 bits) { c0_cause |= bits; }
void clear_c0_cause(u32 bits) { c0_cause &= ~bits; }

u32 read_c0_count(void)
{
    c0_count += count_step;
    return c0_count;
}

void plat_irq_dispatch(void)
{
    u32 pending = c0_cause & c0_status & CAUSEF_IP;
    for (int line = 7; line >= 0; line--)
        if (pending & (1u << (CAUSEB_IP + line))) {
            generic_handle_irq(MIPS_CPU_IRQ_BASE + (unsigned)line);
            return;
        }
}

bool kx_cpu_stopped(void)
{
    spins++;
    if (spin_budget && spins >= spin_budget)
        stopped = true;
    return stopped;
}

} // extern "C"

void kx_cpu_stop(void) { stopped = true; }
void kx_cpu_set_spin_budget(u32 n) { spin_budget = n; }
void kx_cpu_set_count_step(u32 step) { count_step = step; }
u32 kx_cpu_spins(void) { return spins; }

void kx_cpu_regs_reset(void)
{
    c0_status = c0_cause = c0_count = 0;
    count_step = 1;
    stopped = false;
    spin_budget = spins = 0;
}
