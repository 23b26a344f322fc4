// Device lifetimes: packet sockets let go of a device that unregisters (closing, tearing the ring
// down and rebinding stay safe in any order), VLAN devices follow their lower device down, up and
// out, and bridge ports leave a bridge that goes, or that they leave by going. Under the host
// build's sanitizers any socket, VLAN device or port left pointing into a freed device shows.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "platform/kernel/errno.h"
#include "platform/kernel/percpu.h"
#include "platform/kernel/smp.h"
#include "platform/kernel/workqueue.h"
#include "platform/net/af_packet.h"
#include "platform/net/bridge.h"
#include "platform/net/dev_core.h"
#include "platform/net/etherdevice.h"
#include "platform/net/if_vlan.h"
#include "platform/net/rtnetlink.h"
#include "platform/net/rtnetlink_link.h"
#include "platform/net/vlan_dev.h"
#include "platform/net/vlan_tag.h"
#include "tests/net/capture_dev.h"

namespace {

// The list is shared by the capture devices and outlives a test, so a test that counts frames
// clears it first.
std::vector<captured_frame> &sent = captured_frames();

struct net_device *add(const char *name, bool up = true) { return capture_dev(name, up); }

void set_up(struct net_device *dev, bool up)
{
    // Opening and closing a device changes its state and notifies others, which has to happen
    // under the RTNL lock.
    rtnl_lock();
    if (up)
        dev_open(dev, nullptr);
    else
        dev_close(dev);
    rtnl_unlock();
}

// The lookup takes no reference, and the lock is gone on return. Use the result just to tell
// whether the name exists, not to reach into the device.
struct net_device *by_name(const char *name)
{
    rtnl_lock();
    struct net_device *dev = __dev_get_by_name(&init_net, name);
    rtnl_unlock();
    return dev;
}

// Builds a broadcast frame with a 14-byte Ethernet header followed by filler. len must be at least
// 14, since the header is copied over the start of the string.
std::string frame(size_t len = 60)
{
    std::string f(len, 'x');
    const u8 hdr[14] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x88, 0xb5};
    memcpy(&f[0], hdr, sizeof(hdr));
    return f;
}

// Plays the part of a driver handing up a frame. A tag travels beside the data in the skb, as if
// the hardware had stripped it. Since 0 is a valid tag value, -1 stands for untagged.
void receive(struct net_device *dev, const std::string &f, int vlan_tci = -1)
{
    struct sk_buff *skb = netdev_alloc_skb(dev, (unsigned int)f.size());
    memcpy(skb_put(skb, (unsigned int)f.size()), f.data(), f.size());
    skb->protocol = eth_type_trans(skb, dev);
    if (vlan_tci >= 0)
        __vlan_hwaccel_put_tag(skb, htons(ETH_P_8021Q), (u16)vlan_tci);
    // The receive path expects to run with bottom halves off, as it would when called from a
    // softirq.
    local_bh_disable();
    netif_receive_skb(skb);
    local_bh_enable();
}

struct packet_sock *bound_socket(struct net_device *dev, bool with_ring)
{
    struct packet_sock *po = packet_create(&init_net, SOCK_RAW, htons(ETH_P_ALL));
    EXPECT_FALSE(IS_ERR(po));
    EXPECT_EQ(0, packet_bind(po, dev->ifindex, htons(ETH_P_ALL)));
    if (with_ring) {
        // The numbers must agree: one block of 4096 bytes holds two frames of 2048, so the frame
        // count is 2.
        struct tpacket_req req = {4096, 1, 2048, 2};
        EXPECT_EQ(0, packet_setsockopt(po, SOL_PACKET, PACKET_RX_RING, &req, sizeof(req)));
    }
    return po;
}

u32 received(struct packet_sock *po)
{
    struct tpacket_stats st;
    int len = sizeof(st);
    EXPECT_EQ(0, packet_getsockopt(po, SOL_PACKET, PACKET_STATISTICS, &st, &len));
    return st.tp_packets;
}

// With no address given, the socket sends on the device it is bound to. The temporary frame lives
// until the call has returned.
int send(struct packet_sock *po) { return packet_sendmsg(po, frame().data(), 60, nullptr); }

} // namespace

