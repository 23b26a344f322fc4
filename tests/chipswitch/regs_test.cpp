// Register access: MDIO batch frames, the EN7523 window and routing, indirect PHY access and its
// timeout, the MII callbacks and the GPIO wrappers.
#include <gtest/gtest.h>

#include "platform/hw/bus.h"
#include "platform/kernel/gpio.h"
#include "platform/kernel/time.h"
#include "tests/chipswitch/chipswitch_fixture.h"
#include "tests/support/log_capture.h"

namespace {

constexpr u8 W = KX_BUS_WRITE;
constexpr u8 R = KX_BUS_READ;

// Each test starts with the module loaded without a machine name and with one MT7531, model 39.
// The machine is set before init_module, the same order the EN7523 test uses with a named one.
class ChipswitchMdio : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench_machine(nullptr);
        ASSERT_EQ(0, init_module());
        bench_create(&b, KX_SWITCH_MT7531, 0x33, 39);
    }
    // The module goes down while b.sw still points at its instance; the pointer is cleared before
    // bench_destroy so that the bench holds no reference from before the cleanup.
    void TearDown() override
    {
        cleanup_module();
        b.sw = nullptr;
        bench_destroy(&b);
    }
    bench_switch b;
};

} // namespace

TEST_F(ChipswitchMdio, WriteIsPageLowHalfHighHalfInOneBatch)
{
    mediatek_reg_write(b.sw, 0x701c, 0x12345678);
    // Register 0x701c splits into page 0x701c >> 6 = 0x1c0 and slot (0x701c >> 2) & 15 = 7. The
    // page goes out first, to register 31, because the low-half frame names only a slot within the
    // selected page.
    EXPECT_EQ((std::vector<frame>{{W, 31, 31, 0x1c0}, {W, 31, 7, 0x5678}, {W, 31, 16, 0x1234}}),
              bench_frames(&b.model));
    EXPECT_EQ(0x12345678u, kx_switch_get(&b.model, 0x701c));
    EXPECT_EQ(0u, b.model.refused);

    struct mediatek_priv *priv = mediatek_priv_of(b.sw);
    EXPECT_EQ(0u, priv->mdio_count);
    // 0xf8 is PHY 31 shifted left by 3. Entry 3, one past the three frames, carries the end mark.
    EXPECT_EQ(0x00f8, priv->mdio[0].control);
    EXPECT_EQ(MEDIATEK_MDIO_END, priv->mdio[3].control & MEDIATEK_MDIO_END);
}

TEST_F(ChipswitchMdio, ReadSplitsTheAddressAndJoinsTheHalves)
{
    // The cases reach the far end of the split, where 0xfffc gives page 0x3ff and slot 15. Values
    // with bit 15 or bit 31 set would expose a sign extension when the halves are joined.
    struct Case { u32 reg; u16 page; u8 low; u32 value; };
    const Case cases[] = {
        {0x701c, 0x1c0, 7, 0xdeadbeef},
        {0x0010, 0x000, 4, 0x00ff00ff},
        {0xfffc, 0x3ff, 15, 0x80000001},
        {0x3600, 0x0d8, 0, 0x0005e33b},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reg);
        kx_switch_set(&b.model, c.reg, c.value);
        kx_switch_log_clear(&b.model);
        EXPECT_EQ(c.value, mediatek_reg_read(b.sw, c.reg));
        EXPECT_EQ((std::vector<frame>{{W, 31, 31, c.page}, {R, 31, c.low, (u16)c.value},
                                      {R, 31, 16, (u16)(c.value >> 16)}}),
                  bench_frames(&b.model));
    }
    struct mediatek_priv *priv = mediatek_priv_of(b.sw);
    // Bit 2 makes the frame a read: 0xf8 | 4 = 0xfc.
    EXPECT_EQ(0x00fc, priv->mdio[1].control);
    EXPECT_EQ(0x00fc, priv->mdio[2].control);
    EXPECT_EQ(0u, priv->mdio_count);
}

TEST_F(ChipswitchMdio, ControlBitsThirteenToFifteenAreKeptAndStaleEndMarksCleared)
{
    struct mediatek_priv *priv = mediatek_priv_of(b.sw);
    // Entries are reused between batches, so old bits must not leak into new frames. 0x2005 keeps
    // bit 13 but loses bits 0 and 2; a leftover bit 2 would turn the write into a read.
    priv->mdio[0].control = 0xe001;
    priv->mdio[1].control = 0x2005;
    mediatek_reg_write(b.sw, 0x0004, 0x7f);
    EXPECT_EQ(0xe0f8, priv->mdio[0].control);
    EXPECT_EQ(0x20f8, priv->mdio[1].control);
    EXPECT_EQ(0x7fu, kx_switch_get(&b.model, 0x0004));
}

