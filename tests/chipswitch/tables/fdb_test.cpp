// Ageing, static address entries, the flush of one port's learned entries and the table wait.
#include "tests/chipswitch/tables/tables_fixture.h"

#include "platform/kernel/time.h"
#include "tests/support/log_capture.h"

namespace {

constexpr u32 FILTER = 1u << 18;

using Fdb = TablesTest;

const u8 MAC[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

// The addresses differ only in their last byte, so n alone identifies an entry.
void mac_n(u8 out[6], u8 n)
{
    const u8 m[6] = {0x02, 0, 0, 0, 0, n};
    memcpy(out, m, 6);
}

// Read hook that hides bit 14, the search end flag, so that a walk over the table never learns it
// is finished.
u32 drop_end(kx_regfile *, u32, u32 v) { return v & ~0x4000u; }

} // namespace

TEST_F(Fdb, AgeingEncoding)
{
    struct Case { u32 seconds, value; };
    // The time is (count + 1) * (unit + 1), with the count from bit 12 and the unit in the low 12
    // bits. The unit is the smallest that lets the count fit in 8 bits: 300 s gives unit 2 and
    // count 150, stored as 0x95 and 1. For 257 s it gives 128 * 2 = 256 s.
    const Case cases[] = {
        {1, 0x00000000}, {255, 0x000fe000}, {256, 0x000ff000}, {257, 0x0007f001},
        {300, 0x00095001}, {65536, 0x000ff0ff}, {1048576, 0x000fffff},
        {0, 0x00000000},             // no encoding: taken as 1 s
        {1048577, 0x000fffff},       // would overflow the unit: the longest time
        {0xffffffff, 0x000fffff},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(c.value, mediatek_ageing_encode(c.seconds));
    }
    type()->set_ageing(b.sw, 300);
    EXPECT_EQ((std::vector<reg_access>{{WR, 0xa0, 0x00095001}}), accesses());
}

TEST_F(Fdb, StaticEntryAddAndDelete)
{
    struct switch_fdb_entry e = {.vid = 100, .mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, .add = 1};
    type()->fdb_set(b.sw, 3, 0, &e);
    // The address fills the first word and the top of the second, above VLAN 100 (0x64). In
    // 0xff00008c the age is 0xff, port 3 is 0x08 shifted left by 4, and 0xc is static status 3.
    // Writing 0x8001 starts the command, so the three words must be in place before it.
    EXPECT_EQ((std::vector<reg_access>{{WR, 0x74, 0x00112233}, {WR, 0x78, 0x44550064},
                                       {WR, 0x7c, 0xff00008c}, {WR, 0x80, 0x8001},
                                       {RD, 0x80, 0x00000001}}),
              accesses());
    ASSERT_NE(nullptr, kx_switch_atc_find(&b.model, MAC, 100, 0));
    EXPECT_EQ(0xff00008cu, kx_switch_atc_find(&b.model, MAC, 100, 0)->w3);

    clear_log();
    e.add = 0;
    type()->fdb_set(b.sw, 3, 0, &e);
    // Deletion uses the same write command with the same key; a third word of 0 removes the entry.
    EXPECT_EQ((std::vector<reg_access>{{WR, 0x74, 0x00112233}, {WR, 0x78, 0x44550064}, {WR, 0x7c, 0},
                                       {WR, 0x80, 0x8001}, {RD, 0x80, 0x00000001}}),
              accesses());
    EXPECT_EQ(0u, kx_switch_atc_count(&b.model));

    // With VLAN filtering the entry is learned per VLAN; a port beyond the map writes nothing.
    b.sw->vlan_config = FILTER;
    e.add = 1;
    clear_log();
    type()->fdb_set(b.sw, 0, 0, &e);
    // Bit 15 of the second word is the per-VLAN flag: 0x44550064 | 0x8000.
    EXPECT_EQ(0x44558064u, writes()[1].value);
    clear_log();
    type()->fdb_set(b.sw, 8, 0, &e);
    EXPECT_TRUE(accesses().empty());
}

TEST_F(Fdb, FlushDeletesExactlyThePortsLearnedEntriesWhileTheSearchGoesOn)
{
    struct Entry { u8 n; u16 vid; u8 map; u32 status; bool gone_all, gone_vid2; };
    // Only an entry with status 1 and a map of exactly 0x02 belongs to port 1 as learned. The last
    // two columns say whether it goes when flushing all VLANs (vid 0) and when flushing VLAN 2.
    const Entry entries[] = {
        {1, 1, 0x02, 1, true, false},  // two neighbours of the port: the search must not skip
        {2, 2, 0x02, 1, true, true},   // the second after deleting the first
        {3, 1, 0x02, 3, false, false}, // static
        {4, 1, 0x04, 1, false, false}, // another port
        {5, 2, 0x06, 1, false, false}, // more than one port
        {6, 3, 0x02, 1, true, false},
        {7, 2, 0x02, 1, true, true},   // the last entry
    };
    for (bool filter : {false, true}) {
        for (u32 vid : {0u, 2u}) {
            SCOPED_TRACE(vid + (filter ? 100 : 0));
            remake(KX_SWITCH_MT7531, 0x33, 39);
            b.sw->vlan_config = filter ? FILTER : 0;
            u8 mac[6];
            for (const Entry &e : entries) {
                mac_n(mac, e.n);
                u32 w2 = kx_atc_w2(mac, e.vid, 0, filter);
                ASSERT_LE(0, kx_switch_atc_put(&b.model, kx_atc_w1(mac), w2, 0xff000000u | e.map << 4 | e.status << 2));
            }
            type()->fdb_flush_port(port(1), vid);
            u32 deleted = 0;
            for (const Entry &e : entries) {
                mac_n(mac, e.n);
                bool gone = vid ? e.gone_vid2 : e.gone_all;
                EXPECT_EQ(gone, kx_switch_atc_find(&b.model, mac, e.vid, 0) == nullptr) << (int)e.n;
                deleted += gone;
            }
            EXPECT_EQ(deleted, count(WR, 0x7c));
            // The delete must repeat the per-VLAN flag that the entry was stored with, since it is
            // part of the second word.
            for (const reg_access &a : writes()) {
                if (a.addr == 0x78) {
                    EXPECT_EQ(filter ? 0x8000u : 0u, a.value & 0x8000);
                }
            }
            // Search first, then one search next per entry found and one write per deletion.
            EXPECT_EQ(1 + (u32)std::size(entries) + deleted, count(WR, 0x80));
        }
    }
}

TEST_F(Fdb, TableWaitSleepsBetweenBusyReadsAndGivesUpAfterTwoHundred)
{
    struct Case { s32 polls; int timeouts; u32 reads; s64 ms; };
    // Each busy read is followed by a 7 ms sleep. With 199 busy reads the 200th sees the table
    // idle after 1393 ms; with 200 there is no read left, so it times out after 1400 ms.
    const Case cases[] = {
        {0, 0, 1, 0},
        {199, 0, 200, 199 * 7},
        {200, 1, 200, 200 * 7},
        {KX_BUSY_STUCK, 1, 200, 200 * 7},
    };
    struct switch_fdb_entry e = {.vid = 1, .mac = {2, 0, 0, 0, 0, 1}, .add = 1};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.polls);
        remake(KX_SWITCH_MT7531, 0x33, 39);
        kx_switch_busy(&b.model, 0x80, 0x8000, c.polls);
        ktime_t start = ktime_get();
        type()->fdb_set(b.sw, 1, 0, &e);
        EXPECT_EQ(c.ms, ktime_ms_delta(ktime_get(), start));
        EXPECT_EQ(c.timeouts, log_count("mediatek: addr timeout\n"));
        EXPECT_EQ(c.reads, count(RD, 0x80));
        // The entry is stored even on a timeout, because the command was written before the wait
        // began.
        EXPECT_EQ(1u, kx_switch_atc_count(&b.model));
    }
}

TEST_F(Fdb, FlushEndsOnAStuckTableAndWhenSearchEndNeverComes)
{
    kx_switch_busy(&b.model, 0x80, 0x8000, KX_BUSY_STUCK);
    type()->fdb_flush_port(port(0), 0);
    EXPECT_EQ(1, log_count("mediatek: addr timeout\n"));
    // The first wait fails and ends the flush, so no search next follows the search first.
    EXPECT_EQ(1u, count(WR, 0x80));

    remake(KX_SWITCH_MT7531, 0x33, 39);
    kx_regfile_on_read(&b.model.regs, 0x80, drop_end);
    type()->fdb_flush_port(port(0), 0);
    // With the end flag hidden, only the walk limit stops the loop: one search first plus
    // MEDIATEK_ATC_WALK_MAX search next commands. The table is empty, so no deletion adds to the
    // count.
    EXPECT_EQ(1u + MEDIATEK_ATC_WALK_MAX, count(WR, 0x80));
}
