// 8250 serial driver pieces: port table, uart driver registration, legacy device driver and the
// device-tree port driver.
#include "platform/kernel/serial8250.h"

#include "platform/kernel/clk.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/init.h"
#include "platform/kernel/of.h"
#include "platform/kernel/printk.h"

namespace {

// Keeps a fixed table of 8250 ports and hands out its lines. Ports arrive in two ways: board code
// fills an entry with early_serial_setup, which serial8250_register_ports later claims, or the
// device-tree probe builds a port and takes the first free line. A line counts as taken only once
// its registered flag is set. The probe path also needs serial8250_reg to be registered first.
struct uart_8250_port serial8250_ports[UART_NR];
bool ports_ready;

int serial8250_probe(struct platform_device *) { return 0; }

int of_platform_serial_probe(struct platform_device *pdev)
{
    struct resource *mem = platform_get_resource(pdev, IORESOURCE_MEM, 0);
    if (!mem)
        return -EINVAL;
    // Zeroed, so properties the device tree leaves out, such as reg-shift, stay 0. A local is
    // enough, because registration copies the port into the table.
    struct uart_8250_port up = {};
    up.port.mapbase = mem->start;
    up.port.membase = devm_ioremap_resource(&pdev->dev, mem);
    if (IS_ERR(up.port.membase))
        return (int)PTR_ERR(up.port.membase);
    struct resource *irq = platform_get_resource(pdev, IORESOURCE_IRQ, 0);
    // A missing interrupt is not an error; the port gets irq 0.
    up.port.irq = irq ? irq->start : 0;
    struct device_node *np = pdev->dev.of_node;
    u32 v;
    if (np && !of_property_read_u32(np, "reg-shift", &v))
        up.port.regshift = (u8)v;
    // The read returns 0 on success. An explicit clock-frequency wins over the clock, and without
    // either the rate is 0 and the probe still goes on.
    if (np && !of_property_read_u32(np, "clock-frequency", &v)) {
        up.port.uartclk = v;
    } else {
        struct clk *clk = devm_clk_get(&pdev->dev, nullptr);
        up.port.uartclk = IS_ERR(clk) ? 0 : clk_get_rate(clk);
    }
    up.port.iotype = UPIO_MEM32;
    up.port.type = PORT_16550A;
    up.port.dev = &pdev->dev;
    int line = serial8250_register_8250_port(&up);
    if (line < 0)
        return line;
    // base_baud is the input clock over 16: 50000000 Hz prints as 3125000.
    printk(KERN_INFO "%s: ttyS%d at MMIO 0x%llx (irq = %u, base_baud = %u) is a 16550A\n",
           dev_name(&pdev->dev), line, (unsigned long long)up.port.mapbase, up.port.irq,
           up.port.uartclk / 16);
    return 0;
}

// The empty entry ends the table.
const struct of_device_id of_platform_serial_table[] = {
    {.compatible = "ns16550a"},
    {},
};

struct platform_driver of_platform_serial_driver = {
    .probe = of_platform_serial_probe,
    .driver = {.name = "of_serial", .of_match_table = of_platform_serial_table},
};

int of_platform_serial_driver_init(void)
{
    return platform_driver_register(&of_platform_serial_driver);
}

} // namespace

extern "C" {

struct uart_driver serial8250_reg = {
    .driver_name = "serial",
    .dev_name = "ttyS",
    .major = 4,
    .minor = 64,
    .nr = UART_NR,
    .registered = false,
};
unsigned int nr_uarts = UART_NR;
bool share_irqs;
struct platform_device *serial8250_isa_devs;
struct platform_driver serial8250_isa_driver = {
    .probe = serial8250_probe,
    .driver = {.name = "serial8250"},
};

int uart_register_driver(struct uart_driver *drv)
{
    if (drv->registered)
        return -EBUSY;
    drv->registered = true;
    return 0;
}

// Clears the driver's flag only; lines already taken stay taken.
void uart_unregister_driver(struct uart_driver *drv) { drv->registered = false; }

void serial8250_isa_init_ports(void)
{
    // Runs once, so a later call does not wipe entries filled by early_serial_setup.
    if (ports_ready)
        return;
    ports_ready = true;
    for (unsigned i = 0; i < nr_uarts && i < UART_NR; i++) {
        serial8250_ports[i] = {};
        serial8250_ports[i].port.line = i;
    }
}

void serial8250_register_ports(struct uart_driver *drv, struct device *dev)
{
    for (unsigned i = 0; i < nr_uarts && i < UART_NR; i++) {
        struct uart_8250_port *up = &serial8250_ports[i];
        // An address of 0 marks an entry nobody has set up, which is skipped.
        if (drv->registered && !up->registered && up->port.mapbase) {
            up->port.dev = dev;
            up->registered = true;
        }
    }
}

int serial8250_register_8250_port(const struct uart_8250_port *up)
{
    if (!serial8250_reg.registered)
        return -ENODEV;
    for (unsigned i = 0; i < nr_uarts && i < UART_NR; i++) {
        struct uart_8250_port *p = &serial8250_ports[i];
        if (p->registered)
            continue;
        p->port = up->port;
        // The table index replaces whatever line the caller's copy carried.
        p->port.line = i;
        p->registered = true;
        return (int)i;
    }
    return -ENODEV;
}

struct uart_8250_port *serial8250_get_port(int line)
{
    if (line < 0 || line >= UART_NR)
        return nullptr;
    return &serial8250_ports[line];
}

int early_serial_setup(struct uart_port *port)
{
    if (port->line >= nr_uarts || port->line >= UART_NR)
        return -ENODEV;
    // The table must be cleared before the copy, or the first later call would erase this port.
    serial8250_isa_init_ports();
    serial8250_ports[port->line].port = *port;
    return 0;
}

EXPORT_SYMBOL(serial8250_register_8250_port);
EXPORT_SYMBOL(serial8250_get_port);
}

// The device-tree ports come after the 8250 core's own initcall at the same level.
device_initcall_order(of_platform_serial_driver_init, 1);
