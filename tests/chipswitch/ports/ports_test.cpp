// Ports set-up and clean-up of the three switch kinds: SFP lines and port LEDs given back exactly
// as taken, across a restart too; the SFP device's operations and its MII ioctl; the LED bits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/machine.h"
#include "platform/kernel/gpio.h"
#include "platform/kernel/leds.h"
#include "tests/chipswitch/ports/ports_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Sets up and cleans up whole switches on a simulated board and checks that GPIO lines, LEDs and
// the SFP device's operations are given back as they were taken. A test first picks the machine
// with rig_machine and then builds the switch with ports_create, because the machine number has a
// say in whether LEDs appear. Results come from the rig's GPIO log, the kernel log, LED lookups by
// name and the model's registers. TearDown also runs after tests that cleaned up themselves, and
// clears the pointer to the destroyed switch before the rig goes.
class ChipswitchPorts : public ::testing::Test {
protected:
    void TearDown() override
    {
        cleanup_module();
        r.sw = nullptr;
        rig_destroy(&r);
    }
    rig r;
};

// The count passed along with the list decides about the SFP port: 5 stops before it, 6 takes it
// in.
const struct switch_port_fixture FIVE[] = {
    {"lan1", 0, 0}, {"lan2", 1, 0}, {"lan3", 2, 0}, {"lan4", 3, 0}, {"lan5", 4, 0},
    {"sfp", 5, SWITCH_PORT_SERDES},
};
// Model 101's three ports, the last with a name of the longest length.
const struct switch_port_fixture THREE[] = {
    {"ether1", 0, 0}, {"ether2", 1, 0}, {"ether3-longname", 2, 0},
};

// Counts the log's events of one kind on one line. In these tests 'q' stands for a request, 'f'
// for a free, and 'i' and 'o' for setting the direction.
int count(char what, unsigned line)
{
    int n = 0;
    for (const gpio_event &e : rig_gpio_log)
        n += e.what == what && e.line == line;
    return n;
}

const char *label(unsigned line) { return gpiochip_is_requested(gpio_to_chip(line), line); }

} // namespace

