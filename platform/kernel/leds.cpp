// LED class and LED triggers: registration of LED devices, brightness set and get, the sysfs
// attributes of /sys/class/leds/<name>, and triggers that LEDs attach to by name.
#include "platform/kernel/leds.h"

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/gpio.h"
#include "platform/kernel/init.h"
#include "platform/kernel/kstrtox.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/of.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/string.h"

namespace {

// One lock over the list of LEDs and the list of triggers (the platform's two rw-semaphores;
// nothing here holds one while wanting the other in the opposite order).
DEFINE_MUTEX(leds_lock);
LIST_HEAD(leds_list);
LIST_HEAD(trigger_list);
// Stays null until class_dir_locked manages to create it, and is read and written under leds_lock.
struct kobject *leds_class_kobj;

// Valid just for kobjects embedded as kx_kobj in a led_classdev, which holds for the attribute
// handlers below because their files belong to led_ktype.
struct led_classdev *cdev_of(struct kobject *kobj) { return container_of(kobj, struct led_classdev, kx_kobj); }

// Caller holds leds_lock. The comparison uses the kobject's name, not led->name, because a
// collision at registration can give the kobject a suffix that the record's own name lacks.
struct led_classdev *find_locked(const char *name)
{
    struct led_classdev *led;
    list_for_each_entry(led, &leds_list, node)
        if (!strcmp(kobject_name(&led->kx_kobj), name))
            return led;
    return nullptr;
}

// Caller holds leds_lock. sysfs_streq ignores a trailing newline, so "timer\n" written to the
// trigger file finds the trigger "timer".
struct led_trigger *trigger_find_locked(const char *name)
{
    struct led_trigger *trig;
    list_for_each_entry(trig, &trigger_list, next_trig)
        if (sysfs_streq(name, trig->name))
            return trig;
    return nullptr;
}

// Prefers the fast operation. With neither operation present nothing is driven, and only the value
// stored by the caller changes.
void set_brightness_nopm(struct led_classdev *led, enum led_brightness value)
{
    if (led->brightness_set) {
        led->brightness_set(led, value);
        return;
    }
    // A LED that can only sleep is driven from the system work queue.
    if (led->brightness_set_blocking) {
        // One slot, not a queue: a second request before the work runs overwrites the first, so
        // the LED goes straight to the latest value. It is written before scheduling so that the
        // work finds it.
        led->delayed_set_value = value;
        schedule_work(&led->set_brightness_work);
    }
}

void set_brightness_work(struct work_struct *work)
{
    struct led_classdev *led = container_of(work, struct led_classdev, set_brightness_work);
    if (led->brightness_set_blocking)
        led->brightness_set_blocking(led, led->delayed_set_value);
}

// Caller holds leds_lock. Does nothing for an LED without a trigger, so the LED's brightness is
// then left alone.
void detach_locked(struct led_classdev *led)
{
    struct led_trigger *old = led->trigger;
    if (!old)
        return;
    // led_trigger_event walks this list under the read lock without taking leds_lock, so unlinking
    // needs the write lock. Once it is released, new events no longer reach this LED.
    write_lock(&old->leddev_list_lock);
    list_del_init(&led->trig_list);
    write_unlock(&old->leddev_list_lock);
    led->trigger = nullptr;
    led->trigger_data = nullptr;
    // activated is set only after a successful attach, so deactivate is paired with an attach that
    // completed.
    if (led->activated && old->deactivate)
        old->deactivate(led);
    led->activated = false;
    // Comes last, so the LED ends up off whatever deactivate did to it.
    led_set_brightness(led, LED_OFF);
}

// Caller holds leds_lock. Setting the trigger the LED already has returns 0 without calling
// activate again; a null trigger just detaches. The old trigger is gone before the new one is
// tried, so a failed activation leaves the LED with none rather than with the old one.
int trigger_set_locked(struct led_classdev *led, struct led_trigger *trig)
{
    if (led->trigger == trig)
        return 0;
    detach_locked(led);
    if (!trig)
        return 0;
    write_lock(&trig->leddev_list_lock);
    list_add_tail(&led->trig_list, &trig->led_cdevs);
    write_unlock(&trig->leddev_list_lock);
    // Set before activate runs, so the callback can already find its trigger through the LED. The
    // LED is on the trigger's list by now too, so an event may reach it while activate is still
    // running.
    led->trigger = trig;
    int ret = trig->activate ? trig->activate(led) : 0;
    // Undoes the attach by hand instead of through detach_locked, which keeps deactivate from
    // being considered for an activation that failed.
    if (ret) {
        write_lock(&trig->leddev_list_lock);
        list_del_init(&led->trig_list);
        write_unlock(&trig->leddev_list_lock);
        led->trigger = nullptr;
        led_set_brightness(led, LED_OFF);
        printk(KERN_ERR "%s: Failed to activate trigger %s (%d)\n", led->name, trig->name, ret);
        return ret;
    }
    led->activated = true;
    return 0;
}

// Caller holds leds_lock. An LED that already has a trigger keeps it. A default trigger that is
// not registered yet is no error, since led_trigger_register comes back here for the LEDs on the
// list.
void set_default_locked(struct led_classdev *led)
{
    if (!led->default_trigger || led->trigger)
        return;
    struct led_trigger *trig = trigger_find_locked(led->default_trigger);
    if (trig)
        trigger_set_locked(led, trig);
}

ssize_t brightness_show(struct kobject *kobj, struct kobj_attribute *, char *buf)
{
    struct led_classdev *led = cdev_of(kobj);
    // Asks the hardware first; without a get operation, or when it reports an error, the stored
    // value is shown.
    led_update_brightness(led);
    return sysfs_emit(buf, "%u\n", (unsigned)led->brightness);
}

// Writing 0 also drops the trigger, while any other value leaves it attached. The number is
// clamped later, so "300" on an LED with a maximum of 255 succeeds and sets 255. leds_lock must
// not be held here, because led_trigger_remove takes it.
ssize_t brightness_store(struct kobject *kobj, struct kobj_attribute *, const char *buf, size_t count)
{
    struct led_classdev *led = cdev_of(kobj);
    ulong32 state;
    int err = kstrtoul(buf, 10, &state);
    if (err)
        return err;
    if (state == LED_OFF)
        led_trigger_remove(led);
    led_set_brightness(led, (enum led_brightness)state);
    // For an LED driven from the work queue, waits until the value has been handed to the driver,
    // so the write does not return ahead of it.
    flush_work(&led->set_brightness_work);
    return (ssize_t)count;
}

ssize_t max_brightness_show(struct kobject *kobj, struct kobj_attribute *, char *buf)
{
    return sysfs_emit(buf, "%u\n", cdev_of(kobj)->max_brightness);
}

// Lists the triggers on one line with the current one in brackets: with "timer" and "heartbeat"
// registered and the second attached, "none timer [heartbeat] ". scnprintf returns what it really
// stored, so len stays within the page even when the list is cut short.
ssize_t trigger_show(struct kobject *kobj, struct kobj_attribute *, char *buf)
{
    struct led_classdev *led = cdev_of(kobj);
    mutex_lock(&leds_lock);
    int len = sysfs_emit(buf, led->trigger ? "none " : "[none] ");
    struct led_trigger *trig;
    list_for_each_entry(trig, &trigger_list, next_trig)
        len += scnprintf(buf + len, SYSFS_PAGE_SIZE - len, trig == led->trigger ? "[%s] " : "%s ",
                         trig->name);
    mutex_unlock(&leds_lock);
    len += scnprintf(buf + len, SYSFS_PAGE_SIZE - len, "\n");
    return len;
}

// An unknown name leaves err at -EINVAL and the current trigger in place. A failed activation is
// passed on to the writer, but by then the old trigger has been detached.
ssize_t trigger_store(struct kobject *kobj, struct kobj_attribute *, const char *buf, size_t count)
{
    struct led_classdev *led = cdev_of(kobj);
    int err = -EINVAL;
    mutex_lock(&leds_lock);
    if (sysfs_streq(buf, "none")) {
        detach_locked(led);
        err = 0;
    } else if (struct led_trigger *trig = trigger_find_locked(buf)) {
        err = trigger_set_locked(led, trig);
    }
    mutex_unlock(&leds_lock);
    return err ? err : (ssize_t)count;
}

struct kobj_attribute brightness_attr = __ATTR(brightness, 0644, brightness_show, brightness_store);
struct kobj_attribute max_brightness_attr = __ATTR(max_brightness, 0444, max_brightness_show, nullptr);
struct kobj_attribute trigger_attr = __ATTR(trigger, 0644, trigger_show, trigger_store);
struct attribute *led_attrs[] = {&brightness_attr.attr, &max_brightness_attr.attr,
                                 &trigger_attr.attr, nullptr};

// The record belongs to its driver; the class device holds no memory of its own.
void led_release(struct kobject *) {}

const struct kobj_type led_ktype = {
    .release = led_release,
    .sysfs_ops = &kobj_sysfs_ops,
    .default_attrs = led_attrs,
    .default_groups = nullptr,
};

} // namespace

