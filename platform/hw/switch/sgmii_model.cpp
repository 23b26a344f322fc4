// SGMII blocks of the switch model: link status from the far end and the power-down bit.
#include "platform/hw/switch/sgmii_model.h"

namespace {

// Computes the SGMII link bit each time an attached control word is read, from a far-end flag kept
// here and the power-down bit in the register file. Attaching claims a block and hooks the
// register; setting the link has an effect only after that.
struct sgmii_block {
    kx_switch_model *m;
    u32 hw_port;
    bool far_link;
};

sgmii_block blocks[4];

// Static storage starts zeroed, so a search for (nullptr, 0) finds a free block.
sgmii_block *block_of(const kx_switch_model *m, u32 hw_port)
{
    for (sgmii_block &b : blocks)
        if (b.m == m && b.hw_port == hw_port)
            return &b;
    return nullptr;
}

u32 control_read(kx_regfile *rf, u32 offset, u32 value)
{
    kx_switch_model *m = (kx_switch_model *)rf->ctx;
    // Offset 0x5000 gives port 5, whose power word is then 0x50e8.
    const u32 h = offset >> 12;
    const sgmii_block *b = block_of(m, h);
    const bool up = b && b->far_link && !(kx_regfile_get(rf, kx_sgmii_reg(h, KX_SGMII_POWER)) & KX_SGMII_POWER_DOWN);
    return up ? value | KX_SGMII_LINK : value & ~KX_SGMII_LINK;
}

} // namespace

u32 kx_sgmii_reg(u32 hw_port, u32 offset) { return (hw_port << 12) + offset; }

void kx_sgmii_attach(kx_switch_model *m, u32 hw_port)
{
    sgmii_block *b = block_of(m, hw_port);
    if (!b)
        b = block_of(nullptr, 0);
    if (!b)
        b = &blocks[0]; // all four in use: the first is taken over
    *b = sgmii_block{m, hw_port, false};
    const u32 reg = kx_sgmii_reg(hw_port, KX_SGMII_CONTROL);
    kx_regfile_ro(&m->regs, reg, KX_SGMII_LINK);
    kx_regfile_on_read(&m->regs, reg, control_read);
}

void kx_sgmii_set_link(kx_switch_model *m, u32 hw_port, bool far_link)
{
    if (sgmii_block *b = block_of(m, hw_port))
        b->far_link = far_link;
}
