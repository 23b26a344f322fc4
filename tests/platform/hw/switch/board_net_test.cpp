// The board's network model: tagged frames from the CPU ports leave by the ports their tag names,
// partner frames come up tagged with their port on the MAC the port matrix names, bad frames are
// dropped and counted, and the SFP cage takes the second MAC while a module sits in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hw/mt7621_fe_counters.h"
#include "platform/hw/switch/board_net.h"
#include "platform/hw/switch/mib_model.h"
#include "platform/kernel/errno.h"

namespace {

struct up_frame {
    int gmac;
    std::string data;
};
std::vector<up_frame> up;

void cpu_rx(void *, int gmac, const u8 *frame, u32 len) { up.push_back({gmac, std::string((const char *)frame, len)}); }

std::string frame(u32 len, u16 type, u8 first = 0xff)
{
    std::string f(len, 'p');
    for (int i = 0; i < 6; i++) {
        f[i] = (char)first;
        f[6 + i] = (char)(0x10 + i);
    }
    f[12] = (char)(type >> 8);
    f[13] = (char)type;
    return f;
}

std::string recv(u32 port)
{
    u8 buf[4096];
    int n = kx_board_net_partner_recv(port, buf, sizeof(buf));
    return n < 0 ? std::string() : std::string((const char *)buf, (size_t)n);
}

void send_cpu(int gmac, const std::string &f) { kx_board_net_gmac_tx(gmac, (const u8 *)f.data(), (u32)f.size()); }

std::string tagged(const std::string &plain, u8 b12, u8 b13, u16 tci)
{
    std::string f = plain.substr(0, 12) + std::string{(char)b12, (char)b13, (char)(tci >> 8), (char)tci} +
                    plain.substr(12);
    return f;
}

class BoardNet : public testing::Test {
protected:
    void SetUp() override
    {
        kx_board_net_reset();
        up.clear();
        kx_board_net_set_cpu_rx(cpu_rx, nullptr);
    }
    void TearDown() override { kx_board_net_reset(); }
};

} // namespace

TEST_F(BoardNet, CpuFramesLeaveByTheirTagsPortsWithTheTagGone)
{
    const std::string plain = frame(60, 0x0800);
    // A frame carrying its own 802.1Q tag (VLAN 100), and the same with the tag folded into the
    // special tag.
    const std::string vlan = plain.substr(0, 12) + std::string("\x81\x00\x00\x64", 4) + plain.substr(12, 44);
    std::string folded = vlan;
    folded[12] = 1;
    folded[13] = 0x41;
    struct Case {
        const char *what;
        std::string sent;
        std::string out;
        std::vector<u32> ports;
    };
    const Case cases[] = {
        {"untagged for port 2", tagged(plain, 0, 0x44, 0), plain, {2}},
        {"folded 802.1Q tag", folded, vlan, {0}},
        {"inserted before its own tag", tagged(vlan, 1, 0x48, 0x0fff), vlan, {3}},
        {"looked up: flooded", tagged(plain, 0, 0, 0), plain, {0, 1, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        send_cpu(1, c.sent);
        for (u32 h = 0; h < 5; h++) {
            bool want = false;
            for (u32 p : c.ports)
                want |= p == h;
            std::string got = recv(h);
            if (!want) {
                EXPECT_TRUE(got.empty()) << h;
                continue;
            }
            EXPECT_EQ(c.out, got) << h;
        }
    }
    kx_board_net *net = kx_board_net_get();
    // Port 0 sent two broadcast frames of 60 bytes.
    EXPECT_EQ(2u, kx_switch_get(&net->sw, kx_switch_mib_reg(0, 4)));
    EXPECT_EQ(120u, kx_switch_get(&net->sw, kx_switch_mib_reg(0, 18)));
    EXPECT_EQ(0u, net->cpu_bad);

    // Too short for a tag, or a tag naming only CPU ports: dropped and counted.
    send_cpu(1, std::string(15, 'x'));
    send_cpu(1, tagged(plain, 0, 0x40 | 0x20, 0));
    EXPECT_EQ(2u, net->cpu_bad);
}

TEST_F(BoardNet, PartnerFramesComeUpTaggedAndBadOnesAreCounted)
{
    kx_board_net *net = kx_board_net_get();
    const std::string f = frame(64, 0x0800, 0x02);
    ASSERT_EQ(0, kx_board_net_partner_send(3, (const u8 *)f.data(), 64));
    ASSERT_EQ(1u, up.size());
    EXPECT_EQ(1, up[0].gmac);
    EXPECT_EQ(tagged(f, 0, 3, 0), up[0].data);
    EXPECT_EQ(1u, kx_switch_get(&net->sw, kx_switch_mib_reg(3, 26)));
    EXPECT_EQ(64u, kx_switch_get(&net->sw, kx_switch_mib_reg(3, 42)));

    // The port matrix names CPU port 5: the second MAC.
    kx_switch_set(&net->sw, 0x2004 + 0x100 * 1, (1u << 5) << 16);
    ASSERT_EQ(0, kx_board_net_partner_send(1, (const u8 *)f.data(), 64));
    EXPECT_EQ(2, up.back().gmac);

    const std::string runt = frame(59, 0x0800), big = frame(2045, 0x0800);
    EXPECT_EQ(-EMSGSIZE, kx_board_net_partner_send(0, (const u8 *)runt.data(), 59));
    EXPECT_EQ(-EMSGSIZE, kx_board_net_partner_send(0, (const u8 *)big.data(), 2045));
    EXPECT_EQ(1u, kx_switch_get(&net->sw, kx_switch_mib_reg(0, 31)));
    EXPECT_EQ(1u, kx_switch_get(&net->sw, kx_switch_mib_reg(0, 33)));
    EXPECT_EQ(-EINVAL, kx_board_net_partner_send(6, (const u8 *)f.data(), 64)); // a CPU port
    kx_board_net_connect(2, false);
    EXPECT_EQ(-ENOLINK, kx_board_net_partner_send(2, (const u8 *)f.data(), 64));
    EXPECT_EQ(0, net->sw.phy[2].regs[1] & 0x4);
    EXPECT_EQ(2u, up.size());
}

TEST_F(BoardNet, TheSfpModuleTakesTheSecondMac)
{
    const std::string f = frame(64, 0x0800);
    EXPECT_EQ(-ENOLINK, kx_board_net_partner_send(KX_NET_SFP, (const u8 *)f.data(), 64));
    kx_board_net_sfp(true);
    send_cpu(2, f); // untagged, straight to the module
    EXPECT_EQ(f, recv(KX_NET_SFP));
    ASSERT_EQ(0, kx_board_net_partner_send(KX_NET_SFP, (const u8 *)f.data(), 64));
    ASSERT_EQ(1u, up.size());
    EXPECT_EQ(2, up[0].gmac);
    EXPECT_EQ(f, up[0].data);
    // The frame engine counted both ways (clear on read).
    EXPECT_EQ(64u, kx_mt7621_fe_counter_get(0));
    EXPECT_EQ(1u, kx_mt7621_fe_counter_get(2));
    EXPECT_EQ(64u, kx_mt7621_fe_counter_get(12));
    EXPECT_EQ(1u, kx_mt7621_fe_counter_get(14));
}
