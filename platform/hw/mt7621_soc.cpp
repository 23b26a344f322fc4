// Models of the MT7621 start-up blocks. System control and GCR are plain register files with the
// identity values of an MT7621A; a UART's transmit register captures what is written while the
// divisor latch is closed, and its line status always reads "transmitter empty". The boot flash is
// read-only and shows the same 128 KiB at both window bases (the strap that selects the base is
// not modelled: the board code chooses).
#include "platform/hw/mt7621_soc.h"

#include <cstring>

#include "platform/hw/bus.h"
#include "platform/hw/mt7621_gpio.h"
#include "platform/hw/mt7621_pcie.h"
#include "platform/hw/regfile.h"
#include "platform/hw/spi/mt7621_spi.h"
#include "platform/kernel/mm.h"

namespace {

struct soc_models {
    kx_regfile sysc;
    kx_regfile gcr;
    kx_regfile uart[MT7621_UART_COUNT];
    std::string uart_out[MT7621_UART_COUNT];
    kx_bus_block flash[2];
    u8 flash_data[KX_BOOTFLASH_SIZE];
    bool ready;
};

soc_models &models()
{
    static soc_models *m = new soc_models();
    return *m;
}

constexpr u32 kUartThr = 0x00, kUartLcr = 0x0c, kUartLsr = 0x14;

void uart_thr_write(kx_regfile *rf, u32 offset, u32, u32 written)
{
    (void)offset;
    int n = (int)(uintptr_t)rf->ctx;
    if (!(kx_regfile_get(rf, kUartLcr) & 0x80))
        models().uart_out[n] += (char)(written & 0xff);
}

void (*switch_reset_fn)();

void rstctrl_write(kx_regfile *, u32, u32 old, u32 written)
{
    constexpr u32 RSTCTRL_SWITCH = 1u << 2;
    if (!(old & RSTCTRL_SWITCH) && (written & RSTCTRL_SWITCH) && switch_reset_fn)
        switch_reset_fn();
}

u32 flash_read(void *ctx, u32 offset, unsigned width)
{
    const u8 *d = (const u8 *)ctx;
    u32 v = 0;
    for (unsigned i = 0; i < width && offset + i < KX_BOOTFLASH_SIZE; i++)
        v |= (u32)d[offset + i] << (8 * i);
    return v;
}

void flash_write(void *, u32, u32, unsigned) {}

} // namespace

void kx_mt7621_hw_init()
{
    soc_models &m = models();
    if (m.ready && kx_bus_find(MT7621_SYSC_BASE) == &m.sysc.block)
        return;
    if (!m.ready) {
        // The memory controller decodes RAM a second time 256 MiB up: the uncached alias that
        // the board gives DMA buffers.
        kx_ram_map_alias(MT7621_RAM_ALIAS);
        kx_regfile_init(&m.sysc, "mt7621-sysc", MT7621_SYSC_BASE, MT7621_SYSC_SIZE, nullptr);
        kx_regfile_reset_value(&m.sysc, MT7621_SYSC_CHIPID0, 0x3637544d); // "MT76"
        kx_regfile_reset_value(&m.sysc, MT7621_SYSC_CHIPID1, 0x20203132); // "21  "
        kx_regfile_reset_value(&m.sysc, MT7621_SYSC_REVID, 0x00010102);
        kx_regfile_reset_value(&m.sysc, MT7621_SYSC_SYSCFG0, 6u << 6);
        kx_regfile_ro(&m.sysc, MT7621_SYSC_CHIPID0, ~0u);
        kx_regfile_ro(&m.sysc, MT7621_SYSC_CHIPID1, ~0u);
        kx_regfile_ro(&m.sysc, MT7621_SYSC_REVID, ~0u);
        kx_regfile_on_write(&m.sysc, MT7621_SYSC_RSTCTRL, rstctrl_write);

        kx_regfile_init(&m.gcr, "mt7621-gcr", MT7621_GCR_BASE, MT7621_GCR_SIZE, nullptr);
        kx_regfile_reset_value(&m.gcr, 0x08, MT7621_GCR_BASE); // GCR_BASE
        kx_regfile_reset_value(&m.gcr, 0x00, 0x00000101);      // GCR_CONFIG: 2 cores, 1 IOCU
        kx_regfile_reset_value(&m.gcr, 0x30, 0x00000800);      // GCR_REV: CM2.5, 32-bit

        static const char *names[MT7621_UART_COUNT] = {"uart8250-0", "uart8250-1", "uart8250-2"};
        for (int i = 0; i < MT7621_UART_COUNT; i++) {
            kx_regfile_init(&m.uart[i], names[i], MT7621_UART_BASE(i), 0x100, (void *)(uintptr_t)i);
            kx_regfile_reset_value(&m.uart[i], kUartLsr, 0x60);
            kx_regfile_ro(&m.uart[i], kUartLsr, ~0u);
            kx_regfile_on_write(&m.uart[i], kUartThr, uart_thr_write);
        }
        memset(m.flash_data, 0xff, sizeof(m.flash_data));
        const phys_addr_t bases[2] = {KX_BOOTFLASH_BASE, KX_BOOTFLASH_ALT_BASE};
        for (int i = 0; i < 2; i++)
            m.flash[i] = {bases[i], KX_BOOTFLASH_SIZE, flash_read, flash_write, m.flash_data,
                          i ? "bootflash-alt" : "bootflash"};
        m.ready = true;
    }
    kx_regfile_register(&m.sysc);
    kx_regfile_register(&m.gcr);
    for (auto &u : m.uart)
        kx_regfile_register(&u);
    kx_bus_register(&m.flash[0]);
    kx_bus_register(&m.flash[1]);
    kx_mt7621_pcie_hw_init();
    kx_mt7621_gpio_hw_init();
    kx_mt7621_spi_hw_init();
}

void kx_mt7621_on_switch_reset(void (*fn)()) { switch_reset_fn = fn; }
u32 kx_mt7621_sysc_get(u32 offset) { return kx_regfile_get(&models().sysc, offset); }
void kx_mt7621_sysc_set(u32 offset, u32 value) { kx_regfile_set(&models().sysc, offset, value); }
u32 kx_mt7621_gcr_get(u32 offset) { return kx_regfile_get(&models().gcr, offset); }
std::string kx_uart8250_output(int n) { return models().uart_out[n]; }
void kx_uart8250_clear(int n) { models().uart_out[n].clear(); }
u8 *kx_bootflash_image() { return models().flash_data; }
