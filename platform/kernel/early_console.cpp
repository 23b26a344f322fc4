// Early 8250 console: waits for the transmit-holding-empty bit, then writes the character.
#include "platform/kernel/early_console.h"

#include "platform/kernel/io.h"

namespace {
kx_early_8250 port;
constexpr u32 kLsr = 5, kLsrThre = 0x20;
// With no timeout given, a stuck UART still gives up after this many polls in this stand-in.
constexpr unsigned kPollBound = 100000;
}

extern "C" void setup_8250_early_printk_port(ulong32 base, unsigned int reg_shift,
                                             unsigned int timeout)
{
    port = {base, reg_shift, timeout};
}

extern "C" void prom_putchar_8250(char c)
{
    if (!port.base)
        return;
    unsigned left = port.timeout ? port.timeout : kPollBound;
    while (!(kx_mmio_read32(port.base + (kLsr << port.reg_shift)) & kLsrThre))
        if (--left == 0)
            return;
    kx_mmio_write32(port.base, (u8)c);
}

kx_early_8250 kx_early_console_port() { return port; }
void kx_early_console_reset() { port = {}; }
