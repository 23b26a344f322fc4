// "leds-kx" operations: brightness set and get per line type, the GPO window, dark mode and its
// trigger, the wifi GPO interface and the flash of all LEDs.
#include "board/leds/leds_kx.h"

#include "platform/kernel/export.h"
#include "platform/kernel/gpio.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/sched.h"
#include "platform/kernel/string.h"
#include "platform/kernel/time.h"

namespace {

// Drives and reads the lines behind the LED records. kx_led_set and kx_led_get find the record
// from its class device and choose the hardware path by the type in its word; a colour parent
// passes the work on to its parts. kx_all_leds_set enters dark mode by writing LEDs off and
// parking their operations, while the stored brightness stays as the value to return to, and
// kx_beepled flashes around that same value. This flag is set while kx_all_leds_set runs, so a
// nested call returns at once.
bool in_all_leds_set;

// Parked operations are real functions, not null, because kx_all_leds_set takes a record with
// neither operation as unregistered and would skip it when the light is to come back.
void nop_set(struct led_classdev *, enum led_brightness) {}
int nop_set_blocking(struct led_classdev *, enum led_brightness) { return 0; }

// Dark mode parks a LED's operations on ones that do nothing, and gives them back after.
void swap_ops(struct kx_led *led, bool on)
{
    // Only an operation the record already has is replaced, so a blocking LED stays blocking. The
    // "all-leds" record must not come here, as it would lose kx_all_leds_set; its table entry
    // therefore has no KX_LED_DARK.
    if (led->cdev.brightness_set)
        led->cdev.brightness_set = on ? kx_led_set : nop_set;
    if (led->cdev.brightness_set_blocking)
        led->cdev.brightness_set_blocking = on ? kx_led_set_blocking : nop_set_blocking;
}

// Null both for a record without a part table and for a colour that was not registered, so callers
// test the result.
struct kx_led *part_of(struct kx_led *parent, int i) { return parent->parts ? parent->parts[i] : nullptr; }

void drive_part(struct kx_led *part, enum led_brightness v)
{
    // The caller has checked that one of the two operations is set. Going through it, and not
    // straight to kx_led_set, keeps a part dark while it is parked.
    if (part->cdev.brightness_set)
        part->cdev.brightness_set(&part->cdev, v);
    else
        part->cdev.brightness_set_blocking(&part->cdev, v);
}

int gpio_level(int gpio)
{
    return gpio_cansleep((unsigned)gpio) ? gpio_get_value_cansleep((unsigned)gpio)
                                         : gpio_get_value((unsigned)gpio);
}

// Type 2: the line is shared with an output; the hardware says when it may be sampled.
enum led_brightness shared_input_get(u32 mask, u32 active_low)
{
    // A bit already set means the line is in use as an output. Sampling would end by clearing that
    // bit, so the read stops here.
    if (kx_gpo_read(KX_GPO_SHARED) & mask) {
        printk("kx_led_get ERROR: PLED_TYPE_SHARED_GPIO on input, bitmask %x\n", mask);
        return LED_ON;
    }
    // Bounded: a ready bit that never comes (or an empty mask) must not hang the reader.
    int polls = 0;
    while (!(kx_gpo_read(KX_GPO_READY) & mask)) {
        if (++polls >= KX_GPO_READY_POLLS) {
            printk("kx_led_get ERROR: PLED_TYPE_SHARED_GPIO not ready, bitmask %x\n", mask);
            return LED_OFF;
        }
        yield();
    }
    // The bit is raised for the sample, the level gets 200 microseconds to settle, and the bit is
    // dropped again after the read.
    kx_shared_gpio_update(0, mask);
    udelay(200);
    u32 level = (kx_gpo_read(KX_GPO_INPUT) & mask) ? 1 : 0;
    kx_shared_gpio_update(mask, 0);
    return (enum led_brightness)(level ^ active_low);
}

int dark_mode_activate(struct led_classdev *cdev)
{
    // An LED attached to the trigger takes the current mode at once and need not wait for the next
    // change.
    enum led_brightness v = kx_dark_mode ? LED_OFF : LED_ON;
    if (cdev->brightness_set)
        cdev->brightness_set(cdev, v);
    else if (cdev->brightness_set_blocking)
        cdev->brightness_set_blocking(cdev, v);
    return 0;
}

} // namespace

