// The board's network model: frame engine MACs, the embedded switch's frame path and link partners.
#include "platform/hw/switch/board_net.h"

#include <cstring>
#include <mutex>

#include "platform/hw/mt7621_fe_counters.h"
#include "platform/hw/mt7621_gpio.h"
#include "platform/hw/mt7621_soc.h"
#include "platform/hw/switch/mib_model.h"
#include "platform/kernel/errno.h"

namespace {

// Carries frames between the CPU's two MACs, the switch ports and the partner queues, all through
// one object made on first use. A CPU frame enters at the GMAC transmit call, loses or converts
// its special tag, and waits in a queue per egress port until a partner takes it. A partner's
// frame goes the other way: it is checked, counted, tagged with its port and passed to the
// registered receive callback. With an SFP module present, GMAC2 bypasses the switch and port 5
// becomes an ordinary port. The recursive lock guards the object and lets its public functions
// call each other.
kx_board_net *net;
// The model is reached from the packet path and from the framework's poll on system_wq at once.
std::recursive_mutex model_lock;
using guard = std::lock_guard<std::recursive_mutex>;
kx_mdio_bus locked_mdio;

u16 locked_read(void *ctx, u8 phy, u8 reg)
{
    guard g(model_lock);
    return net->sw.mdio.read(ctx, phy, reg);
}

void locked_write(void *ctx, u8 phy, u8 reg, u16 value)
{
    guard g(model_lock);
    net->sw.mdio.write(ctx, phy, reg, value);
}

constexpr u32 CPU_PORT1 = 6;
constexpr u32 CPU_PORT2 = 5;
constexpr u16 BMSR_LINK = 0x0004;

enum : u32 {
    MIB_TX_UCAST = 2, MIB_TX_MCAST = 3, MIB_TX_BCAST = 4, MIB_TX_BYTES = 18,
    MIB_RX_UCAST = 26, MIB_RX_MCAST = 27, MIB_RX_BCAST = 28, MIB_RX_RUNT = 31,
    MIB_RX_OVERSIZE = 33, MIB_RX_BYTES = 42,
};

// Returns 0, 1 or 2 for unicast, multicast or broadcast, to be added to MIB_TX_UCAST or
// MIB_RX_UCAST: a received broadcast is 26 + 2 = word 28. Broadcast is tested first because its
// first byte also has the multicast bit.
u32 cast_kind(const u8 *frame)
{
    static const u8 bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    if (!memcmp(frame, bcast, 6))
        return 2;
    return (frame[0] & 1) ? 1 : 0;
}

void fe_add(u32 k, u32 delta) { kx_mt7621_fe_counter_set(k, kx_mt7621_fe_counter_get(k) + delta); }

void queue_for_partner(u32 idx, const u8 *frame, u32 len)
{
    auto &q = net->partner_rx[idx];
    // At 64 waiting frames the oldest gives way, so the newest is always kept.
    if (q.size() >= KX_NET_QUEUE_MAX) {
        q.pop_front();
        net->queue_drops++;
    }
    q.emplace_back(frame, frame + len);
}

// Frames go up without the model's lock: the stack may send again from there.
void to_cpu(std::unique_lock<std::recursive_mutex> &held, int gmac, const u8 *frame, u32 len)
{
    // Callback and context are read together under the lock, and the frame is copied before it is
    // released. The unlock drops one level only, so a caller must not already hold the lock
    // further up the same thread.
    auto rx = net->cpu_rx;
    void *ctx = net->cpu_rx_ctx;
    std::vector<u8> copy(frame, frame + len);
    held.unlock();
    if (rx)
        rx(ctx, gmac, copy.data(), len);
}

bool is_cpu_port(u32 h) { return h == CPU_PORT1 || (h == CPU_PORT2 && !net->sfp_module); }

// The MAC of the CPU port that port h's matrix names (port 6 when it names none).
int cpu_gmac(u32 h)
{
    // Port 2 reads 0x2204; a value of 0x00200000 gives matrix 0x20, which is port 5 and so GMAC2,
    // unless the SFP module has taken that MAC.
    u32 matrix = (kx_switch_get(&net->sw, 0x2004 + 0x100 * h) >> 16) & 0x7f;
    return (matrix & (1u << CPU_PORT2)) && !net->sfp_module ? 2 : 1;
}

void egress(u32 h, const u8 *frame, u32 len)
{
    if (h >= KX_NET_PORTS || is_cpu_port(h) || !net->connected[h])
        return;
    kx_switch_mib_add(&net->sw, h, MIB_TX_UCAST + cast_kind(frame), 1);
    kx_switch_mib_add(&net->sw, h, MIB_TX_BYTES, len);
    queue_for_partner(h, frame, len);
}

// A tagged frame from a CPU port: strip the tag and send it out of the ports it names.
void switch_from_cpu(const u8 *frame, u32 len)
{
    if (len < 16) {
        net->cpu_bad++;
        return;
    }
    u8 type = frame[12] & 3;
    u8 dest = frame[13];
    u16 vid = (u16)(((frame[14] << 8) | frame[15]) & 0x0fff);
    std::vector<u8> out(frame, frame + len);
    // With tag bytes 01 43 00 05, type 1 and VLAN 5 turn the first two bytes into 81 00, leaving a
    // normal VLAN tag, and 0x43 sends the frame to ports 0 and 1.
    if (type == 0 || vid == 0x0fff) {
        out.erase(out.begin() + 12, out.begin() + 16);
    } else {
        out[12] = type == 1 ? 0x81 : 0x88;
        out[13] = type == 1 ? 0x00 : 0xa8;
    }
    if (dest & 0x40) {
        u32 mask = dest & 0x3f;
        bool any = false;
        for (u32 h = 0; h < KX_NET_PORTS; h++)
            if (mask & (1u << h) && !is_cpu_port(h) && h < KX_NET_PORTS - 1) {
                any = true;
                egress(h, out.data(), (u32)out.size());
            }
        if (!any)
            net->cpu_bad++;
        return;
    }
    for (u32 h = 0; h < KX_NET_PORTS; h++)
        egress(h, out.data(), (u32)out.size());
}

// The reset pulse puts the switch in its power-on state (registers, tables, MIB words, PHYs);
// the partners and their cables stay as they are.
void switch_power_on()
{
    guard g(model_lock);
    if (!net)
        return;
    // Init switches logging on and clears the PHY registers, so the logging choice is saved here
    // and the link bits are written again below.
    bool logging = net->sw.logging;
    kx_switch_model_destroy(&net->sw);
    kx_switch_model_init(&net->sw, KX_SWITCH_MT7621);
    net->sw.logging = logging;
    for (u32 h = 0; h < KX_NET_PORTS; h++)
        kx_board_net_connect(h, net->connected[h]);
}

} // namespace

