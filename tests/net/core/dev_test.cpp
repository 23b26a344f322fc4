// The per-CPU port words: exported by name for any module, one word per CPU.
#include <gtest/gtest.h>

#include "platform/kernel/export.h"
#include "platform/net/netdevice.h"

TEST(PerCpuPort, ExportedForAnyModuleAndPerCpu)
{
    for (const char *name : {"per_cpu_port", "per_cpu_netif_receive_depth"}) {
        SCOPED_TRACE(name);
        bool gpl = true;
        ASSERT_NE(find_symbol(name, nullptr, &gpl), nullptr);
        EXPECT_FALSE(gpl);
    }
    auto *port = static_cast<struct net_device **>(find_symbol("per_cpu_port", nullptr, nullptr)->addr);
    struct net_device *a = reinterpret_cast<struct net_device *>(0x1000);
    for (int cpu = 0; cpu < NR_CPUS; cpu++)
        EXPECT_EQ(*per_cpu_ptr(port, cpu), nullptr);
    kx_set_current_cpu(2);
    this_cpu_write(per_cpu_port, a);
    EXPECT_EQ(*per_cpu_ptr(port, 2), a);
    EXPECT_EQ(per_cpu(per_cpu_port, 1), nullptr);
    EXPECT_EQ(per_cpu(per_cpu_netif_receive_depth, 2), 0);
    kx_set_current_cpu(0);
}