// What happens to the socket after its device went, in each order a user may take.
TEST(PacketSocketLifetime, TheDeviceGoesFirstInEveryOrderOfCloseRingAndRebind)
{
    enum step { CLOSE, RING_DOWN_THEN_CLOSE, REBIND_THEN_CLOSE, SEND_THEN_CLOSE };
    for (step s : {CLOSE, RING_DOWN_THEN_CLOSE, REBIND_THEN_CLOSE, SEND_THEN_CLOSE}) {
        SCOPED_TRACE(s);
        for (bool ring : {false, true}) {
            SCOPED_TRACE(ring ? "ring" : "queue");
            struct net_device *dev = add("br%d");
            struct packet_sock *po = bound_socket(dev, ring);
            // Taken before the unregistration, so that the check can tell this device's release
            // from earlier ones.
            u32 freed = kx_netdevs_freed();
            unregister_netdev(dev); // waits for the device's last reference
            EXPECT_EQ(freed + 1, kx_netdevs_freed());
            EXPECT_FALSE(po->running);
            // The socket itself lives on, but it is unhooked and holds no pointer to the freed
            // device. The steps below start from this state.
            EXPECT_EQ(nullptr, po->prot_hook.dev);
            if (s == RING_DOWN_THEN_CLOSE && ring) {
                union tpacket_req_u none;
                // A request of all zeros asks for no blocks, which tears the ring down. Without a
                // ring this step is left out and the case is a plain close.
                memset(&none, 0, sizeof(none));
                EXPECT_EQ(0, packet_set_ring(po, &none, 0, 0));
            }
            if (s == REBIND_THEN_CLOSE) {
                struct net_device *other = add("other%d");
                // The same socket, with its ring if it has one, must work again on another device.
                // The count of 1 shows that the frame reached it there.
                ASSERT_EQ(0, packet_bind(po, other->ifindex, htons(ETH_P_ALL)));
                receive(other, frame());
                EXPECT_EQ(1u, received(po));
                packet_release(po);
                unregister_netdev(other);
                // The socket was released above, before its new device went, so the shared release
                // at the end must be skipped.
                continue;
            }
            if (s == SEND_THEN_CLOSE) {
                EXPECT_EQ(-ENXIO, send(po));
            }
            packet_release(po);
        }
    }
}

// Sockets bind and close on one CPU while devices come and go on another: every device is let go
// (an unregistration that waited for ever would hang here).
TEST(PacketSocketLifetime, BindingAndClosingRaceTheDeviceGoing)
{
    std::atomic<int> ifindex{0};
    std::atomic<bool> stop{false};
    std::atomic<int> bound{0};
    std::thread binder([&] {
        // The binder takes another CPU number than the main thread, so the two do not work on the
        // same per-CPU data.
        kx_set_current_cpu(1);
        while (!stop) {
            struct packet_sock *po = packet_create(&init_net, SOCK_RAW, htons(ETH_P_ALL));
            // A bind may fail because the device has just gone. That is expected here, and just
            // the successes are counted.
            if (!packet_bind(po, ifindex.load(), htons(ETH_P_ALL)))
                bound++;
            packet_release(po);
        }
    });
    u32 freed = kx_netdevs_freed();
    for (int i = 0; i < 200; i++) {
        struct net_device *dev = add("race%d");
        ifindex = dev->ifindex;
        // Keeps the main thread from running through the devices before the binder gets going. For
        // i = 100 it waits for 50 binds. It has to wait while the device is still registered, as
        // the binder needs one it can bind to.
        while (bound.load() < i / 2)
            std::this_thread::yield();
        unregister_netdev(dev);
    }
    stop = true;
    binder.join();
    EXPECT_EQ(freed + 200, kx_netdevs_freed());
}

TEST(PacketSocketLifetime, ABoundSocketHearsNothingWhileItsDeviceIsDown)
{
    struct net_device *dev = add("pd%d");
    struct packet_sock *po = bound_socket(dev, false);
    receive(dev, frame());
    set_up(dev, false);
    // Going down unhooks the socket but keeps its binding: the next up sets it running again
    // without a new bind.
    EXPECT_FALSE(po->running);
    set_up(dev, true);
    EXPECT_TRUE(po->running);
    receive(dev, frame());
    EXPECT_EQ(2u, received(po));
    // Closing first, then the device: the device waits for nobody.
    packet_release(po);
    unregister_netdev(dev);
}

TEST(VlanLifetime, VlanDevicesGoWithTheirLowerDeviceAndTheirSockets)
{
    struct net_device *lower = add("d%d");
    rtnl_lock();
    struct net_device *vlan = vlan_dev_create(lower, htons(ETH_P_8021Q), 10);
    ASSERT_NE(nullptr, vlan);
    // One lower device takes a VLAN id once. The duplicate gives null here and -EEXIST from the
    // check, while id 11 is still free.
    EXPECT_EQ(nullptr, vlan_dev_create_named(lower, htons(ETH_P_8021Q), 10, "dup"));
    EXPECT_EQ(-EEXIST, vlan_check_real_dev(lower, htons(ETH_P_8021Q), 10));
    EXPECT_EQ(0, vlan_check_real_dev(lower, htons(ETH_P_8021Q), 11));
    EXPECT_EQ(0, dev_open(vlan, nullptr));
    rtnl_unlock();
    // Copied because unregistering the lower device frees the VLAN device, and its name with it.
    std::string name = vlan->name;
    struct packet_sock *po = bound_socket(vlan, true);
    // The frame enters on the lower device with tag 10 and is counted by a socket bound to the
    // VLAN device, so it was passed on by its id.
    receive(lower, frame(), 10);
    EXPECT_EQ(1u, received(po));

    u32 freed = kx_netdevs_freed();
    unregister_netdev(lower);
    // Two devices are freed by one call: the lower one and the VLAN device on top, even though a
    // socket was still bound to the latter.
    EXPECT_EQ(freed + 2, kx_netdevs_freed());
    EXPECT_EQ(nullptr, by_name(name.c_str()));
    EXPECT_EQ(-ENXIO, send(po));
    packet_release(po);
}

