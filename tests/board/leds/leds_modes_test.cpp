// The LED driver's modes: dark mode and its trigger, colour LEDs, wifi GPO lines, the GPO window
// types from platform data, and the flash of all LEDs.
#include <gtest/gtest.h>

#include "board/leds/leds_kx.h"
#include "board/machine.h"
#include "platform/hw/gpo_window.h"
#include "platform/modules/wifi_stub.h"
#include "tests/board/leds/leds_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using names = std::set<std::string>;

// Covers three kinds of line: participants on a fast chip, a participant on the sleeping chip that
// is active low, and "usb-power-off", which dark mode must not touch.
TEST(LedsKxDarkMode, FreezesParticipantsAndRestoresTheirBrightness)
{
    leds_probe(leds_node("leds", {
                                     {"a", "led1", 1},
                                     {"b", "led2", 2, 0, "on"},
                                     {"c", "usb-power-off", 3},              // no participant
                                     {"d", "led3", 5, 1, "on", nullptr, 2}, // sleeps, active low
                                 }));
    soft_gpio &g = fast_gpio(), &s = sleepy_gpio();
    ASSERT_EQ(1, g.level[2]);
    // On and active low, so the raw level starts at 0.
    ASSERT_EQ(0, s.level[5]);

    // Zero on "all-leds" enters dark mode. Lit participants go out, which for the active-low line
    // means raw 1.
    EXPECT_EQ(1, led_write("all-leds", "0"));
    EXPECT_EQ(1, kx_dark_mode);
    EXPECT_EQ(0, g.level[2]);
    EXPECT_EQ(1, s.level[5]);
    // Writes reach the non-participant only; the others keep what was written for later.
    EXPECT_EQ(1, led_write("led1", "1"));
    // A request made in the dark replaces the one to be restored: "led2" was on before and must
    // still be off afterwards.
    EXPECT_EQ(1, led_write("led2", "0"));
    EXPECT_EQ(1, led_write("usb-power-off", "1"));
    EXPECT_EQ(0, g.level[1]);
    EXPECT_EQ(1, g.level[3]);
    EXPECT_EQ("1\n", led_read("led1"));
    // Reads give the remembered brightness, not the darkened line: "led3" says 1 while its line is
    // off.
    EXPECT_EQ("1\n", led_read("led3"));

    // Each participant now gets its last requested value: "led1" lights for the first time, "led2"
    // stays out and "led3" returns to raw 0.
    EXPECT_EQ(1, led_write("all-leds", "1"));
    EXPECT_EQ(0, kx_dark_mode);
    EXPECT_EQ(1, g.level[1]);
    EXPECT_EQ(0, g.level[2]);
    EXPECT_EQ(0, s.level[5]);
    EXPECT_EQ(1, g.level[3]);
    EXPECT_EQ(1, led_write("led2", "1"));
    EXPECT_EQ(1, g.level[2]);
}

TEST(LedsKxDarkMode, TheTriggerFollowsAllLeds)
{
    leds_probe(leds_node("leds", {{"a", "usb-power-off", 3}}));
    soft_gpio &g = fast_gpio();
    // The trigger file lists the available triggers with the active one in brackets, so the
    // brackets show whether the selection took effect.
    EXPECT_EQ("[none] dark-mode-trigger \n", led_read("usb-power-off", "trigger"));
    EXPECT_EQ(17, led_write("usb-power-off", "dark-mode-trigger", "trigger"));
    EXPECT_EQ("none [dark-mode-trigger] \n", led_read("usb-power-off", "trigger"));
    EXPECT_EQ(1, g.level[3]); // activated while dark mode is off
    // "usb-power-off" takes no part in dark mode by itself, so this drop can only come from the
    // trigger.
    EXPECT_EQ(1, led_write("all-leds", "0"));
    EXPECT_EQ(0, g.level[3]);
    EXPECT_EQ(1, led_write("all-leds", "1"));
    EXPECT_EQ(1, g.level[3]);
    // "all-leds" on its own trigger drives itself once, not for ever.
    EXPECT_EQ(17, led_write("all-leds", "dark-mode-trigger", "trigger"));
    EXPECT_EQ(1, led_write("all-leds", "0"));
    EXPECT_EQ(1, kx_dark_mode);
}

