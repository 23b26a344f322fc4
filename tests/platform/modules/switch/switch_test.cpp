// The switch framework stand-in: registration, instances and ports from a fixture, the order of
// the lifecycle calls, the private area, restart work and MIB polling.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/errno.h"
#include "platform/kernel/time.h"
#include "platform/kernel/workqueue.h"
#include "platform/modules/switch.h"

namespace {

std::vector<std::string> calls;
bool priv_was_zero;
bool reset_in_worker;
int probe_result;
constexpr u32 PRIV_SIZE = 4000;

int t_probe(struct switch_instance *sw)
{
    calls.push_back("probe");
    priv_was_zero = true;
    for (u32 i = 0; i < PRIV_SIZE; i++)
        priv_was_zero &= ((u8 *)sw->priv)[i] == 0;
    memset(sw->priv, 0xa5, PRIV_SIZE); // the whole area is ours (ASan checks the size)
    return probe_result;
}
void t_reset(struct switch_instance *)
{
    calls.push_back("reset");
    reset_in_worker = current_is_workqueue_worker(system_wq);
}
int t_ports_init(struct switch_instance *)
{
    calls.push_back("ports_init");
    return 0;
}
void t_ports_cleanup(struct switch_instance *) { calls.push_back("ports_cleanup"); }
void t_mib_poll(struct switch_instance *) { calls.push_back("mib_poll"); }

struct switch_type make_type(u32 id)
{
    struct switch_type t = {};
    t.type_id = id;
    t.priv_size = PRIV_SIZE;
    t.phy_ops = &phy_default_ops;
    t.probe = t_probe;
    t.reset = t_reset;
    t.ports_init = t_ports_init;
    t.ports_cleanup = t_ports_cleanup;
    t.mib_poll = t_mib_poll;
    return t;
}

const struct switch_port_fixture ports[] = {
    {"lan1", 1, 0}, {"lan2", 2, 0}, {"lan3", 3, 0}, {"sfp", 5, SWITCH_PORT_SERDES},
};

struct switch_fixture fixture(u32 id)
{
    return switch_fixture{"switch0", id, 39, nullptr, ports, 4, nullptr};
}

} // namespace

// Each test starts with no recorded calls and probes that succeed.
class SwitchFramework : public testing::Test {
protected:
    void SetUp() override
    {
        calls.clear();
        probe_result = 0;
    }
};

TEST_F(SwitchFramework, InstanceFromFixtureWithLifecycleInOrder)
{
    struct switch_type t = make_type(0x33);
    ASSERT_EQ(0, register_switch_type(&t));
    struct switch_fixture fx = fixture(0x33);
    struct switch_instance *sw = switch_create(&fx);
    ASSERT_NE(nullptr, sw);
    EXPECT_EQ((std::vector<std::string>{"probe", "reset", "ports_init"}), calls);
    EXPECT_TRUE(priv_was_zero);

    EXPECT_EQ(sw, switch_netdev_priv(sw->netdev));
    EXPECT_STREQ("switch0", switch_netdev_name(sw->netdev));
    EXPECT_EQ(39u, sw->model);
    EXPECT_EQ(4u, sw->port_count);
    EXPECT_EQ(0x2eu, sw->port_mask);
    EXPECT_EQ(nullptr, sw->port_by_hw[0]);
    EXPECT_EQ(nullptr, sw->port_by_hw[4]);
    const char *names[] = {"lan1", "lan2", "lan3", "sfp"};
    for (u32 i = 0; i < 4; i++) {
        struct switch_port *p = sw->ports[i];
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(p, switch_netdev_priv(p->netdev));
        EXPECT_STREQ(names[i], switch_netdev_name(p->netdev));
        EXPECT_EQ(p, sw->port_by_hw[p->hw_port]);
        EXPECT_EQ(sw, p->sw);
        EXPECT_EQ(&phy_default_ops, p->phy.ops);
        EXPECT_EQ(&p->link, p->phy.link);
        EXPECT_EQ((int)p->hw_port, p->mii.phy_id);
    }
    EXPECT_EQ(SWITCH_PORT_SERDES, sw->port_by_hw[5]->flags);
    EXPECT_EQ(SWITCH_CPU_NONE, sw->cpu_port_hw[0]);

    calls.clear();
    switch_destroy(sw);
    EXPECT_EQ((std::vector<std::string>{"ports_cleanup"}), calls);
    EXPECT_EQ(0u, switch_instance_count());
    unregister_switch_type(&t);
}

