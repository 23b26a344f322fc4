// The LED driver's probe from the tree: slots by name, LED devices, exported lines, initial
// states, brightness writes reaching the raw levels, failures and a second probing device.
#include <gtest/gtest.h>

#include "board/leds/leds_kx.h"
#include "tests/board/leds/leds_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using names = std::set<std::string>;

// One probe over a node that mixes outputs, inputs, an external pin and entries the driver must
// pass over, so that a rejected entry is also shown not to stop the ones around it.
TEST(LedsKxTree, LinesLandInTheirSlotsAsDevicesOrExportedLines)
{
    // Has to be set before the probe: "keep" adopts the level found on the line, and the zeroed
    // default could not be told from "off".
    fast_gpio().level[7] = 1; // "keep" takes it
    struct device_node *np = leds_node(
        "leds", {
                    {"user_led", "user-led", 0},
                    {"power_led", "power-led", 1, 0, "on"},
                    {"sfp_led", "sfp-led", 2, 1, "on"},               // on, active low
                    {"button", "button", 3, 1, "input"},              // input slot, active low
                    {"mode_button", "mode-button", 4, 0},             // input by its slot only
                    {"ext_pin3", "ext-pin3", 5, 0, nullptr, "input"}, // external pin
                    {"leds-button", nullptr, 6},                      // node name, renamed
                    {"gps_reset", "gps-reset", 7, 0, "keep"},
                    {"nosuch", "no-such-led", 8},
                    {"skipped", "led1", 9},
                    {"nogpio", "led2", -1},
                });
    // A property without a value; its presence alone makes the driver pass over the child, which
    // the log check below shows happens silently.
    kx_of_set_property(of_get_child_by_name(np, "skipped"), "skip-kx-leds", nullptr, 0);
    leds_probe(np);

    // Only output slots become LED devices. Inputs and the external pin appear in the export list
    // alone, and the unlabelled "leds-button" shows up there as "wps-button".
    EXPECT_EQ((names{"user-led", "power-led", "sfp-led", "gps-reset", "all-leds"}),
              sys_list("/sys/class/leds"));
    EXPECT_EQ((names{"user-led", "power-led", "sfp-led", "button", "mode-button", "ext-pin3",
                     "wps-button", "gps-reset"}),
              sys_list("/sys/class/gpio"));
    EXPECT_TRUE(log_contains("leds-kx: unknown name 'no-such-led' from tree\n"));
    EXPECT_TRUE(log_contains("leds-kx: unknown gpio for 'led2' from tree\n"));
    EXPECT_FALSE(log_contains("led1"));
    EXPECT_TRUE(log_contains("Registered gpio 3 as button\n"));

    soft_gpio &g = fast_gpio();
    struct Line {
        int line;
        bool out;
        int level;
        const char *brightness; // "" for lines without LED device
    };
    const Line lines[] = {
        {0, true, 0, "user-led"}, {1, true, 1, "power-led"}, {2, true, 0, "sfp-led"},
        {3, false, 0, ""},        {4, false, 0, ""},         {5, true, 0, ""},
        {7, true, 1, "gps-reset"},
    };
    for (const Line &l : lines) {
        SCOPED_TRACE(l.line);
        EXPECT_EQ(l.out, g.out[l.line]);
        // The level counts for outputs only; on an input it is whatever the outside drives.
        if (l.out) {
            EXPECT_EQ(l.level, g.level[l.line]);
        }
    }
    EXPECT_EQ("0\n", led_read("user-led"));
    EXPECT_EQ("1\n", led_read("power-led"));
    EXPECT_EQ("1\n", led_read("sfp-led"));
    EXPECT_EQ("1\n", led_read("gps-reset"));
    EXPECT_EQ("1\n", led_read("power-led", "max_brightness"));

    // The input's export honours active-low; only the external pin may change direction.
    g.level[3] = 0;
    EXPECT_EQ("1\n", sys_read("/sys/class/gpio/button/value"));
    EXPECT_EQ("1\n", sys_read("/sys/class/gpio/button/active_low"));
    EXPECT_EQ("in\n", sys_read("/sys/class/gpio/button/direction"));
    // A negative result is the error from sysfs: the button's direction is fixed. The same kind of
    // write to the external pin returns 2, the length of "in".
    EXPECT_GT(0, sys_write("/sys/class/gpio/button/direction", "out"));
    EXPECT_EQ(2, sys_write("/sys/class/gpio/ext-pin3/direction", "in"));
    EXPECT_FALSE(g.out[5]);
}