// A colour LED is a parent node without "gpios" and one child per part. The parts become devices
// named after the parent's label, next to a combined ":rgb" device that has no exported line.
TEST(LedsKxColour, PartsAreDevicesOfTheirOwnNameAndTakeTheirBits)
{
    struct device_node *np = leds_node("leds", {{"color_led", "color-led", -1}});
    struct device_node *c = of_get_child_by_name(np, "color_led");
    led_child(c, {"red", nullptr, 10});
    led_child(c, {"green", nullptr, 11});
    led_child(c, {"blue", nullptr, 12, 1});
    leds_probe(np);
    EXPECT_EQ((names{"color-led:rgb", "color-led:red", "color-led:green", "color-led:blue", "all-leds"}),
              sys_list("/sys/class/leds"));
    EXPECT_EQ((names{"color-led:red", "color-led:green", "color-led:blue"}), sys_list("/sys/class/gpio"));
    EXPECT_EQ("16843009\n", led_read("color-led:rgb", "max_brightness")); // 0x01010101
    EXPECT_EQ("1\n", led_read("color-led:red", "max_brightness"));

    soft_gpio &g = fast_gpio();
    // The value packs red, green and blue into one byte each, from high to low. 0xff8000 holds ff,
    // 80 and 00; a part is lit by any value other than zero, so red and green go on and blue stays
    // off.
    EXPECT_EQ(8, led_write("color-led:rgb", "16744448")); // 0xff8000
    EXPECT_EQ(1, g.level[10]);
    EXPECT_EQ(1, g.level[11]);
    EXPECT_EQ(1, g.level[12]); // blue off, active low
    EXPECT_EQ("1\n", led_read("color-led:green"));
    EXPECT_EQ("0\n", led_read("color-led:blue"));
    // Reads rebuild the word from the parts with 1 for each lit one: red gives 0x010000 and green
    // 0x000100, together 65792.
    EXPECT_EQ("65792\n", led_read("color-led:rgb")); // 0x010100
    EXPECT_EQ(1, led_write("color-led:blue", "1"));
    EXPECT_EQ(0, g.level[12]);
    // Blue was switched through its own device, yet the combined value follows: 65792 + 1.
    EXPECT_EQ("65793\n", led_read("color-led:rgb"));
}

// There is no blue child, and green comes before red, so neither a full set of parts nor their
// order in the tree may be relied on.
TEST(LedsKxColour, DarkModeSkipsAMissingPart)
{
    struct device_node *np = leds_node("leds", {{"color_led", "color-led", -1}});
    struct device_node *c = of_get_child_by_name(np, "color_led");
    led_child(c, {"green", nullptr, 11});
    led_child(c, {"red", nullptr, 10});
    leds_probe(np);
    EXPECT_EQ((names{"color-led:rgb", "color-led:red", "color-led:green", "all-leds"}),
              sys_list("/sys/class/leds"));
    soft_gpio &g = fast_gpio();
    EXPECT_EQ(8, led_write("color-led:rgb", "16711680")); // red only
    EXPECT_EQ(1, g.level[10]);
    EXPECT_EQ(1, led_write("all-leds", "0"));
    EXPECT_EQ(0, g.level[10]);
    // The write still reports its 5 characters. Unlike a single LED's, a colour written in dark
    // mode is not kept for later: red returns below and green does not.
    EXPECT_EQ(5, led_write("color-led:rgb", "65280")); // frozen: nothing changes
    EXPECT_EQ(0, g.level[11]);
    EXPECT_EQ(1, led_write("all-leds", "1"));
    EXPECT_EQ(1, g.level[10]);
    EXPECT_EQ(0, g.level[11]);
}