TEST_F(ChipswitchMdio, ReadModifyWriteGoesThroughTheAccessorPair)
{
    kx_switch_set(&b.model, 0x7804, 0xffffffff);
    mediatek_reg_rmw(b.sw, 0x7804, 0x00100140, 0x000120c0);
    // The third argument is cleared before the fourth is set: 0xffffffff becomes 0xffeffebf, then
    // 0xffeffeff. Bit 6 is in both and must end up 1, which the reverse order would lose.
    EXPECT_EQ(0xffeffeffu, kx_switch_get(&b.model, 0x7804));
    EXPECT_EQ(6u, bench_frames(&b.model).size());
}

TEST_F(ChipswitchMdio, LargeBatchRunsInOneCallAndTheBoundRefusesOverrun)
{
    struct mediatek_priv *priv = mediatek_priv_of(b.sw);
    for (u32 k = 0; k < 37; k++)
        kx_switch_set(&b.model, 0x4000 + 4 * k, 0x10000 * k + k);
    // The test fills and runs the shared frame array by hand, so it holds the batch mutex until
    // the count is back at 0.
    mutex_lock(&priv->mdio_mutex);
    for (u32 k = 0; k < 37; k++)
        mediatek_mdio_queue_read(priv, 0x4000 + 4 * k);
    EXPECT_EQ(111u, priv->mdio_count);
    // The 37 reads occupy entries 0 to 110, so the end mark goes on entry 111.
    priv->mdio[111].control |= MEDIATEK_MDIO_END;
    b.sw->mdio_batch(b.sw->netdev, (struct socether_mdio_frame *)priv->mdio);
    // Each read owns three entries: page, low half, high half. For j = 2, entries 7 and 8 both
    // hold 2 and join to 0x20002.
    for (u32 j = 0; j < 37; j++)
        EXPECT_EQ(0x10000 * j + j, (u32)priv->mdio[3 * j + 2].value << 16 | priv->mdio[3 * j + 1].value);

    // Three more frames and the end marker must always fit in the 250 entries.
    priv->mdio_count = 0;
    // 83 reads fill entries 0 to 248 and leave 249 for the end mark. One more read would need 252
    // frames, so it is dropped whole and the count does not move.
    for (int i = 0; i < 83; i++)
        mediatek_mdio_queue_read(priv, 0x10);
    EXPECT_EQ(249u, priv->mdio_count);
    log_reset();
    mediatek_mdio_queue_read(priv, 0x10);
    EXPECT_EQ(249u, priv->mdio_count);
    EXPECT_TRUE(log_contains("mediatek: mdio batch full\n"));
    // These frames are not run, so the count is reset by hand; otherwise the next access would
    // queue behind them.
    priv->mdio_count = 0;
    mutex_unlock(&priv->mdio_mutex);
}

TEST_F(ChipswitchMdio, IndirectPhyCommandsAndResults)
{
    kx_phy_model *phy2 = &b.model.phy[2];
    phy2->regs[3] = 0xabcd;
    kx_switch_log_clear(&b.model);
    EXPECT_EQ(0xabcd, mediatek_phy_read(b.sw, 2, 3));
    std::vector<kx_switch_access> regs = kx_switch_log_select(&b.model, KX_SW_REG);
    ASSERT_GE(regs.size(), 3u);
    EXPECT_EQ(W, regs[0].dir);
    EXPECT_EQ(0x701cu, regs[0].addr);
    // Bit 31 starts the command, the register sits from bit 25, the PHY from bit 20 and the
    // operation from bit 18, where 2 is a read. Bit 16 marks clause 22. Register 3 of PHY 2 gives
    // 0x86290000.
    EXPECT_EQ(0x80000000u | 3u << 25 | 2u << 20 | 2u << 18 | 0x10000u, regs[0].value);
    EXPECT_EQ(3u, regs.size()); // command, one poll that sees it done, the final read

    // The generic MII callbacks find the instance through its device.
    mediatek_mii_write(b.sw->netdev, 1, 4, 0x1ffff);
    // Only the low 16 bits of 0x1ffff may reach the PHY, since the command word uses bit 16 and up
    // for other fields.
    EXPECT_EQ(0xffff, b.model.phy[1].regs[4]);
    b.model.phy[1].regs[5] = 0x1234;
    EXPECT_EQ(0x1234, mediatek_mii_read(b.sw->netdev, 1, 5));

    // Clause 45 to MMD 31 of PHY 0: address, then write.
    kx_switch_log_clear(&b.model);
    mediatek_core_write(b.sw, 0x403, 0x10);
    EXPECT_EQ(0x10, kx_phy_mmd_get(&b.model.phy[0], 31, 0x403));
    std::vector<u32> cmds;
    // The reads in this log are busy polls; only the writes are commands.
    for (const kx_switch_access &a : kx_switch_log_select(&b.model, KX_SW_REG))
        if (a.dir == W)
            cmds.push_back(a.value);
    // For clause 45, bit 16 is clear and the MMD number takes the register field. Operation 0
    // passes the address 0x403, then operation 1 the value 0x10.
    EXPECT_EQ((std::vector<u32>{0x80000000u | 31u << 25 | 0x403u, 0x80000000u | 31u << 25 | 1u << 18 | 0x10u}),
              cmds);
}

