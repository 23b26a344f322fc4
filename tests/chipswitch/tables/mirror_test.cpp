// Port mirroring on both register layouts.
#include "tests/chipswitch/tables/tables_fixture.h"

namespace {

using Mirror = TablesTest;

} // namespace

// Checks that the source bits and the mirror field are rewritten on each call, and that the
// register of the layout not in use keeps its value.
TEST_F(Mirror, SourceBitsOnEveryPortAndTheMirrorPort)
{
    struct Case {
        const char *what;
        bool mt7621;
        int source, target;
        u32 mirrored; // hardware ports with bits 8-9 set
        u32 field;    // enable << 3 | mirror port
    };
    const Case cases[] = {
        {"user port to port 4", true, 2, 4, 0x04, 0xc},
        {"cpu ports to the first cpu port", true, -2, -2, 0x40, 0xe},
        {"off", true, -1, -1, 0, 0x0},
        {"no source, to port 0", true, -1, 0, 0, 0x8},
        {"a target beyond the ports is off", true, 1, 9, 0x02, 0x0},
        {"other layout", false, 0, 3, 0x01, 0xb},
        {"other layout off", false, 3, -1, 0x08, 0x0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The layout follows the model number alone.
        b.sw->model = c.mt7621 ? 14 : 39;
        // Bits 8-9 start set on all ports, so the call has to clear them on a port that is not a
        // source.
        for (u32 h = 0; h < 7; h++)
            kx_switch_set(&b.model, 0x2004 + 0x100 * h, 0x00ff0302);
        // The field starts as 5, enable off with port 5, in both registers. No case expects that
        // value, so a missed write shows.
        kx_switch_set(&b.model, 0x10, 0xfffffff5);
        kx_switch_set(&b.model, 0x04, 0xfff5ffff);
        type()->set_mirror(b.sw, c.source, c.target);
        for (u32 h : {0u, 1u, 2u, 3u, 4u, 6u})
            EXPECT_EQ(c.mirrored & (1u << h) ? 0x00ff0302u : 0x00ff0002u, preg(0x2004, h)) << h;
        if (c.mt7621) {
            EXPECT_EQ(0xfffffff0u | c.field, reg(0x10));
            EXPECT_EQ(0xfff5ffffu, reg(0x04));
        } else {
            // Source 0 to port 3 gives 1 << 3 | 3 = 0xb, here in bits 16-19: 0xfff5ffff becomes
            // 0xfffbffff.
            EXPECT_EQ(0xfff0ffffu | c.field << 16, reg(0x04));
            EXPECT_EQ(0xfffffff5u, reg(0x10));
        }
    }
}
