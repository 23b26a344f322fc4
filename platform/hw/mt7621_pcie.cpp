// Model of the MT7621 PCI Express host. All registers are plain read and write except:
// - the configuration data register, which reaches the configuration space that the address
//   register selects (bus 0: root ports 0..2; behind a port: device 0 of the bus the port's
//   secondary number names; anything else reads all ones and drops writes);
// - a port's status bit 0 (link up), which is set only while a card is fitted, the port's reset
//   is released (on chip id 0x00030101 a 1 in its reset bit holds it, else a 0), its clock bit is
//   on, PERST (host configuration bit 1, set at power-on) is clear, and the link delay has passed
//   since PERST was last released.
// A root port answers on bus 0 while its clock is on and its reset released; a card only while its
// link is up. The model chooses: root ports have a 4 KiB space whose BAR0 decodes the size that
// the port's BAR0 set-up register gives, and whose class and revision word mirrors the port
// register 0x34; cards have BARs of their fixture's sizes and writable command, cache line,
// latency and interrupt line; the PCIe clocks (system control 0x30 bits 24..26) are on at power-on.
#include "platform/hw/mt7621_pcie.h"

#include <cstring>

#include "platform/hw/mt7621_soc.h"
#include "platform/hw/regfile.h"
#include "platform/kernel/time.h"