TEST_F(SwitchFramework, RegistrationRules)
{
    struct switch_type a = make_type(0x0e), dup = make_type(0x0e);
    EXPECT_EQ(-EINVAL, register_switch_type(nullptr));
    ASSERT_EQ(0, register_switch_type(&a));
    EXPECT_EQ(-EEXIST, register_switch_type(&dup));
    EXPECT_EQ(&a, switch_find_type(0x0e));

    struct switch_fixture unknown = fixture(0x77);
    EXPECT_EQ(nullptr, switch_create(&unknown));

    // A failed probe drops the instance without further calls.
    probe_result = -ENODEV;
    calls.clear();
    struct switch_fixture fx = fixture(0x0e);
    EXPECT_EQ(nullptr, switch_create(&fx));
    EXPECT_EQ((std::vector<std::string>{"probe"}), calls);
    EXPECT_EQ(0u, switch_instance_count());

    // Bad port tables are refused.
    probe_result = 0;
    calls.clear();
    const struct switch_port_fixture twice[] = {{"a", 1, 0}, {"b", 1, 0}};
    const struct switch_port_fixture high[] = {{"a", 7, 0}};
    struct switch_fixture bad1 = {"s", 0x0e, 14, nullptr, twice, 2, nullptr};
    struct switch_fixture bad2 = {"s", 0x0e, 14, nullptr, high, 1, nullptr};
    EXPECT_EQ(nullptr, switch_create(&bad1));
    EXPECT_EQ(nullptr, switch_create(&bad2));
    EXPECT_TRUE(calls.empty());

    unregister_switch_type(&dup); // not registered: nothing happens
    EXPECT_EQ(&a, switch_find_type(0x0e));
    unregister_switch_type(&a);
    EXPECT_EQ(nullptr, switch_find_type(0x0e));
}

TEST_F(SwitchFramework, UnregisterTearsDownTheTypesInstancesOnly)
{
    struct switch_type a = make_type(0x33), b = make_type(0x0e);
    ASSERT_EQ(0, register_switch_type(&a));
    ASSERT_EQ(0, register_switch_type(&b));
    struct switch_fixture fa = fixture(0x33), fb = fixture(0x0e);
    ASSERT_NE(nullptr, switch_create(&fa));
    ASSERT_NE(nullptr, switch_create(&fa));
    struct switch_instance *kept = switch_create(&fb);
    ASSERT_NE(nullptr, kept);
    calls.clear();
    unregister_switch_type(&a);
    EXPECT_EQ((std::vector<std::string>{"ports_cleanup", "ports_cleanup"}), calls);
    EXPECT_EQ(1u, switch_instance_count());
    EXPECT_EQ(&b, switch_find_type(0x0e));
    unregister_switch_type(&b);
    EXPECT_EQ(0u, switch_instance_count());
}

TEST_F(SwitchFramework, RestartWorkRunsResetOnTheSystemQueue)
{
    struct switch_type t = make_type(0x33);
    ASSERT_EQ(0, register_switch_type(&t));
    struct switch_fixture fx = fixture(0x33);
    struct switch_instance *sw = switch_create(&fx);
    ASSERT_NE(nullptr, sw);
    EXPECT_FALSE(reset_in_worker);
    calls.clear();
    EXPECT_TRUE(queue_work(system_wq, &sw->restart_work));
    flush_work(&sw->restart_work);
    EXPECT_EQ((std::vector<std::string>{"reset"}), calls);
    EXPECT_TRUE(reset_in_worker);
    EXPECT_EQ(1u, sw->restarts);
    unregister_switch_type(&t);
}

TEST_F(SwitchFramework, MibPollingOnDemandAndPeriodically)
{
    struct switch_type t = make_type(0x33);
    ASSERT_EQ(0, register_switch_type(&t));
    struct switch_fixture fx = fixture(0x33);
    struct switch_instance *sw = switch_create(&fx);
    ASSERT_NE(nullptr, sw);
    calls.clear();
    switch_mib_poll(sw);
    EXPECT_EQ((std::vector<std::string>{"mib_poll"}), calls);

    calls.clear();
    switch_mib_poll_every(10);
    kx_clock_advance_jiffies(35);
    switch_mib_poll_every(0);
    EXPECT_EQ(3u, calls.size());
    kx_clock_advance_jiffies(30);
    EXPECT_EQ(3u, calls.size());
    unregister_switch_type(&t);
}
