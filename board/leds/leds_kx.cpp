// "leds-kx": the slot table, the probe from platform data or the device tree, and the
// registration of one line into its slot.
#include "board/leds/leds_kx.h"

#include "board/machine.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/gpio.h"
#include "platform/kernel/init.h"
#include "platform/kernel/of.h"
#include "platform/kernel/platform_device.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/string.h"
#include "platform/kernel/vmalloc.h"

// Turns configuration words into LED devices and exported GPIO lines. kx_leds_probe takes the
// words from platform data or has kx_leds_parse_tree build them from device-tree nodes, and both
// routes end in kx_led_register. That function merges a word with the flags its slot got from the
// constant table, chooses the brightness operations, registers the class device and drives the
// first level. The records are shared with those operations, which do nothing on an unmapped GPO
// window, so the window is mapped before lines are registered. A colour LED uses its slot as
// parent and separately allocated records as parts.
#define MACH_GROUP_9 9

namespace {

constexpr u32 D = KX_LED_DARK, I = KX_LED_INPUT, E = KX_LED_EXTERNAL;

struct slot_init {
    const char *name;
    u32 flags;
};

// The position is the slot number that a word carries in bits 16 to 23, so reordering entries or
// inserting one in the middle changes what existing words mean. KX_LED_ALL_LEDS_SLOT depends on it
// too: "all-leds" must stay at index 26.
const slot_init kSlots[KX_LED_SLOTS] = {
    {"user-led", D}, {"led1", D}, {"led2", D}, {"led3", D}, {"led4", D}, {"led5", D},
    {"led6", D}, {"led7", D}, {"led8", D}, {"led9", D}, {"led10", D}, {"led11", D},
    {"usb-power-off", 0}, {"usb-power-key", 0}, {"power-led", D}, {"wlan-led", D},
    {"mpcie-power-off", 0}, {"mpcie2-power-off", 0}, {"lcd", D}, {"button", I},
    {"pin-hole", I}, {"fan-off", 0}, {"user-led2", D}, {"sfp-led", D}, {"sfp-led2", D},
    {"link-act-led", D}, {"all-leds", 0}, {"omni-led", D}, {"ap-omni-led", D},
    {"ap-dir-led", D}, {"control", 0}, {"heater", 0}, {"mode-button", I}, {"sim-select", 0},
    {"sim-link", E}, {"gps-mux", 0}, {"gps-ant-select", 0}, {"gps-reset", 0},
    {"monitor-select", 0}, {"fault-led", D}, {"psu1-state", 0}, {"psu2-state", 0},
    {"w-disable", 0}, {"lte-reset", 0}, {"lte-boot", 0}, {"lte-led", D}, {"lte-led1", D},
    {"lte-led2", D}, {"gps-led", D}, {"gps-pps", I}, {"gps-timer", I}, {"led-up", D},
    {"led-down", D}, {"led-left", D}, {"led-right", D}, {"led-ok", D}, {"eth-led", D},
    {"system-eth-led", D}, {"poe-led", D}, {"system-led", D}, {"wps-button", I},
    {"system-wlan-led", D}, {"lte-ant-sw1", 0}, {"lte-ant-sw2", 0}, {"fpga-reset", 0},
    {"eth2-led", D}, {"uart-select", 0}, {"ext-pin1", E}, {"ext-pin2", E}, {"ext-pin3", E},
    {"ext-pin4", E}, {"ext-pin5", E}, {"ext-pin6", E}, {"ext-pin7", E}, {"ext-pin8", E},
    {"ext-pin9", E}, {"ext-pin10", E}, {"ext-pin11", E}, {"ext-pin12", E}, {"ext-pin13", E},
    {"ext-pin14", E}, {"ext-pin15", E}, {"ext-pin16", E}, {"fan-fault-led", 0},
    {"poe-fault-led", 0}, {"color-led", D}, {"wlan-ant-sw", 0}, {"backlight-led", D},
    {"bt-ant-sw1", 0}, {"bt-ant-sw2", 0}, {"all-sfp-leds", 0},
};

struct slots_from_table {
    slots_from_table()
    {
        // kx_led_register relies on this having run: it ORs a word into kx_led_config, and it
        // passes the name on to the GPIO request and the class device.
        for (int i = 0; i < KX_LED_SLOTS; i++) {
            kx_led_slots[i].cdev.name = kSlots[i].name;
            kx_led_slots[i].kx_led_config = kSlots[i].flags;
        }
    }
} slots_from_table_init;

bool dark_trigger_registered;

// Line-name tables that this driver gave a chip, so that a name is only ever written into
// memory the driver owns (a chip's own table may be read-only).
struct names_table {
    struct gpio_chip *chip;
    const char **names;
};
// At most eight chips can be given a table; entries are filled from the front and stay taken.
names_table own_names[8];

const char **writable_names(struct gpio_chip *chip)
{
    // A table counts as the driver's own only while the chip still points at it. If chip->names
    // has changed since, the chip's entry is reused below for a new table copied from the current
    // names.
    for (names_table &t : own_names)
        if (t.chip == chip && (const char *const *)t.names == chip->names)
            return t.names;
    names_table *slot = nullptr;
    for (names_table &t : own_names)
        if (!t.chip || t.chip == chip) {
            slot = &t;
            break;
        }
    // All eight entries belong to other chips. The caller treats this null like a failed
    // allocation and gives up the line.
    if (!slot)
        return nullptr;
    // Zeroed, so lines that nobody names read as null.
    const char **names = (const char **)vzalloc((ulong32)chip->ngpio * sizeof(char *));
    if (!names)
        return nullptr;
    // A table the chip came with keeps its names.
    if (chip->names)
        for (u16 i = 0; i < chip->ngpio; i++)
            names[i] = chip->names[i];
    *slot = {chip, names};
    chip->names = names;
    return names;
}

// "%s:%s" of the name up to its first ':' (at most 35 characters) and the colour's name.
void colour_name(struct kx_led *rec, unsigned colour)
{
    // The base is copied out first because cdev.name may already point into name_buf, which
    // snprintf then overwrites. Stopping at the colon lets a part start from its parent's finished
    // name: "led1:rgb" with colour 1 is cut to "led1" and becomes "led1:red".
    char base[36];
    const char *cur = rec->cdev.name ? rec->cdev.name : "";
    size_t n = 0;
    while (cur[n] && cur[n] != ':' && n < sizeof(base) - 1) {
        base[n] = cur[n];
        n++;
    }
    base[n] = '\0';
    snprintf(rec->name_buf, sizeof(rec->name_buf), "%s:%s", base, kx_led_colours[colour].name);
    rec->cdev.name = rec->name_buf;
}

// Type 11: the line requested, named, set up and exported. Returns false when the record must
// not go further (a failure, or an input or external pin without LED device).
bool register_gpiolib(struct kx_led *rec, int idx, int gpio_base)
{
    u32 w = rec->kx_led_config;
    // The word has eight bits for the line, so the rest of the number comes in gpio_base: GPIO 300
    // arrives as bit 44 with base 256.
    int gpio = (int)KX_LED_BIT(w) + gpio_base;
    struct gpio_chip *chip = gpio_to_chip((unsigned)gpio);
    if (!chip) {
        printk("leds-kx ERROR: gpio_to_chip(%d) failed\n", gpio);
        return false;
    }
    rec->gpio = gpio;
    if (gpio_request((unsigned)gpio, rec->cdev.name)) {
        printk("leds-kx ERROR: gpio_request(%d) failed\n", gpio);
        return false;
    }
    struct gpio_desc *desc = gpio_to_desc((unsigned)gpio);
    // The call flips the polarity, so it must be skipped when the descriptor is active-low
    // already, or the line would end up active-high. The gpiod calls below take logical values
    // that depend on this.
    if ((w & KX_LED_ACTIVE_LOW) && !gpiod_is_active_low(desc))
        gpiod_toggle_active_low(desc);
    const char **names = writable_names(chip);
    if (!names) {
        printk("leds-kx ERROR: vzalloc failed\n");
        return false;
    }
    // The table is indexed from the chip's first line, not by global number. Only the pointer is
    // stored, so the name must outlive this call; it is a string literal from the slot table or
    // the record's own name_buf.
    names[gpio - chip->base] = rec->cdev.name;
    if (w & KX_LED_INPUT) {
        gpiod_direction_input(desc);
    } else if (w & KX_LED_KEEP) {
        // Reads the present logical state and drives the same one, so becoming an output does not
        // change the light. A negative error counts as off.
        int v = gpiod_get_value_cansleep(desc);
        rec->cdev.brightness = v > 0 ? LED_ON : LED_OFF;
        gpiod_direction_output(desc, v > 0);
    } else {
        gpiod_direction_output(desc, (w & KX_LED_ON) ? 1 : 0);
    }
    gpiod_export(desc, (w & KX_LED_EXTERNAL) != 0);
    printk("Registered gpio %d as %s\n", gpio, rec->cdev.name);
    // The line stays requested and exported; false only stops the caller from making an LED device
    // of it.
    if (w & (KX_LED_EXTERNAL | KX_LED_INPUT))
        return false;
    // A chip whose access may sleep must get the blocking operation, because the LED core may call
    // plain brightness_set from atomic context.
    if (idx == KX_LED_ALL_LEDS_SLOT)
        rec->cdev.brightness_set = kx_all_leds_set;
    else if (chip->can_sleep)
        rec->cdev.brightness_set_blocking = kx_led_set_blocking;
    else
        rec->cdev.brightness_set = kx_led_set;
    return true;
}

} // namespace

