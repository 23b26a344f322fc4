// The physical-address bus of register blocks and its access log.
#include "platform/hw/bus.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/kernel/errno.h"
#include "platform/kernel/printk.h"

namespace {

constexpr size_t kLogLimit = 1u << 20;

// The blocks are borrowed pointers. Keeping them sorted and disjoint is what lets lookup() test a
// single candidate.
struct bus_state {
    std::recursive_mutex lock; // models may reach the bus from their own callbacks
    std::vector<kx_bus_block *> blocks; // sorted by base, not overlapping
    std::deque<kx_bus_access> log;
    bool logging = true;
    u32 faults = 0;
};

bus_state &bus()
{
    static bus_state *b = new bus_state();
    return *b;
}

kx_bus_block *lookup(bus_state &b, phys_addr_t addr)
{
    // Finds the first block that starts above addr, so the one before it is the only one that can
    // hold addr. With 0x100-byte blocks at 0x1000 and 0x3000, address 0x1080 hits the first at
    // offset 0x80, while 0x2000 picks the same candidate and misses its size.
    auto it = std::upper_bound(b.blocks.begin(), b.blocks.end(), addr,
                               [](phys_addr_t a, const kx_bus_block *blk) { return a < blk->base; });
    if (it == b.blocks.begin())
        return nullptr;
    kx_bus_block *blk = *(it - 1);
    return addr - blk->base < blk->size ? blk : nullptr;
}

void record(bus_state &b, phys_addr_t addr, u32 value, unsigned width, u8 dir,
            const kx_bus_block *blk)
{
    if (!b.logging)
        return;
    // Zero-filled, so a fault keeps an empty block name. Longer names are cut to 30 characters and
    // still terminated.
    kx_bus_access a{};
    a.addr = addr;
    a.value = value;
    a.width = (u8)width;
    a.dir = dir;
    a.fault = !blk;
    if (blk && blk->name)
        snprintf(a.block, sizeof a.block, "%s", blk->name);
    if (b.log.size() >= kLogLimit)
        b.log.pop_front();
    b.log.push_back(a);
}

// Width 4 needs its own case, as shifting a 32-bit value by 32 is undefined. Width 2 gives 0xffff.
u32 width_mask(unsigned width) { return width >= 4 ? 0xffffffffu : (1u << (8 * width)) - 1; }

} // namespace

int kx_bus_register(kx_bus_block *blk)
{
    // The sum is taken in 64 bits so that it cannot wrap; a block may end exactly at 0x100000000.
    if (!blk || !blk->size || (u64)blk->base + blk->size > 0x100000000ull)
        return -EINVAL;
    bus_state &b = bus();
    std::lock_guard<std::recursive_mutex> guard(b.lock);
    // The ranges are half open: a block that starts where another ends is accepted, and one shared
    // byte is enough for -EBUSY.
    for (const kx_bus_block *o : b.blocks)
        if (blk->base < (u64)o->base + o->size && o->base < (u64)blk->base + blk->size)
            return -EBUSY;
    auto it = std::upper_bound(b.blocks.begin(), b.blocks.end(), blk,
                               [](const kx_bus_block *x, const kx_bus_block *y) { return x->base < y->base; });
    b.blocks.insert(it, blk);
    return 0;
}

// A block that is not registered is simply not found, and the list stays as it was.
void kx_bus_unregister(kx_bus_block *blk)
{
    bus_state &b = bus();
    std::lock_guard<std::recursive_mutex> guard(b.lock);
    b.blocks.erase(std::remove(b.blocks.begin(), b.blocks.end(), blk), b.blocks.end());
}

void kx_bus_reset()
{
    bus_state &b = bus();
    std::lock_guard<std::recursive_mutex> guard(b.lock);
    b.blocks.clear();
    b.log.clear();
    b.faults = 0;
    b.logging = true;
}