namespace {

constexpr u32 kCfgSize = 0x1000;
constexpr u32 kSysClkCfg1 = 0x30;
constexpr u32 kSysRstCtrl = 0x34;
constexpr u32 kInvertedResetChip = 0x00030101;

struct cfg_space {
    u8 data[kCfgSize];
    u8 wmask[kCfgSize];
};

struct pcie_model {
    kx_regfile host;
    kx_regfile port[MT7621_PCIE_PORTS];
    kx_regfile phy[2];
    u32 (*host_rf_read)(void *, u32, unsigned);
    void (*host_rf_write)(void *, u32, u32, unsigned);
    cfg_space root[MT7621_PCIE_PORTS];
    cfg_space card[MT7621_PCIE_PORTS];
    bool fitted[MT7621_PCIE_PORTS];
    u64 link_delay_ns;
    u64 perst_released_at;
    bool perst_released;
    bool ready;
};

pcie_model &model()
{
    static pcie_model *m = new pcie_model();
    return *m;
}

void put32(u8 *p, u32 v) { memcpy(p, &v, 4); } // both builds are little-endian
u32 get32(const u8 *p)
{
    u32 v;
    memcpy(&v, p, 4);
    return v;
}

void root_reset(cfg_space *c)
{
    memset(c, 0, sizeof(*c));
    put32(c->data + 0x00, KX_PCIE_ROOT_DEVICE << 16 | KX_PCIE_ROOT_VENDOR);
    c->data[0x0e] = 0x01; // type 1 header
    c->data[0x3d] = 1;
    put32(c->data + 0x70c, KX_PCIE_ROOT_NFTS_RESET);
    put32(c->wmask + 0x04, 0x00000547);
    put32(c->wmask + 0x0c, 0x0000ffff);
    put32(c->wmask + 0x10, 0xffffffff); // masked by the BAR0 set-up at read time
    put32(c->wmask + 0x18, 0x00ffffff);
    put32(c->wmask + 0x1c, 0x0000f0f0);
    put32(c->wmask + 0x20, 0xfff0fff0);
    put32(c->wmask + 0x24, 0xfff0fff0);
    put32(c->wmask + 0x3c, 0x000000ff);
    put32(c->wmask + 0x70c, 0xffffffff);
}

void card_load(cfg_space *c, const kx_pcie_card *card)
{
    memset(c, 0, sizeof(*c));
    put32(c->data + 0x00, (u32)card->device << 16 | card->vendor);
    put32(c->data + 0x08, card->class_rev);
    c->data[0x3d] = card->pin;
    put32(c->wmask + 0x04, 0x00000547);
    put32(c->wmask + 0x0c, 0x0000ffff);
    c->data[0x3c] = 0;
    c->wmask[0x3c] = 0xff;
    for (int i = 0; i < 6; i++)
        if (card->bar_size[i] >= 16)
            put32(c->wmask + 0x10 + 4 * i, ~(card->bar_size[i] - 1) & 0xfffffff0u);
}

const kx_pcie_card kDefaultCards[2] = {
    {0x1e14, 0x0001, 0x02800001, 1, {0x100000, 0, 0, 0, 0, 0}},
    {0x1e14, 0x0002, 0x02800002, 1, {0x200000, 0x1000, 0, 0, 0, 0}},
};

bool reset_released(int n)
{
    bool bit = kx_mt7621_sysc_get(kSysRstCtrl) & (1u << (24 + n));
    return kx_mt7621_sysc_get(MT7621_SYSC_REVID) == kInvertedResetChip ? !bit : bit;
}

bool clock_on(int n) { return kx_mt7621_sysc_get(kSysClkCfg1) & (1u << (24 + n)); }

bool link_up(int n)
{
    pcie_model &m = model();
    if (!m.fitted[n] || !reset_released(n) || !clock_on(n))
        return false;
    if ((kx_regfile_get(&m.host, MT7621_PCIE_HOST_CFG) & 0x2) || !m.perst_released)
        return false;
    if (m.link_delay_ns == KX_PCIE_LINK_NEVER)
        return false;
    return kx_clock_now_ns() - m.perst_released_at >= m.link_delay_ns;
}

u32 status_read(kx_regfile *rf, u32, u32 value)
{
    int n = (int)(uintptr_t)rf->ctx;
    return (value & ~1u) | (link_up(n) ? 1u : 0u);
}

void host_cfg_write(kx_regfile *, u32, u32 old, u32 written)
{
    pcie_model &m = model();
    if (written & 0x2) {
        m.perst_released = false;
    } else if ((old & 0x2) || !m.perst_released) {
        m.perst_released = true;
        m.perst_released_at = kx_clock_now_ns();
    }
}

// The configuration space the address register selects, and the byte offset in it.
cfg_space *cfg_target(u32 addr, u32 *reg, u32 *bar0_mask, int *root_port)
{
    pcie_model &m = model();
    *reg = ((addr >> 24) & 0xf) << 8 | (addr & 0xfc);
    *bar0_mask = 0xffffffff;
    *root_port = -1;
    if (!(addr & 0x80000000u))
        return nullptr;
    u32 bus = (addr >> 16) & 0xff, dev = (addr >> 11) & 0x1f, fn = (addr >> 8) & 7;
    if (bus == 0) {
        if (dev >= MT7621_PCIE_PORTS || fn || !clock_on((int)dev) || !reset_released((int)dev))
            return nullptr;
        u32 setup = kx_regfile_get(&m.port[dev], MT7621_PCIE_PORT_BAR0_SETUP);
        *bar0_mask = (setup & 1) ? ~(setup | 0xffff) & 0xfffffff0u : 0;
        *root_port = (int)dev;
        return &m.root[dev];
    }
    for (int n = 0; n < MT7621_PCIE_PORTS; n++) {
        const u8 *r = m.root[n].data;
        if (bus == r[0x19] && link_up(n) && clock_on(n) && reset_released(n))
            return dev == 0 && fn == 0 ? &m.card[n] : nullptr;
    }
    return nullptr;
}

u32 cfg_read(u32 lane, unsigned width)
{
    pcie_model &m = model();
    u32 reg, bar0_mask;
    int rp;
    cfg_space *c = cfg_target(kx_regfile_get(&m.host, MT7621_PCIE_HOST_CFG_ADDR), &reg, &bar0_mask, &rp);
    u32 mask = width >= 4 ? ~0u : (1u << (8 * width)) - 1;
    if (!c)
        return mask;
    u32 v = get32(c->data + reg);
    if (rp >= 0 && reg == 0x10)
        v &= bar0_mask;
    if (rp >= 0 && reg == 0x08)
        v = kx_regfile_get(&m.port[rp], MT7621_PCIE_PORT_CLASS);
    return (v >> (8 * lane)) & mask;
}

void cfg_write(u32 lane, u32 value, unsigned width)
{
    pcie_model &m = model();
    u32 reg, bar0_mask;
    int rp;
    cfg_space *c = cfg_target(kx_regfile_get(&m.host, MT7621_PCIE_HOST_CFG_ADDR), &reg, &bar0_mask, &rp);
    if (!c)
        return;
    for (unsigned i = 0; i < width && lane + i < 4; i++) {
        u32 at = reg + lane + i;
        u8 b = (u8)(value >> (8 * i));
        c->data[at] = (u8)((c->data[at] & ~c->wmask[at]) | (b & c->wmask[at]));
    }
}

u32 host_read(void *ctx, u32 offset, unsigned width)
{
    if ((offset & ~3u) == MT7621_PCIE_HOST_CFG_DATA)
        return cfg_read(offset & 3, width);
    return model().host_rf_read(ctx, offset, width);
}

void host_write(void *ctx, u32 offset, u32 value, unsigned width)
{
    if ((offset & ~3u) == MT7621_PCIE_HOST_CFG_DATA) {
        cfg_write(offset & 3, value, width);
        return;
    }
    model().host_rf_write(ctx, offset, value, width);
}

} // namespace

