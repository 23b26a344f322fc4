// The LED class: registration and names, brightness through sysfs clamped to the maximum, the
// blocking set for LEDs that sleep, and triggers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/errno.h"
#include "platform/kernel/fs/fcntl.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/leds.h"
#include "platform/kernel/of.h"
#include "tests/support/log_capture.h"

namespace {

// Drives the LED class through its kernel calls and its sysfs files, and compares both with what
// the LED operations were asked to do. Each test LED embeds its class record and logs the values
// its set operations receive. A test fills the record with make, registers it, then writes and
// reads files under /sys/class/leds through wr and rd. Names, clamping, triggers and composed
// names are checked in this way.
struct test_led {
    struct led_classdev cdev;
    std::vector<u32> sets;     // values the fast set saw
    std::vector<u32> blocking; // values the blocking set saw
    s32 hw = -1;               // what get reports (-1: no get operation)
};

// Works by address arithmetic, so it is valid only for a class record that sits inside a test_led.
test_led *of(struct led_classdev *c) { return container_of(c, test_led, cdev); }
void fast_set(struct led_classdev *c, enum led_brightness v) { of(c)->sets.push_back(v); }
int slow_set(struct led_classdev *c, enum led_brightness v)
{
    of(c)->blocking.push_back(v);
    return 0;
}
enum led_brightness get(struct led_classdev *c) { return (enum led_brightness)of(c)->hw; }

// hw must be set before this call, because the get operation is installed only when hw is not
// negative. A max of 0 leaves the choice to registration, which then uses 255.
void make(test_led &l, const char *name, unsigned max, bool fast, bool slow)
{
    l.cdev.name = name;
    l.cdev.max_brightness = max;
    l.cdev.brightness_set = fast ? fast_set : nullptr;
    l.cdev.brightness_set_blocking = slow ? slow_set : nullptr;
    l.cdev.brightness_get = l.hw >= 0 ? get : nullptr;
}

// An error reads as an empty string, which lets a test check that a file has gone. At most 256
// bytes are returned.
std::string rd(const std::string &path)
{
    char buf[256];
    ssize_t n = kx_vfs_read_file(path.c_str(), buf, sizeof(buf));
    return n < 0 ? "" : std::string(buf, (size_t)n);
}

// Returns the number of bytes taken or a negative errno, whether the open or the write failed.
int wr(const std::string &path, const char *text)
{
    struct file *f = kx_vfs_open(path.c_str(), O_WRONLY, 0);
    if (IS_ERR(f))
        return (int)PTR_ERR(f);
    ssize_t n = kx_vfs_write(f, text, strlen(text));
    kx_vfs_close(f);
    return (int)n;
}

class LedClass : public testing::Test {
protected:
    void SetUp() override { kx_vfs_init(); }
};

TEST_F(LedClass, RegistersUnderItsNameAndClampsWritesToTheMaximum)
{
    // Static because b and c are still registered when the test returns, so their records must
    // outlive it.
    static test_led a, b, c;
    make(a, "lamp", 0, true, false);
    make(b, "lamp", 3, true, false);
    ASSERT_EQ(0, led_classdev_register(nullptr, &a.cdev));
    ASSERT_EQ(0, led_classdev_register(nullptr, &b.cdev));
    EXPECT_TRUE(log_contains("Led lamp renamed to lamp_1 due to name collision"));
    EXPECT_EQ("255\n", rd("/sys/class/leds/lamp/max_brightness"));
    EXPECT_EQ("3\n", rd("/sys/class/leds/lamp_1/max_brightness"));
    EXPECT_EQ(&b.cdev, kx_led_find("lamp_1"));

    struct Case {
        const char *write;
        int ret;
        u32 stored;
    };
    // The maximum is 3, so "7" and "4294967295" are both stored as 3. The result counts the
    // characters written, not the value. "x" is refused and leaves the 3 before it in place.
    const Case cases[] = {{"2", 1, 2}, {"7", 1, 3}, {"0", 1, 0}, {"4294967295", 10, 3}, {"x", -EINVAL, 3}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.write);
        EXPECT_EQ(k.ret, wr("/sys/class/leds/lamp_1/brightness", k.write));
        EXPECT_EQ(std::to_string(k.stored) + "\n", rd("/sys/class/leds/lamp_1/brightness"));
    }
    // Clamping happens before the set operation is called, and the refused write does not reach
    // it.
    EXPECT_EQ((std::vector<u32>{2, 3, 0, 3}), b.sets);

