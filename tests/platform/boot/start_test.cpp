// The start-up order of the kernel.
#include <gtest/gtest.h>

#include <string>

#include "platform/boot/start.h"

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