extern "C" {

struct kx_led kx_led_slots[KX_LED_SLOTS];

const struct kx_led_colour kx_led_colours[4] = {
    {0xffffff, 0, "rgb"},
    {0xff0000, 16, "red"},
    {0x00ff00, 8, "green"},
    {0x0000ff, 0, "blue"},
};

void __iomem *kx_gpo_base;

void kx_led_register(struct platform_device *pdev, u32 w, int gpio_base)
{
    // Eight bits can name slots up to 255, while the last valid index is 90.
    int idx = (int)KX_LED_IDX(w);
    if (idx >= KX_LED_SLOTS) {
        printk("leds-kx ERROR: idx %d too big!\n", idx);
        return;
    }
    struct kx_led *slot = &kx_led_slots[idx];
    struct kx_led *rec = slot;
    unsigned colour = KX_LED_COLOUR(w);
    bool coloured = colour || KX_LED_TYPE(w) == PLED_TYPE_COLOR;
    bool new_table = false;
    if (coloured && !slot->parts) {
        slot->parts = (struct kx_led **)kzalloc(4 * sizeof(struct kx_led *), GFP_KERNEL);
        if (!slot->parts)
            return;
        new_table = true;
    }
    if (colour) {
        rec = (struct kx_led *)kmalloc(sizeof(*rec), GFP_KERNEL);
        if (!rec)
            return;
        *rec = *slot;
        // The part is no class device yet and no parent, gets its own operations below and
        // names itself from its own storage.
        rec->cdev.kx_registered = false;
        rec->cdev.brightness_set = nullptr;
        rec->cdev.brightness_set_blocking = nullptr;
        rec->parts = nullptr;
        if (rec->cdev.name == slot->name_buf)
            rec->cdev.name = rec->name_buf;
        // The copied type must go before the new word is ORed in: a parent's 13 combined with a
        // part's 11 would give 15, which is PLED_TYPE_WIFI.
        rec->kx_led_config &= ~0x3fu;
        slot->parts[colour - 1] = rec;
        slot->cdev.max_brightness |= 1u << kx_led_colours[colour].shift;
    }
    // A new colour parent takes packed red, green and blue bytes, so its limit must lie above
    // 0xffffff. Parts and plain LEDs are just on or off.
    rec->cdev.max_brightness = (!colour && new_table) ? 0x01000000u : 1u;
    // ORed so that the slot's table flags survive, then read back so that the tests below see
    // them, such as KX_LED_INPUT for "button".
    rec->kx_led_config |= w;
    w = rec->kx_led_config;
    if (coloured)
        colour_name(rec, colour);

    if (KX_LED_TYPE(w) == PLED_TYPE_GPIOLIB) {
        if (!register_gpiolib(rec, idx, gpio_base))
            return;
    } else if (idx == KX_LED_ALL_LEDS_SLOT) {
        rec->cdev.brightness_set = kx_all_leds_set;
    } else {
        rec->cdev.brightness_set = kx_led_set;
    }
    rec->cdev.brightness_get = kx_led_get;
    // A slot that a second line names is already a class device: registering it again would
    // put the same record on the class's lists twice.
    if (!rec->cdev.kx_registered)
        led_classdev_register(&pdev->dev, &rec->cdev);
    // An input must not be driven, and a kept gpiolib line already has its level and brightness
    // from register_gpiolib.
    if (w & (KX_LED_INPUT | KX_LED_KEEP))
        return;
    rec->cdev.brightness = (w & KX_LED_ON) ? (enum led_brightness)rec->cdev.max_brightness : LED_OFF;
    // Calls kx_led_set directly and not the record's own operation: for "all-leds" that is
    // kx_all_leds_set, and a starting value of 0 would put the board into dark mode. It also suits
    // sleeping chips, since kx_led_set picks the GPIO call itself.
    kx_led_set(&rec->cdev, rec->cdev.brightness);
}

void kx_led_parse_node(struct platform_device *pdev, struct device_node *np, const char *name,
                       int idx, int colour)
{
    enum of_gpio_flags flags = (enum of_gpio_flags)0;
    int gpio = of_get_named_gpio_flags(np, "gpios", 0, &flags);
    if (gpio < 0) {
        printk("leds-kx: unknown gpio for '%s' from tree\n", name);
        return;
    }
    u32 bits = 0;
    if (flags & OF_GPIO_ACTIVE_LOW)
        bits |= KX_LED_ACTIVE_LOW;
    const char *state;
    // Without the property, or with another value such as "off", no bit is set and the LED starts
    // off.
    if (!of_property_read_string(np, "default-state", &state)) {
        if (!strcmp(state, "keep"))
            bits |= KX_LED_KEEP;
        else if (!strcmp(state, "on"))
            bits |= KX_LED_ON;
        else if (!strcmp(state, "input"))
            bits |= KX_LED_INPUT;
    }
    const char *type;
    u32 t = (!of_property_read_string(np, "type", &type) && !strcmp(type, "wifi")) ? PLED_TYPE_WIFI
                                                                                  : PLED_TYPE_GPIOLIB;
    // GPIO 300 as the red part of slot 1, with no other flags, gives 0x10012c4b: type 11 and
    // colour 1 make 0x4b, the low byte of 300 is 0x2c, the slot is 0x01. The remaining 256 goes
    // along as gpio_base.
    u32 w = (u32)colour << 6 | (u32)idx << 16 | t | ((u32)gpio & 0xff) << 8 | bits | KX_LED_FROM_TREE;
    kx_led_register(pdev, w, gpio & ~0xff);
}

int kx_leds_parse_tree(struct platform_device *pdev)
{
    struct device_node *parent = pdev->dev.of_node;
    if (!parent)
        return 0;
    struct device_node *child;
    for_each_child_of_node(parent, child) {
        if (of_find_property(child, "skip-kx-leds", nullptr))
            continue;
        const char *name;
        if (of_property_read_string(child, "label", &name))
            name = child->name;
        if (!strcmp(name, "leds-button"))
            name = "wps-button";
        int idx = kx_led_slot_by_name(name);
        if (idx < 0) {
            printk("leds-kx: unknown name '%s' from tree\n", name);
            continue;
        }
        // The first sub-node alone decides whether this is a colour LED. It comes with a reference
        // held, which both branches drop once the names are compared.
        struct device_node *first = of_get_next_child(child, nullptr);
        if (first && (of_node_name_eq(first, "red") || of_node_name_eq(first, "green") ||
                      of_node_name_eq(first, "blue"))) {
            of_node_put(first);
            // The parent must be registered before its parts. They copy its record, and its
            // max_brightness gets the wide colour limit only when this call is the one that
            // creates the part table.
            kx_led_register(pdev, 0x1000000du | (u32)idx << 16, 0);
            int colour = 0;
            struct device_node *part;
            for_each_child_of_node(child, part) {
                for (int c = 0; c < 4; c++)
                    if (of_node_name_eq(part, kx_led_colours[c].name))
                        colour = c;
                kx_led_parse_node(pdev, part, kSlots[idx].name, idx, colour);
            }
            struct kx_led *slot = &kx_led_slots[idx];
            // Parts may have started on or kept their level, so the parent's value is rebuilt from
            // them: red and blue on give 0x10001.
            slot->cdev.brightness = kx_led_get(&slot->cdev);
        } else {
            of_node_put(first);
            kx_led_parse_node(pdev, child, name, idx, 0);
        }
    }
    return 0;
}

int kx_leds_probe(struct platform_device *pdev)
{
    const u32 *pdata = (const u32 *)dev_get_platdata(&pdev->dev);
    struct kx_led *all = &kx_led_slots[KX_LED_ALL_LEDS_SLOT];
    // A set operation here shows that an earlier probe has done the common set-up, so a further
    // device without platform data only adds its tree nodes.
    if (all->cdev.brightness_set && !pdata)
        return kx_leds_parse_tree(pdev);
    // A second probe with platform data keeps the first one's window and trigger.
    if (!kx_gpo_base)
        kx_gpo_base = ioremap_nocache(mips_machgroup == MACH_GROUP_9 ? KX_GPO_BASE_GROUP9 : KX_GPO_BASE,
                                      KX_GPO_SIZE);
    // The flag records success only, so a later probe that gets here tries again after a failure.
    if (!dark_trigger_registered)
        dark_trigger_registered = led_trigger_register(&kx_dark_mode_trigger) == 0;
    if (pdata) {
        for (const u32 *w = pdata; *w; w++)
            kx_led_register(pdev, *w, 0);
    } else {
        kx_leds_parse_tree(pdev);
    }
    // Provides the dark-mode switch when neither source named slot 26.
    if (!all->cdev.brightness_set)
        kx_led_register(pdev, KX_LED_ALL_LEDS_WORD, 0);
    return 0;
}

} // extern "C"

int kx_led_slot_by_name(const char *name)
{
    // Searches the constant table because colour_name changes the names in the records: slot 1 may
    // be called "led1:rgb" while the tree still says "led1". The match is exact.
    for (int i = 0; i < KX_LED_SLOTS; i++)
        if (!strcmp(kSlots[i].name, name))
            return i;
    return -1;
}

namespace {

// The empty last entry ends the table, so new ones go before it.
const struct of_device_id kx_leds_match[] = {
    {"", "", "leds-kx", nullptr},
    {"", "", "gpio-leds", nullptr},
    {},
};

struct platform_driver kx_leds_driver = {
    .probe = kx_leds_probe,
    .remove = nullptr,
    .shutdown = nullptr,
    .driver = {.name = "leds-kx", .bus = nullptr, .owner = nullptr,
               .of_match_table = kx_leds_match, .probe = nullptr, .remove = nullptr,
               .kx_node = {}},
    .id_table = nullptr,
};

} // namespace

// Touches no LED yet; kx_leds_probe runs when the platform bus finds a device that matches the
// table above or the driver's name.
extern "C" int leds_kx_init(void) { return platform_driver_register(&kx_leds_driver); }
device_initcall(leds_kx_init);
