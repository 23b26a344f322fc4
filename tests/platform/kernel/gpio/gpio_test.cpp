// The GPIO library: chip numbering, descriptors, requests, raw and logical values, the legacy
// number-based calls and the sysfs export.
#include <gtest/gtest.h>

#include "platform/kernel/errno.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/gpio.h"
#include "tests/platform/kernel/fs/fs_test_util.h"
#include "tests/support/log_capture.h"

namespace {

// A software chip: levels and directions per line.
struct soft_chip {
    // The callbacks reach the enclosing record through the chip's data pointer, not through this
    // member's address. gpiochip_add_data must therefore be given the same soft_chip as its second
    // argument.
    struct gpio_chip chip;
    int level[32];
    // 1 means output and 0 means input, the reverse of what get_direction returns.
    int out[32];
    // Counts calls of the request callback and is not lowered on free.
    int requests;
};

soft_chip *soft_of(struct gpio_chip *c) { return (soft_chip *)gpiochip_get_data(c); }
int get_direction(struct gpio_chip *c, unsigned o) { return soft_of(c)->out[o] ? 0 : 1; }
int dir_in(struct gpio_chip *c, unsigned o)
{
    soft_of(c)->out[o] = 0;
    return 0;
}
int dir_out(struct gpio_chip *c, unsigned o, int v)
{
    soft_of(c)->out[o] = 1;
    soft_of(c)->level[o] = v;
    return 0;
}
int get(struct gpio_chip *c, unsigned o) { return soft_of(c)->level[o]; }
void set(struct gpio_chip *c, unsigned o, int v) { soft_of(c)->level[o] = v; }
// The count is raised before the comparison, so the first call compares 1 and returns 0.
int request(struct gpio_chip *c, unsigned) { return ++soft_of(c)->requests > 0 ? 0 : -EIO; }

// Wipes the whole record first, so it must run before the chip is added. A base of -1 asks the
// library to choose the numbers. The names pointer is kept as given, so the array has to live as
// long as the chip.
void init_chip(soft_chip *s, int base, u16 n, const char *const *names = nullptr)
{
    *s = soft_chip{};
    s->chip = gpio_chip{.label = "soft", .request = request, .get_direction = get_direction,
                        .direction_input = dir_in, .direction_output = dir_out, .get = get,
                        .set = set, .base = base, .ngpio = n, .names = names};
}

} // namespace

TEST(Gpio, ChipsGetFixedOrTopDownNumbersAndDescriptorsMapBack)
{
    soft_chip a, b, c, clash;
    init_chip(&a, 0, 32);
    init_chip(&b, -1, 16);
    init_chip(&c, -1, 8);
    init_chip(&clash, 20, 32);
    ASSERT_EQ(0, gpiochip_add_data(&a.chip, &a));
    ASSERT_EQ(0, gpiochip_add_data(&b.chip, &b));
    ASSERT_EQ(0, gpiochip_add_data(&c.chip, &c));
    // Chosen numbers are handed out downwards from 512: 512 - 16 = 496 for b, then 496 - 8 = 488
    // for c.
    EXPECT_EQ(496, b.chip.base);
    EXPECT_EQ(488, c.chip.base);
    EXPECT_EQ(-EBUSY, gpiochip_add_data(&clash.chip, &clash));

    // 500 is offset 4 on b, whose numbers run from 496 to 511.
    struct gpio_desc *d = gpio_to_desc(500);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(500, desc_to_gpio(d));
    EXPECT_EQ(&b.chip, gpiod_to_chip(d));
    // 100 is a possible number that no chip covers, which gives null; 600 lies beyond the number
    // range and is logged as well.
    EXPECT_EQ(nullptr, gpio_to_desc(100));
    log_reset();
    EXPECT_EQ(nullptr, gpio_to_desc(600));
    EXPECT_TRUE(log_contains("invalid GPIO 600\n"));

    gpiochip_remove(&b.chip);
    EXPECT_EQ(nullptr, gpio_to_desc(500));
    // The chips live on this stack frame, so they have to leave the library before the test
    // returns.
    gpiochip_remove(&a.chip);
    gpiochip_remove(&c.chip);
}

TEST(Gpio, RequestsAreExclusiveAndLegacyNumbersDeferWithoutAChip)
{
    soft_chip a;
    init_chip(&a, 0, 32);
    ASSERT_EQ(0, gpiochip_add_data(&a.chip, &a));
    EXPECT_EQ(0, gpio_request(8, "sfp module detect"));
    EXPECT_EQ(-EBUSY, gpio_request(8, "again"));
    EXPECT_STREQ("sfp module detect", gpiochip_is_requested(&a.chip, 8));
    // The refused second request does not add to the count of held lines.
    EXPECT_EQ(1u, kx_gpio_requested_count());
    gpio_free(8);
    EXPECT_EQ(nullptr, gpiochip_is_requested(&a.chip, 8));
    EXPECT_EQ(0, gpio_request(8, nullptr));
    // A request without a label is still reported as held, under a placeholder, because null from
    // this call means the line is free.
    EXPECT_STREQ("?", gpiochip_is_requested(&a.chip, 8));
    gpio_free(8);
    EXPECT_EQ(0u, kx_gpio_requested_count());
    EXPECT_EQ(2, a.requests);

    // No chip covers 200 yet. The error tells a driver to try again later, when the chip may have
    // been added.
    EXPECT_EQ(-EPROBE_DEFER, gpio_request(200, "later"));
    log_reset();
    gpio_free(9);
    EXPECT_TRUE(log_contains("gpiod_free: GPIO 9 is not requested\n"));

    // An absent optional line: every call does nothing and succeeds.
    EXPECT_EQ(0, gpiod_direction_input(nullptr));
    EXPECT_EQ(0, gpiod_direction_output_raw(nullptr, 1));
    EXPECT_EQ(0, gpiod_get_value(nullptr));
    gpiod_set_value(nullptr, 1);
    gpiochip_remove(&a.chip);
}

