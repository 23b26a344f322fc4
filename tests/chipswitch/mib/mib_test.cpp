// The MIB descriptor lists, accumulation into 64-bit counters across 32-bit wraps, one MDIO batch
// per port, the polling intervals, the frame engine's counters of the SFP port and the EN7523 poll.
#include <gtest/gtest.h>

#include <set>

#include "platform/hw/bus.h"
#include "platform/hw/mt7621_fe_counters.h"
#include "platform/hw/switch/mib_model.h"
#include "platform/kernel/gpio.h"
#include "platform/kernel/time.h"
#include "tests/chipswitch/probe/probe_fixture.h"

namespace {

u32 batches;
u32 batch_frames;

void counting_batch(struct net_device *dev, struct socether_mdio_frame *frames)
{
    batches++;
    u32 n = 0;
    while (!(frames[n].control & SOCETHER_MDIO_END))
        n++;
    batch_frames = n;
    socether_mdio_batch(dev, frames);
}

class ChipswitchMib : public ::testing::Test {
protected:
    void TearDown() override
    {
        cleanup_module();
        r.sw = nullptr;
        rig_destroy(&r);
        gpiochip_remove(gpio_to_chip(0)); // the next test's machine adds it again
    }
    void make(const char *machine, const rig_opts &o)
    {
        rig_machine(machine, 100);
        kx_mt7621_fe_counters_init();
        rig_create(&r, o);
        r.sw->mdio_batch = counting_batch;
        batches = 0;
    }
    std::set<u32> mib_reads(u32 port)
    {
        std::set<u32> out;
        for (const kx_switch_access &a : kx_switch_log_select(&r.model, KX_SW_REG))
            if (a.dir == KX_BUS_READ && a.addr >= 0x4000 + 0x100 * port && a.addr < 0x4100 + 0x100 * port)
                out.insert((a.addr & 0xff) / 4);
        return out;
    }
    rig r;
};

// Ids of the switch list by entry, -1 for the named entries.
const s16 SWITCH_IDS[47] = {55, 57, 52, 19, 17, 30, 33, 32, 35, 36, 31, 18, 21, 22, 23, 24,
                            25, 26, 29, -1, -1, -1, -1, -1, 51, -1, 44, 2,  0,  4,  3,  5,
                            6,  14, 50, 1,  7,  8,  9,  10, 11, 12, 16, -1, -1, -1, -1};

} // namespace

TEST(ChipswitchMibLists, EntriesAsTheHardwareLaysThemOut)
{
    struct Named { const struct mediatek_mib_desc *list; u32 k; const char *name; u16 flags; };
    const Named named[] = {
        {mediatek_mib_list, 19, "tx byte^32", 0}, {mediatek_mib_list, 20, "skip1", 0},
        {mediatek_mib_list, 23, "skip4", 0},      {mediatek_mib_list, 25, "filtered", 1},
        {mediatek_mib_list, 43, "rx byte^32", 0}, {mediatek_mib_list, 44, "rx ctrl drop", 1},
        {mediatek_mib_list, 45, "rx ingress drop", 1}, {mediatek_mib_list, 46, "rx arl drop", 1},
        {mediatek_gmac_mib_list, 1, "rx_byte^32", 0}, {mediatek_gmac_mib_list, 3, "rx_packet^32", 0},
        {mediatek_gmac_mib_list, 8, "csum error", 1}, {mediatek_gmac_mib_list, 10, "tx skip", 1},
        {mediatek_gmac_mib_list, 13, "tx_byte^32", 0}, {mediatek_gmac_mib_list, 15, "tx_packet^32", 0},
    };
    for (const Named &n : named) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(-1, n.list[n.k].id);
        EXPECT_STREQ(n.name, n.list[n.k].name);
        EXPECT_EQ(n.flags, n.list[n.k].flags);
    }
    for (u32 k = 0; k < 47; k++)
        EXPECT_EQ(SWITCH_IDS[k], mediatek_mib_list[k].id) << k;
    EXPECT_EQ(0xffff, mediatek_mib_list[47].flags);

    const s16 gmac_ids[16] = {16, -1, 44, -1, 15, 3, 5, 14, -1, 1, -1, 53, 29, -1, 52, -1};
    const u16 gmac_flags[16] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0};
    for (u32 k = 0; k < 16; k++) {
        EXPECT_EQ(gmac_ids[k], mediatek_gmac_mib_list[k].id) << k;
        EXPECT_EQ(gmac_flags[k], mediatek_gmac_mib_list[k].flags) << k;
    }
    EXPECT_EQ(0xffff, mediatek_gmac_mib_list[16].flags);

    // Accumulation: one delta slot per entry, the named ones consumed unused.
    struct switch_counters c {};
    u32 deltas[16];
    for (u32 k = 0; k < 16; k++)
        deltas[k] = 100 + k;
    c.counter[44] = 0xffffffffull;
    mediatek_mib_accumulate(&c, mediatek_gmac_mib_list, deltas);
    mediatek_mib_accumulate(&c, mediatek_gmac_mib_list, deltas);
    EXPECT_EQ(200u, c.counter[16]);
    EXPECT_EQ(0xffffffffull + 204, c.counter[44]);
    EXPECT_EQ(2u * 114, c.counter[52]);
    EXPECT_EQ(0u, c.counter[17]);
}