TEST_F(ChipswitchMdio, IndirectPhyPollsUntilDoneOrTimesOutAfter10001Reads)
{
    struct Case { s32 polls; u32 reads; u64 waited_us; bool timeout; };
    // Each busy poll costs 10 us, and one more read fetches the result. Three busy polls make 3 +
    // 1 + 1 = 5 reads and 30 us; a stuck bit makes 10001 polls plus the final read.
    const Case cases[] = {
        {0, 2, 0, false},
        {3, 5, 30, false},
        {KX_BUSY_STUCK, 10002, 100010, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.polls);
        kx_switch_busy(&b.model, 0x701c, 0x80000000u, c.polls);
        b.model.phy[4].regs[1] = 0x796d;
        kx_switch_log_clear(&b.model);
        log_reset();
        u64 t0 = kx_clock_now_ns();
        // The data comes back even after a timeout, because the final read is done whatever the
        // polls saw.
        EXPECT_EQ(0x796d, mediatek_phy_read(b.sw, 4, 1));
        EXPECT_EQ(c.waited_us * 1000, kx_clock_now_ns() - t0);
        u32 reads = 0;
        for (const kx_switch_access &a : kx_switch_log_select(&b.model, KX_SW_REG))
            reads += a.dir == R && a.addr == 0x701c;
        EXPECT_EQ(c.reads, reads);
        EXPECT_EQ(c.timeout ? 1 : 0, log_count("[mii timeout]"));
        if (c.timeout) {
            std::vector<printk_record> recs = log_records();
            ASSERT_FALSE(recs.empty());
            EXPECT_STREQ("[mii timeout]", recs.back().text);
            EXPECT_FALSE(recs.back().level_given);
        }
    }
}

TEST_F(ChipswitchMdio, HostPhyWriteMasksTheAddressToFiveBits)
{
    // 0x21 & 0x1f is 1. The write goes straight to that PHY address, so there is one frame and no
    // page select.
    mediatek_host_phy_write(b.sw, 0x21, 0, 0x0800);
    EXPECT_EQ((std::vector<frame>{{W, 1, 0, 0x0800}}), bench_frames(&b.model));
    EXPECT_EQ(0x0800, b.model.phy[1].regs[0]);
}

TEST(ChipswitchRegs, Mt7621StyleModels)
{
    for (u32 model = 0; model < 64; model++)
        EXPECT_EQ(model == 14 || model == 45, mediatek_is_mt7621_style(model)) << model;
}

TEST(ChipswitchRegs, GpioWrappersSetRawLevelAndInput)
{
    soft_gpio_register();
    ASSERT_EQ(0, gpio_request(10, "sfp tx disable"));
    gpiod_toggle_active_low(gpio_to_desc(10)); // raw: the level does not follow active-low
    EXPECT_EQ(0, mediatek_gpio_out(10, 1));
    EXPECT_EQ(1, soft_gpio_lines.out[10]);
    EXPECT_EQ(1, soft_gpio_lines.level[10]);
    // The line starts as an output so that the change to input is visible.
    soft_gpio_lines.out[8] = 1;
    EXPECT_EQ(0, mediatek_gpio_in(8));
    EXPECT_EQ(0, soft_gpio_lines.out[8]);
    gpio_free(10);
}

