// PHY model: clause-22 registers, the MMD control/data pair and clause-45 access.
#include "platform/hw/switch/phy_model.h"

#include <cstring>

namespace {

// Function field of the MMD control register (bits 14-15).
enum : u16 {
    MMD_FN_ADDRESS = 0,
    MMD_FN_DATA = 1,
    MMD_FN_DATA_INC_RW = 2,
    MMD_FN_DATA_INC_W = 3,
};

// Finds a register by device and number in one pass that also remembers the first free slot. With
// `create`, an absent register takes that slot with value 0; when the table is full the result is
// null and `mmd_dropped` goes up.
kx_phy_mmd_reg *mmd_find(kx_phy_model *phy, u8 dev, u16 reg, bool create)
{
    kx_phy_mmd_reg *free_slot = nullptr;
    for (kx_phy_mmd_reg &r : phy->mmd) {
        if (r.used && r.dev == dev && r.reg == reg)
            return &r;
        if (!r.used && !free_slot)
            free_slot = &r;
    }
    if (!create)
        return nullptr;
    if (!free_slot) {
        phy->mmd_dropped++;
        return nullptr;
    }
    *free_slot = kx_phy_mmd_reg{1, dev, reg, 0};
    return free_slot;
}

u16 mmd_fn(const kx_phy_model *phy) { return phy->regs[KX_PHY_MMD_CTRL] >> 14; }
u8 mmd_dev(const kx_phy_model *phy) { return phy->regs[KX_PHY_MMD_CTRL] & 0x1f; }

} // namespace

void kx_phy_init(kx_phy_model *phy) { memset(phy, 0, sizeof(*phy)); }

u16 kx_phy_mmd_get(const kx_phy_model *phy, u8 dev, u16 reg)
{
    // The cast is only to share the search: with `create` false nothing is changed.
    const kx_phy_mmd_reg *r = mmd_find(const_cast<kx_phy_model *>(phy), dev & 0x1f, reg, false);
    return r ? r->value : 0;
}

void kx_phy_mmd_set(kx_phy_model *phy, u8 dev, u16 reg, u16 value)
{
    if (kx_phy_mmd_reg *r = mmd_find(phy, dev & 0x1f, reg, true))
        r->value = value;
}

u16 kx_phy_c22_read(kx_phy_model *phy, u8 reg)
{
    reg &= 0x1f;
    if (reg != KX_PHY_MMD_DATA)
        return phy->regs[reg];
    u8 dev = mmd_dev(phy);
    // Function 0 makes register 14 the address latch itself, so it reads back the address, not
    // data.
    if (mmd_fn(phy) == MMD_FN_ADDRESS)
        return phy->latch[dev];
    u16 v = kx_phy_mmd_get(phy, dev, phy->latch[dev]);
    // Only function 2 moves the latch on reads; function 3 leaves it where it was. After the latch
    // is set to 0x10, two reads with function 2 return registers 0x10 and 0x11.
    if (mmd_fn(phy) == MMD_FN_DATA_INC_RW)
        phy->latch[dev]++;
    return v;
}

void kx_phy_c22_write(kx_phy_model *phy, u8 reg, u16 value)
{
    reg &= 0x1f;
    if (reg != KX_PHY_MMD_DATA) {
        phy->regs[reg] = value;
        return;
    }
    u8 dev = mmd_dev(phy);
    if (mmd_fn(phy) == MMD_FN_ADDRESS) {
        phy->latch[dev] = value;
        return;
    }
    kx_phy_mmd_set(phy, dev, phy->latch[dev], value);
    // Functions 2 and 3 both advance after a write, even when the table was full and the value was
    // dropped.
    if (mmd_fn(phy) != MMD_FN_DATA)
        phy->latch[dev]++;
}

void kx_phy_c45_address(kx_phy_model *phy, u8 dev, u16 addr) { phy->latch[dev & 0x1f] = addr; }

u16 kx_phy_c45_read(kx_phy_model *phy, u8 dev)
{
    dev &= 0x1f;
    return kx_phy_mmd_get(phy, dev, phy->latch[dev]);
}

void kx_phy_c45_write(kx_phy_model *phy, u8 dev, u16 value)
{
    dev &= 0x1f;
    kx_phy_mmd_set(phy, dev, phy->latch[dev], value);
}
