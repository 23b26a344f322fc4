// Boot hand-off: arguments, identity, command line, RAM disk header, boot parameters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/machine.h"
#include "board/nand_params.h"
#include "platform/boot/bootloader.h"
#include "platform/hw/mt7621_soc.h"
#include "platform/kernel/cmdline.h"
#include "platform/kernel/mips_cm.h"
#include "platform/kernel/setup.h"
#include "tests/board/board_test_util.h"
#include "tests/support/log_capture.h"

TEST(PromInit, BootArgumentsGiveTheIdentityAndTheCommandLine)
{
    struct Case {
        std::initializer_list<const char *> args;
        int machtype;
        unsigned hz;
        u32 hw_opt;
        const char *cmdline;
    };
    const Case cases[] = {
        {{"Board=kxm3", "HZ=440000000"}, 101, 440000000, 0, "board=kxm3 "},
        {{"board=kxa-t", "board=kxm1"}, 100, 0, 0, "board=kxa-t board=kxm1 "},
        {{"board=kxa-tx"}, 0, 0, 0, "board=kxa-tx "},
        {{"board=kxq5-t0123456789abcdef"}, 0, 0, 0, "board=kxq5-t0123456789abcdef "},
        {{"board=kxb-t", "hw_opt=100004"}, 114, 0, 0x100004, "board=kxb-t hw_opt=100004 "},
        {{"hw_opt=0x100004", "HZ=12abc", "HZ=5"}, 0, 5, 0x100004, "hw_opt=0x100004 "},
        {{"hw_opt=zz", "board=kxq5-t"}, 103, 0, 0, "hw_opt=zz board=kxq5-t "},
        {{"board=KXM1", "hz=1"}, 0, 0, 0, "board=KXM1 hz=1 "},
        {{}, 0, 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cmdline);
        kx_setup_reset();
        kx_board_reset();
        prom_boot(c.args);
        EXPECT_EQ(11, mips_machgroup);
        EXPECT_EQ(c.machtype, mips_machtype);
        EXPECT_EQ(c.hz, mips_hpt_frequency);
        EXPECT_EQ(c.hw_opt, board_hw_options);
        EXPECT_STREQ(c.cmdline, arcs_cmdline);
        EXPECT_EQ(0xa0000000u, mips_io_port_base);
    }
}

TEST(PromInit, RewritesBoardInTheBootLoadersOwnString)
{
    prom_boot({"Board=kxm3"});
    EXPECT_STREQ("board=kxm3", kx_fw_argv[0]);
}

TEST(PromInit, StopsAtTheCountOrTheFirstNull)
{
    const char *args[] = {"board=kxm1", nullptr, "board=kxm3"};
    kx_mt7621_hw_init();
    kx_bootloader_set_args(1, args);
    kx_fw_argv[1] = nullptr;
    fw_arg0 = 3;
    prom_init();
    EXPECT_EQ(100, mips_machtype);
    EXPECT_STREQ("board=kxm1 ", arcs_cmdline);
}

TEST(PromInit, CutsTheCommandLineAt4095Characters)
{
    std::string a(3000, 'a'), b(3000, 'b');
    prom_boot({a.c_str(), b.c_str(), "board=kxm1"});
    EXPECT_EQ(4095u, strlen(arcs_cmdline));
    EXPECT_EQ(a + " " + std::string(4095 - 3001, 'b'), std::string(arcs_cmdline));
    // The board name was still read from the argument that no longer fit.
    EXPECT_EQ(100, mips_machtype);
}

