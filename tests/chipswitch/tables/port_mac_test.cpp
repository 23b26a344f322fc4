// Port MAC words from the link state, MAC off, and flooding and learning.
#include "tests/chipswitch/tables/tables_fixture.h"

namespace {

using PortMac = TablesTest;

} // namespace

// The MAC word is built from the link fields alone and written whole. The log must hold that
// single write, with no read before it.
TEST_F(PortMac, UpdateWordsFromTheLink)
{
    struct Case {
        const char *what;
        u16 link; u32 speed; u8 duplex; u32 tx_pause, rx_pause;
        bool serdes; u32 board_type; u32 mac;
    };
    // Link up gives 0x0001e201; 1000 adds 0x8, 100 adds 0x4 and duplex 1 adds 0x2. Both pauses add
    // 0x130, which makes 0x0001e33b for the second row. With the link down, speed, duplex and
    // pauses do not count, and a serdes port on board type 1 loses its 0xfe top byte as well.
    const Case cases[] = {
        {"link down", 0, 1000, 1, 1, 1, false, 0, 0x00018200},
        {"1000 full, both pauses", 1, 1000, 1, 1, 1, false, 0, 0x0001e33b},
        {"100 half", 1, 100, 0, 0, 0, false, 0, 0x0001e205},
        {"10 full: no speed bits", 1, 10, 1, 0, 0, false, 0, 0x0001e203},
        {"2500: no speed bits", 1, 2500, 1, 0, 0, false, 0, 0x0001e203},
        {"duplex other than 1", 1, 1000, 2, 0, 1, false, 0, 0x0001e319},
        {"serdes on board type 1", 1, 1000, 1, 0, 0, true, 1, 0xfe01e20b},
        {"serdes on board type 0", 1, 1000, 1, 0, 0, true, 0, 0x0001e20b},
        {"copper on board type 1", 1, 1000, 1, 0, 0, false, 1, 0x0001e20b},
        {"serdes down on board type 1", 0, 1000, 1, 0, 0, true, 1, 0x00018200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        struct switch_port *p = port(4);
        p->flags = c.serdes ? SWITCH_PORT_SERDES : 0;
        priv()->board_type = c.board_type;
        p->link.link = c.link;
        p->link.speed = c.speed;
        p->link.duplex = c.duplex;
        p->link.tx_pause = c.tx_pause;
        p->link.rx_pause = c.rx_pause;
        clear_log();
        type()->port_mac_update(p);
        EXPECT_EQ((std::vector<reg_access>{{WR, 0x3400, c.mac}}), accesses());
    }
}

TEST_F(PortMac, OffLeavesCpuPortsAndKeptPortsAlone)
{
    set_cpu_ports({6, 4});
    type()->port_mac_off(b.sw, port(4), 0);
    // Port 1 is not a CPU port; it is the last argument, 1, that keeps its MAC on.
    type()->port_mac_off(b.sw, port(1), 1);
    EXPECT_TRUE(accesses().empty());
    type()->port_mac_off(b.sw, port(1), 0);
    // Off writes the same word as a link that is down.
    EXPECT_EQ((std::vector<reg_access>{{WR, 0x3100, 0x00018200}}), accesses());
}

TEST_F(PortMac, FloodMapsAndLearning)
{
    struct Case { u32 hw, learning, uc, mc, bc, ctrlc_before, ctrlc, mfc_before, mfc; };
    // In 0x200c bit 4 is the inverse of learning, and bit 5 ends up clear in each row. In 0x10 the
    // port has one bit per byte: unicast in bits 8-15, the other two kinds in bits 16-31. The
    // value 5 counts as on, so port 4 gets 0x10 in three bytes and the low byte 0xab stays.
    const Case cases[] = {
        {2, 0, 1, 0, 0x100, 0xffffffff, 0xffffffdf, 0xffffffff, 0xfbfbffff}, // broadcast: low byte only
        {0, 1, 0, 1, 1, 0xffffffff, 0xffffffcf, 0x00000000, 0x01010000},
        {4, 0, 5, 5, 5, 0x00000020, 0x00000010, 0x000000ab, 0x101010ab},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hw);
        kx_switch_set(&b.model, 0x200c + 0x100 * c.hw, c.ctrlc_before);
        kx_switch_set(&b.model, 0x10, c.mfc_before);
        type()->port_set_flood(port(c.hw), c.learning, c.uc, c.mc, c.bc);
        EXPECT_EQ(c.ctrlc, preg(0x200c, c.hw));
        EXPECT_EQ(c.mfc, reg(0x10));
    }
}