// On EN7523 machines the module's register accesses take the window, except for the MT7531 that
// sits behind MDIO as model 34.
TEST(ChipswitchEn7523, WindowAndMdioRouting)
{
    kx_bus_reset();
    bench_machine("econet,en7523");
    ASSERT_EQ(0, init_module());
    bench_switch emb, ext;
    bench_create(&emb, KX_SWITCH_EN7523, 0x0e, 0);
    bench_create(&ext, KX_SWITCH_MT7531, 0x33, MEDIATEK_MODEL_EN7523_MDIO);
    EXPECT_EQ(kx_iomem(0xbfb58000u), mediatek_en7523_base);

    kx_bus_log_clear();
    mediatek_reg_ops.write(emb.sw, 0x3600, 0x0005e33b);
    kx_switch_set(&emb.model, 0x7018, 0x0c08);
    EXPECT_EQ(0x0c08u, mediatek_reg_ops.read(emb.sw, 0x7018));
    std::vector<kx_bus_access> bus = kx_bus_log_select("en7523-switch");
    ASSERT_EQ(2u, bus.size());
    // The bus sees the window base without its top three bits: 0x1fb58000 + 0x3600 = 0x1fb5b600.
    EXPECT_EQ(0x1fb5b600u, bus[0].addr);
    EXPECT_EQ(0x0005e33bu, bus[0].value);
    EXPECT_EQ(KX_BUS_WRITE, bus[0].dir);
    EXPECT_EQ(0x1fb5f018u, bus[1].addr);
    EXPECT_EQ(0x0005e33bu, kx_switch_get(&emb.model, 0x3600));
    EXPECT_TRUE(bench_frames(&emb.model).empty());

    mediatek_reg_ops.write(ext.sw, 0x701c, 0x12345678);
    EXPECT_EQ((std::vector<frame>{{W, 31, 31, 0x1c0}, {W, 31, 7, 0x5678}, {W, 31, 16, 0x1234}}),
              bench_frames(&ext.model));
    EXPECT_EQ(0x12345678u, mediatek_reg_ops.read(ext.sw, 0x701c));
    // The count is still two: the MT7531's write and read went over MDIO and added nothing to the
    // window's log.
    EXPECT_EQ(2u, kx_bus_log_select("en7523-switch").size());

    // The framework's slots: the embedded switch's record reads the window, the MT7531 record MDIO.
    EXPECT_EQ(0x0c08u, emb.sw->type->reg_read(emb.sw, 0x7018));
    EXPECT_EQ(0x75310002u, ext.sw->type->reg_read(ext.sw, 0x781c));

    cleanup_module();
    emb.sw = ext.sw = nullptr;
    bench_destroy(&emb);
    bench_destroy(&ext);
}

TEST(ChipswitchEn7523, UnsetWindowReadsZeroAndDropsWrites)
{
    kx_bus_reset();
    bench_machine("econet,en7523");
    kx_switch_model model;
    ASSERT_EQ(0, kx_switch_model_init(&model, KX_SWITCH_EN7523));
    struct switch_instance *sw = switch_alloc_instance("switch0");
    // No init_module runs here, so the global base must still be null. A test that mapped the
    // window earlier has to have run cleanup_module, which this assertion checks.
    ASSERT_EQ(nullptr, mediatek_en7523_base);
    kx_switch_set(&model, 0x10, 0x55);
    kx_bus_log_clear();
    EXPECT_EQ(0u, mediatek_reg_read_en7523(sw, 0x10));
    mediatek_reg_write_en7523(sw, 0x10, 0xaa);
    EXPECT_EQ(0u, kx_bus_log_size());
    EXPECT_EQ(0x55u, kx_switch_get(&model, 0x10));
    switch_free_netdev(sw->netdev);
    kx_switch_model_destroy(&model);
}

TEST(ChipswitchEn7523, SystemControlReadModifyWrite)
{
    kx_bus_reset();
    kx_switch_model model;
    ASSERT_EQ(0, kx_switch_model_init(&model, KX_SWITCH_EN7523));
    kx_regfile_set(&model.scu, 0, 0x00000f0f);
    kx_bus_log_clear();
    // This helper takes the bits to set first and the bits to clear second, the opposite of
    // mediatek_reg_rmw: (0x0f0f & ~0x0f) | 0x800000 = 0x00800f00. A read of the same address
    // follows the write.
    mediatek_en7523_scu_rmw(1u << 23, 0x0f);
    std::vector<kx_bus_access> log = kx_bus_log_select("en7523-scu");
    ASSERT_EQ(3u, log.size());
    const u8 dirs[] = {KX_BUS_READ, KX_BUS_WRITE, KX_BUS_READ};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(0x1fb00834u, log[i].addr);
        EXPECT_EQ(dirs[i], log[i].dir);
    }
    EXPECT_EQ(0x00800f00u, log[1].value);
    kx_switch_model_destroy(&model);
}