kx_board_net *kx_board_net_get()
{
    guard g(model_lock);
    if (!net) {
        // Set before the calls below, which enter this function again and must find it non-null.
        // The parentheses zero the counters, flags and callback.
        net = new kx_board_net();
        kx_switch_model_init(&net->sw, KX_SWITCH_MT7621);
        net->sw.logging = false;
        kx_mt7621_fe_counters_init();
        for (u32 h = 0; h < KX_NET_PORTS; h++)
            kx_board_net_connect(h, true);
        kx_board_net_sfp(false);
        locked_mdio = kx_mdio_bus{locked_read, locked_write, net->sw.mdio.ctx};
        kx_mt7621_on_switch_reset(switch_power_on);
    }
    return net;
}

const kx_mdio_bus *kx_board_net_mdio()
{
    kx_board_net_get();
    return &locked_mdio;
}

void kx_board_net_reset()
{
    guard g(model_lock);
    if (!net)
        return;
    kx_switch_model_destroy(&net->sw);
    delete net;
    net = nullptr;
}

void kx_board_net_set_cpu_rx(void (*rx)(void *ctx, int gmac, const u8 *frame, u32 len), void *ctx)
{
    guard g(model_lock);
    kx_board_net_get();
    net->cpu_rx = rx;
    net->cpu_rx_ctx = ctx;
}