    // Set before make so that the get operation is installed.
    c.hw = 1;
    make(c, "reader", 1, true, false);
    ASSERT_EQ(0, led_classdev_register(nullptr, &c.cdev));
    // Changed behind the class's back: reading the file must ask the LED and not return a
    // remembered value.
    c.hw = 0;
    EXPECT_EQ("0\n", rd("/sys/class/leds/reader/brightness"));
    c.hw = 1;
    EXPECT_EQ("1\n", rd("/sys/class/leds/reader/brightness"));

    led_classdev_unregister(&a.cdev);
    EXPECT_EQ("", rd("/sys/class/leds/lamp/brightness"));
    EXPECT_EQ(nullptr, kx_led_find("lamp"));
}

TEST_F(LedClass, LedsThatSleepAreDrivenByTheBlockingSet)
{
    static test_led s, f;
    make(s, "slow", 1, false, true);
    make(f, "fast", 1, true, false);
    ASSERT_EQ(0, led_classdev_register(nullptr, &s.cdev));
    ASSERT_EQ(0, led_classdev_register(nullptr, &f.cdev));
    EXPECT_EQ(1, wr("/sys/class/leds/slow/brightness", "1")); // done when the write returns
    EXPECT_EQ((std::vector<u32>{1}), s.blocking);
    // This call does not wait for a sleeping LED. The set is left to the work item, so the work
    // has to be flushed before the log is compared.
    led_set_brightness(&s.cdev, LED_OFF);
    flush_work(&s.cdev.set_brightness_work);
    EXPECT_EQ((std::vector<u32>{1, 0}), s.blocking);
    // LED_FULL is cut to this LED's maximum of 1.
    EXPECT_EQ(0, led_set_brightness_sync(&s.cdev, LED_FULL));
    EXPECT_EQ((std::vector<u32>{1, 0, 1}), s.blocking);
    // The synchronous call needs the blocking operation, which this LED lacks. The brightness
    // field still takes the new value, as the next check shows.
    EXPECT_EQ(-ENOTSUPP, led_set_brightness_sync(&f.cdev, LED_ON));
    EXPECT_EQ(LED_ON, f.cdev.brightness);
}

// Shared by both LEDs of the trigger test, whose exact counts of 1 and 2 rely on nothing else
// raising it.
int activations;
int refuse_activate(struct led_classdev *) { return -EINVAL; }
int count_activate(struct led_classdev *)
{
    activations++;
    return 0;
}

TEST_F(LedClass, TriggersDriveTheirLedsUntilDetached)
{
    static struct led_trigger blink = {.name = "blink", .activate = count_activate};
    // Has the same name as blink, so its registration must be refused.
    static struct led_trigger twin = {.name = "blink"};
    static struct led_trigger broken = {.name = "broken", .activate = refuse_activate};
    static test_led a, b;
    make(a, "a", 1, true, false);
    // Names a trigger that is not registered yet. The LED still registers and is bound when the
    // trigger arrives.
    a.cdev.default_trigger = "blink";
    make(b, "b", 1, true, false);
    ASSERT_EQ(0, led_classdev_register(nullptr, &a.cdev));
    ASSERT_EQ(0, led_trigger_register(&blink));
    EXPECT_EQ(-EEXIST, led_trigger_register(&twin));
    ASSERT_EQ(0, led_trigger_register(&broken));
    EXPECT_EQ(&blink, a.cdev.trigger); // the default binds when the trigger comes
    EXPECT_EQ(1, activations);
    b.cdev.default_trigger = "blink";
    ASSERT_EQ(0, led_classdev_register(nullptr, &b.cdev)); // and when the LED comes
    EXPECT_EQ(2, activations);
    // Brackets mark the active trigger, and the others follow in the order they were registered.
    EXPECT_EQ("none [blink] broken \n", rd("/sys/class/leds/a/trigger"));

    // One event reaches both LEDs attached to the trigger.
    led_trigger_event(&blink, LED_ON);
    EXPECT_EQ(1u, a.sets.back());
    EXPECT_EQ(1u, b.sets.back());
    // Writing 0 to the brightness detaches; so does "none"; a refused activation leaves none.
    EXPECT_EQ(1, wr("/sys/class/leds/a/brightness", "0"));
    EXPECT_EQ(nullptr, a.cdev.trigger);
    EXPECT_EQ(4, wr("/sys/class/leds/b/trigger", "none"));
    EXPECT_EQ(nullptr, b.cdev.trigger);
    // Choosing "none" also switches the LED off, so the last value set is 0.
    EXPECT_EQ(0u, b.sets.back());
    // With the LED detached, the next event must not add another entry.
    size_t n = a.sets.size();
    led_trigger_event(&blink, LED_ON);
    EXPECT_EQ(n, a.sets.size());
    // The error from the activate operation is passed back to the writer, and the LED is left
    // without a trigger.
    EXPECT_EQ(-EINVAL, wr("/sys/class/leds/a/trigger", "broken"));
    EXPECT_EQ(nullptr, a.cdev.trigger);
    EXPECT_EQ(-EINVAL, wr("/sys/class/leds/a/trigger", "nosuch"));
    EXPECT_EQ("[none] blink broken \n", rd("/sys/class/leds/a/trigger"));
}

} // namespace

