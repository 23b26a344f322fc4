// Coherence Manager, CPC and CPS SMP accessors with a record of what they were told.
#include "platform/kernel/mips_cm.h"

#include <vector>

#include "platform/kernel/addrspace.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/io.h"

extern "C" {
phys_addr_t mips_gcr_phys;
bool mips_cm_is64;
bool mips_cpc_present_flag;
}

namespace {

struct cps_state {
    std::vector<kx_cps_event> events;
    bool cm_there = true;
    bool cm64 = false;
};

cps_state &st()
{
    static cps_state *s = new cps_state();
    return *s;
}

void record(u8 kind, u32 reg, u64 value) { st().events.push_back({kind, reg, value}); }

void gcr_write32(u32 reg, u32 value)
{
    record(KX_CPS_GCR_WRITE, reg, value);
    kx_mmio_write32(CKSEG1ADDR(mips_gcr_phys + reg), value);
}

void wmb_record() { record(KX_CPS_WMB, 0, 0); __sync_synchronize(); }

// A 64-bit register: one access on a 64-bit CM (sign-extended from the 32-bit kernel's word); a
// 32-bit CM takes the upper word and then the lower one, each after a barrier.
void gcr_write64(u32 reg, ulong32 value)
{
    u64 v = (u64)(s64)(s32)value;
    if (!mips_gcr_phys)
        return;
    if (mips_cm_is64) {
        record(KX_CPS_GCR_WRITE64, reg, v);
        kx_mmio_write32(CKSEG1ADDR(mips_gcr_phys + reg), (u32)v);
        kx_mmio_write32(CKSEG1ADDR(mips_gcr_phys + reg + 4), (u32)(v >> 32));
        return;
    }
    wmb_record();
    gcr_write32(reg + 4, (u32)(v >> 32));
    wmb_record();
    gcr_write32(reg, (u32)v);
}

} // namespace

extern "C" int mips_cm_probe(void)
{
    record(KX_CPS_CM_PROBE, 0, 0);
    if (!st().cm_there) {
        mips_gcr_phys = 0;
        return -ENODEV;
    }
    mips_gcr_phys = MIPS_CM_GCR_DEFAULT_BASE;
    mips_cm_is64 = st().cm64;
    for (u32 n = 0; n < 4; n++) {
        kx_mmio_write32(CKSEG1ADDR(mips_gcr_phys + GCR_REGn_BASE(n)), 0);
        kx_mmio_write32(CKSEG1ADDR(mips_gcr_phys + GCR_REGn_MASK(n)), 0);
    }
    return 0;
}

extern "C" bool mips_cm_present(void) { return mips_gcr_phys != 0; }
extern "C" void write_gcr_reg3_base(ulong32 value) { gcr_write64(GCR_REGn_BASE(3), value); }
extern "C" void write_gcr_reg3_mask(ulong32 value) { gcr_write64(GCR_REGn_MASK(3), value); }

// Region 1 takes the word as it is: zero-extended on a 64-bit CM, one 32-bit store otherwise.
static void gcr_write_region(u32 reg, ulong32 value)
{
    if (!mips_gcr_phys)
        return;
    if (!mips_cm_is64) {
        gcr_write32(reg, value);
        return;
    }
    record(KX_CPS_GCR_WRITE64, reg, value);
    kx_mmio_write32(CKSEG1ADDR(mips_gcr_phys + reg), value);
    kx_mmio_write32(CKSEG1ADDR(mips_gcr_phys + reg + 4), 0);
}

extern "C" void write_gcr_reg1_base(ulong32 value) { gcr_write_region(GCR_REGn_BASE(1), value); }
extern "C" void write_gcr_reg1_mask(ulong32 value) { gcr_write_region(GCR_REGn_MASK(1), value); }

extern "C" ulong32 read_gcr_reg1_base(void)
{
    return mips_gcr_phys ? kx_mmio_read32(CKSEG1ADDR(mips_gcr_phys + GCR_REGn_BASE(1))) : 0;
}

extern "C" ulong32 read_gcr_reg1_mask(void)
{
    return mips_gcr_phys ? kx_mmio_read32(CKSEG1ADDR(mips_gcr_phys + GCR_REGn_MASK(1))) : 0;
}

extern "C" unsigned int mips_cm_numiocu(unsigned int cluster)
{
    if (!mips_gcr_phys || cluster)
        return 0;
    u32 cfg = kx_mmio_read32(CKSEG1ADDR(mips_gcr_phys + GCR_CONFIG));
    return (cfg & GCR_CONFIG_NUMIOCU_MASK) >> GCR_CONFIG_NUMIOCU_SHIFT;
}

extern "C" int mips_cpc_probe(void)
{
    record(KX_CPS_CPC_PROBE, 0, 0);
    mips_cpc_present_flag = mips_cm_present();
    return mips_cpc_present_flag ? 0 : -ENODEV;
}

extern "C" int register_cps_smp_ops(void)
{
    record(KX_CPS_SMP_REGISTER, 0, 0);
    return mips_cm_present() ? 0 : -ENODEV;
}

int kx_cps_events(const kx_cps_event **out)
{
    *out = st().events.data();
    return (int)st().events.size();
}

void kx_cps_reset()
{
    st().events.clear();
    st().cm_there = true;
    st().cm64 = false;
    mips_gcr_phys = 0;
    mips_cm_is64 = false;
    mips_cpc_present_flag = false;
}

void kx_cps_set_cm(bool present, bool is64)
{
    st().cm_there = present;
    st().cm64 = is64;
}

EXPORT_SYMBOL(mips_cm_is64);
