// Device ioctls for the L2 MTU, the MPLS MTU and the fast-path word: capability, presence and
// operation tests in their order, events, the name rules, and the MTU range rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/core/dev_ioctl.h"
#include "net/core/dev_l2mtu.h"
#include "platform/kernel/errno.h"
#include "platform/net/capability.h"
#include "platform/net/etherdevice.h"
#include "platform/net/rtnetlink.h"

namespace {

// Sends device ioctls to freshly registered devices and checks the return code, the events raised
// and the fields left in the device. The listener and the driver operation report through the
// globals here, and l2mtu_result tells the operation what to answer. Tests lower the caller's
// credentials around the call under test, and the fixture puts full root credentials back at the
// end. The last tests need no fixture: they cover event names, the notifier's result and the MTU
// range.
std::vector<unsigned long> events;
int l2mtu_calls;
int l2mtu_result;

// Registering, opening and closing a device raise events too; the filter keeps them out of the
// list, so a test can compare it exactly. NOTIFY_DONE lets the chain go on.
int listener(struct notifier_block *, unsigned long action, void *)
{
    if (action == NETDEV_CHANGEL2MTU || action == NETDEV_CHANGEMPLSMTU)
        events.push_back(action);
    return NOTIFY_DONE;
}
struct notifier_block nb = {listener, nullptr, 0};

// A non-zero l2mtu_result is returned before the field is written, so a refusal leaves dev->l2mtu
// as it was. The call is counted in both cases, which tells a refusing driver from one that was
// not asked.
int change_l2mtu(struct net_device *dev, int l2mtu)
{
    l2mtu_calls++;
    if (l2mtu_result)
        return l2mtu_result;
    dev->l2mtu = (u32)l2mtu;
    return 0;
}
const struct net_device_ops with_op = {.ndo_change_l2mtu = change_l2mtu};
const struct net_device_ops without_op = {};

// The name is cut to 15 bytes in a zeroed field, so it always ends in a null byte. With
// needs_free_netdev set, unregister_netdev also frees the device: tests don't call free_netdev and
// must not touch dev afterwards. EXPECT is used because ASSERT can't return from a function with a
// result.
struct net_device *make_dev(const char *name, const struct net_device_ops *ops, struct net *net = &init_net)
{
    struct net_device *dev = alloc_etherdev(0);
    memset(dev->name, 0, IFNAMSIZ);
    memcpy(dev->name, name, strnlen(name, IFNAMSIZ - 1));
    dev->netdev_ops = ops;
    dev->needs_free_netdev = true;
    dev_net_set(dev, net);
    EXPECT_EQ(register_netdev(dev), 0);
    return dev;
}

// The request is local, so the caller sees only the return code; a test of a reading command needs
// its own ifreq.
int ioctl_value(unsigned int cmd, const char *name, int value, struct net *net = &init_net)
{
    struct ifreq ifr = {};
    memcpy(ifr.ifr_name, name, strnlen(name, IFNAMSIZ - 1));
    ifr.ifr_ifru.ifru_ivalue = value;
    return kx_sock_dev_ioctl(net, cmd, &ifr);
}

void set_up(struct net_device *dev, bool up)
{
    rtnl_lock();
    if (up)
        EXPECT_EQ(dev_open(dev, nullptr), 0);
    else
        dev_close(dev);
    rtnl_unlock();
}

class DevIoctl : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(register_netdevice_notifier(&nb), 0);
        events.clear();
        l2mtu_calls = 0;
        l2mtu_result = 0;
    }
    // FastPathWordReadsBackAllBitsForAnyCaller ends with an unprivileged caller, and a failed
    // ASSERT can leave a test early, so root is restored here for the next test.
    void TearDown() override
    {
        kx_set_current_cred(GLOBAL_ROOT_UID, CAP_FULL_SET, &init_user_ns);
        unregister_netdevice_notifier(&nb);
    }
};

