// The per-CPU port words and the fast-path hooks: exported by name for any module.
#include <gtest/gtest.h>

#include "net/core/dev.h"
#include "platform/kernel/export.h"
#include "platform/net/netdevice.h"
#include "tests/net/core/roads_fixture.h"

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

TEST(FastPathHooks, ExportedForAnyModuleAndOffAtStart)
{
    for (const char *name : {"rx_handler_hook", "rx_handler_jump", "tx_handler_hook",
                             "tx_handler_jump", "dev_lockless_classify", "skb_recycle",
                             "gro_normal_list"}) {
        SCOPED_TRACE(name);
        bool gpl = true;
        ASSERT_NE(find_symbol(name, nullptr, &gpl), nullptr);
        EXPECT_FALSE(gpl);
    }
    EXPECT_EQ(find_symbol("rx_handler_jump", nullptr, nullptr)->addr, &rx_handler_jump);
    EXPECT_FALSE(static_key_enabled(&rx_handler_jump));
    EXPECT_FALSE(static_key_enabled(&tx_handler_jump));
    EXPECT_EQ(rx_handler_hook, nullptr);
    EXPECT_EQ(tx_handler_hook, nullptr);
    EXPECT_EQ(dev_lockless_classify, nullptr);
    // A module switches a key with the platform's calls on the exported record.
    auto *key = static_cast<struct static_key *>(find_symbol("tx_handler_jump", nullptr, nullptr)->addr);
    static_key_enable(key);
    EXPECT_TRUE(static_branch_unlikely(&tx_handler_jump));
    static_key_disable(key);
    EXPECT_FALSE(static_branch_unlikely(&tx_handler_jump));
}

namespace {
int hook_calls;
int count_hook(struct sk_buff *)
{
    hook_calls++;
    return 0;
}
int consume(struct sk_buff *skb, struct net_device *, struct packet_type *, struct net_device *)
{
    kfree_skb(skb);
    return NET_RX_SUCCESS;
}
} // namespace

TEST(FastPathHooks, CalledWhileTheKeyCountIsAboveZero)
{
    struct net_device *dev = roads::make_dev("k%d", false);
    struct packet_type ip{};
    ip.type = htons(ETH_P_IP);
    ip.func = consume;
    dev_add_pack(&ip);
    rx_handler_hook = count_hook;
    tx_handler_hook = count_hook;
    // Key changes as modules make them, and whether a packet on each road then meets its hook.
    struct {
        const char *ops; // e: enable, d: disable, +: inc, -: dec
        bool on;
    } cases[] = {
        {"", false}, {"e", true}, {"ed", false}, {"+", true}, {"++-", true}, {"+-", false},
        {"++", true}, {"++--", false},
    };
    for (auto &c : cases) {
        for (struct static_key_false *key : {&rx_handler_jump, &tx_handler_jump}) {
            SCOPED_TRACE(std::string(key == &rx_handler_jump ? "rx " : "tx ") + c.ops);
            for (const char *op = c.ops; *op; op++) {
                switch (*op) {
                case 'e': static_branch_enable(key); break;
                case 'd': static_branch_disable(key); break;
                case '+': static_branch_inc(key); break;
                case '-': static_branch_dec(key); break;
                }
            }
            hook_calls = 0;
            if (key == &rx_handler_jump)
                EXPECT_EQ(netif_receive_skb(roads::rx_frame(dev)), NET_RX_SUCCESS);
            else
                EXPECT_EQ(dev_queue_xmit(roads::tx_packet(dev)), NETDEV_TX_OK);
            EXPECT_EQ(hook_calls, c.on ? 1 : 0);
            while (static_key_count(key) > 0)
                static_branch_dec(key);
        }
    }
    rx_handler_hook = nullptr;
    tx_handler_hook = nullptr;
    dev_remove_pack(&ip);
    roads::free_dev(dev);
}