TEST_F(ChipswitchPorts, SetUpAndCleanUpBalanceTheLinesAndLedsOfEveryBoardShape)
{
    struct Case {
        const char *name;
        const char *machine;
        int machtype;
        rig_opts o;
        const struct switch_port_fixture *ports;
        u32 port_count;
        bool sfp_lines;
        std::vector<std::string> leds;
    };
    const std::vector<std::string> three_port_leds = {"ether1-led0", "ether1-led1", "ether2-led0",
                                                      "ether2-led1", "ether3-longname-led0",
                                                      "ether3-longname-led1"};
    // The cases show what each claim depends on. The three SFP lines need an MT7621 switch with a
    // serdes port and no board type 1. The LEDs need an MT7621 switch on machine number 101, and
    // come in twos, led0 and led1 for each port.
    const Case cases[] = {
        {"mt7621 without sfp", nullptr, 0, rig_opts{}, FIVE, 5, false, {}},
        {"mt7621 with sfp", nullptr, 0, rig_opts{}, FIVE, 6, true, {}},
        {"mt7621 sgmii board", nullptr, 0, rig_opts{.board_type = 1}, FIVE, 6, false, {}},
        {"model 101", nullptr, 101, rig_opts{}, THREE, 3, false, three_port_leds},
        // Records exist for three ports: the first three get LEDs, the rest none.
        {"model 101, five ports and sfp", nullptr, 101, rig_opts{}, FIVE, 6, true,
         {"lan1-led0", "lan1-led1", "lan2-led0", "lan2-led1", "lan3-led0", "lan3-led1"}},
        // The MT7531 and EN7523 set-ups take nothing, so the shared clean-up gives nothing back.
        {"mt7531 on model 101 with port 5", nullptr, 101,
         rig_opts{.kind = KX_SWITCH_MT7531, .type_id = 0x33, .model = 39}, FIVE, 6, false, {}},
        {"en7523 with port 5", "econet,en7523", 101, rig_opts{.kind = KX_SWITCH_EN7523}, FIVE, 6, false,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rig_machine(c.machine, c.machtype);
        rig_gpio_log.clear();
        log_reset();
        ports_create(&r, c.o, c.ports, c.port_count);
        struct switch_instance *sw = r.sw;

        EXPECT_EQ(c.sfp_lines ? 3u : 0u, kx_gpio_requested_count());
        if (c.sfp_lines) {
            EXPECT_STREQ("sfp tx disable", label(10));
            EXPECT_STREQ("sfp module detect", label(8));
            EXPECT_STREQ("sfp rx lose", label(6));
            EXPECT_EQ(1, count('o', 10));
            EXPECT_EQ(1, rig_gpio_log.back().what == 'i' ? 1 : 0);
        }
        for (const std::string &name : c.leds) {
            struct led_classdev *led = kx_led_find(name.c_str());
            ASSERT_NE(nullptr, led) << name;
            EXPECT_EQ(mediatek_led_brightness_set, led->brightness_set);
        }
        EXPECT_EQ(nullptr, kx_led_find("lan4-led0"));
        // A failed claim is printed with this word, as the test with a line held elsewhere shows,
        // so its absence means that no claim was refused.
        EXPECT_FALSE(log_contains("gpio_request"));

        // A restart between set-up and clean-up keeps the set-up's claims (its presence test
        // finds the detect line held and leaves it so).
        if (c.sfp_lines) {
            // flush_work waits until the queued restart has run, so the checks below look at its
            // result.
            queue_work(system_wq, &sw->restart_work);
            flush_work(&sw->restart_work);
            EXPECT_EQ(1u, sw->restarts);
            EXPECT_EQ(3u, kx_gpio_requested_count());
            EXPECT_STREQ("sfp module detect", label(8));
        }

        switch_destroy(sw);
        r.sw = nullptr;
        EXPECT_EQ(0u, kx_gpio_requested_count());
        // Requests are compared with frees and not with a fixed number. Boards that take no lines
        // pass with 0 and 0, and a line requested more than once has to be freed as often.
        for (unsigned line : {10u, 8u, 6u})
            EXPECT_EQ(count('q', line), count('f', line)) << line;
        for (const std::string &name : c.leds)
            EXPECT_EQ(nullptr, kx_led_find(name.c_str())) << name;
        // The LED core prints this when a name is already taken, so it would give away an LED left
        // over from the case before.
        EXPECT_FALSE(log_contains("renamed"));
        cleanup_module();
        rig_destroy(&r);
        gpiochip_remove(gpio_to_chip(0)); // the next case's machine adds it again
    }
}

TEST_F(ChipswitchPorts, LineHeldElsewhereIsPrintedUsedAndNotFreed)
{
    rig_machine(nullptr, 0);
    ASSERT_EQ(0, gpio_request(6, "other driver"));
    rig_gpio_log.clear();
    ports_create(&r, rig_opts{}, FIVE, 6);
    // -16 is -EBUSY. The failure is only printed: the set-up goes on and the switch is still
    // created.
    EXPECT_TRUE(log_contains("switch0: gpio_request 6: -16\n"));
    EXPECT_EQ(1, count('i', 6)); // used all the same

    mediatek_ports_cleanup(r.sw);
    EXPECT_EQ(0, count('f', 6));
    EXPECT_STREQ("other driver", label(6));
    EXPECT_EQ(1u, kx_gpio_requested_count());
    // This claim is the test's own, so the test gives it back.
    gpio_free(6);
}

TEST_F(ChipswitchPorts, SfpDeviceGetsItsOwnOperationsWithTheMiiIoctlAndGetsItsOwnBack)
{
    rig_machine(nullptr, 0);
    ports_create(&r, rig_opts{}, FIVE, 6);
    struct switch_port *sfp = r.sw->port_by_hw[5];
    struct mediatek_priv *priv = mediatek_priv_of(r.sw);
    struct net_device *dev = sfp->netdev;
    // The record the device had before the set-up. It may be null, which is why ndo_open is
    // compared only if there is one.
    const struct net_device_ops *before = priv->sfp_prev_ops;
    ASSERT_EQ(&mediatek_sfp_netdev_ops, dev->netdev_ops);
    ASSERT_EQ(mediatek_sfp_ioctl, dev->netdev_ops->ndo_do_ioctl);
    if (before) {
        // The driver's record takes over the device's other operations, so opening the port works
        // as before and the ioctl is replaced.
        EXPECT_EQ(before->ndo_open, dev->netdev_ops->ndo_open);
    }
    // The user ports keep theirs.
    EXPECT_NE(mediatek_sfp_ioctl, r.sw->ports[0]->netdev->netdev_ops
                                      ? r.sw->ports[0]->netdev->netdev_ops->ndo_do_ioctl
                                      : nullptr);

    // The request: the interface name, then the MII data area.
    struct {
        char name[IFNAMSIZ];
        u16 phy_id, reg_num, val_in, val_out;
        u8 rest[8];
    } req = {};
    strcpy(req.name, "sfp");
    // The port's MII record reaches the bus through the port's own device.
    ASSERT_EQ(0, socether_attach_mdio(dev, &r.model.mdio));
    // A recognisable value in register 2 of PHY 7, to show which PHY and register the ioctl reads.
    r.model.phy[7].regs[2] = 0x4321;
    req.reg_num = 2;
    ASSERT_EQ(0, dev->netdev_ops->ndo_do_ioctl(dev, (struct ifreq *)&req, 0x8947)); // get PHY
    // The test left phy_id at 0, so the 7 is filled in by the driver. The same call then reads the
    // register and returns its value.
    EXPECT_EQ(7, req.phy_id);
    EXPECT_EQ(0x4321, req.val_out);
    // 7 | 0x20 is 0x27, and keeping the low five bits gives 7 again.
    req.phy_id = 7 | 0x20; // masked to the bus's 32 addresses
    req.reg_num = 4;
    req.val_in = 0x01e1;
    ASSERT_EQ(0, dev->netdev_ops->ndo_do_ioctl(dev, (struct ifreq *)&req, 0x8949)); // set register
    EXPECT_EQ(0x01e1, r.model.phy[7].regs[4]);
    // Register 4 is the advertisement register. Writing it on the port's own PHY also has to
    // update the copy in the port's MII record.
    EXPECT_EQ(0x01e1, sfp->mii.advertising);
    // -122 is -EOPNOTSUPP with the MIPS error numbers: a request that is not an MII one is
    // refused.
    EXPECT_EQ(-122, dev->netdev_ops->ndo_do_ioctl(dev, (struct ifreq *)&req, 0x89f0));

    socether_detach_mdio(dev);

    mediatek_ports_cleanup(r.sw);
    // The very same pointer has to come back, even if it was null.
    EXPECT_EQ(before, dev->netdev_ops);
}

TEST_F(ChipswitchPorts, LedBrightnessMapsToItsBitOf7d18)
{
    rig_machine(nullptr, 101);
    ports_create(&r, rig_opts{}, THREE, 3);
    // The value the set-up leaves, with all LEDs off. Of the six LED bits only bit 12 is 0 here,
    // so that LED lights when its bit is set and the others when theirs is cleared.
    ASSERT_EQ(0x76777u, kx_switch_get(&r.model, 0x7d18));
    struct Case { const char *led; u32 bit; bool lit_by_set; };
    const Case cases[] = {
        {"ether1-led0", 0, false},           {"ether1-led1", 1, false},
        {"ether2-led0", 4, false},           {"ether2-led1", 12, true},
        {"ether3-longname-led0", 8, false}, {"ether3-longname-led1", 16, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.led);
        struct led_classdev *led = kx_led_find(c.led);
        ASSERT_NE(nullptr, led);
        const u32 b = 1u << c.bit;
        // For ether1-led0 the register goes from 0x76777 to 0x76776, for ether2-led1 to 0x77777.
        led_set_brightness(led, LED_FULL);
        EXPECT_EQ(c.lit_by_set ? 0x76777u | b : 0x76777u & ~b, kx_switch_get(&r.model, 0x7d18));
        // The LEDs know only on and off, so the lowest brightness has to give the same value as
        // the full one.
        led_set_brightness(led, (enum led_brightness)1);
        EXPECT_EQ(c.lit_by_set ? 0x76777u | b : 0x76777u & ~b, kx_switch_get(&r.model, 0x7d18));
        // Off has to restore the starting value exactly, which is also what the next case starts
        // from.
        led_set_brightness(led, LED_OFF);
        EXPECT_EQ(0x76777u, kx_switch_get(&r.model, 0x7d18));
    }
}

TEST_F(ChipswitchPorts, Mt7531SetUpTakesTheIndirectMiiCallbacks)
{
    rig_machine(nullptr, 0);
    ports_create(&r, rig_opts{.kind = KX_SWITCH_MT7531, .type_id = 0x33, .model = 39}, FIVE, 5);
    // These callbacks sit in the instance's own MII record, which is separate from the one the SFP
    // port keeps for its ioctl.
    EXPECT_EQ(mediatek_mii_read, r.sw->mii.mdio_read);
    EXPECT_EQ(mediatek_mii_write, r.sw->mii.mdio_write);
}

TEST_F(ChipswitchPorts, SecondSetUpClaimsAndRegistersNothingTwice)
{
    // Machine number 101 with the SFP port takes lines, LEDs and device operations all at once, so
    // a second set-up could double any of them.
    rig_machine(nullptr, 101);
    ports_create(&r, rig_opts{}, FIVE, 6);
    struct mediatek_priv *priv = mediatek_priv_of(r.sw);
    struct net_device *dev = r.sw->port_by_hw[5]->netdev;
    const struct net_device_ops *original = priv->sfp_prev_ops;
    // Both logs are emptied here, so what they hold below comes from the second set-up.
    log_reset();
    rig_gpio_log.clear();
    mediatek_ports_init(r.sw);
    EXPECT_FALSE(log_contains("gpio_request"));
    EXPECT_FALSE(log_contains("renamed"));
    // The line must not even be asked for again: the driver has to know that it holds it already.
    EXPECT_EQ(0, count('q', 8));
    EXPECT_EQ(3u, kx_gpio_requested_count());
    EXPECT_NE(nullptr, kx_led_find("lan1-led0"));
    // The name the LED core would give to a second LED called lan1-led0.
    EXPECT_EQ(nullptr, kx_led_find("lan1-led0_1"));
    // The record to put back is still the device's own, not our copy.
    EXPECT_EQ(original, priv->sfp_prev_ops);
    // One clean-up has to undo both set-ups. Had the second one saved the operations again, it
    // would have saved the driver's record, and this call would leave the device with it.
    mediatek_ports_cleanup(r.sw);
    EXPECT_EQ(original, dev->netdev_ops);
    EXPECT_EQ(0u, kx_gpio_requested_count());
    EXPECT_EQ(nullptr, kx_led_find("lan1-led0"));
}
