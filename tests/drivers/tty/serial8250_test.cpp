// The 8250 driver's start-up rule per machine type.
#include <gtest/gtest.h>

#include "board/machine.h"
#include "drivers/tty/serial/8250/8250_core.h"
#include "platform/kernel/serial8250.h"
#include "tests/support/log_capture.h"

namespace {

// Sets only the register address and the clock; the other fields stay zero.
struct uart_8250_port board_uart()
{
    struct uart_8250_port up = {};
    up.port.mapbase = 0x1e000c00;
    up.port.uartclk = 50000000;
    return up;
}

TEST(Serial8250Init, MachinesWithoutUartRegisterNothing)
{
    for (int type : {37, 57, 67}) {
        SCOPED_TRACE(type);
        // serial8250_init() decides by this global, so it must be set first. It keeps its value
        // after the test, which is why the next test sets its own.
        mips_machtype = type;
        EXPECT_EQ(-1, serial8250_init());
        EXPECT_FALSE(serial8250_reg.registered);
        EXPECT_EQ(nullptr, serial8250_isa_devs);
        EXPECT_FALSE(log_contains("Serial: 8250/16550 driver"));
        struct uart_8250_port up = board_uart();
        // Any negative result will do: without the driver registered, a port cannot be added.
        EXPECT_GT(0, serial8250_register_8250_port(&up));
    }
}

TEST(Serial8250Init, OtherMachinesRegisterAsThePlatformDoes)
{
    mips_machtype = 99;
    EXPECT_EQ(0, serial8250_init());
    EXPECT_TRUE(log_contains("Serial: 8250/16550 driver, 3 ports, IRQ sharing disabled\n"));
    EXPECT_TRUE(serial8250_reg.registered);
    EXPECT_NE(nullptr, serial8250_isa_devs);
    struct uart_8250_port up = board_uart();
    // The result is the line number given to the port, so 0 means success and is also the index
    // looked up next.
    EXPECT_EQ(0, serial8250_register_8250_port(&up));
    EXPECT_TRUE(serial8250_get_port(0)->registered);
}

} // namespace
