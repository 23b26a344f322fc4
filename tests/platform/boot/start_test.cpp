// The start-up order of the kernel.
#include <gtest/gtest.h>

#include <string>

#include "platform/boot/start.h"
#include "platform/kernel/init.h"

// Boots the kernel inside the test process and checks the order of what ran. One test joins the
// recorded boot steps into a single string, so a missing, extra or swapped step fails it; the
// other compares pairs of initcalls by their call_seq. Each test calls start_kernel() itself
// before it reads any record.
TEST(StartKernel, RunsTheStepsInOrder)
{
    start_kernel();
    const char *names[32];
    int n = kx_boot_steps(names, 32);
    std::string order;
    for (int i = 0; i < n; i++)
        order += std::string(names[i]) + " ";
    EXPECT_EQ("kernel_entry_setup prom_init plat_mem_setup device_tree_init paging_init "
              "arch_init_irq plat_time_init initcalls ",
              order);
}

TEST(StartKernel, InitcallsRunAtTheirLevels)
{
    start_kernel();
    struct Order {
        const char *before, *after;
    };
    const Order order[] = {
        {"of_proc_initcall", "plat_of_setup"},      // core before arch
        {"plat_of_setup", "proc_setup_files_init"}, // arch before fs
        {"proc_setup_files_init", "populate_rootfs"},
        {"serial8250_init", "spi_nor_driver_init"},
        {"flash_stub_init", "mt7621_spi_driver_init"}, // the NAND keeps mtd0 and mtd1
    };
    for (const Order &o : order) {
        const initcall_entry *a = initcall_find(o.before), *b = initcall_find(o.after);
        ASSERT_NE(nullptr, a) << o.before;
        ASSERT_NE(nullptr, b) << o.after;
        // Zero would pass the less-than check below against any numbered initcall, so it is ruled
        // out first.
        EXPECT_NE(0u, a->call_seq);
        EXPECT_LT(a->call_seq, b->call_seq) << o.before << " " << o.after;
    }
}
