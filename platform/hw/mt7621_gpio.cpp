// Model of the MT7621 GPIO block: per-bank registers over a latch and an outside level per line.
#include "platform/hw/mt7621_gpio.h"

#include "platform/hw/bus.h"

namespace {

constexpr unsigned kBanks = MT7621_GPIO_LINES / 32;

struct gpio_model {
    kx_bus_block block;
    u32 ctrl[kBanks];
    u32 pol[kBanks];
    u32 latch[kBanks];
    u32 outside[kBanks];
    u32 irq_regs[6][4]; // REDGE, FEDGE, HLVL, LLVL, STAT, EDGE at 0x50..0xa0
    bool ready;
};

gpio_model &model()
{
    static gpio_model *m = new gpio_model();
    return *m;
}

u32 data_of(const gpio_model &m, unsigned bank)
{
    return (m.latch[bank] & m.ctrl[bank]) | (m.outside[bank] & ~m.ctrl[bank]);
}

// Sub-word accesses are not used by any driver of this block; they see and change the whole word.
u32 gpio_read(void *ctx, u32 offset, unsigned)
{
    gpio_model &m = *(gpio_model *)ctx;
    unsigned reg = (offset & 0xfc) >> 4, bank = (offset & 0xc) >> 2;
    if (bank >= kBanks)
        return 0;
    switch (reg) {
    case 0: return m.ctrl[bank];
    case 1: return m.pol[bank];
    case 2: return data_of(m, bank);
    case 3:
    case 4: return 0; // set and clear registers are write-only
    default: return reg <= 10 ? m.irq_regs[reg - 5][bank] : 0;
    }
}

void gpio_write(void *ctx, u32 offset, u32 value, unsigned)
{
    gpio_model &m = *(gpio_model *)ctx;
    unsigned reg = (offset & 0xfc) >> 4, bank = (offset & 0xc) >> 2;
    if (bank >= kBanks)
        return;
    switch (reg) {
    case 0: m.ctrl[bank] = value; break;
    case 1: m.pol[bank] = value; break;
    case 2: m.latch[bank] = value; break;
    case 3: m.latch[bank] |= value; break;
    case 4: m.latch[bank] &= ~value; break;
    default:
        if (reg <= 10)
            m.irq_regs[reg - 5][bank] = value;
        break;
    }
}

} // namespace

void kx_mt7621_gpio_hw_init()
{
    gpio_model &m = model();
    if (m.ready && kx_bus_find(MT7621_GPIO_BASE) == &m.block)
        return;
    m = gpio_model();
    m.block = {MT7621_GPIO_BASE, MT7621_GPIO_SIZE, gpio_read, gpio_write, &m, "mt7621-gpio"};
    m.ready = true;
    kx_bus_register(&m.block);
}

int kx_mt7621_gpio_level(unsigned line)
{
    if (line >= MT7621_GPIO_LINES)
        return 0;
    return (int)((data_of(model(), line / 32) >> (line % 32)) & 1);
}

bool kx_mt7621_gpio_is_output(unsigned line)
{
    return line < MT7621_GPIO_LINES && ((model().ctrl[line / 32] >> (line % 32)) & 1);
}

void kx_mt7621_gpio_drive(unsigned line, int level)
{
    if (line >= MT7621_GPIO_LINES)
        return;
    u32 bit = 1u << (line % 32);
    if (level)
        model().outside[line / 32] |= bit;
    else
        model().outside[line / 32] &= ~bit;
}