void kx_mt7621_pcie_hw_init()
{
    pcie_model &m = model();
    if (m.ready && kx_bus_find(MT7621_PCIE_BASE) == &m.host.block)
        return;
    if (!m.ready) {
        kx_regfile_init(&m.host, "mt7621-pcie", MT7621_PCIE_BASE, 0x1000, nullptr);
        kx_regfile_reset_value(&m.host, MT7621_PCIE_HOST_CFG, 0x2);
        kx_regfile_on_write(&m.host, MT7621_PCIE_HOST_CFG, host_cfg_write);
        m.host_rf_read = m.host.block.read;
        m.host_rf_write = m.host.block.write;
        m.host.block.read = host_read;
        m.host.block.write = host_write;
        static const char *names[MT7621_PCIE_PORTS] = {"mt7621-pcie-port0", "mt7621-pcie-port1",
                                                        "mt7621-pcie-port2"};
        for (int n = 0; n < MT7621_PCIE_PORTS; n++) {
            kx_regfile_init(&m.port[n], names[n], MT7621_PCIE_PORT_BASE(n), 0x1000,
                            (void *)(uintptr_t)n);
            kx_regfile_on_read(&m.port[n], MT7621_PCIE_PORT_STATUS, status_read);
            root_reset(&m.root[n]);
        }
        kx_regfile_init(&m.phy[0], "mt7621-pcie-phy0", MT7621_PCIE_PHY_BASE(0), 0x1000, nullptr);
        kx_regfile_init(&m.phy[1], "mt7621-pcie-phy1", MT7621_PCIE_PHY_BASE(1), 0x1000, nullptr);
        for (int n = 0; n < 2; n++)
            kx_mt7621_pcie_set_card(n, &kDefaultCards[n]);
        m.link_delay_ns = 100ull * 1000 * 1000;
        kx_mt7621_sysc_set(kSysClkCfg1, kx_mt7621_sysc_get(kSysClkCfg1) | 0x07000000u);
        m.ready = true;
    }
    kx_regfile_register(&m.host);
    for (auto &p : m.port)
        kx_regfile_register(&p);
    kx_regfile_register(&m.phy[0]);
    kx_regfile_register(&m.phy[1]);
}

void kx_mt7621_pcie_set_card(int port, const kx_pcie_card *card)
{
    if (port < 0 || port >= MT7621_PCIE_PORTS)
        return;
    pcie_model &m = model();
    m.fitted[port] = card != nullptr;
    if (card)
        card_load(&m.card[port], card);
    else
        memset(&m.card[port], 0, sizeof(m.card[port]));
}

void kx_mt7621_pcie_set_link_delay_ns(u64 ns) { model().link_delay_ns = ns; }
bool kx_mt7621_pcie_link_up(int port)
{
    return port >= 0 && port < MT7621_PCIE_PORTS && link_up(port);
}

u32 kx_mt7621_pcie_host_get(u32 offset) { return kx_regfile_get(&model().host, offset); }
void kx_mt7621_pcie_host_set(u32 offset, u32 value) { kx_regfile_set(&model().host, offset, value); }
u32 kx_mt7621_pcie_port_get(int port, u32 offset)
{
    return kx_regfile_get(&model().port[port], offset);
}
void kx_mt7621_pcie_port_set(int port, u32 offset, u32 value)
{
    kx_regfile_set(&model().port[port], offset, value);
}
u32 kx_mt7621_pcie_phy_get(int phy, u32 offset) { return kx_regfile_get(&model().phy[phy], offset); }
void kx_mt7621_pcie_phy_set(int phy, u32 offset, u32 value)
{
    kx_regfile_set(&model().phy[phy], offset, value);
}
u32 kx_mt7621_pcie_root_cfg(int port, u32 offset) { return get32(model().root[port].data + (offset & 0xffc)); }
u32 kx_mt7621_pcie_card_cfg(int port, u32 offset) { return get32(model().card[port].data + (offset & 0xffc)); }
