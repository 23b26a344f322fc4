// Models of the AR7240-family SoC blocks and their PCI (see the header for the choices).
#include "platform/hw/ath/ath_soc.h"

#include "platform/kernel/mipsregs.h"

namespace {

struct block_def {
    const char *name;
    phys_addr_t base;
};

// Indexed by kx_ath_block, so the rows must keep the order of the enum. A base of 0 marks a block
// that kx_ath_hw_init() sets up but does not register on the bus.
const block_def defs[ATH_NR_BLOCKS] = {
    {"ath-ddr", 0x18000000}, {"ath-uart", 0x18020000},   {"ath-usb", 0x18030000},
    {"ath-gpio", 0x18040000}, {"ath-pll", 0x18050000},   {"ath-reset", 0x18060000},
    {"ath-audio", 0x18090000}, {"ath-dma", 0x180a0000},  {"ath-audio2", 0x180b0000},
    {"ath-pci-host", 0x17010000}, {"ath-pci-dev", 0},    {"ath-rc0-ctl", 0x180c0000},
    {"ath-rc1-ctl", 0x18250000}, {"ath-rc0-app", 0x180f0000}, {"ath-rc1-app", 0x18280000},
    {"ath-rc0-ep", 0x14000000}, {"ath-rc1-ep", 0x16000000},
};

struct ath_models {
    int group;
    kx_regfile rf[ATH_NR_BLOCKS];
    bool on[ATH_NR_BLOCKS];
    u32 gpio_ext;
    u32 chip_resets;
};

// Allocated on first use and never freed, so references and block pointers stay valid until the
// process ends.
ath_models &m()
{
    static ath_models *p = new ath_models();
    return *p;
}

constexpr u32 kGpioOe = 0x00, kGpioIn = 0x04, kGpioOut = 0x08, kGpioSet = 0x0c, kGpioClear = 0x10;
constexpr u32 kGpioIntEnable = 0x14, kGpioPolarity = 0x1c, kGpioPending = 0x20;
constexpr u32 kMiscStatus = 0x10;

// Each line takes its level from one source, chosen by the output-enable bit. With enable 0x0f,
// output 0x05 and external levels 0xf2 the result is 0x05 | 0xf0 = 0xf5.
u32 gpio_input()
{
    kx_regfile *g = &m().rf[ATH_GPIO];
    u32 oe = kx_regfile_get(g, kGpioOe);
    return (kx_regfile_get(g, kGpioOut) & oe) | (m().gpio_ext & ~oe);
}

u32 gpio_pending()
{
    kx_regfile *g = &m().rf[ATH_GPIO];
    return kx_regfile_get(g, kGpioIntEnable) & ~(gpio_input() ^ kx_regfile_get(g, kGpioPolarity));
}

u32 gpio_in_read(kx_regfile *, u32, u32) { return gpio_input(); }
u32 gpio_pending_read(kx_regfile *, u32, u32) { return gpio_pending(); }

// One handler serves both registers and tells them apart by offset. With output 0x0c, writing 0x05
// gives 0x0d through set and 0x08 through clear.
void gpio_set_write(kx_regfile *rf, u32 offset, u32, u32 written)
{
    u32 out = kx_regfile_get(rf, kGpioOut);
    kx_regfile_set(rf, kGpioOut, offset == kGpioSet ? out | written : out & ~written);
    kx_regfile_set(rf, offset, 0);
}

u32 misc_status_read(kx_regfile *, u32, u32 v) { return gpio_pending() ? v | 0x4 : v & ~0x4u; }

void reset_write(kx_regfile *, u32, u32, u32 written)
{
    if (written & 0x1000000) {
        // Counted before the stop, so the count is right whether or not kx_cpu_stop() returns.
        m().chip_resets++;
        kx_cpu_stop();
    }
}

// A device's configuration space: ids, status and class are fixed, BAR0 decodes 64 KiB of memory.
void dev_cfg_init(kx_regfile *rf, u32 id)
{
    kx_regfile_reset_value(rf, 0x00, id);
    kx_regfile_ro(rf, 0x00, 0xffffffff);
    kx_regfile_reset_value(rf, 0x08, 0x02800001);
    kx_regfile_ro(rf, 0x08, 0xffffffff);
    // The low 16 bits of BAR0 cannot be changed, which is how software finds the size: writing all
    // ones reads back 0xffff0000, and the two's complement of that is 0x10000.
    kx_regfile_ro(rf, 0x10, 0x0000ffff);
    kx_regfile_reset_value(rf, 0x3c, 0x00000100); // interrupt pin A
    kx_regfile_ro(rf, 0x3c, 0x0000ff00);
}

// Group-4 host: a configuration cycle runs when the command register is written.
constexpr u32 kHostAddr = 0x0c, kHostCmd = 0x10, kHostWdata = 0x14, kHostRdata = 0x18;
constexpr u32 kHostPciErr = 0x1c, kHostPciErrAddr = 0x20;

// Links the two halves of a write cycle: the write command sets it and the next data write
// consumes it, so one command allows one data write.
bool host_pending_write;

// The device's word of the cycle's address, or NULL for a master abort (which is recorded).
kx_regfile *host_target(kx_regfile *rf, u32 *off)
{
    u32 addr = kx_regfile_get(rf, kHostAddr);
    // Slot 17 is selected by address bit 17, bits 8-10 hold the function and the low two bits must
    // be 0. Address 0x20010 reaches offset 0x10 of the device; 0x20110 asks for function 1 and is
    // aborted.
    bool found = !(addr & 3) && (addr & (1u << ATH_PCI_DEV_SLOT)) && !((addr >> 8) & 7);
    if (!found) {
        kx_regfile_set(rf, kHostPciErr, kx_regfile_get(rf, kHostPciErr) | 1);
        kx_regfile_set(rf, kHostPciErrAddr, addr);
        kx_regfile_set(rf, kHostRdata, 0xffffffff);
        return nullptr;
    }
    *off = addr & 0xfc;
    return &m().rf[ATH_PCI_DEV];
}

// A read cycle runs when the command is written; a write cycle when its data follows.
void host_cmd_write(kx_regfile *rf, u32, u32, u32 written)
{
    // A new command drops a write still waiting for its data, so later data cannot complete the
    // abandoned cycle.
    host_pending_write = false;
    u32 off;
    kx_regfile *dev = host_target(rf, &off);
    if (!dev)
        return;
    // The low four bits choose the cycle: 0xa reads at once, 0xb waits for data. The target was
    // looked up before this, so a bad address is recorded as an abort for other commands as well.
    if ((written & 0xf) == 0xa)
        kx_regfile_set(rf, kHostRdata, dev->block.read(dev->block.ctx, off, 4));
    else if ((written & 0xf) == 0xb)
        host_pending_write = true;
}

void host_wdata_write(kx_regfile *rf, u32, u32, u32 written)
{
    if (!host_pending_write)
        return;
    host_pending_write = false;
    u32 off;
    // The address register is read again here, so the write goes to the address in force when the
    // data arrives.
    kx_regfile *dev = host_target(rf, &off);
    if (!dev)
        return;
    // Command bits 4-7 are byte enables with 0 meaning enabled. For command 0xcb they are 0xc, so
    // lanes is 0x3 and mask is 0x0000ffff: only the two low bytes change.
    u32 lanes = ~(kx_regfile_get(rf, kHostCmd) >> 4) & 0xf, mask = 0;
    for (int k = 0; k < 4; k++)
        if (lanes & (1u << k))
            mask |= 0xffu << (8 * k);
    // The device block takes whole words, so the disabled bytes are read first and written back
    // with their old value.
    u32 old = dev->block.read(dev->block.ctx, off, 4);
    dev->block.write(dev->block.ctx, off, (old & ~mask) | (written & mask), 4);
}

} // namespace

