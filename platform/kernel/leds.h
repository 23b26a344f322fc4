// The platform's LED class: LED devices under /sys/class/leds/<name> with "brightness",
// "max_brightness" and "trigger", brightness set through the fast operation or, for LEDs that can
// only sleep, the blocking one on the system work queue, and LED triggers that drive the LEDs
// attached to them.
#pragma once

#include "platform/kernel/fs/kobject.h"
#include "platform/kernel/list.h"
#include "platform/kernel/rwlock.h"
#include "platform/kernel/types.h"
#include "platform/kernel/workqueue.h"

struct device;
struct fwnode_handle;
struct led_trigger;

// Longest class-device name, terminator included.
#define LED_MAX_NAME_SIZE 64

// How a registration composes the class-device name. From the firmware node's "label" (prefixed
// "devicename:" when a devicename is given); else from its "color" (an index into the colour
// names) and "function" (with "function-enumerator": "-<n>"), as "color:function", prefixed
// "devicename:" when devname_mandatory; else "devicename:default_label"; else the node's name.
struct led_init_data {
    struct fwnode_handle *fwnode;
    const char *default_label;
    const char *devicename;
    bool devname_mandatory;
};

// A brightness is a plain unsigned number up to the LED's maximum (drivers use values far above
// LED_FULL), so the type has the whole unsigned range.
enum led_brightness : u32 {
    LED_OFF = 0,
    LED_ON = 1,
    LED_HALF = 127,
    LED_FULL = 255,
};

struct led_classdev {
    const char *name;
    enum led_brightness brightness;
    unsigned int max_brightness; // 0 at registration: LED_FULL
    int flags;
    // Must not sleep.
    void (*brightness_set)(struct led_classdev *led_cdev, enum led_brightness brightness);
    // May sleep; used when brightness_set is absent (from a work item) and by the sync set.
    int (*brightness_set_blocking)(struct led_classdev *led_cdev, enum led_brightness brightness);
    // The current brightness from the hardware; a negative value leaves the stored one.
    enum led_brightness (*brightness_get)(struct led_classdev *led_cdev);
    struct device *dev; // the device it was registered under (the platform's class device's parent)
    struct list_head node; // on the list of all LEDs
    const char *default_trigger;
    struct led_trigger *trigger;
    struct list_head trig_list;
    void *trigger_data;
    bool activated;
    struct work_struct set_brightness_work;
    enum led_brightness delayed_set_value;
    // The class device: /sys/class/leds/<name>; the name carries "_<n>" when taken.
    struct kobject kx_kobj;
    bool kx_registered;
};

struct led_trigger {
    const char *name;
    int (*activate)(struct led_classdev *led_cdev);
    void (*deactivate)(struct led_classdev *led_cdev);
    rwlock_t leddev_list_lock;
    struct list_head led_cdevs;
    struct list_head next_trig;
};

extern "C" {
// 0, -EINVAL for a record without name, -ENOMEM, or the sysfs error. Without init data the name
// is the record's own; with it the composed one (-EINVAL when none can be composed, or when
// devname_mandatory comes without a devicename).
int led_classdev_register_ext(struct device *parent, struct led_classdev *led_cdev,
                              struct led_init_data *init_data);
// led_classdev_register_ext without init data.
int led_classdev_register(struct device *parent, struct led_classdev *led_cdev);
// Composes the name as described at led_init_data into `name` (LED_MAX_NAME_SIZE bytes).
int led_compose_name(struct device *dev, struct led_init_data *init_data, char *name);
void led_classdev_unregister(struct led_classdev *led_cdev);

// Stores min(brightness, max) and drives it (blocking-only LEDs: from system_wq).
void led_set_brightness(struct led_classdev *led_cdev, enum led_brightness brightness);
void led_set_brightness_nosleep(struct led_classdev *led_cdev, enum led_brightness brightness);
// Stores and drives through the blocking operation at once; -ENOTSUPP without one.
int led_set_brightness_sync(struct led_classdev *led_cdev, enum led_brightness brightness);
// Reads the hardware into `brightness` when the LED has a get operation.
int led_update_brightness(struct led_classdev *led_cdev);

// -EEXIST for a name already registered.
int led_trigger_register(struct led_trigger *trigger);
void led_trigger_unregister(struct led_trigger *trigger);
// led_set_brightness on every LED attached to the trigger.
void led_trigger_event(struct led_trigger *trigger, enum led_brightness brightness);
// Detaches the LED from its trigger (turning it off) and attaches `trigger` (NULL: none).
int led_trigger_set(struct led_classdev *led_cdev, struct led_trigger *trigger);
void led_trigger_remove(struct led_classdev *led_cdev);
// Attaches the registered trigger named by the LED's default_trigger, if any.
void led_trigger_set_default(struct led_classdev *led_cdev);
}

// The registered LED of that class-device name (tests and the board's own lookups).
struct led_classdev *kx_led_find(const char *name);
