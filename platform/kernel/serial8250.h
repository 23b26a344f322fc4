// The platform's 8250 serial driver as far as the board uses it: the uart driver record, the
// 8250 port table, the legacy "serial8250" platform device and driver, and the device-tree
// driver of "ns16550a" ports, which registers each port as the next ttyS line. Ports register
// only while the 8250 uart driver is registered.
#pragma once

#include "platform/kernel/io.h"
#include "platform/kernel/platform_device.h"
#include "platform/kernel/types.h"

#define UART_NR 3 // the SoC's UARTs
#define PLAT8250_DEV_LEGACY (-1)
#define PORT_16550 3
#define PORT_16550A 4
#define UPIO_MEM 2
#define UPIO_MEM32 3
// Port flags.
#define UPF_SKIP_TEST (1u << 6)
#define UPF_BOOT_AUTOCONF (1u << 28)
#define UPF_IOREMAP (1u << 31)

struct uart_port {
    resource_size_t mapbase;
    void __iomem *membase;
    unsigned int irq;
    unsigned int uartclk;
    unsigned int line;
    u8 regshift;
    u8 iotype;
    u8 type;
    u32 flags;
    struct device *dev;
};

struct uart_8250_port {
    struct uart_port port;
    bool registered;
};

struct uart_driver {
    const char *driver_name;
    const char *dev_name;
    int major;
    int minor;
    int nr;
    bool registered;
};

extern "C" {
extern struct uart_driver serial8250_reg;
extern unsigned int nr_uarts;
extern bool share_irqs;
extern struct platform_device *serial8250_isa_devs;
extern struct platform_driver serial8250_isa_driver;

int uart_register_driver(struct uart_driver *drv);
void uart_unregister_driver(struct uart_driver *drv);
// Sets up the port table (once): every line unregistered, with its number.
void serial8250_isa_init_ports(void);
// Registers the table's ports that already have an address (none on this SoC without a tree).
void serial8250_register_ports(struct uart_driver *drv, struct device *dev);
// Takes the first free line for a port: its number, or -ENODEV without the uart driver or a
// free line.
int serial8250_register_8250_port(const struct uart_8250_port *up);
// The port of a line (NULL past the table); registered tells whether it is in use.
struct uart_8250_port *serial8250_get_port(int line);
// Board set-up of a port before the driver registers (the port's line picks the table entry):
// 0, or -ENODEV for a line past the table.
int early_serial_setup(struct uart_port *port);
}
