// Rate-limit encoding on both layouts and the two port limits.
#include "tests/chipswitch/tables/tables_fixture.h"

namespace {

using Rate = TablesTest;

} // namespace

TEST_F(Rate, Encoding)
{
    struct Case { u32 rate, mt7621, other; };
    const Case cases[] = {
        {0, 0, 0},
        {1, 0x0001898f, 0x0001c90f},
        {32, 0x0001898f, 0x0001c90f},
        {33, 0x0002898f, 0x0002c90f},
        {1000, 0x0020898f, 0x0020c90f},
        {65536 * 32, 0x0000998f, 0x0000d90f}, // the committed rate's bit 16 goes to bit 12
        {0x3ffff * 32, 0xffffb98f, 0xfffff90f},
        // Beyond 18 bits of committed rate: the highest rate, never a wrap into the mode bits.
        {0x3ffff * 32 + 1, 0xffffb98f, 0xfffff90f},
        {0xffffffff, 0xffffb98f, 0xfffff90f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        b.sw->model = 14;
        EXPECT_EQ(c.mt7621, mediatek_rate_encode(b.sw, c.rate));
        b.sw->model = 39;
        EXPECT_EQ(c.other, mediatek_rate_encode(b.sw, c.rate));
    }
}

TEST_F(Rate, EgressThenIngress)
{
    type()->port_set_rate(port(2), 1000, 0);
    EXPECT_EQ((std::vector<reg_access>{{WR, 0x1240, 0x0020c90f}, {WR, 0x1a00, 0}}), accesses());
}
