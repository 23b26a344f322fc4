// The LED driver on the booted kernel: for each board model with LEDs, the LED devices and the
// exported lines are exactly what its node lists, on the SoC's GPIO controller.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/boot/bootloader.h"
#include "platform/boot/init_program.h"
#include "platform/boot/start.h"
#include "platform/hw/mt7621_gpio.h"
#include "tests/board/leds/leds_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using names = std::set<std::string>;

// One row of the table: the two kernel arguments that pick a configuration and the exact contents
// expected under /sys/class/leds and /sys/class/gpio. The two sets differ on purpose. Input lines
// such as "button" are exported without an LED device, and "all-leds" is an LED device without a
// line.
struct Model {
    const char *board;
    const char *hw_opt;
    names leds;
    names gpios;
};

// googletest finds this by its signature and prints the row with it when a case fails; without it
// the message would show raw bytes.
std::ostream &operator<<(std::ostream &os, const Model &m) { return os << m.board << " " << m.hw_opt; }

const names kx31_leds = {"user-led", "usb-power-off", "power-led", "all-leds"};
const names kx31_gpios = {"user-led", "usb-power-off", "power-led", "button", "mode-button"};
const names kxm3_leds = {"user-led", "mpcie-power-off", "mpcie2-power-off", "usb-power-off", "all-leds"};
const names kxm3_gpios = {"user-led",         "ext-pin3",      "ext-pin5", "mpcie-power-off",
                          "mpcie2-power-off", "usb-power-off", "button"};

// Takes the first set by value, so the shared constant stays as it is and only the copy grows. For
// "hw_opt=10" the 7 names of kxm3_gpios and 4 more pins make 11.
names plus(names a, const names &b)
{
    a.insert(b.begin(), b.end());
    return a;
}

// The rows copy the sets defined above, which must stay above: objects in one source file are
// initialised in order of definition. Two boards appear twice because hw_opt changes their lines.
// On kxb-t it swaps "user-led" for "sfp-led"; on kxm3 it adds four external pins to the exports
// and leaves the LEDs alone.
const Model kModels[] = {
    {"board=kxb-t", "hw_opt=4", kx31_leds, kx31_gpios},
    {"board=kxb-t", "hw_opt=100000",
     {"sfp-led", "usb-power-off", "power-led", "all-leds"},
     {"sfp-led", "usb-power-off", "power-led", "button", "mode-button"}},
    {"board=kxa-t", "hw_opt=0", kx31_leds, kx31_gpios},
    {"board=kxm3", "hw_opt=10", kxm3_leds,
     plus(kxm3_gpios, {"ext-pin16", "ext-pin15", "ext-pin13", "ext-pin12"})},
    {"board=kxm3", "hw_opt=0", kxm3_leds, kxm3_gpios},
    {"board=kxm1", "hw_opt=0",
     {"user-led", "mpcie-power-off", "led1", "led2", "led3", "led4", "led5", "all-leds"},
     {"user-led", "mpcie-power-off", "button", "led1", "led2", "led3", "led4", "led5"}},
    {"board=kxq5-t", "hw_opt=0",
     {"user-led", "mpcie-power-off", "mpcie2-power-off", "usb-power-off", "gps-reset", "control",
      "power-led", "sim-select", "gps-ant-select", "gps-led", "lte-reset", "led1", "led2", "led3",
      "led4", "led5", "all-leds"},
     {"user-led", "mpcie-power-off", "mpcie2-power-off", "usb-power-off", "gps-reset", "gps-pps",
      "control", "gps-timer", "button", "power-led", "mode-button", "sim-select", "gps-ant-select",
      "gps-led", "lte-reset"}},
};

// Hands over the arguments before starting the kernel, as they select the board to bring up. The
// start has to return here, since the tests go on to read sysfs.
void boot(const char *board, const char *hw_opt)
{
    const char *args[] = {board, "HZ=440000000", hw_opt};
    kx_bootloader_set_args(3, args);
    start_kernel();
}

class LedsKxBoot : public testing::TestWithParam<Model> {};