// Each step writes a brightness and checks the raw line and the read-back. The raw level is the
// clamped value, inverted for "user-led": 1 gives 0 there and 1 on "led1".
TEST(LedsKxTree, BrightnessWritesDriveRawLevelsWithActiveLow)
{
    leds_probe(leds_node("leds", {{"a", "user-led", 0, 1}, {"b", "led1", 1, 0}}));
    soft_gpio &g = fast_gpio();
    struct Step {
        const char *led;
        const char *write;
        int line, raw;
        const char *read;
    };
    const Step steps[] = {
        {"user-led", "1", 0, 0, "1\n"}, {"user-led", "0", 0, 1, "0\n"},
        {"led1", "1", 1, 1, "1\n"},     {"led1", "255", 1, 1, "1\n"}, // clamped to the maximum
        {"led1", "0", 1, 0, "0\n"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string(s.led) + "=" + s.write);
        // The write returns the length of the text even when the value is clamped, so "255" gives
        // 3 and then reads back as 1.
        EXPECT_EQ((int)strlen(s.write), led_write(s.led, s.write));
        EXPECT_EQ(s.raw, g.level[s.line]);
        EXPECT_EQ(s.read, led_read(s.led));
    }
    // Text that is not a number is refused with a negative error.
    EXPECT_GT(0, led_write("led1", "on"));
    // A level changed under the LED is what a read reports.
    g.level[1] = 1;
    EXPECT_EQ("1\n", led_read("led1"));
}

// Setting a line on such a chip may block, which the plain brightness callback must not do as it
// can be called in atomic context. The driver therefore fills in only the blocking variant.
TEST(LedsKxTree, LinesOnAChipThatSleepsUseTheBlockingSet)
{
    leds_probe(leds_node("leds", {{"a", "led3", 4, 1, nullptr, nullptr, 2}}));
    struct kx_led *led = &kx_led_slots[3];
    // The slot stores the global number, the second chip's base plus the line: 260, as in the log
    // message below.
    EXPECT_EQ(256 + 4, led->gpio);
    EXPECT_EQ(nullptr, led->cdev.brightness_set);
    EXPECT_NE(nullptr, led->cdev.brightness_set_blocking);
    EXPECT_EQ(1, sleepy_gpio().level[4]); // off, active low
    EXPECT_EQ(1, led_write("led3", "1"));
    EXPECT_EQ(0, sleepy_gpio().level[4]);
    EXPECT_TRUE(log_contains("Registered gpio 260 as led3\n"));
}

TEST(LedsKxTree, RequestAndChipFailuresLeaveTheSlotUnregistered)
{
    // The chip must exist before its line can be taken. Holding GPIO 1 here makes the driver's own
    // request for it fail.
    leds_env();
    ASSERT_EQ(0, gpio_request(1, "someone"));
    // Line 40 of a 32-line chip at base 0 lies beyond every chip.
    leds_probe(leds_node("leds", {{"a", "led1", 1}, {"b", "led2", 40}, {"c", "led3", 2}}));
    EXPECT_TRUE(log_contains("leds-kx ERROR: gpio_request(1) failed\n"));
    EXPECT_TRUE(log_contains("leds-kx ERROR: gpio_to_chip(40) failed\n"));
    EXPECT_EQ((names{"led3", "all-leds"}), sys_list("/sys/class/leds"));
    // A slot that failed keeps its callbacks empty, so nothing can drive a line the driver does
    // not own.
    EXPECT_EQ(nullptr, kx_led_slots[1].cdev.brightness_set);
    EXPECT_EQ(nullptr, kx_led_slots[2].cdev.brightness_set);
}

// Slots and "all-leds" are shared by all devices of the driver. A later probe adds its own lines
// but must neither register "all-leds" again nor disturb what is there.
TEST(LedsKxTree, ASecondDeviceOnlyAddsItsLines)
{
    leds_probe(leds_node("leds", {{"a", "led1", 1}}));
    struct led_classdev *all = kx_led_find("all-leds");
    ASSERT_NE(nullptr, all);
    leds_probe(leds_node("more", {{"a", "led2", 2}, {"b", "ext-pin16", 3}}, "gpio-leds"));
    EXPECT_EQ((names{"led1", "led2", "all-leds"}), sys_list("/sys/class/leds"));
    EXPECT_EQ((names{"led1", "led2", "ext-pin16"}), sys_list("/sys/class/gpio"));
    // Comparing pointers shows it is the very same device, not a new one under the old name.
    EXPECT_EQ(all, kx_led_find("all-leds"));
    EXPECT_FALSE(log_contains("renamed"));
}

TEST(LedsKxTree, ASlotNamedTwiceStaysOneDevice)
{
    // The second line's word joins the first's; the record is a class device once.
    leds_probe(leds_node("leds", {{"a", "led1", 1}, {"b", "led1", 2, 0, nullptr, "wifi"}}));
    EXPECT_EQ((names{"led1", "all-leds"}), sys_list("/sys/class/leds"));
    EXPECT_FALSE(log_contains("renamed"));
    EXPECT_EQ(1, led_write("led1", "1"));
    EXPECT_EQ("1\n", led_read("led1"));
}

} // namespace