TEST_F(DevIoctl, SettingCommandsFollowTheirTestOrder)
{
    // op_result is what the driver operation answers and mpls_before is written straight into the
    // device. The _after values hold for failed calls too, where they show that nothing was
    // changed.
    struct Case {
        const char *what;
        unsigned int cmd;
        bool has_op, present, up, capable;
        int op_result;
        u32 mpls_before;
        int value;
        int err;
        int op_calls;
        std::vector<unsigned long> events;
        u32 l2mtu_after, mpls_after, fp_after;
    };
    // A non-zero pattern, so that an L2 or MPLS command that wrote to the fast-path word would be
    // noticed.
    const u32 kFp = 0x5a5a5a5a;
    // The MPLS rows fix an order: storing 1400 over 1400 succeeds even on an absent device, while
    // 1300 over 1400 gives -ENODEV, so equality is tested before presence. The L2 MTU has no such
    // shortcut, and an equal value still reaches the driver. The fast-path word needs no presence
    // at all; -2 is stored as 0xfffffffe.
    const Case cases[] = {
        {"l2mtu up", SIOCSIFL2MTU, true, true, true, true, 0, 0, 1600, 0, 1, {NETDEV_CHANGEL2MTU}, 1600, 0, kFp},
        {"l2mtu down: no event", SIOCSIFL2MTU, true, true, false, true, 0, 0, 1600, 0, 1, {}, 1600, 0, kFp},
        {"l2mtu same value still asks the driver", SIOCSIFL2MTU, true, true, true, true, 0, 0, 0, 0, 1, {NETDEV_CHANGEL2MTU}, 0, 0, kFp},
        {"l2mtu driver refuses", SIOCSIFL2MTU, true, true, true, true, -EINVAL, 0, 1600, -EINVAL, 1, {}, 0, 0, kFp},
        {"l2mtu without operation", SIOCSIFL2MTU, false, true, true, true, 0, 0, 1600, -EOPNOTSUPP, 0, {}, 0, 0, kFp},
        {"l2mtu not present, with operation", SIOCSIFL2MTU, true, false, false, true, 0, 0, 1600, -ENODEV, 0, {}, 0, 0, kFp},
        {"l2mtu without capability", SIOCSIFL2MTU, true, true, true, false, 0, 0, 1600, -EPERM, 0, {}, 0, 0, kFp},
        {"mpls up", SIOCSIFMPLSMTU, true, true, true, true, 0, 0, 1400, 0, 0, {NETDEV_CHANGEMPLSMTU}, 0, 1400, kFp},
        {"mpls down: stored, no event", SIOCSIFMPLSMTU, true, true, false, true, 0, 0, 1400, 0, 0, {}, 0, 1400, kFp},
        {"mpls 0 clears", SIOCSIFMPLSMTU, true, true, true, true, 0, 1400, 0, 0, 0, {NETDEV_CHANGEMPLSMTU}, 0, 0, kFp},
        {"mpls unchanged: at once", SIOCSIFMPLSMTU, true, true, true, true, 0, 1400, 1400, 0, 0, {}, 0, 1400, kFp},
        {"mpls unchanged, not present", SIOCSIFMPLSMTU, true, false, false, true, 0, 1400, 1400, 0, 0, {}, 0, 1400, kFp},
        {"mpls changed, not present", SIOCSIFMPLSMTU, true, false, false, true, 0, 1400, 1300, -ENODEV, 0, {}, 0, 1400, kFp},
        {"mpls without capability", SIOCSIFMPLSMTU, true, true, true, false, 0, 0, 1400, -EPERM, 0, {}, 0, 0, kFp},
        {"fpconf, not present", SIOCSIFFPCONF, true, false, false, true, 0, 0, -2, 0, 0, {}, 0, 0, 0xfffffffe},
        {"fpconf without capability", SIOCSIFFPCONF, true, true, true, false, 0, 0, 7, -EPERM, 0, {}, 0, 0, kFp},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        struct net_device *dev = make_dev("kx0", c.has_op ? &with_op : &without_op);
        dev->mpls_mtu = c.mpls_before;
        dev->fp_conf = kFp;
        if (c.up)
            set_up(dev, true);
        if (!c.present)
            clear_bit(__LINK_STATE_PRESENT, &dev->state);
        l2mtu_result = c.op_result;
        l2mtu_calls = 0;
        events.clear();
        if (!c.capable)
            kx_set_current_cred((kuid_t){1000}, 0, &init_user_ns);
        EXPECT_EQ(ioctl_value(c.cmd, "kx0", c.value), c.err);
        // Credentials are lowered for the one call only, so that the teardown of the device runs
        // as root again.
        kx_set_current_cred(GLOBAL_ROOT_UID, CAP_FULL_SET, &init_user_ns);
        EXPECT_EQ(l2mtu_calls, c.op_calls);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(dev->l2mtu, c.l2mtu_after);
        EXPECT_EQ(dev->mpls_mtu, c.mpls_after);
        EXPECT_EQ(dev->fp_conf, c.fp_after);
        // Undoes the cleared bit, so the device is unregistered in its ordinary state.
        set_bit(__LINK_STATE_PRESENT, &dev->state);
        unregister_netdev(dev);
    }
}