extern "C" {

int kx_dark_mode;
void *wifi_gpo_ctx;
wifi_gpo_set_t wifi_gpo_set_fn;
u32 wifi_gpo_state;

struct led_trigger kx_dark_mode_trigger = {
    .name = "dark-mode-trigger",
    .activate = dark_mode_activate,
    .deactivate = nullptr,
    .leddev_list_lock = __RW_LOCK_UNLOCKED(kx_dark_mode_trigger.leddev_list_lock),
    .led_cdevs = LIST_HEAD_INIT(kx_dark_mode_trigger.led_cdevs),
    .next_trig = LIST_HEAD_INIT(kx_dark_mode_trigger.next_trig),
};

u32 kx_gpo_read(u32 offset)
{
    // Before the window is mapped each register reads as 0.
    return kx_gpo_base ? readl((u8 __iomem *)kx_gpo_base + offset) : 0;
}

void kx_shared_gpio_update(u32 clear_mask, u32 set_mask)
{
    if (!kx_gpo_base)
        return;
    void __iomem *r = (u8 __iomem *)kx_gpo_base + KX_GPO_SHARED;
    // Clearing comes last, so a bit given in both masks ends up 0.
    writel((readl(r) | set_mask) & ~clear_mask, r);
}

void kx_led_set(struct led_classdev *cdev, enum led_brightness value)
{
    struct kx_led *led = kx_led_of(cdev);
    u32 w = led->kx_led_config;
    u32 mask = kx_led_mask(w);
    // The physical level is the logical value flipped for active-low lines: value 255 on such a
    // line gives true != true, so the line goes low.
    bool level = (value != 0) != ((w & KX_LED_ACTIVE_LOW) != 0);
    u32 set = level ? mask : 0, clear = level ? 0 : mask;
    switch (KX_LED_TYPE(w)) {
    case PLED_TYPE_GPO:
        // Separate set and clear registers mean only this line's bit is written, with no read of
        // the others.
        if (kx_gpo_base)
            writel(mask, (u8 __iomem *)kx_gpo_base + (level ? KX_GPO_SET : KX_GPO_CLEAR));
        break;
    case PLED_TYPE_SHARED_GPIO:
        kx_shared_gpio_update(clear, set);
        break;
    case PLED_TYPE_GPIOLIB:
        // These calls take the physical level, so the polarity worked out above is not applied
        // twice.
        if (gpio_cansleep((unsigned)led->gpio))
            gpio_set_value_cansleep((unsigned)led->gpio, level);
        else
            gpio_set_value((unsigned)led->gpio, level);
        break;
    case PLED_TYPE_COLOR:
        // Each part gets its byte, limited to its own maximum: 0xff0080 gives red 255, green 0 and
        // blue 128, which become 1, 0 and 1 for parts with a maximum of 1. The result is stored
        // even while a part is parked, so it appears when dark mode ends.
        for (int i = 0; i < 3; i++) {
            struct kx_led *part = part_of(led, i);
            if (!part || !(part->cdev.brightness_set || part->cdev.brightness_set_blocking))
                continue;
            const struct kx_led_colour &c = kx_led_colours[i + 1];
            u32 v = (value & c.mask) >> c.shift;
            if (v > part->cdev.max_brightness)
                v = part->cdev.max_brightness;
            drive_part(part, (enum led_brightness)v);
            part->cdev.brightness = (enum led_brightness)v;
        }
        break;
    case PLED_TYPE_WIFI:
        if (wifi_gpo_set_fn)
            wifi_gpo_set_fn(wifi_gpo_ctx, set, clear);
        // The word holds lines 0 to 15 only: a higher line's mask would land in the level half.
        if (mask & 0xffffu)
            wifi_gpo_state = (wifi_gpo_state & ~(mask << 16)) | mask | set << 16;
        break;
    default:
        break;
    }
}

int kx_led_set_blocking(struct led_classdev *cdev, enum led_brightness value)
{
    kx_led_set(cdev, value);
    return 0;
}

enum led_brightness kx_led_get(struct led_classdev *cdev)
{
    struct kx_led *led = kx_led_of(cdev);
    u32 w = led->kx_led_config, type = KX_LED_TYPE(w);
    // Types without a readable line report the stored brightness, and so does every type before
    // the window is mapped.
    if (!kx_gpo_base || type > PLED_TYPE_COLOR || (type >= 3 && type <= 10) || type == 12)
        return cdev->brightness;
    // A LED frozen dark shows nothing of its brightness; reading the line would overwrite the
    // brightness that dark mode is to restore.
    if (kx_dark_mode && (w & KX_LED_DARK))
        return cdev->brightness;
    u32 mask = kx_led_mask(w);
    u32 al = (w & KX_LED_ACTIVE_LOW) ? 1 : 0;
    switch (type) {
    case PLED_TYPE_GPO:
        return (enum led_brightness)(((kx_gpo_read(KX_GPO_INPUT) & mask) ? 1u : 0u) ^ al);
    case PLED_TYPE_SHARED_GPIO:
        return (enum led_brightness)(((kx_gpo_read(KX_GPO_SHARED) & mask) ? 1u : 0u) ^ al);
    case PLED_TYPE_SHARED_GPIO_IN:
        return shared_input_get(mask, al);
    case PLED_TYPE_GPIOLIB:
        return (enum led_brightness)((gpio_level(led->gpio) > 0 ? 1u : 0u) ^ al);
    default: { // colour parent
        // Parts read back as 0 or 1, so a parent set to 0xff0000 reports 0x10000 once its red part
        // is on.
        u32 v = 0;
        for (int i = 0; i < 3; i++) {
            struct kx_led *part = part_of(led, i);
            if (part && part->cdev.brightness_get)
                v |= (u32)part->cdev.brightness_get(&part->cdev) << kx_led_colours[i + 1].shift;
        }
        return (enum led_brightness)v;
    }
    }
}

void kx_all_leds_set(struct led_classdev *cdev, enum led_brightness value)
{
    // An LED that "all-leds" itself drives through the trigger would come back here.
    if (in_all_leds_set)
        return;
    in_all_leds_set = true;
    // Sent before the operations are swapped, so LEDs on the trigger can still be driven when dark
    // mode begins.
    led_trigger_event(&kx_dark_mode_trigger, value);
    kx_dark_mode = value == 0;
    bool on = value != 0;
    for (struct kx_led &led : kx_led_slots) {
        if (!(led.cdev.brightness_set || led.cdev.brightness_set_blocking) ||
            !(led.kx_led_config & KX_LED_DARK))
            continue;
        if (KX_LED_TYPE(led.kx_led_config) == PLED_TYPE_COLOR) {
            // Only the parts that exist: a colour LED may lack one.
            for (int i = 0; i < 3; i++) {
                struct kx_led *part = part_of(&led, i);
                if (!part)
                    continue;
                // Going dark writes 0 but leaves the stored brightness alone, so a part at 1 is
                // written 1 again on return. kx_led_set is called directly because the operation
                // may just have been parked.
                enum led_brightness v = on ? part->cdev.brightness : LED_OFF;
                swap_ops(part, on);
                kx_led_set(&part->cdev, v);
            }
            swap_ops(&led, on);
        } else {
            enum led_brightness v = on ? led.cdev.brightness : LED_OFF;
            swap_ops(&led, on);
            kx_led_set(&led.cdev, v);
        }
    }
    // Drives the switch's own line if its word has one; type 14 has none and nothing is written.
    kx_led_set(cdev, value);
    in_all_leds_set = false;
}

u32 register_wifi_gpo(void *ctx, wifi_gpo_set_t set)
{
    wifi_gpo_ctx = ctx;
    wifi_gpo_set_fn = set;
    // Tells a wifi driver that registers late which lines were driven before and to what level.
    return wifi_gpo_state;
}

void kx_beepled(int toggle)
{
    for (struct kx_led &slot : kx_led_slots) {
        struct kx_led *rec;
        u32 v;
        if (KX_LED_TYPE(slot.kx_led_config) == PLED_TYPE_COLOR) {
            if (kx_dark_mode)
                continue;
            // A colour LED flashes with its blue part only.
            rec = part_of(&slot, 2);
            if (!rec)
                continue;
            v = rec->cdev.brightness;
        } else {
            rec = &slot;
            v = kx_dark_mode ? 0u : (u32)slot.cdev.brightness;
        }
        // Goes to whichever end is farther from the stored value: with a maximum of 255, 200 gives
        // 0 and 100 gives 255. The stored value is not changed, so a later call with 0 restores
        // it. The 64-bit product keeps large values from wrapping.
        if (toggle)
            v = (u64)rec->cdev.max_brightness < 2 * (u64)v ? 0 : rec->cdev.max_brightness;
        const char *name = rec->cdev.name;
        // LEDs with only the blocking operation are left out. The direct kx_led_set call passes by
        // parked operations, so plain LEDs flash in dark mode too.
        if (rec->cdev.brightness_set && name && strstr(name, "led") && strcmp(name, "power-led"))
            kx_led_set(&rec->cdev, (enum led_brightness)v);
    }
}

EXPORT_SYMBOL(register_wifi_gpo);
EXPORT_SYMBOL(kx_beepled);
}