// Lines of type "wifi" belong to the wireless driver, so they are LED devices without GPIO
// exports, and their state is gathered in one word until that driver attaches.
TEST(LedsKxWifi, TheStateWordFollowsWritesAndReachesTheLateDriver)
{
    leds_probe(leds_node("leds", {
                                     {"a", "led1", 3, 0, "on", "wifi"},
                                     {"b", "led4", 20, 0, "on", "wifi"}, // beyond the word's lines
                                     {"c", "led5", 40, 0, "on", "wifi"}, // beyond any line: no mask
                                 }));
    EXPECT_EQ(0x00080008u, wifi_gpo_state);
    EXPECT_EQ((names{"led1", "led4", "led5", "all-leds"}), sys_list("/sys/class/leds"));
    EXPECT_EQ(names{}, sys_list("/sys/class/gpio"));

    ASSERT_EQ(0, wifi_stub_attach());
    EXPECT_EQ(0x00080008u, wifi_stub_initial_state());
    EXPECT_EQ(0x8u, wifi_stub_levels());

    // One write with the set and clear masks the wireless driver must receive and the state word
    // left behind.
    struct Step {
        const char *led, *write;
        u32 set, clear, state;
    };
    const Step steps[] = {
        {"led1", "0", 0, 0x8, 0x00000008},
        {"led4", "0", 0, 0x100000, 0x00000008},
        {"led1", "1", 0x8, 0, 0x00080008},
        {"led5", "0", 0, 0, 0x00080008},
    };
    for (unsigned i = 0; i < sizeof(steps) / sizeof(steps[0]); i++) {
        const Step &s = steps[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(1, led_write(s.led, s.write));
        // Each write makes exactly one call, even with empty masks. The assertion stops the test
        // before it would look up a call that was not recorded.
        ASSERT_EQ(i + 1, wifi_stub_call_count());
        const wifi_stub_call *call = wifi_stub_call_at(i);
        EXPECT_EQ(wifi_stub_context(), call->ctx);
        EXPECT_EQ(s.set, call->set_mask);
        EXPECT_EQ(s.clear, call->clear_mask);
        EXPECT_EQ(s.state, wifi_gpo_state);
    }
}

// Platform data words: type | bit << 8 | slot << 16 | flags.
constexpr u32 word(u32 type, u32 bit, u32 slot, u32 flags = 0) { return type | bit << 8 | slot << 16 | flags; }

TEST(LedsKxWindow, PlatformDataReachesTheGpoWindow)
{
    // Machine group and window are set before the probe, which already writes the initial levels
    // of the lines.
    mips_machgroup = MACH_GROUP_MT7621;
    kx_gpo_window_init(KX_GPO_BASE);
    // The list ends at the zero word. It covers plain and shared outputs, a shared input, a bit no
    // 32-bit word holds, and a slot number out of range.
    static const u32 pdata[] = {
        word(PLED_TYPE_GPO, 4, 1, KX_LED_ON),
        word(PLED_TYPE_GPO, 5, 2, KX_LED_ACTIVE_LOW),
        word(PLED_TYPE_SHARED_GPIO, 6, 3, KX_LED_ON),
        word(PLED_TYPE_SHARED_GPIO_IN, 7, 49),
        word(PLED_TYPE_SHARED_GPIO, 40, 4, KX_LED_ON), // no line: nothing moves
        word(PLED_TYPE_GPO, 1, 91),
        0,
    };
    leds_probe(nullptr, pdata);
    EXPECT_TRUE(log_contains("leds-kx ERROR: idx 91 too big!\n"));
    // Only slot 91 is refused. "led4" gets a device although its bit 40 moves nothing, and the
    // shared input in slot 49 appears as "gps-pps".
    EXPECT_EQ((names{"led1", "led2", "led3", "led4", "gps-pps", "all-leds"}), sys_list("/sys/class/leds"));
    // Bit 4 is on, 0x10. Bit 5 is off but active low, so it is high as well, 0x20. Together they
    // make 0x30, while bit 6 shows up in the shared word as 0x40.
    EXPECT_EQ(0x30u, kx_gpo_window_levels());
    EXPECT_EQ(0x40u, kx_gpo_window_shared());
    EXPECT_EQ("1\n", led_read("led1"));
    EXPECT_EQ("0\n", led_read("led2"));
    EXPECT_EQ(1, led_write("led1", "0"));
    EXPECT_EQ(1, led_write("led2", "1"));
    EXPECT_EQ(1, led_write("led3", "0"));
    // Writing 0 to "led1" clears bit 4, and writing 1 to the active-low "led2" clears bit 5.
    EXPECT_EQ(0x00u, kx_gpo_window_levels());
    EXPECT_EQ(0x00u, kx_gpo_window_shared());

    // The shared input: sampled with its bit raised in the shared word, which is dropped after.
    kx_gpo_window_set_levels(0x80);
    EXPECT_EQ("1\n", led_read("gps-pps"));
    EXPECT_EQ(0x00u, kx_gpo_window_shared());
    // With no ready bit set the input cannot be sampled: the read gives 0 and logs the mask, 1 <<
    // 7 = 0x80, even though the level is still high.
    kx_gpo_window_set_ready(0);
    EXPECT_EQ("0\n", led_read("gps-pps"));
    EXPECT_TRUE(log_contains("kx_led_get ERROR: PLED_TYPE_SHARED_GPIO not ready, bitmask 80\n"));
    kx_gpo_window_set_ready(~0u);
    EXPECT_EQ(1, led_write("led3", "1"));
    kx_gpo_window_set_levels(0);
    EXPECT_EQ(1, led_write("led1", "0")); // any write: the shared word is what matters
    // Puts an output on bit 7, the input's own bit, and turns it on. The input's read then finds
    // its bit already raised in the shared word and returns 1 with an error, although the levels
    // were set to 0 before.
    static const u32 busy[] = {word(PLED_TYPE_SHARED_GPIO, 7, 5, KX_LED_ON), 0};
    leds_probe(nullptr, busy);
    EXPECT_EQ("1\n", led_read("gps-pps"));
    EXPECT_TRUE(log_contains("kx_led_get ERROR: PLED_TYPE_SHARED_GPIO on input, bitmask 80\n"));
}

TEST(LedsKxWindow, MachineGroupNineHasItsOwnWindow)
{
    // The group decides which window the driver writes to, so it must be set before the probe and
    // agree with the base given to the window. Bit 2 then appears as 0x4.
    mips_machgroup = 9;
    kx_gpo_window_init(KX_GPO_BASE_GROUP9);
    static const u32 pdata[] = {word(PLED_TYPE_GPO, 2, 1, KX_LED_ON), 0};
    leds_probe(nullptr, pdata);
    EXPECT_EQ(0x4u, kx_gpo_window_levels());
}

// Uses an LED that is off, one that is on, two that the flash passes over, and a colour LED of
// which only red and blue exist.
TEST(LedsKxBeep, FlashesLedsAndRestoresThem)
{
    struct device_node *np = leds_node("leds", {
                                                   {"a", "led1", 1},
                                                   {"b", "led2", 2, 0, "on"},
                                                   {"c", "power-led", 3, 0, "on"},
                                                   {"d", "usb-power-off", 4, 0, "on"},
                                                   {"e", "color-led", -1},
                                               });
    struct device_node *c = of_get_child_by_name(np, "e");
    led_child(c, {"red", nullptr, 6});
    led_child(c, {"blue", nullptr, 5});
    leds_probe(np);
    soft_gpio &g = fast_gpio();
    struct Want {
        int line, flashed, restored;
    };
    const Want want[] = {{1, 1, 0}, {2, 0, 1}, {3, 1, 1}, {4, 1, 1}, {5, 1, 0}, {6, 0, 0}};
    kx_beepled(1);
    for (const Want &w : want)
        EXPECT_EQ(w.flashed, g.level[w.line]) << "line " << w.line;
    // The flash changes the lines but not the stored brightness, so the values to restore remain
    // available.
    EXPECT_EQ(LED_OFF, kx_led_slots[1].cdev.brightness);
    EXPECT_EQ(LED_ON, kx_led_slots[2].cdev.brightness);
    kx_beepled(0);
    for (const Want &w : want)
        EXPECT_EQ(w.restored, g.level[w.line]) << "line " << w.line;

    // In dark mode every LED flashes from off, and colour LEDs are left alone.
    EXPECT_EQ(1, led_write("all-leds", "0"));
    kx_beepled(1);
    EXPECT_EQ(1, g.level[1]);
    // "led2" has a stored brightness of on, but its line was dark, so the flash lights it instead
    // of putting it out.
    EXPECT_EQ(1, g.level[2]);
    EXPECT_EQ(0, g.level[5]);
}

} // namespace
