// GPIO library: chips and their line descriptors, requests, directions and values.
#include "platform/kernel/gpio.h"

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/spinlock.h"

// Keeps the registered GPIO chips in one list sorted by base number and gives each line a
// descriptor holding its flags and label. Callers reach a line either by descriptor (gpiod_ calls)
// or by global number (gpio_ calls), which gpio_to_desc turns into a descriptor before the same
// code runs. The gpiod_ value calls apply the active-low flag, while the raw ones and the
// number-based ones pass the physical level. A chip must be added before its lines can be found,
// and a line is meant to be requested before use and freed afterwards. The list is guarded by
// gpio_lock, the flags by atomic operations.
struct gpio_device {
    struct gpio_chip *chip;
    // Array of ngpio descriptors owned by this device; the index is the line's offset within the
    // chip.
    struct gpio_desc *descs;
    int base;
    u16 ngpio;
    void *data;
    struct gpio_device *next;
};

namespace {

// Guards the device list and the choice of number ranges. It does not cover descriptor flags or
// labels, and chip callbacks are called without it.
DEFINE_SPINLOCK(gpio_lock);
struct gpio_device *gpio_devices; // sorted by base

// Flag bits of one line can change from several threads at once, so each access is atomic. The
// ordering is relaxed: a flag says nothing about when other fields, such as the label, become
// visible.
bool flag(const struct gpio_desc *d, int bit) { return __atomic_load_n(&d->flags, __ATOMIC_RELAXED) & (1u << bit); }
void flag_set(struct gpio_desc *d, int bit) { __atomic_or_fetch(&d->flags, 1u << bit, __ATOMIC_RELAXED); }
void flag_clear(struct gpio_desc *d, int bit) { __atomic_and_fetch(&d->flags, ~(1u << bit), __ATOMIC_RELAXED); }
// Returns whether the bit was set before, in one step with setting it, so of several racing
// callers just one sees false.
bool flag_test_and_set(struct gpio_desc *d, int bit)
{
    return __atomic_fetch_or(&d->flags, 1u << bit, __ATOMIC_RELAXED) & (1u << bit);
}

// Pointer distance from the start of the array, valid only for a descriptor that lies in its
// device's descs.
unsigned offset_of(const struct gpio_desc *d) { return (unsigned)(d - d->gdev->descs); }

// As on the platform: NULL is an optional line that is absent (0: do nothing), a descriptor whose
// chip has gone is refused.
int validate(const struct gpio_desc *desc, const char *func)
{
    if (!desc)
        return 0;
    if (!desc->gdev || !desc->gdev->chip) {
        printk(KERN_WARNING "%s: invalid GPIO (no device)\n", func);
        return -EINVAL;
    }
    return 1;
}

// Returns from the function that uses it, so it fits only functions with an integer result. An
// absent line makes the caller return 0, a descriptor without a chip -EINVAL, and only a result of
// 1 lets the code go on.
#define VALIDATE_DESC(desc)                                                                    \
    do {                                                                                       \
        int __valid = validate(desc, __func__);                                                \
        if (__valid <= 0)                                                                      \
            return __valid;                                                                    \
    } while (0)

#define VALIDATE_DESC_VOID(desc)                                                               \
    do {                                                                                       \
        if (validate(desc, __func__) <= 0)                                                     \
            return;                                                                            \
    } while (0)

// The platform's dynamic numbering: the highest free range that fits, from the top down.
int find_base_locked(int ngpio)
{
    // With a ceiling of 100 and 8 lines wanted, the first try is 92. A chip at 90 to 99 is in the
    // way, so the next try is 82; a chip at 80 to 83 overlaps that too, which leads to 72.
    int base = ARCH_NR_GPIOS - ngpio;
    for (;;) {
        struct gpio_device *in_way = nullptr;
        // The scan runs to the end without stopping, and as the list is sorted, in_way ends as the
        // highest overlapping device. Taking a lower one could skip a gap between the two.
        for (struct gpio_device *g = gpio_devices; g; g = g->next)
            if (g->base + g->ngpio > base && g->base < base + ngpio)
                in_way = g;
        if (!in_way)
            return base;
        // The new range ends right below the obstacle, so base drops on each round and the loop
        // must end.
        base = in_way->base - ngpio;
        if (base < 0)
            return -1;
    }
}

int raw_get(const struct gpio_desc *desc)
{
    struct gpio_chip *chip = desc->gdev->chip;
    int v = chip->get ? chip->get(chip, offset_of(desc)) : -EIO;
    // Any positive level becomes 1, while a negative errno from the chip is passed on unchanged.
    return v < 0 ? v : !!v;
}

void raw_set(struct gpio_desc *desc, int value)
{
    struct gpio_chip *chip = desc->gdev->chip;
    if (chip->set)
        chip->set(chip, offset_of(desc), !!value);
}

// Takes the physical level; any active-low inversion has been done by the caller. FLAG_IS_OUT is
// set only after success, so a failed switch leaves the recorded direction as it was.
int output_raw_commit(struct gpio_desc *desc, int value)
{
    struct gpio_chip *chip = desc->gdev->chip;
    unsigned off = offset_of(desc);
    int ret;
    if (chip->direction_output) {
        ret = chip->direction_output(chip, off, !!value);
    } else {
        // A chip without the call can only drive lines that are outputs already.
        if (!chip->get_direction || chip->get_direction(chip, off) != GPIO_LINE_DIRECTION_OUT)
            return -EIO;
        raw_set(desc, value);
        ret = 0;
    }
    if (ret == 0)
        flag_set(desc, FLAG_IS_OUT);
    return ret;
}

} // namespace