TEST_F(ChipswitchMib, PollAccumulatesAcrossAWrapAtMostEvery91Ticks)
{
    make(nullptr, rig_opts{});
    struct switch_port *p0 = r.sw->port_by_hw[0];
    kx_switch_mib_set(&r.model, 0, 0, 0xfffffff0u); // id 55
    kx_switch_mib_set(&r.model, 0, 42, 7);          // id 16
    switch_mib_poll(r.sw);                          // the first poll always runs
    EXPECT_EQ(0xfffffff0ull, p0->counters.counter[55]);

    kx_switch_mib_add(&r.model, 0, 0, 0x20); // wraps to 0x10
    kx_switch_mib_add(&r.model, 0, 42, 3);
    struct Case { u32 ticks; bool runs; };
    const Case cases[] = {{90, false}, {1, true}, {50, false}, {41, true}};
    const u64 want55 = 0xfffffff0ull + 0x20, want16 = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ticks);
        kx_clock_advance_jiffies(c.ticks);
        batches = 0;
        switch_mib_poll(r.sw);
        EXPECT_EQ(c.runs ? 7u : 0u, batches);
        if (c.runs) {
            EXPECT_EQ(want55, p0->counters.counter[55]);
            EXPECT_EQ(want16, p0->counters.counter[16]);
        }
    }
    EXPECT_EQ(0x1'0000'0010ull, p0->counters.counter[55]);
}

TEST_F(ChipswitchMib, OneBatchPerPortOfTheReadEntriesOnly)
{
    make(nullptr, rig_opts{});
    switch_netdev_set_carrier(r.sw->port_by_hw[3]->netdev, false);
    for (u32 h = 0; h < 7; h++)
        for (u32 k = 0; k < 47; k++)
            kx_switch_mib_set(&r.model, h, k, 1000 * h + k);
    kx_switch_log_clear(&r.model);
    switch_mib_poll(r.sw);

    EXPECT_EQ(6u, batches); // ports 0-6 but 3, which has no carrier
    EXPECT_EQ(111u, batch_frames);
    std::set<u32> read_entries;
    for (u32 k = 0; k < 47; k++)
        if (SWITCH_IDS[k] != -1)
            read_entries.insert(k);
    for (u32 h : {0u, 1u, 2u, 4u, 5u, 6u})
        EXPECT_EQ(read_entries, mib_reads(h)) << h;
    EXPECT_TRUE(mib_reads(3).empty());
    EXPECT_EQ(0u, r.sw->port_by_hw[3]->counters.counter[55]);
    EXPECT_EQ(2000u + 28, r.sw->port_by_hw[2]->counters.counter[0]);
    // CPU port 6 has no port object: its counters go to its CPU index's object; port 5 is no
    // port and no CPU port here, so its counters are read and dropped.
    EXPECT_EQ(6000u + 0, r.sw->cpu_counters[0].counter[55]);
    EXPECT_EQ(0u, r.sw->cpu_counters[1].counter[55]);
    EXPECT_FALSE(mutex_is_locked(&mediatek_priv_of(r.sw)->mdio_mutex));
}