TEST_F(DevIoctl, UnknownDeviceGivesNoDeviceForAllFour)
{
    for (unsigned int cmd : {SIOCSIFL2MTU, SIOCSIFMPLSMTU, SIOCSIFFPCONF, SIOCGIFFPCONF}) {
        SCOPED_TRACE(cmd);
        EXPECT_EQ(ioctl_value(cmd, "nosuch0", 1), -ENODEV);
    }
}

TEST_F(DevIoctl, FastPathWordReadsBackAllBitsForAnyCaller)
{
    struct net_device *dev = make_dev("kx0", &with_op);
    // Bit 31 is set, so the value is negative as an int; the cast back to u32 below shows that all
    // 32 bits survive the round trip.
    ASSERT_EQ(ioctl_value(SIOCSIFFPCONF, "kx0", (int)0xdeadbeefu), 0);
    EXPECT_TRUE(events.empty());
    // Setting needed the capability; reading must work for a user without any.
    kx_set_current_cred((kuid_t){1000}, 0, &init_user_ns);
    struct ifreq ifr = {};
    // An alias name reaches the device; the ':' is back in the copied-out record.
    strcpy(ifr.ifr_name, "kx0:1");
    ASSERT_EQ(kx_sock_dev_ioctl(&init_net, SIOCGIFFPCONF, &ifr), 0);
    EXPECT_EQ((u32)ifr.ifr_ifru.ifru_ivalue, 0xdeadbeefu);
    EXPECT_STREQ(ifr.ifr_name, "kx0:1");
    unregister_netdev(dev);
}

TEST_F(DevIoctl, SettingCommandsDoNotCopyBackAndNamesEndAtTheSixteenthByte)
{
    struct net_device *dev = make_dev("abcdefghijklmno", &with_op); // 15 characters
    struct ifreq ifr;
    memset(&ifr, 0, sizeof(ifr));
    memcpy(ifr.ifr_name, "abcdefghijklmnop", IFNAMSIZ); // no terminator within 16 bytes
    ifr.ifr_ifru.ifru_ivalue = 1600;
    // Starts as true, so the check below proves that the setting command itself turns it off.
    bool copyout = true;
    rtnl_lock();
    ASSERT_EQ(dev_open(dev, nullptr), 0);
    rtnl_unlock();
    // The sixteenth byte, 'p', gives way to the terminator, which leaves the 15-character name of
    // the device.
    EXPECT_EQ(dev_ioctl(&init_net, SIOCSIFL2MTU, &ifr, &copyout), 0);
    EXPECT_FALSE(copyout);
    EXPECT_EQ(dev->l2mtu, 1600u);
    ifr.ifr_ifru.ifru_ivalue = 0;
    EXPECT_EQ(dev_ioctl(&init_net, SIOCGIFFPCONF, &ifr, &copyout), 0);
    EXPECT_TRUE(copyout);
    unregister_netdev(dev);
}

TEST_F(DevIoctl, CapabilityIsTheNamespacesOwnersNotTheInitialOne)
{
    // A user owning a child user namespace administers the network namespaces it owns.
    struct user_namespace *uns = kx_user_ns_create(&init_user_ns, (kuid_t){1000});
    struct net *net = copy_net_ns(CLONE_NEWNET, uns, &init_net);
    ASSERT_FALSE(IS_ERR(net));
    struct net_device *dev = make_dev("kx0", &with_op, net);
    kx_set_current_cred((kuid_t){1000}, 0, &init_user_ns);
    EXPECT_EQ(ioctl_value(SIOCSIFMPLSMTU, "kx0", 1400, net), 0);
    EXPECT_EQ(dev->mpls_mtu, 1400u);
    // Neither user holds a capability bit. They differ only in owning the user namespace: 1000 may
    // set 1400, and 1001 is refused and could not store 1300.
    kx_set_current_cred((kuid_t){1001}, 0, &init_user_ns);
    EXPECT_EQ(ioctl_value(SIOCSIFMPLSMTU, "kx0", 1300, net), -EPERM);
    kx_set_current_cred(GLOBAL_ROOT_UID, CAP_FULL_SET, &init_user_ns);
    // Taken down from the inside out: the device before its network namespace, and that before the
    // user namespace owning it.
    unregister_netdev(dev);
    put_net(net);
    put_user_ns(uns);
}