void kx_ath_hw_init(int group, u32 revid)
{
    ath_models &s = m();
    // A repeated call starts over: only blocks that the previous call switched on are destroyed,
    // since the others were never initialised.
    for (int i = 0; i < ATH_NR_BLOCKS; i++)
        if (s.on[i]) {
            kx_regfile_destroy(&s.rf[i]);
            s.on[i] = false;
        }
    s.group = group;
    s.gpio_ext = 0;
    s.chip_resets = 0;
    for (int i = 0; i < ATH_NR_BLOCKS; i++) {
        // The two ranges rely on the enum order. Blocks in neither range exist in both groups.
        bool g4 = i == ATH_PCI_HOST || i == ATH_PCI_DEV;
        bool g7 = i >= ATH_RC0_CTL && i <= ATH_RC1_EP;
        if ((g4 && group != 4) || (g7 && group != 7))
            continue;
        kx_regfile_init(&s.rf[i], defs[i].name, defs[i].base, 0x100, nullptr);
        s.on[i] = true;
    }

    kx_regfile *g = &s.rf[ATH_GPIO];
    kx_regfile_on_read(g, kGpioIn, gpio_in_read);
    kx_regfile_on_read(g, kGpioPending, gpio_pending_read);
    kx_regfile_on_write(g, kGpioSet, gpio_set_write);
    kx_regfile_on_write(g, kGpioClear, gpio_set_write);

    kx_regfile *r = &s.rf[ATH_RESET];
    kx_regfile_on_read(r, kMiscStatus, misc_status_read);
    kx_regfile_on_write(r, group == 7 ? 0x1c : 0x24, reset_write);
    kx_regfile_reset_value(r, 0x90, revid);
    kx_regfile_ro(r, 0x90, 0xffffffff);

    // PLL: divider field 1 (bits 20-22 on group 4, bit 19 on group 7).
    kx_regfile_reset_value(&s.rf[ATH_PLL], 0x00, group == 7 ? 0x00080000 : 0x00100000);
    kx_regfile_busy(&s.rf[ATH_DDR], 0xa8, 1, 1);
    kx_regfile_busy(&s.rf[ATH_UART], 0x04, 1u << 14, 0);

    if (group == 4) {
        kx_regfile *h = &s.rf[ATH_PCI_HOST];
        kx_regfile_on_write(h, kHostCmd, host_cmd_write);
        kx_regfile_on_write(h, kHostWdata, host_wdata_write);
        kx_regfile_w1c(h, kHostPciErr, 3);
        kx_regfile_w1c(h, 0x24, 1);
        dev_cfg_init(&s.rf[ATH_PCI_DEV], ATH_PCI_DEV_ID);
    }
    if (group == 7) {
        for (int rc = 0; rc < 2; rc++) {
            // Adding rc works because the enum keeps each pair of root-complex blocks adjacent.
            // The two devices get ids 0x00045a5a and 0x00055a5a.
            kx_regfile *ctl = &s.rf[ATH_RC0_CTL + rc];
            kx_regfile_reset_value(ctl, 0x00, 0x00015a5a);
            kx_regfile_reset_value(ctl, 0x04, 0x00100000); // status: capabilities list
            kx_regfile_ro(ctl, 0x04, 0xffff0000);
            kx_regfile_w1c(ctl, 0x1c, 3);
            kx_regfile_w1c(ctl, 0x24, 1);
            kx_regfile_reset_value(&s.rf[ATH_RC0_APP + rc], 0x18, 7);
            dev_cfg_init(&s.rf[ATH_RC0_EP + rc], ATH_PCI_DEV_ID + 0x10000u * rc);
        }
    }
    // Registration comes last, so a block is reachable on the bus only once its reset values and
    // callbacks are in place.
    for (int i = 0; i < ATH_NR_BLOCKS; i++)
        if (s.on[i] && defs[i].base)
            kx_regfile_register(&s.rf[i]);
}

// The pointer stays the same across kx_ath_hw_init(), but the register file behind it is
// initialised only if the block belongs to the current group.
kx_regfile *kx_ath_regs(kx_ath_block which) { return &m().rf[which]; }
u32 kx_ath_get(kx_ath_block which, u32 offset) { return kx_regfile_get(&m().rf[which], offset); }
void kx_ath_set(kx_ath_block which, u32 offset, u32 value) { kx_regfile_set(&m().rf[which], offset, value); }
void kx_ath_gpio_set_input(u32 levels) { m().gpio_ext = levels; }
u32 kx_ath_chip_resets() { return m().chip_resets; }