void kx_board_net_gmac_tx(int gmac, const u8 *frame, u32 len)
{
    guard g(model_lock);
    kx_board_net_get();
    if (gmac == 2 && net->sfp_module) {
        fe_add(12, len);
        fe_add(14, 1);
        queue_for_partner(KX_NET_SFP, frame, len);
        return;
    }
    switch_from_cpu(frame, len);
}

int kx_board_net_partner_send(u32 port, const u8 *frame, u32 len)
{
    std::unique_lock<std::recursive_mutex> held(model_lock);
    kx_board_net_get();
    if (port == KX_NET_SFP) {
        if (!net->sfp_module)
            return -ENOLINK;
        if (len < KX_NET_MIN_FRAME || len > KX_NET_MAX_FRAME)
            return -EMSGSIZE;
        fe_add(0, len);
        fe_add(2, 1);
        to_cpu(held, 2, frame, len);
        return 0;
    }
    if (port >= KX_NET_PORTS || is_cpu_port(port))
        return -EINVAL;
    if (!net->connected[port])
        return -ENOLINK;
    if (len < KX_NET_MIN_FRAME) {
        kx_switch_mib_add(&net->sw, port, MIB_RX_RUNT, 1);
        return -EMSGSIZE;
    }
    if (len > KX_NET_MAX_FRAME) {
        kx_switch_mib_add(&net->sw, port, MIB_RX_OVERSIZE, 1);
        return -EMSGSIZE;
    }
    kx_switch_mib_add(&net->sw, port, MIB_RX_UCAST + cast_kind(frame), 1);
    kx_switch_mib_add(&net->sw, port, MIB_RX_BYTES, len);
    std::vector<u8> out(frame, frame + len);
    // A VLAN-tagged frame keeps its length: on port 3, 81 00 00 05 becomes 01 03 00 05. An
    // untagged one gains four bytes, so 60 become 64.
    u16 proto = (u16)((frame[12] << 8) | frame[13]);
    if (proto == 0x8100 || proto == 0x88a8) {
        out[12] = proto == 0x8100 ? 1 : 2;
        out[13] = (u8)port;
    } else {
        const u8 tag[4] = {0, (u8)port, 0, 0};
        out.insert(out.begin() + 12, tag, tag + 4);
    }
    to_cpu(held, cpu_gmac(port), out.data(), (u32)out.size());
    return 0;
}

int kx_board_net_switch_give(u32 port, const u8 *frame, u32 len)
{
    std::unique_lock<std::recursive_mutex> held(model_lock);
    kx_board_net_get();
    if (port >= KX_NET_PORTS || is_cpu_port(port))
        return -EINVAL;
    // No length, link or counter handling here: the bytes reach the callback unchanged.
    to_cpu(held, cpu_gmac(port), frame, len);
    return 0;
}

int kx_board_net_partner_recv(u32 port, u8 *buf, u32 max)
{
    guard g(model_lock);
    kx_board_net_get();
    if (port > KX_NET_SFP)
        return -EINVAL;
    auto &q = net->partner_rx[port];
    if (q.empty())
        return -EAGAIN;
    u32 len = (u32)q.front().size();
    // A short buffer gets the first `max` bytes, yet the full length is returned and the frame is
    // gone from the queue.
    memcpy(buf, q.front().data(), len < max ? len : max);
    q.pop_front();
    return (int)len;
}

void kx_board_net_connect(u32 port, bool on)
{
    guard g(model_lock);
    kx_board_net_get();
    if (port >= KX_NET_PORTS)
        return;
    net->connected[port] = on;
    if (port < KX_SWITCH_PHYS) {
        u16 &bmsr = net->sw.phy[port].regs[1];
        bmsr = on ? (u16)(bmsr | BMSR_LINK) : (u16)(bmsr & ~BMSR_LINK);
    }
}

void kx_board_net_sfp(bool present)
{
    guard g(model_lock);
    kx_board_net_get();
    // Changing this also changes whether port 5 counts as a CPU port and which MAC cpu_gmac picks;
    // frames already queued stay.
    net->sfp_module = present;
    kx_mt7621_gpio_drive(8, present ? 0 : 1);
    kx_mt7621_gpio_drive(6, present ? 0 : 1);
}
