// The physical-address bus: hardware models register blocks of registers, every MMIO access is
// dispatched to the block that holds its address and recorded in an access log for tests. An
// access that reaches no block is a fault: printed, logged, and a read of it gives 0xffffffff.
#pragma once

#include <vector>

#include "platform/kernel/types.h"

struct kx_bus_block {
    phys_addr_t base;
    u32 size;
    // width is 1, 2 or 4 bytes; offset is from base.
    u32 (*read)(void *ctx, u32 offset, unsigned width);
    void (*write)(void *ctx, u32 offset, u32 value, unsigned width);
    void *ctx;
    const char *name;
};

enum kx_bus_dir : u8 {
    KX_BUS_READ = 1,
    KX_BUS_WRITE = 2,
};

struct kx_bus_access {
    phys_addr_t addr;
    u32 value;   // the value read or written (0xffffffff for a faulting read)
    u8 width;
    u8 dir;      // KX_BUS_READ or KX_BUS_WRITE
    bool fault;  // no block at addr
    char block[31]; // name of the block, "" for a fault
};

// Registers a block (the record stays the caller's and must outlive its registration).
// -EINVAL for a size of 0 or a range that wraps, -EBUSY when it overlaps a registered block.
int kx_bus_register(kx_bus_block *blk);
void kx_bus_unregister(kx_bus_block *blk);
// Drops every block and clears the log and the fault count.
void kx_bus_reset();
const kx_bus_block *kx_bus_find(phys_addr_t addr);

// Accesses (what the MMIO accessors call).
u32 kx_bus_read(phys_addr_t addr, unsigned width);
void kx_bus_write(phys_addr_t addr, u32 value, unsigned width);

// Records and prints a fault for an access that has no physical address at all (an MMIO cookie
// that is no MMIO address); `addr` is what the caller used.
void kx_bus_report_fault(u32 addr, u32 value, unsigned width, u8 dir);

// The access log keeps the most recent accesses (up to a bound far above what a test makes);
// logging can be turned off for long runs. Faults are counted even with logging off.
void kx_bus_set_logging(bool on);
size_t kx_bus_log_size();
kx_bus_access kx_bus_log_entry(size_t index); // oldest first
// Entries of the block named `block` (NULL: any, "" : faults) and of the directions in `dir_mask`.
std::vector<kx_bus_access> kx_bus_log_select(const char *block, unsigned dir_mask = KX_BUS_READ | KX_BUS_WRITE);
void kx_bus_log_clear();
u32 kx_bus_faults();