TEST(NetdevEvents, NamesOfTheBoardsEvents)
{
    EXPECT_STREQ(netdev_cmd_to_name(NETDEV_CHANGEL2MTU), "NETDEV_CHANGEL2MTU");
    EXPECT_STREQ(netdev_cmd_to_name(NETDEV_CHANGEMPLSMTU), "NETDEV_CHANGEMPLSMTU");
    EXPECT_STREQ(netdev_cmd_to_name(NETDEV_SVLAN_FILTER_DROP_INFO), "NETDEV_SVLAN_FILTER_DROP_INFO");
    EXPECT_STREQ(netdev_cmd_to_name((enum netdev_cmd)37), "UNKNOWN_NETDEV_EVENT");
}

TEST(NetdevL2MtuChange, ReturnsTheNotifierResult)
{
    // Only the L2 MTU event is refused. Registering a notifier replays events for the devices
    // already there, and a refusal of those would make the registration fail. The lambda captures
    // nothing, so it converts to the plain function pointer the block needs.
    auto refuse = [](struct notifier_block *, unsigned long action, void *) {
        return action == NETDEV_CHANGEL2MTU ? NOTIFY_BAD : NOTIFY_DONE;
    };
    struct notifier_block bad = {refuse, nullptr, 0};
    struct net_device *dev = make_dev("kx0", &with_op);
    ASSERT_EQ(register_netdevice_notifier(&bad), 0);
    rtnl_lock();
    EXPECT_EQ(netdev_l2mtu_change(dev), NOTIFY_BAD);
    rtnl_unlock();
    unregister_netdevice_notifier(&bad);
    unregister_netdev(dev);
}

// A non-zero L2 MTU lifts the upper bound only: 9000 passes with 1600 and fails with 0, while 67
// fails with both. -1 must count as too small and not turn into a huge unsigned number.
TEST(MtuRange, UpperBoundOnlyWithoutL2Mtu)
{
    struct Case {
        u32 l2mtu;
        int mtu;
        int err;
        const char *msg;
    };
    const Case cases[] = {
        {1600, 9000, 0, nullptr},
        {0, 9000, -EINVAL, "mtu greater than device maximum"},
        {0, 1500, 0, nullptr},
        {1600, 67, -EINVAL, "mtu less than device minimum"},
        {0, 67, -EINVAL, "mtu less than device minimum"},
        {1600, -1, -EINVAL, "mtu less than device minimum"},
    };
    struct net_device *dev = make_dev("kx0", &with_op);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.l2mtu) + "/" + std::to_string(c.mtu));
        // No case uses 1400, so finding it afterwards means that the refused value was not stored.
        dev->mtu = 1400;
        dev->l2mtu = c.l2mtu;
        struct netlink_ext_ack extack = {};
        EXPECT_EQ(dev_validate_mtu(dev, c.mtu, &extack), c.err);
        rtnl_lock();
        EXPECT_EQ(dev_set_mtu_ext(dev, c.mtu, &extack), c.err);
        rtnl_unlock();
        if (c.msg) {
            ASSERT_NE(extack._msg, nullptr);
            EXPECT_STREQ(extack._msg, c.msg);
        }
        EXPECT_EQ(dev->mtu, c.err ? 1400u : (u32)c.mtu);
        // The ioctl takes the same road.
        dev->mtu = 1400;
        // Starting from 1400 again matters for accepted values: dev_set_mtu_ext has already stored
        // them, and the ioctl would have nothing to change.
        EXPECT_EQ(ioctl_value(SIOCSIFMTU, "kx0", c.mtu), c.err);
    }
    unregister_netdev(dev);
}

} // namespace