TEST_P(LedsKxBoot, DevicesAndExportsAreWhatTheModelsNodeLists)
{
    const Model &m = GetParam();
    boot(m.board, m.hw_opt);
    // Whole sets are compared, so a surplus entry fails as surely as a missing one.
    EXPECT_EQ(m.leds, sys_list("/sys/class/leds"));
    EXPECT_EQ(m.gpios, sys_list("/sys/class/gpio"));
    // The driver's complaints about unknown names and failed requests carry this prefix, so its
    // absence shows that each node entry was accepted. "renamed" is what the LED class logs when
    // two devices ask for one name.
    EXPECT_FALSE(log_contains("leds-kx")) << log_text();
    EXPECT_FALSE(log_contains("renamed"));
    // Lines whose "default-state" is "input" and the input slots boot as inputs; every other
    // line is an output at its default level ("on" lines high, the rest low, as logical values).
    const names inputs = {"button",   "mode-button", "gps-pps",   "gps-timer", "ext-pin3",
                          "ext-pin5", "ext-pin16",   "ext-pin15", "ext-pin13", "ext-pin12"};
    const names on = {"power-led", "control"};
    for (const std::string &g : m.gpios) {
        std::string dir = sys_read("/sys/class/gpio/" + g + "/direction");
        if (inputs.count(g)) {
            EXPECT_EQ("in\n", dir) << g;
            // An input's value depends on what drives the line, so only its direction is checked.
            continue;
        }
        EXPECT_EQ("out\n", dir) << g;
        EXPECT_EQ(on.count(g) ? "1\n" : "0\n", sys_read("/sys/class/gpio/" + g + "/value")) << g;
    }
}

// Skips the 6 characters of "board=" and the 7 of "hw_opt=", then replaces what googletest does
// not accept in a name: "board=kxb-t" with "hw_opt=4" becomes "kxb_t_4". The option has to be part
// of the name, because test names must be unique and boards repeat.
std::string model_name(const testing::TestParamInfo<Model> &info)
{
    std::string n = std::string(info.param.board + 6) + "_" + (info.param.hw_opt + 7);
    for (char &c : n)
        if (!isalnum((unsigned char)c))
            c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Models, LedsKxBoot, testing::ValuesIn(kModels), model_name);

TEST(LedsKxBooted, WritesDriveTheSocLinesAndInputsReadThem)
{
    boot("board=kxb-t", "hw_opt=4");
    // power-led: line 16, on at boot; usb-power-off: line 12, active low, off at boot.
    EXPECT_TRUE(kx_mt7621_gpio_is_output(16));
    EXPECT_EQ(1, kx_mt7621_gpio_level(16));
    // Off on an active-low line is a high raw level, so 1 here means the same as 0 would on an
    // active-high line.
    EXPECT_EQ(1, kx_mt7621_gpio_level(12));
    EXPECT_EQ(1, led_write("usb-power-off", "1"));
    EXPECT_EQ(0, kx_mt7621_gpio_level(12));
    EXPECT_EQ(1, led_write("power-led", "0"));
    EXPECT_EQ(0, kx_mt7621_gpio_level(16));
    // button: line 18, an active-low input.
    EXPECT_FALSE(kx_mt7621_gpio_is_output(18));
    // Plays the outside world pulling the input low; the export inverts it and reports 1.
    kx_mt7621_gpio_drive(18, 0);
    EXPECT_EQ("1\n", sys_read("/sys/class/gpio/button/value"));
    kx_mt7621_gpio_drive(18, 1);
    EXPECT_EQ("0\n", sys_read("/sys/class/gpio/button/value"));
}

// File-wide because the console callback is a plain function without a context argument. Text is
// appended, so it may arrive in pieces.
std::string console;
void capture(const char *text) { console += text; }

TEST(LedsKxBooted, TheDefaultBoardsInitListsItsLeds)
{
    // Installed before the boot so that output from the start onwards is collected.
    kx_init_set_console(capture);
    // No board is named here, so the built-in default applies. The names looked for below occur
    // together in the kxb-t row with "hw_opt=100000".
    const char *argv[] = {"kernel"};
    EXPECT_EQ(0, kx_boot_main(1, (char **)argv));
    for (const char *name : {"sfp-led\n", "power-led\n", "all-leds\n", "mode-button\n"})
        EXPECT_NE(std::string::npos, console.find(name)) << name << "\n--- console:\n" << console;
}

} // namespace