namespace {

// Builds a device tree node for one LED. A null string or a negative number leaves that property
// out altogether, which differs from an empty or zero one.
struct device_node *led_node(const char *name, const char *label, const char *function, int color,
                             int enumerator)
{
    // Created on the first call and shared as the parent of the nodes made later.
    static struct device_node *parent = kx_of_new_node(nullptr, "leds");
    struct device_node *np = kx_of_new_node(parent, name);
    // The stored length includes the terminating zero, as device tree strings require.
    auto str = [&](const char *prop, const char *v) {
        if (v)
            kx_of_set_property(np, prop, v, (int)strlen(v) + 1);
    };
    auto num = [&](const char *prop, int v) {
        if (v >= 0) {
            // Device tree cells are big-endian, so on a little-endian host the value 2 is stored
            // as 0x02000000.
            u32 be = __builtin_bswap32((u32)v);
            kx_of_set_property(np, prop, &be, 4);
        }
    };
    str("label", label);
    str("function", function);
    num("color", color);
    num("function-enumerator", enumerator);
    return np;
}

} // namespace

TEST_F(LedClass, ExtendedRegistrationComposesTheNameFromTheInitData)
{
    struct Case {
        const char *what;
        const char *label, *function;
        int color, enumerator;
        const char *default_label, *devicename;
        bool mandatory, node;
        const char *want; // NULL: -EINVAL
    };
    // A label wins over colour and function, and the node name is the last resort. Colour 1,
    // function "lan" and enumerator 3 give "red:lan-3". The devicename is left out of "green:lan"
    // but put in front when mandatory; "sw0::wlan" keeps an empty place for the missing colour. A
    // default label without a devicename is refused.
    const Case cases[] = {
        {"label as it stands", "wan:green", nullptr, -1, -1, nullptr, nullptr, false, true, "wan:green"},
        {"label after the devicename", "act", nullptr, -1, -1, nullptr, "sw0", false, true, "sw0:act"},
        {"colour and function", nullptr, "lan", 2, -1, nullptr, "sw0", false, true, "green:lan"},
        {"with its enumerator", nullptr, "lan", 1, 3, nullptr, nullptr, false, true, "red:lan-3"},
        {"devicename when mandatory", nullptr, "wlan", -1, -1, nullptr, "sw0", true, true, "sw0::wlan"},
        {"default label", nullptr, nullptr, -1, -1, "power", "kx", false, false, "kx:power"},
        {"default label without devicename", nullptr, nullptr, -1, -1, "power", nullptr, false, false, nullptr},
        {"node name at last", nullptr, nullptr, -1, -1, nullptr, nullptr, false, true, "ledx"},
        {"nothing to compose from", nullptr, nullptr, -1, -1, nullptr, nullptr, false, false, nullptr},
        {"mandatory devicename missing", "x", nullptr, -1, -1, nullptr, nullptr, true, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        static test_led l;
        // The one record serves every case, so it must not be registered at this point: a
        // successful pass unregisters it at its end, and a failed one never registered it.
        l = test_led{};
        make(l, "plain", 0, true, false);
        struct led_init_data init = {};
        // Without a node, fwnode stays null and only the default label and devicename are left to
        // build from.
        if (c.node)
            init.fwnode = of_fwnode_handle(led_node("ledx", c.label, c.function, c.color, c.enumerator));
        init.default_label = c.default_label;
        init.devicename = c.devicename;
        init.devname_mandatory = c.mandatory;
        int err = led_classdev_register_ext(nullptr, &l.cdev, &init);
        if (!c.want) {
            EXPECT_EQ(-EINVAL, err);
            // A failed composition must not fall back to the record's own name.
            EXPECT_EQ(nullptr, kx_led_find("plain"));
            continue;
        }
        ASSERT_EQ(0, err);
        EXPECT_EQ(&l.cdev, kx_led_find(c.want));
        EXPECT_EQ("0\n", rd(std::string("/sys/class/leds/") + c.want + "/brightness"));
        led_classdev_unregister(&l.cdev);
    }
    // Without init data the record's own name stands.
    static test_led p;
    make(p, "plain", 0, true, false);
    // Null init data makes this behave like the plain registration, using cdev.name.
    ASSERT_EQ(0, led_classdev_register_ext(nullptr, &p.cdev, nullptr));
    EXPECT_EQ(&p.cdev, kx_led_find("plain"));
    led_classdev_unregister(&p.cdev);
}