extern "C" {

// Registers the chip with its private data pointer. A negative chip->base asks for a free range,
// any other value for exactly that range. The chip itself is not copied, so it must stay alive
// until gpiochip_remove.
int gpiochip_add_data(struct gpio_chip *chip, void *data)
{
    if (!chip->ngpio)
        return -EINVAL;
    struct gpio_device *gdev = (struct gpio_device *)kzalloc(sizeof(*gdev), GFP_KERNEL);
    struct gpio_desc *descs = (struct gpio_desc *)kcalloc(chip->ngpio, sizeof(*descs), GFP_KERNEL);
    // Either allocation may have failed; kfree accepts null, so both can be released without
    // telling which.
    if (!gdev || !descs) {
        kfree(gdev);
        kfree(descs);
        return -ENOMEM;
    }
    gdev->chip = chip;
    gdev->descs = descs;
    gdev->ngpio = chip->ngpio;
    gdev->data = data;
    for (u16 i = 0; i < chip->ngpio; i++) {
        descs[i].gdev = gdev;
        // The name pointer is shared with the chip's names array, so the strings must outlive the
        // registration.
        descs[i].name = chip->names ? chip->names[i] : nullptr;
    }

    // Held from the search for a range until the device is linked in, or two chips being added at
    // once could both pick the same numbers.
    spin_lock(&gpio_lock);
    int base = chip->base;
    int err = 0;
    if (base < 0) {
        base = find_base_locked(chip->ngpio);
        if (base < 0)
            err = -EBUSY;
    } else if (base + chip->ngpio > ARCH_NR_GPIOS) {
        err = -EINVAL;
    } else {
        // Ranges are half-open: a chip with base 0 and 8 lines does not clash with a new one at
        // base 8, since 0 + 8 > 8 is false, but it does with one at base 7.
        for (struct gpio_device *g = gpio_devices; g; g = g->next)
            if (g->base + g->ngpio > base && g->base < base + chip->ngpio)
                err = -EBUSY;
    }
    if (!err) {
        gdev->base = base;
        // The chosen number is written back to the chip and stays there after gpiochip_remove, so
        // adding the same chip again asks for that same fixed range.
        chip->base = base;
        chip->gpiodev = gdev;
        // Walks the links rather than the nodes, so that inserting at the head needs no special
        // case. The order by base must hold because find_base_locked depends on it.
        struct gpio_device **pp = &gpio_devices;
        while (*pp && (*pp)->base < base)
            pp = &(*pp)->next;
        gdev->next = *pp;
        *pp = gdev;
    }
    spin_unlock(&gpio_lock);
    if (err) {
        printk(KERN_ERR "gpiochip_add_data: GPIOs %d..%d (%s) failed to register, %d\n", chip->base,
               chip->base + chip->ngpio - 1, chip->label ? chip->label : "generic", err);
        kfree(descs);
        kfree(gdev);
        return err;
    }
    // Lines start in the direction the chip reports.
    for (u16 i = 0; i < chip->ngpio; i++)
        if (chip->get_direction && chip->get_direction(chip, i) == GPIO_LINE_DIRECTION_OUT)
            flag_set(&descs[i], FLAG_IS_OUT);
    return 0;
}

int gpiochip_add(struct gpio_chip *chip) { return gpiochip_add_data(chip, nullptr); }

// Frees the device together with its descriptors. A line still requested is only reported and does
// not stop the removal, so users must have given up their descriptors by then. A chip that is not
// registered is ignored.
void gpiochip_remove(struct gpio_chip *chip)
{
    struct gpio_device *gdev = chip->gpiodev;
    if (!gdev)
        return;
    for (u16 i = 0; i < gdev->ngpio; i++) {
        gpiod_unexport(&gdev->descs[i]);
        if (flag(&gdev->descs[i], FLAG_REQUESTED))
            printk(KERN_CRIT "gpio: REMOVING GPIOCHIP WITH GPIOS STILL REQUESTED\n");
    }
    spin_lock(&gpio_lock);
    for (struct gpio_device **pp = &gpio_devices; *pp; pp = &(*pp)->next) {
        if (*pp == gdev) {
            *pp = gdev->next;
            break;
        }
    }
    spin_unlock(&gpio_lock);
    chip->gpiodev = nullptr;
    kfree(gdev->descs);
    kfree(gdev);
}

void *gpiochip_get_data(struct gpio_chip *chip) { return chip->gpiodev ? chip->gpiodev->data : nullptr; }

// Takes an offset within the chip, not a global number. As gpiod_request replaces a missing label
// by "?", null means the line is free or out of range.
const char *gpiochip_is_requested(struct gpio_chip *chip, unsigned int offset)
{
    if (!chip->gpiodev || offset >= chip->ngpio)
        return nullptr;
    struct gpio_desc *d = &chip->gpiodev->descs[offset];
    return flag(d, FLAG_REQUESTED) ? d->label : nullptr;
}

// With a chip at base 32, number 35 yields descs[3]. The lock is released before returning, so the
// result stays usable only while the chip remains registered.
struct gpio_desc *gpio_to_desc(unsigned int gpio)
{
    struct gpio_desc *desc = nullptr;
    spin_lock(&gpio_lock);
    for (struct gpio_device *g = gpio_devices; g; g = g->next) {
        if ((unsigned)g->base <= gpio && gpio < (unsigned)(g->base + g->ngpio)) {
            desc = &g->descs[gpio - g->base];
            break;
        }
    }
    spin_unlock(&gpio_lock);
    // A number in the valid range that has no chip gives null without a message, which lets
    // gpio_request answer with -EPROBE_DEFER.
    if (!desc && !gpio_is_valid((int)gpio))
        printk(KERN_WARNING "invalid GPIO %d\n", (int)gpio);
    return desc;
}

// The reverse of gpio_to_desc: base 32 plus offset 3 gives 35. The result is -1 when there is no
// descriptor or device.
int desc_to_gpio(const struct gpio_desc *desc)
{
    return desc && desc->gdev ? desc->gdev->base + (int)offset_of(desc) : -1;
}

struct gpio_chip *gpiod_to_chip(const struct gpio_desc *desc)
{
    return desc && desc->gdev ? desc->gdev->chip : nullptr;
}

struct gpio_chip *gpio_to_chip(unsigned int gpio)
{
    struct gpio_chip *chip = nullptr;
    spin_lock(&gpio_lock);
    // Registered ranges never overlap, so at most one device matches and going on after a hit
    // changes nothing.
    for (struct gpio_device *g = gpio_devices; g; g = g->next)
        if ((unsigned)g->base <= gpio && gpio < (unsigned)(g->base + g->ngpio))
            chip = g->chip;
    spin_unlock(&gpio_lock);
    return chip;
}

int gpiod_request(struct gpio_desc *desc, const char *label)
{
    VALIDATE_DESC(desc);
    // Claims the line before anything else is touched; a second caller gets -EBUSY and leaves the
    // owner's label alone.
    if (flag_test_and_set(desc, FLAG_REQUESTED))
        return -EBUSY;
    desc->label = label ? label : "?";
    struct gpio_chip *chip = desc->gdev->chip;
    unsigned off = offset_of(desc);
    if (chip->request) {
        int ret = chip->request(chip, off);
        if (ret < 0) {
            // The label goes before the flag: once the flag is clear, another caller may claim the
            // line and store a label that a late reset would wipe.
            desc->label = nullptr;
            flag_clear(desc, FLAG_REQUESTED);
            return ret;
        }
    }
    // Brings the recorded direction in line with the hardware. Any answer but "out", an error
    // included, counts as not an output.
    if (chip->get_direction) {
        if (chip->get_direction(chip, off) == GPIO_LINE_DIRECTION_OUT)
            flag_set(desc, FLAG_IS_OUT);
        else
            flag_clear(desc, FLAG_IS_OUT);
    }
    return 0;
}

// Undoes gpiod_request. A null descriptor is ignored silently, a line that is not requested only
// with a warning.
void gpiod_free(struct gpio_desc *desc)
{
    if (!desc || !desc->gdev || !flag(desc, FLAG_REQUESTED)) {
        if (desc)
            printk(KERN_WARNING "gpiod_free: GPIO %d is not requested\n", desc_to_gpio(desc));
        return;
    }
    gpiod_unexport(desc);
    struct gpio_chip *chip = desc->gdev->chip;
    if (chip && chip->free)
        chip->free(chip, offset_of(desc));
    desc->label = nullptr;
    // Polarity belongs to the user of the line, so the next one starts without inversion.
    // FLAG_REQUESTED is cleared last, because from then on the line can be claimed again.
    flag_clear(desc, FLAG_ACTIVE_LOW);
    flag_clear(desc, FLAG_REQUESTED);
}

int gpiod_get_direction(struct gpio_desc *desc)
{
    VALIDATE_DESC(desc);
    struct gpio_chip *chip = desc->gdev->chip;
    if (!chip->get_direction)
        return -ENOTSUPP;
    int ret = chip->get_direction(chip, offset_of(desc));
    // An error returns before the recorded direction is touched.
    if (ret < 0)
        return ret;
    if (ret == GPIO_LINE_DIRECTION_OUT)
        flag_set(desc, FLAG_IS_OUT);
    else
        flag_clear(desc, FLAG_IS_OUT);
    return ret;
}

int gpiod_direction_input(struct gpio_desc *desc)
{
    VALIDATE_DESC(desc);
    struct gpio_chip *chip = desc->gdev->chip;
    unsigned off = offset_of(desc);
    // A line that cannot be read cannot be an input.
    if (!chip->get && chip->direction_input) {
        printk(KERN_WARNING "gpiod_direction_input: missing get() but have direction_input()\n");
        return -EIO;
    }
    int ret = 0;
    // Without a direction_input call the request succeeds only if the chip reports that the line
    // is an input already.
    if (chip->direction_input)
        ret = chip->direction_input(chip, off);
    else if (!chip->get_direction || chip->get_direction(chip, off) != GPIO_LINE_DIRECTION_IN)
        ret = -EIO;
    if (ret == 0)
        flag_clear(desc, FLAG_IS_OUT);
    return ret;
}

int gpiod_direction_output_raw(struct gpio_desc *desc, int value)
{
    VALIDATE_DESC(desc);
    return output_raw_commit(desc, value);
}

int gpiod_direction_output(struct gpio_desc *desc, int value)
{
    VALIDATE_DESC(desc);
    // On an active-low line a logical 1 is driven as physical 0, and 0 as 1. Either way the result
    // is exactly 0 or 1.
    value = flag(desc, FLAG_ACTIVE_LOW) ? !value : !!value;
    return output_raw_commit(desc, value);
}

int gpiod_get_raw_value(const struct gpio_desc *desc)
{
    VALIDATE_DESC(desc);
    return raw_get(desc);
}

int gpiod_get_value(const struct gpio_desc *desc)
{
    VALIDATE_DESC(desc);
    int v = raw_get(desc);
    // Errors must leave before the inversion: !(-EIO) is 0 and would pass for a valid level.
    if (v < 0)
        return v;
    return flag(desc, FLAG_ACTIVE_LOW) ? !v : v;
}

void gpiod_set_raw_value(struct gpio_desc *desc, int value)
{
    VALIDATE_DESC_VOID(desc);
    raw_set(desc, value);
}

void gpiod_set_value(struct gpio_desc *desc, int value)
{
    VALIDATE_DESC_VOID(desc);
    raw_set(desc, flag(desc, FLAG_ACTIVE_LOW) ? !value : !!value);
}

// The cansleep forms are plain aliases here and run the same code as the calls without the suffix.
int gpiod_get_value_cansleep(const struct gpio_desc *desc) { return gpiod_get_value(desc); }
int gpiod_get_raw_value_cansleep(const struct gpio_desc *desc) { return gpiod_get_raw_value(desc); }
void gpiod_set_value_cansleep(struct gpio_desc *desc, int value) { gpiod_set_value(desc, value); }
void gpiod_set_raw_value_cansleep(struct gpio_desc *desc, int value) { gpiod_set_raw_value(desc, value); }

int gpiod_is_active_low(const struct gpio_desc *desc)
{
    VALIDATE_DESC(desc);
    return flag(desc, FLAG_ACTIVE_LOW);
}

void gpiod_toggle_active_low(struct gpio_desc *desc)
{
    VALIDATE_DESC_VOID(desc);
    // An atomic flip keeps changes that other threads make to the remaining flag bits at the same
    // time.
    __atomic_xor_fetch(&desc->flags, 1u << FLAG_ACTIVE_LOW, __ATOMIC_RELAXED);
}

int gpiod_cansleep(const struct gpio_desc *desc)
{
    VALIDATE_DESC(desc);
    return desc->gdev->chip->can_sleep;
}

int gpio_request(unsigned int gpio, const char *label)
{
    struct gpio_desc *desc = gpio_to_desc(gpio);
    // A valid number without a chip yet may still appear later.
    if (!desc && gpio_is_valid((int)gpio))
        return -EPROBE_DEFER;
    return gpiod_request(desc, label);
}

// Requests a line and sets it up according to the GPIOF_ flags in one call. If a later step fails,
// the line is freed again, so the caller holds it only when the result is 0.
int gpio_request_one(unsigned int gpio, unsigned long flags, const char *label)
{
    int err = gpio_request(gpio, label);
    if (err)
        return err;
    struct gpio_desc *desc = gpio_to_desc(gpio);
    if (!desc)
        return 0;
    if (flags & GPIOF_ACTIVE_LOW)
        flag_set(desc, FLAG_ACTIVE_LOW);
    // The starting level is physical: GPIOF_INIT_HIGH drives the line high even if
    // GPIOF_ACTIVE_LOW was set just before.
    if (flags & GPIOF_DIR_IN)
        err = gpiod_direction_input(desc);
    else
        err = gpiod_direction_output_raw(desc, (flags & GPIOF_INIT_HIGH) ? 1 : 0);
    if (!err && (flags & GPIOF_EXPORT))
        err = gpiod_export(desc, flags & GPIOF_EXPORT_CHANGEABLE);
    if (err)
        gpiod_free(desc);
    return err;
}

void gpio_free(unsigned int gpio) { gpiod_free(gpio_to_desc(gpio)); }
int gpio_direction_input(unsigned int gpio) { return gpiod_direction_input(gpio_to_desc(gpio)); }
int gpio_direction_output(unsigned int gpio, int value)
{
    return gpiod_direction_output_raw(gpio_to_desc(gpio), value);
}
int gpio_get_value(unsigned int gpio) { return gpiod_get_raw_value(gpio_to_desc(gpio)); }

int gpio_to_irq(unsigned int gpio)
{
    struct gpio_chip *chip = gpio_to_chip(gpio);
    if (!chip || !chip->to_irq)
        return -ENXIO;
    // The chip expects its own offset: number 35 on a chip with base 32 is passed as 3.
    return chip->to_irq(chip, gpio - (unsigned)chip->gpiodev->base);
}
void gpio_set_value(unsigned int gpio, int value) { gpiod_set_raw_value(gpio_to_desc(gpio), value); }
int gpio_get_value_cansleep(unsigned int gpio) { return gpio_get_value(gpio); }
void gpio_set_value_cansleep(unsigned int gpio, int value) { gpio_set_value(gpio, value); }
int gpio_cansleep(unsigned int gpio) { return gpiod_cansleep(gpio_to_desc(gpio)); }

EXPORT_SYMBOL(gpiochip_add_data);
EXPORT_SYMBOL(gpiochip_remove);
EXPORT_SYMBOL(gpiochip_get_data);
EXPORT_SYMBOL(gpio_to_desc);
EXPORT_SYMBOL(desc_to_gpio);
EXPORT_SYMBOL(gpiod_to_chip);
EXPORT_SYMBOL(gpio_to_chip);
EXPORT_SYMBOL(gpiod_get_direction);
EXPORT_SYMBOL(gpiod_direction_input);
EXPORT_SYMBOL(gpiod_direction_output);
EXPORT_SYMBOL(gpiod_direction_output_raw);
EXPORT_SYMBOL(gpiod_get_value);
EXPORT_SYMBOL(gpiod_get_raw_value);
EXPORT_SYMBOL(gpiod_set_value);
EXPORT_SYMBOL(gpiod_set_raw_value);
EXPORT_SYMBOL(gpiod_get_value_cansleep);
EXPORT_SYMBOL(gpiod_get_raw_value_cansleep);
EXPORT_SYMBOL(gpiod_set_value_cansleep);
EXPORT_SYMBOL(gpiod_set_raw_value_cansleep);
EXPORT_SYMBOL(gpiod_is_active_low);
EXPORT_SYMBOL(gpiod_toggle_active_low);
EXPORT_SYMBOL(gpiod_cansleep);
EXPORT_SYMBOL(gpio_request);
EXPORT_SYMBOL(gpio_request_one);
EXPORT_SYMBOL(gpio_free);
EXPORT_SYMBOL(gpio_direction_input);
EXPORT_SYMBOL(gpio_direction_output);
EXPORT_SYMBOL(gpio_get_value);
EXPORT_SYMBOL(gpio_set_value);
EXPORT_SYMBOL(gpio_get_value_cansleep);
EXPORT_SYMBOL(gpio_set_value_cansleep);
EXPORT_SYMBOL(gpio_cansleep);
}

// Counts the claimed lines over all registered chips. The lock keeps the list stable but not the
// flags, so with requests running in parallel the count is only a snapshot.
unsigned int kx_gpio_requested_count(void)
{
    unsigned n = 0;
    spin_lock(&gpio_lock);
    for (struct gpio_device *g = gpio_devices; g; g = g->next)
        for (u16 i = 0; i < g->ngpio; i++)
            n += flag(&g->descs[i], FLAG_REQUESTED);
    spin_unlock(&gpio_lock);
    return n;
}