TEST(Gpio, LogicalValuesFollowActiveLowAndRawOnesDoNot)
{
    soft_chip a;
    init_chip(&a, 0, 32);
    ASSERT_EQ(0, gpiochip_add_data(&a.chip, &a));
    struct Case { bool active_low; int logical; int level; };
    // The level is the logical value inverted when the line is active low: {true, 1, 0} drives 0
    // to mean 1.
    const Case cases[] = {{false, 0, 0}, {false, 1, 1}, {true, 0, 1}, {true, 1, 0}};
    for (const Case &c : cases) {
        // The trace number joins both inputs, so 11 is the active-low case with logical 1.
        SCOPED_TRACE(c.active_low * 10 + c.logical);
        ASSERT_EQ(0, gpio_request_one(5, GPIOF_IN | (c.active_low ? GPIOF_ACTIVE_LOW : 0), "t"));
        struct gpio_desc *d = gpio_to_desc(5);
        EXPECT_EQ(c.active_low, gpiod_is_active_low(d) != 0);
        EXPECT_EQ(0, a.out[5]);
        EXPECT_EQ(0, gpiod_direction_output(d, c.logical));
        EXPECT_EQ(1, a.out[5]);
        EXPECT_EQ(c.level, a.level[5]);
        EXPECT_EQ(c.logical, gpiod_get_value(d));
        EXPECT_EQ(c.level, gpiod_get_raw_value(d));
        EXPECT_EQ(c.level, gpio_get_value(5));
        // For {true, 0, 1} this writes 0 and the level becomes 0; the active-low flag is not
        // applied.
        gpio_set_value(5, !c.level); // legacy calls are raw
        EXPECT_EQ(!c.level, a.level[5]);
        EXPECT_EQ(0, gpiod_direction_output_raw(d, c.level));
        EXPECT_EQ(c.level, a.level[5]);
        gpio_free(5);
        // The descriptor is still usable after the free because it belongs to the line, not to the
        // request.
        EXPECT_EQ(0, gpiod_is_active_low(d)); // freeing forgets the flag
    }
    ASSERT_EQ(0, gpio_request_one(6, GPIOF_OUT_INIT_HIGH, "t"));
    EXPECT_EQ(1, a.level[6]);
    EXPECT_EQ(0, gpio_direction_input(6));
    EXPECT_EQ(0, a.out[6]);
    gpio_free(6);
    gpiochip_remove(&a.chip);
}

TEST(Gpio, ExportNamesLinesFromTheChipAndGoesAwayOnFree)
{
    kx_vfs_init();
    static const char *const names[4] = {"sfp-tx", nullptr, nullptr, nullptr};
    soft_chip a;
    init_chip(&a, 0, 4, names);
    ASSERT_EQ(0, gpiochip_add_data(&a.chip, &a));
    EXPECT_EQ(-EPERM, gpio_export(0, false)); // not requested
    ASSERT_EQ(0, gpio_request_one(0, GPIOF_OUT_INIT_LOW, "tx"));
    ASSERT_EQ(0, gpio_request_one(1, GPIOF_IN, "in"));
    ASSERT_EQ(0, gpio_export(0, false));
    ASSERT_EQ(0, gpio_export(1, true));
    EXPECT_EQ(-EPERM, gpio_export(1, true));
    EXPECT_EQ((std::set<std::string>{"sfp-tx", "gpio1"}), list_dir("/sys/class/gpio"));

    EXPECT_EQ("out\n", read_text("/sys/class/gpio/sfp-tx/direction"));
    EXPECT_EQ("0\n", read_text("/sys/class/gpio/sfp-tx/value"));
    EXPECT_EQ(2, write_text("/sys/class/gpio/sfp-tx/value", "1\n"));
    EXPECT_EQ(1, a.level[0]);
    // The level stays 1; only its reading is inverted, so the value file now shows 0.
    EXPECT_EQ(2, write_text("/sys/class/gpio/sfp-tx/active_low", "1\n"));
    EXPECT_EQ("0\n", read_text("/sys/class/gpio/sfp-tx/value"));
    EXPECT_EQ(-EIO, write_text("/sys/class/gpio/sfp-tx/direction", "in"));

    EXPECT_EQ("in\n", read_text("/sys/class/gpio/gpio1/direction"));
    EXPECT_EQ(-EPERM, write_text("/sys/class/gpio/gpio1/value", "1"));
    // One write turns the line into an output and sets its level to 1. The result is the four
    // characters taken.
    EXPECT_EQ(4, write_text("/sys/class/gpio/gpio1/direction", "high"));
    EXPECT_EQ(1, a.out[1]);
    EXPECT_EQ(1, a.level[1]);

    gpio_free(0);
    gpio_unexport(1);
    EXPECT_TRUE(list_dir("/sys/class/gpio").empty());
    gpio_free(1);
    gpiochip_remove(&a.chip);
}