TEST_F(ChipswitchMib, SfpPortAddsTheFrameEngineCountersAsRead)
{
    make(nullptr, rig_opts{.sfp = true});
    for (u32 k = 0; k < MT7621_FE_COUNTER_WORDS; k++)
        kx_mt7621_fe_counter_set(k, 10 + k);
    kx_bus_log_clear();
    switch_mib_poll(r.sw);

    std::vector<phys_addr_t> reads;
    for (const kx_bus_access &a : kx_bus_log_select("mt7621-fe-counters", KX_BUS_READ))
        reads.push_back(a.addr);
    ASSERT_EQ(17u, reads.size());
    for (u32 k = 0; k < 17; k++)
        EXPECT_EQ(MT7621_FE_COUNTERS_BASE + 4 * k, reads[k]);
    struct switch_port *sfp = r.sw->port_by_hw[5];
    EXPECT_EQ(10u, sfp->counters.counter[16]);
    EXPECT_EQ(12u, sfp->counters.counter[44]);
    EXPECT_EQ(24u, sfp->counters.counter[52]);
    EXPECT_EQ(6u, batches); // no switch batch for the SFP port

    // Clear on read: the next poll adds only what was counted since.
    kx_mt7621_fe_counter_set(0, 5);
    kx_clock_advance_jiffies(91);
    switch_mib_poll(r.sw);
    EXPECT_EQ(15u, sfp->counters.counter[16]);
    EXPECT_EQ(12u, sfp->counters.counter[44]);
}

TEST_F(ChipswitchMib, En7523PollsPorts1To4And6EveryTwentyOneTicks)
{
    make("econet,en7523", rig_opts{.kind = KX_SWITCH_EN7523});
    for (u32 h = 0; h < 7; h++)
        kx_switch_mib_set(&r.model, h, 0, 100 + h);
    switch_netdev_set_carrier(r.sw->port_by_hw[2]->netdev, false);
    kx_switch_log_clear(&r.model);
    switch_mib_poll(r.sw);

    EXPECT_EQ(0u, r.sw->port_by_hw[0]->counters.counter[55]);
    EXPECT_EQ(101u, r.sw->port_by_hw[1]->counters.counter[55]);
    EXPECT_EQ(0u, r.sw->port_by_hw[2]->counters.counter[55]);
    EXPECT_EQ(104u, r.sw->port_by_hw[4]->counters.counter[55]);
    EXPECT_EQ(106u, r.sw->cpu_counters[0].counter[55]);
    EXPECT_TRUE(mib_reads(0).empty());
    EXPECT_TRUE(mib_reads(5).empty());
    EXPECT_EQ(37u, mib_reads(6).size());
    EXPECT_EQ(0u, batches); // memory-mapped, no MDIO

    kx_switch_mib_add(&r.model, 1, 0, 0xffffffffu); // one less: a wrap of the 32-bit word
    kx_clock_advance_jiffies(20);
    switch_mib_poll(r.sw);
    EXPECT_EQ(101u, r.sw->port_by_hw[1]->counters.counter[55]);
    kx_clock_advance_jiffies(1);
    switch_mib_poll(r.sw);
    EXPECT_EQ(101u + 0xffffffffull, r.sw->port_by_hw[1]->counters.counter[55]);
}
