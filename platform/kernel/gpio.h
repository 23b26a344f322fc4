// The platform's GPIO library: gpio_chip registration, line descriptors with their flags
// (requested, output, active-low, exported), raw and logical values, the legacy number-based calls
// and the sysfs export under /sys/class/gpio, named from the chip's `names` where it has them.
#pragma once

#include "platform/kernel/types.h"

struct device;
struct module;
struct gpio_device;

#define ARCH_NR_GPIOS 512

struct gpio_chip {
    const char *label;
    struct gpio_device *gpiodev;
    struct device *parent;
    struct module *owner;
    int (*request)(struct gpio_chip *chip, unsigned int offset);
    void (*free)(struct gpio_chip *chip, unsigned int offset);
    int (*get_direction)(struct gpio_chip *chip, unsigned int offset); // 1 input, 0 output
    int (*direction_input)(struct gpio_chip *chip, unsigned int offset);
    int (*direction_output)(struct gpio_chip *chip, unsigned int offset, int value);
    int (*get)(struct gpio_chip *chip, unsigned int offset);
    void (*set)(struct gpio_chip *chip, unsigned int offset, int value);
    int (*to_irq)(struct gpio_chip *chip, unsigned int offset);
    int base;       // first number; negative: the library picks one from the top down
    u16 ngpio;
    const char *const *names; // line names (NULL entries allowed), used for the sysfs export
    bool can_sleep;
};

// Descriptor flags (bit numbers), as on the platform.
#define FLAG_REQUESTED 0
#define FLAG_IS_OUT 1
#define FLAG_EXPORT 2
#define FLAG_SYSFS 3
#define FLAG_ACTIVE_LOW 6

struct gpio_desc {
    struct gpio_device *gdev;
    u32 flags;
    const char *label;
    const char *name;
};

#define GPIO_LINE_DIRECTION_IN 1
#define GPIO_LINE_DIRECTION_OUT 0

// gpio_request_one flags.
#define GPIOF_DIR_OUT (0 << 0)
#define GPIOF_DIR_IN (1 << 0)
#define GPIOF_INIT_LOW (0 << 1)
#define GPIOF_INIT_HIGH (1 << 1)
#define GPIOF_IN (GPIOF_DIR_IN)
#define GPIOF_OUT_INIT_LOW (GPIOF_DIR_OUT | GPIOF_INIT_LOW)
#define GPIOF_OUT_INIT_HIGH (GPIOF_DIR_OUT | GPIOF_INIT_HIGH)
#define GPIOF_ACTIVE_LOW (1 << 2)
#define GPIOF_EXPORT (1 << 5)
#define GPIOF_EXPORT_CHANGEABLE (1 << 6)
#define GPIOF_EXPORT_DIR_FIXED (GPIOF_EXPORT)
#define GPIOF_EXPORT_DIR_CHANGEABLE (GPIOF_EXPORT | GPIOF_EXPORT_CHANGEABLE)

extern "C" {
// -EBUSY when the range overlaps a registered chip or no free range is left, -EINVAL for a range
// outside 0..ARCH_NR_GPIOS-1 or no lines.
int gpiochip_add_data(struct gpio_chip *chip, void *data);
int gpiochip_add(struct gpio_chip *chip);
void gpiochip_remove(struct gpio_chip *chip);
void *gpiochip_get_data(struct gpio_chip *chip);
const char *gpiochip_is_requested(struct gpio_chip *chip, unsigned int offset);

// A NULL descriptor is an absent optional line: the calls on it do nothing and return 0.
struct gpio_desc *gpio_to_desc(unsigned int gpio);
int desc_to_gpio(const struct gpio_desc *desc);
struct gpio_chip *gpiod_to_chip(const struct gpio_desc *desc);
// The chip of a global number (NULL when no chip holds it).
struct gpio_chip *gpio_to_chip(unsigned int gpio);

int gpiod_request(struct gpio_desc *desc, const char *label);
void gpiod_free(struct gpio_desc *desc);
int gpiod_get_direction(struct gpio_desc *desc);
int gpiod_direction_input(struct gpio_desc *desc);
int gpiod_direction_output(struct gpio_desc *desc, int value);     // logical value
int gpiod_direction_output_raw(struct gpio_desc *desc, int value); // line level
int gpiod_get_value(const struct gpio_desc *desc);
int gpiod_get_raw_value(const struct gpio_desc *desc);
void gpiod_set_value(struct gpio_desc *desc, int value);
void gpiod_set_raw_value(struct gpio_desc *desc, int value);
int gpiod_get_value_cansleep(const struct gpio_desc *desc);
int gpiod_get_raw_value_cansleep(const struct gpio_desc *desc);
void gpiod_set_value_cansleep(struct gpio_desc *desc, int value);
void gpiod_set_raw_value_cansleep(struct gpio_desc *desc, int value);
int gpiod_is_active_low(const struct gpio_desc *desc);
void gpiod_toggle_active_low(struct gpio_desc *desc);
int gpiod_cansleep(const struct gpio_desc *desc);

// Legacy number-based calls: values are line levels.
static inline bool gpio_is_valid(int number) { return number >= 0 && number < ARCH_NR_GPIOS; }
int gpio_request(unsigned int gpio, const char *label);
int gpio_request_one(unsigned int gpio, unsigned long flags, const char *label);
void gpio_free(unsigned int gpio);
int gpio_direction_input(unsigned int gpio);
int gpio_direction_output(unsigned int gpio, int value);
int gpio_get_value(unsigned int gpio);
// The interrupt of a line: the chip's to_irq, -ENXIO without one or without a chip.
int gpio_to_irq(unsigned int gpio);
void gpio_set_value(unsigned int gpio, int value);
int gpio_get_value_cansleep(unsigned int gpio);
void gpio_set_value_cansleep(unsigned int gpio, int value);
int gpio_cansleep(unsigned int gpio);

// sysfs: /sys/class/gpio/<line name or "gpio%u"> with "direction", "value" and "active_low". The
// name is the chip's `names` entry at the time of the export, else the one the line got when the
// chip was added.
int gpiod_export(struct gpio_desc *desc, bool direction_may_change);
void gpiod_unexport(struct gpio_desc *desc);
int gpio_export(unsigned int gpio, bool direction_may_change);
void gpio_unexport(unsigned int gpio);
}

// /sys/class, made on first use; the GPIO and LED classes put their directories under it.
struct kobject *kx_sysfs_class_dir(void);

// Lines currently requested, over all chips (tests).
unsigned int kx_gpio_requested_count(void);