namespace {

// Caller holds leds_lock. Created on first use, so an LED may register before leds_init has run. A
// failure leaves the pointer null and the next call tries again.
struct kobject *class_dir_locked()
{
    if (!leds_class_kobj) {
        struct kobject *cls = kx_sysfs_class_dir();
        leds_class_kobj = cls ? kobject_create_and_add("leds", cls) : nullptr;
    }
    return leds_class_kobj;
}

// The class directory is there from start-up, whether or not a board has LEDs.
int leds_init(void)
{
    mutex_lock(&leds_lock);
    class_dir_locked();
    mutex_unlock(&leds_lock);
    return 0;
}
subsys_initcall(leds_init);

} // namespace

extern "C" {

namespace {
// "a:b" into name, cut to the class's name size as the platform cuts it.
void join_name(char *name, const char *a, const char *b)
{
    strlcpy(name, a, LED_MAX_NAME_SIZE);
    strlcat(name, ":", LED_MAX_NAME_SIZE);
    strlcat(name, b, LED_MAX_NAME_SIZE);
}
} // namespace

// Takes the first source that applies, in the order label, color or function, default_label, node
// name. A name that is too long is cut and still returns 0.
int led_compose_name(struct device *, struct led_init_data *init_data, char *name)
{
    static const char *const colors[] = {"white", "red", "green", "blue", "amber", "violet",
                                         "yellow", "ir"};
    if (!name || !init_data)
        return -EINVAL;
    // Null when the firmware node is not a device tree node; then default_label is the one source
    // left.
    struct device_node *np = is_of_node(init_data->fwnode) ? to_of_node(init_data->fwnode) : nullptr;
    const char *devicename = init_data->devicename;
    const char *label = nullptr, *function = nullptr;
    u32 color = 0, enumerator = 0;
    bool has_color = false, has_enum = false;
    if (np) {
        of_property_read_string(np, "label", &label);
        of_property_read_string(np, "function", &function);
        // The table has eight entries, so 2 gives "green" while 8 or more counts as no color at
        // all.
        has_color = of_property_read_u32(np, "color", &color) == 0 && color < ARRAY_SIZE(colors);
        has_enum = of_property_read_u32(np, "function-enumerator", &enumerator) == 0;
    }
    if (label) {
        if (devicename)
            join_name(name, devicename, label);
        else
            strlcpy(name, label, LED_MAX_NAME_SIZE);
    } else if (function || has_color) {
        // Color 2, function "status" and enumerator 1 give "green:status-1". The colon stays when
        // one half is missing: "green:" or ":status".
        char tail[LED_MAX_NAME_SIZE];
        const char *c = has_color ? colors[color] : "";
        join_name(tail, c, function ? function : "");
        if (has_enum) {
            char num[16];
            snprintf(num, sizeof(num), "-%u", enumerator);
            strlcat(tail, num, sizeof(tail));
        }
        // Unlike the label case, a devicename is used here only when it is mandatory.
        // led_classdev_register_ext has already refused a mandatory one that is null; a direct
        // caller must see to that itself.
        if (init_data->devname_mandatory)
            join_name(name, devicename, tail);
        else
            strlcpy(name, tail, LED_MAX_NAME_SIZE);
    } else if (init_data->default_label) {
        if (!devicename) {
            printk(KERN_ERR "Legacy LED naming requires devicename segment");
            return -EINVAL;
        }
        join_name(name, devicename, init_data->default_label);
    } else if (np && np->name) {
        strlcpy(name, np->name, LED_MAX_NAME_SIZE);
    } else {
        return -EINVAL;
    }
    return 0;
}

// Settles the name, resets the class's fields, publishes the kobject and then lets triggers
// attach, with leds_lock held from the name search to the end so that two registrations cannot
// pick the same name. The record must stay in place until it is unregistered, since the lists and
// the kobject live inside it.
int led_classdev_register_ext(struct device *parent, struct led_classdev *led_cdev,
                              struct led_init_data *init_data)
{
    // Declared out here because proposed may point to it for the rest of the function.
    char composed[LED_MAX_NAME_SIZE];
    const char *proposed = led_cdev->name;
    if (init_data) {
        if (init_data->devname_mandatory && !init_data->devicename)
            return -EINVAL;
        int err = led_compose_name(parent, init_data, composed);
        if (err)
            return err;
        proposed = composed;
    }
    if (!proposed)
        return -EINVAL;
    mutex_lock(&leds_lock);
    if (!class_dir_locked()) {
        mutex_unlock(&leds_lock);
        return -ENOMEM;
    }
    char name[128];
    strlcpy(name, proposed, sizeof(name));
    // Each try starts again from the proposed name, so suffixes do not pile up: "green:status"
    // taken gives "green:status_1", then "green:status_2".
    for (unsigned n = 1; find_locked(name); n++)
        snprintf(name, sizeof(name), "%s_%u", proposed, n);
    if (strcmp(name, proposed))
        printk(KERN_WARNING "Led %s renamed to %s due to name collision", proposed, name);

    // The class's own fields start afresh, whatever the record held before.
    memset(&led_cdev->kx_kobj, 0, sizeof(led_cdev->kx_kobj));
    INIT_LIST_HEAD(&led_cdev->node);
    INIT_LIST_HEAD(&led_cdev->trig_list);
    // Must be ready before the default trigger attaches below, because a trigger's activate may
    // set the brightness and so schedule this work.
    INIT_WORK(&led_cdev->set_brightness_work, set_brightness_work);
    led_cdev->trigger = nullptr;
    led_cdev->trigger_data = nullptr;
    led_cdev->activated = false;
    led_cdev->dev = parent;
    // The name goes through "%s" so that a percent sign in it is not read as a format.
    int err = kobject_init_and_add(&led_cdev->kx_kobj, &led_ktype, leds_class_kobj, "%s", name);
    if (err) {
        // A kobject that failed to be added still holds its initial reference, which this drops.
        // led_release frees nothing, so the record remains the driver's.
        kobject_put(&led_cdev->kx_kobj);
        mutex_unlock(&leds_lock);
        return err;
    }
    // Has to precede the default trigger: brightness is clamped to this field, and a maximum of 0
    // would turn every request into off.
    if (!led_cdev->max_brightness)
        led_cdev->max_brightness = LED_FULL;
    list_add_tail(&led_cdev->node, &leds_list);
    led_cdev->kx_registered = true;
    // Starts from the state the hardware is in; a read error is ignored and does not fail the
    // registration.
    led_update_brightness(led_cdev);
    set_default_locked(led_cdev);
    mutex_unlock(&leds_lock);
    return 0;
}

int led_classdev_register(struct device *parent, struct led_classdev *led_cdev)
{
    return led_classdev_register_ext(parent, led_cdev, nullptr);
}

// A repeated call returns at once through kx_registered. The flag is read even for a record that
// was never registered, so such a record must hold false there.
void led_classdev_unregister(struct led_classdev *led_cdev)
{
    if (!led_cdev->kx_registered)
        return;
    mutex_lock(&leds_lock);
    detach_locked(led_cdev);
    list_del_init(&led_cdev->node);
    led_cdev->kx_registered = false;
    mutex_unlock(&leds_lock);
    // Waits for a running work item, which uses the record, so it must come before the driver can
    // free it. This and the removal of the sysfs files happen after leds_lock is released, because
    // the file handlers take that lock themselves.
    cancel_work_sync(&led_cdev->set_brightness_work);
    kobject_del(&led_cdev->kx_kobj);
    kobject_put(&led_cdev->kx_kobj);
}

// Takes no lock of its own, which lets detach_locked call it under leds_lock and led_trigger_event
// under the trigger's list lock.
void led_set_brightness_nosleep(struct led_classdev *led_cdev, enum led_brightness brightness)
{
    led_cdev->brightness = brightness < led_cdev->max_brightness
                               ? brightness
                               : (enum led_brightness)led_cdev->max_brightness;
    set_brightness_nopm(led_cdev, led_cdev->brightness);
}

void led_set_brightness(struct led_classdev *led_cdev, enum led_brightness brightness)
{
    led_set_brightness_nosleep(led_cdev, brightness);
}

// Calls the driver in the caller's context, so the caller must be able to sleep. The clamped value
// is stored even when -ENOTSUPP is returned.
int led_set_brightness_sync(struct led_classdev *led_cdev, enum led_brightness brightness)
{
    led_cdev->brightness = brightness < led_cdev->max_brightness
                               ? brightness
                               : (enum led_brightness)led_cdev->max_brightness;
    if (!led_cdev->brightness_set_blocking)
        return -ENOTSUPP;
    return led_cdev->brightness_set_blocking(led_cdev, led_cdev->brightness);
}

int led_update_brightness(struct led_classdev *led_cdev)
{
    if (!led_cdev->brightness_get)
        return 0;
    // The enum is unsigned, so an error such as -5 arrives as 0xfffffffb and the cast turns it
    // back into -5. Readings above 0x7fffffff therefore count as errors.
    s32 v = (s32)led_cdev->brightness_get(led_cdev);
    if (v < 0)
        return v;
    led_cdev->brightness = (enum led_brightness)v;
    return 0;
}

int led_trigger_register(struct led_trigger *trigger)
{
    // The lock and list are set up before the trigger is published, since LEDs may be attached to
    // it within this very call.
    rwlock_init(&trigger->leddev_list_lock);
    INIT_LIST_HEAD(&trigger->led_cdevs);
    mutex_lock(&leds_lock);
    if (trigger_find_locked(trigger->name)) {
        mutex_unlock(&leds_lock);
        return -EEXIST;
    }
    list_add_tail(&trigger->next_trig, &trigger_list);
    struct led_classdev *led;
    // LEDs registered earlier whose default_trigger names this one attach now, so LED and trigger
    // drivers may load in either order.
    list_for_each_entry(led, &leds_list, node)
        set_default_locked(led);
    mutex_unlock(&leds_lock);
    return 0;
}

void led_trigger_unregister(struct led_trigger *trigger)
{
    mutex_lock(&leds_lock);
    // Off the list first, so no lookup by name can find it; then its LEDs are detached and turned
    // off. detach_locked does not touch leds_list, so the plain walk is fine.
    list_del_init(&trigger->next_trig);
    struct led_classdev *led;
    list_for_each_entry(led, &leds_list, node)
        if (led->trigger == trigger)
            detach_locked(led);
    mutex_unlock(&leds_lock);
}

// A null trigger is ignored. Each LED clamps to its own maximum: an event of 255 gives 100 on an
// LED whose maximum is 100. The fast operations run under the read lock, so they must neither
// sleep nor change which LEDs are attached.
void led_trigger_event(struct led_trigger *trigger, enum led_brightness brightness)
{
    if (!trigger)
        return;
    read_lock(&trigger->leddev_list_lock);
    struct led_classdev *led;
    list_for_each_entry(led, &trigger->led_cdevs, trig_list)
        led_set_brightness(led, brightness);
    read_unlock(&trigger->leddev_list_lock);
}

// Must not be called from a trigger's activate or deactivate, which already run under leds_lock.
int led_trigger_set(struct led_classdev *led_cdev, struct led_trigger *trigger)
{
    mutex_lock(&leds_lock);
    int ret = trigger_set_locked(led_cdev, trigger);
    mutex_unlock(&leds_lock);
    return ret;
}

void led_trigger_remove(struct led_classdev *led_cdev) { led_trigger_set(led_cdev, nullptr); }

// Does nothing when the LED already has a trigger, and does not report a failed activation.
void led_trigger_set_default(struct led_classdev *led_cdev)
{
    mutex_lock(&leds_lock);
    set_default_locked(led_cdev);
    mutex_unlock(&leds_lock);
}

EXPORT_SYMBOL(led_classdev_register);
EXPORT_SYMBOL(led_classdev_register_ext);
EXPORT_SYMBOL(led_classdev_unregister);
EXPORT_SYMBOL(led_set_brightness);
EXPORT_SYMBOL(led_set_brightness_nosleep);
EXPORT_SYMBOL(led_set_brightness_sync);
EXPORT_SYMBOL(led_update_brightness);
EXPORT_SYMBOL(led_trigger_register);
EXPORT_SYMBOL(led_trigger_unregister);
EXPORT_SYMBOL(led_trigger_event);
EXPORT_SYMBOL(led_trigger_set);
EXPORT_SYMBOL(led_trigger_remove);
}

// Takes the full registered name, any "_1" suffix included. The lock is released before returning,
// so the pointer is good only while the LED's driver keeps the record alive.
struct led_classdev *kx_led_find(const char *name)
{
    mutex_lock(&leds_lock);
    struct led_classdev *led = find_locked(name);
    mutex_unlock(&leds_lock);
    return led;
}
