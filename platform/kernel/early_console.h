// The platform's early 8250 console: a polled UART that prom_putchar writes to before the serial
// driver exists.
#pragma once

#include "platform/kernel/types.h"

extern "C" {
// base is a KSEG1 board address; timeout counts line-status polls (0: wait as long as it takes).
void setup_8250_early_printk_port(ulong32 base, unsigned int reg_shift, unsigned int timeout);
// Sends one character; nothing while no port is configured.
void prom_putchar_8250(char c);
}

struct kx_early_8250 {
    ulong32 base;
    unsigned int reg_shift;
    unsigned int timeout;
};
// The configured port (base 0: none), and forgetting it (tests).
kx_early_8250 kx_early_console_port();
void kx_early_console_reset();