const kx_bus_block *kx_bus_find(phys_addr_t addr)
{
    bus_state &b = bus();
    std::lock_guard<std::recursive_mutex> guard(b.lock);
    return lookup(b, addr);
}

u32 kx_bus_read(phys_addr_t addr, unsigned width)
{
    bus_state &b = bus();
    std::lock_guard<std::recursive_mutex> guard(b.lock);
    kx_bus_block *blk = lookup(b, addr);
    // A block without a handler for this direction is treated like an empty address and logged
    // without its name.
    if (!blk || !blk->read) {
        kx_bus_report_fault(addr, 0xffffffffu, width, KX_BUS_READ);
        return width_mask(width);
    }
    // Masking cuts off whatever a model returns beyond the access width: 0x1234 from a one-byte
    // read becomes 0x34.
    u32 v = blk->read(blk->ctx, addr - blk->base, width) & width_mask(width);
    // The value is known only after the callback, so accesses made inside the callback come before
    // this read in the log, the reverse of the order for writes.
    record(b, addr, v, width, KX_BUS_READ, blk);
    return v;
}

void kx_bus_write(phys_addr_t addr, u32 value, unsigned width)
{
    bus_state &b = bus();
    std::lock_guard<std::recursive_mutex> guard(b.lock);
    value &= width_mask(width);
    kx_bus_block *blk = lookup(b, addr);
    if (!blk || !blk->write) {
        kx_bus_report_fault(addr, value, width, KX_BUS_WRITE);
        return;
    }
    // Log before dispatch, so a write that triggers further accesses precedes them in the log.
    record(b, addr, value, width, KX_BUS_WRITE, blk);
    blk->write(blk->ctx, addr - blk->base, value, width);
}

void kx_bus_report_fault(u32 addr, u32 value, unsigned width, u8 dir)
{
    bus_state &b = bus();
    std::lock_guard<std::recursive_mutex> guard(b.lock);
    // Counted outside record(), which returns early while logging is off.
    b.faults++;
    // A faulting read is logged as all ones of its width whatever value was passed, so a two-byte
    // read shows 0xffff.
    record(b, addr, dir == KX_BUS_READ ? width_mask(width) : value & width_mask(width), width, dir,
           nullptr);
    printk(KERN_ERR "bus: unmapped %s of %u bytes at 0x%08x\n", dir == KX_BUS_READ ? "read" : "write",
           width, addr);
}

void kx_bus_set_logging(bool on)
{
    std::lock_guard<std::recursive_mutex> guard(bus().lock);
    bus().logging = on;
}

size_t kx_bus_log_size()
{
    std::lock_guard<std::recursive_mutex> guard(bus().lock);
    return bus().log.size();
}

// An index past the end gives an all-zero entry, whose dir of 0 is neither read nor write. The
// entry is a copy, so later logging cannot change it.
kx_bus_access kx_bus_log_entry(size_t index)
{
    std::lock_guard<std::recursive_mutex> guard(bus().lock);
    return index < bus().log.size() ? bus().log[index] : kx_bus_access{};
}

std::vector<kx_bus_access> kx_bus_log_select(const char *block, unsigned dir_mask)
{
    std::lock_guard<std::recursive_mutex> guard(bus().lock);
    std::vector<kx_bus_access> out;
    for (const kx_bus_access &a : bus().log) {
        if (!(a.dir & dir_mask))
            continue;
        // A null name keeps everything, an empty one only faults, and any other name only accesses
        // that reached a block of that name. The comparison covers the 30 characters a log entry
        // can store, so a longer name still matches its cut form.
        if (block && (*block ? (a.fault || strncmp(a.block, block, sizeof a.block - 1) != 0) : !a.fault))
            continue;
        out.push_back(a);
    }
    return out;
}

void kx_bus_log_clear()
{
    std::lock_guard<std::recursive_mutex> guard(bus().lock);
    bus().log.clear();
}

u32 kx_bus_faults()
{
    std::lock_guard<std::recursive_mutex> guard(bus().lock);
    return bus().faults;
}