TEST(VlanLifetime, StateAndCarrierFollowTheLowerDeviceAndSendsWithoutItAreCounted)
{
    struct net_device *lower = add("d%d", false);
    rtnl_lock();
    struct net_device *vlan = vlan_dev_create(lower, htons(ETH_P_8021Q), 20);
    ASSERT_NE(nullptr, vlan);
    // A VLAN device cannot come up over a lower device that is down.
    EXPECT_EQ(-ENETDOWN, dev_open(vlan, nullptr));
    rtnl_unlock();
    EXPECT_FALSE(dev_get_flags(vlan) & (IFF_UP | IFF_LOWER_UP));

    set_up(lower, true); // brings its VLAN devices up with it
    EXPECT_TRUE(vlan->flags & IFF_UP);
    EXPECT_TRUE(dev_get_flags(vlan) & IFF_LOWER_UP);
    EXPECT_EQ(IF_OPER_UP, vlan->operstate);

    // A frame goes down tagged; without the lower device's carrier it is dropped and counted.
    sent.clear();
    struct sk_buff *skb = alloc_skb(128, GFP_KERNEL);
    memcpy(skb_put(skb, 60), frame().data(), 60);
    skb->dev = vlan;
    EXPECT_EQ(NET_XMIT_SUCCESS, dev_queue_xmit(skb));
    ASSERT_EQ(1u, sent.size());
    // The 4-byte tag goes in behind the two MAC addresses: 60 + 4 = 64. Bytes 12 and 13 hold its
    // type 0x8100, and byte 15 is the low byte of the tag value, here the id 20.
    EXPECT_EQ(64u, sent[0].data.size());
    EXPECT_EQ(0x81, (u8)sent[0].data[12]);
    EXPECT_EQ(20, (u8)sent[0].data[15]);
    netif_carrier_off(lower);
    flush_scheduled_work(); // the carrier change is told from a work item
    EXPECT_FALSE(dev_get_flags(vlan) & IFF_LOWER_UP);
    EXPECT_EQ(IF_OPER_LOWERLAYERDOWN, vlan->operstate);
    // dev_queue_xmit used up the first skb, so the second send needs a new one. It takes that one
    // too, although the frame is dropped.
    skb = alloc_skb(128, GFP_KERNEL);
    memcpy(skb_put(skb, 60), frame().data(), 60);
    skb->dev = vlan;
    EXPECT_NE(NET_XMIT_SUCCESS, dev_queue_xmit(skb));
    EXPECT_EQ(1u, sent.size());
    struct rtnl_link_stats64 st;
    dev_get_stats(vlan, &st);
    EXPECT_EQ(1u, st.tx_packets);
    // The refused frame counts as dropped and not as sent, so each counter stands at 1.
    EXPECT_EQ(1u, st.tx_dropped);
    netif_carrier_on(lower);
    flush_scheduled_work();
    EXPECT_TRUE(dev_get_flags(vlan) & IFF_LOWER_UP);

    set_up(lower, false);
    EXPECT_FALSE(vlan->flags & IFF_UP);
    // This removes the VLAN device as well, so vlan must not be used from here on.
    unregister_netdev(lower);
}

TEST(BridgeLifetime, PortsLeaveABridgeThatGoesAndABridgeForgetsAPortThatGoes)
{
    for (bool bridge_goes_first : {true, false}) {
        SCOPED_TRACE(bridge_goes_first ? "bridge first" : "port first");
        struct net_device *port = add("p%d"), *br = add("br%d");
        rtnl_lock();
        ASSERT_EQ(0, br_add_if(br, port));
        rtnl_unlock();
        struct packet_sock *po = bound_socket(br, true);
        receive(port, frame());
        // The socket is bound to the bridge but the frame came in on the port, so the count shows
        // that the port passes frames up.
        EXPECT_EQ(1u, received(po));
        if (bridge_goes_first) {
            unregister_netdev(br);
            // The port outlives its bridge here, so its membership flag must be cleared or later
            // frames would still be sent up.
            EXPECT_FALSE(port->priv_flags & IFF_BRIDGE_PORT);
            receive(port, frame()); // stays on the port: no pass up to the freed bridge
            unregister_netdev(port);
        } else {
            unregister_netdev(port);
            unregister_netdev(br);
        }
        // In both orders the socket's device is gone by now, and closing must still work.
        packet_release(po);
    }
}