TEST(PromInit, ProgramsCoherenceManagerRegion3AfterTheProbe)
{
    struct Case {
        bool is64;
        std::vector<kx_cps_event> want;
    };
    const Case cases[] = {
        {false,
         {{KX_CPS_CM_PROBE, 0, 0},
          {KX_CPS_WMB, 0, 0},
          {KX_CPS_GCR_WRITE, 0xcc, 0xffffffff},
          {KX_CPS_WMB, 0, 0},
          {KX_CPS_GCR_WRITE, 0xc8, 0xf0000011},
          {KX_CPS_WMB, 0, 0},
          {KX_CPS_GCR_WRITE, 0xc4, 0},
          {KX_CPS_WMB, 0, 0},
          {KX_CPS_GCR_WRITE, 0xc0, 0},
          {KX_CPS_CPC_PROBE, 0, 0},
          {KX_CPS_SMP_REGISTER, 0, 0}}},
        {true,
         {{KX_CPS_CM_PROBE, 0, 0},
          {KX_CPS_GCR_WRITE64, 0xc8, 0xfffffffff0000011ull},
          {KX_CPS_GCR_WRITE64, 0xc0, 0},
          {KX_CPS_CPC_PROBE, 0, 0},
          {KX_CPS_SMP_REGISTER, 0, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.is64);
        kx_cps_reset();
        kx_cps_set_cm(true, c.is64);
        prom_boot({});
        const kx_cps_event *ev;
        int n = kx_cps_events(&ev);
        ASSERT_EQ((int)c.want.size(), n);
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(c.want[i].kind, ev[i].kind) << i;
            EXPECT_EQ(c.want[i].reg, ev[i].reg) << i;
            EXPECT_EQ(c.want[i].value, ev[i].value) << i;
        }
        EXPECT_EQ(0xf0000011u, kx_mt7621_gcr_get(0xc8));
        EXPECT_EQ(0u, kx_mt7621_gcr_get(0xc0));
    }
}

TEST(PromInit, EarlyConsoleReachesTheUartOnlyOnceConfigured)
{
    kx_mt7621_hw_init();
    prom_putchar('x');
    EXPECT_EQ("", kx_uart8250_output(0));
    prom_boot({});
    prom_putchar('o');
    prom_putchar('k');
    EXPECT_EQ("ok", kx_uart8250_output(0));
}

TEST(PromInit, IdentityHooksAndPredicates)
{
    EXPECT_STREQ("Quorvane Kelvara", get_system_type());
    const int types[] = {0, 63, 69, 70, 90, 98, 99, 108, 114};
    for (int t : types) {
        mips_machtype = t;
        EXPECT_EQ(t == 63 || t == 69, is_kxsw_type()) << t;
        EXPECT_EQ(t == 70 || t == 90 || t == 98 || t == 108, is_dorsa_lite()) << t;
    }
}

TEST(PlatMemSetup, FindsTheRamDiskBehindTheImageByItsHeader)
{
    struct Case {
        phys_addr_t image_end;
        u32 magic;
        u32 size;
        bool found;
    };
    const Case cases[] = {
        {0x03004a2c, KX_RAMDISK_MAGIC, 0x63570, true},
        {0x03004ff8, KX_RAMDISK_MAGIC, 16, true},   // E + 8 on a page boundary: B = E + 8
        {0x03004ff9, KX_RAMDISK_MAGIC, 16, true},   // one past: the next page
        {0x03004a2c, 0x444e5249, 0x63570, false},   // another magic is ignored
    };
    static u8 disk[0x63570];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.image_end);
        kx_setup_reset();
        kx_board_reset();
        kx_kernel_end = c.image_end;
        ASSERT_EQ(0, kx_bootloader_place_initrd(disk, c.size, c.magic));
        mips_machgroup = 11;
        plat_mem_setup();
        if (!c.found) {
            EXPECT_EQ(0u, initrd_start);
            continue;
        }
        EXPECT_EQ(0x80000000u | (((c.image_end + 8) + 4095) & ~4095u), initrd_start);
        EXPECT_EQ(0u, initrd_start & 4095);
        EXPECT_EQ(c.size, initrd_end - initrd_start);
        EXPECT_EQ(ralink_restart, _machine_restart);
    }
}

TEST(BootParameters, KmacParsesAndReportsHandling)
{
    struct Case {
        const char *value;
        int handled;
        u8 mac[6];
    };
    const Case cases[] = {
        {"00:11:22:aa:BB:cc", 1, {0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc}},
        {"00:11:22", 0, {0x00, 0x11, 0x22}},
        {"00-11-22-33-44-55", 0, {}},
        {"00:11:22:33:44:55:66", 0, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"00:11:22:33:44:55x", 0, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {"00:1g:22:33:44:55", 0, {0x00}},
        {"00:11:2", 0, {0x00, 0x11}},
        {"", 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        memset(mips_mac_address, 0, 6);
        char buf[32];
        strcpy(buf, c.value);
        EXPECT_EQ(c.handled, kmac_setup(buf));
        EXPECT_EQ(0, memcmp(mips_mac_address, c.mac, 6));
    }
}

TEST(BootParameters, FlagsAndUnhandledKmacGoThroughThePlatformParser)
{
    strcpy(boot_command_line, "kmac=00-11-22-33-44-55 debug no-uart=1 no-buzzerx");
    setup_command_line(boot_command_line);
    parse_boot_params();
    EXPECT_EQ(1, board_debug);
    EXPECT_EQ(0, board_uart_enabled);
    EXPECT_EQ(1, board_no_buzzer);
    // Not handled: it goes on to the first program as an environment entry.
    bool passed_on = false;
    for (int i = 0; envp_init[i]; i++)
        passed_on |= !strcmp(envp_init[i], "kmac=00-11-22-33-44-55");
    EXPECT_TRUE(passed_on);
    EXPECT_TRUE(log_contains("Unknown kernel command line parameters"));
}

TEST(BootParameters, NandParametersAreTakenAndNotPassedOn)
{
    strcpy(boot_command_line, "mlc=0 benand_no_swecc other=1");
    setup_command_line(boot_command_line);
    parse_boot_params();
    EXPECT_EQ(0, nand_mlc_param);
    EXPECT_EQ(1, benand_no_swecc_param);
    std::string passed;
    for (int i = 0; argv_init[i]; i++)
        passed += std::string(argv_init[i]) + " ";
    for (int i = 0; envp_init[i]; i++)
        passed += std::string(envp_init[i]) + " ";
    EXPECT_EQ("init HOME=/ TERM=linux other=1 ", passed);
    char one[] = "1";
    EXPECT_EQ(1, nand_mlc_setup(one));
    EXPECT_EQ(1, nand_mlc_param);
}
