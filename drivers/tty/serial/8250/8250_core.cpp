// The 8250 serial driver's start-up: some machine types have no usable UART, and there the
// driver registers nothing at all.
#include "drivers/tty/serial/8250/8250_core.h"

#include "board/machine.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/init.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/serial8250.h"

namespace {

bool machine_has_no_uart(int machtype)
{
    return machtype == 37 || machtype == 57 || machtype == 67;
}

} // namespace

extern "C" int serial8250_init(void)
{
    if (nr_uarts == 0)
        return -ENODEV;
    serial8250_isa_init_ports();
    if (machine_has_no_uart(mips_machtype))
        return -1;

    printk(KERN_INFO "Serial: 8250/16550 driver, %d ports, IRQ sharing %sabled\n", nr_uarts,
           share_irqs ? "en" : "dis");
    int ret = uart_register_driver(&serial8250_reg);
    if (ret)
        return ret;
    serial8250_isa_devs = platform_device_alloc("serial8250", PLAT8250_DEV_LEGACY);
    if (!serial8250_isa_devs) {
        ret = -ENOMEM;
        goto unreg_uart_drv;
    }
    ret = platform_device_add(serial8250_isa_devs);
    if (ret)
        goto put_dev;
    serial8250_register_ports(&serial8250_reg, &serial8250_isa_devs->dev);
    ret = platform_driver_register(&serial8250_isa_driver);
    if (ret == 0)
        return 0;
    platform_device_del(serial8250_isa_devs);
put_dev:
    platform_device_put(serial8250_isa_devs);
    serial8250_isa_devs = nullptr;
unreg_uart_drv:
    uart_unregister_driver(&serial8250_reg);
    return ret;
}

device_initcall(serial8250_init);
