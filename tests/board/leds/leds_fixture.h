// Helpers of the LED driver tests: soft GPIO chips with their controller nodes, LED nodes built in
// the live tree, the driver's device, and sysfs reads and writes.
#pragma once

#include <set>
#include <string>

#include "platform/kernel/gpio.h"
#include "platform/kernel/of.h"
#include "platform/kernel/platform_device.h"

// A chip of 32 lines whose levels the test reads and drives; `base` is its global number.
struct soft_gpio {
    struct gpio_chip chip;
    struct device_node *np;
    int level[32];
    bool out[32];
};

// Chip at base 0 (fast) and at base 256 (one that can sleep), each with a controller node
// "/gpio0" (phandle 1) or "/gpio1" (phandle 2) that announces its base. The VFS is up.
void leds_env();
soft_gpio &fast_gpio();
soft_gpio &sleepy_gpio();

struct led_spec {
    const char *node;                    // node name
    const char *label;                   // nullptr: none
    int line;                            // -1: no "gpios"
    int flags = 0;                       // 1: active low
    const char *default_state = nullptr;
    const char *type = nullptr;
    u32 controller = 1;                  // phandle of the controller
};

// A device node "/<name>" compatible with `compat`, and a child per line description.
struct device_node *leds_node(const char *name, std::initializer_list<led_spec> children,
                              const char *compat = "leds-kx");
struct device_node *led_child(struct device_node *parent, const led_spec &s);

// A platform device for the node (or with the zero-terminated words as platform data), probed by
// the driver's probe directly.
struct platform_device *leds_probe(struct device_node *np, const u32 *pdata = nullptr);

std::string sys_read(const std::string &path);   // "" when it cannot be read
int sys_write(const std::string &path, const std::string &text); // bytes or -errno
std::set<std::string> sys_list(const std::string &dir);          // without "." and ".."
std::string led_read(const char *led, const char *attr = "brightness");
int led_write(const char *led, const std::string &text, const char *attr = "brightness");
