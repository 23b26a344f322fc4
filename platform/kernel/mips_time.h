// The platform's MIPS timer and performance-counter set-up: after the board's plat_time_init the
// CP0 compare clock event takes the interrupt that the board's get_c0_compare_int names, and the
// performance-counter driver the one of get_c0_perfcount_int (the CPU's own numbers when the
// board has no hook).
#pragma once

extern "C" {
// The compare interrupt of the clock event (-1 before its set-up).
extern int mips_clockevent_irq;
// The performance-counter overflow interrupt (-1: none, or before the set-up).
extern int mipspmu_irq;

// The clock event's part of the platform's time_init; 0.
int r4k_clockevent_init(void);
// The performance-counter driver's early initcall; 0.
int init_hw_perf_events(void);
// Back to the state before boot (tests).
void kx_mips_time_reset(void);
}
