// sysfs through the VFS: kobject directories, attribute show and store, groups, links, a
// device-style attribute path, and release of kobjects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/kernel/fs/kobject.h"
#include "platform/kernel/fs/sysfs.h"
#include "platform/kernel/fs/vfs_api.h"
#include "tests/platform/kernel/fs/fs_test_util.h"

namespace {

// Creates kobjects and attributes, then reads and writes them as files under /sys. Accesses reach
// the callbacks by two routes: directly through kobj_attribute for brightness, and through the
// sysfs_ops of dev_ktype, which work back from the embedded kobject and attribute to the records
// around them. Callbacks leave what they saw in globals, which the tests check after each access.
// The tests call kx_vfs_init before making objects, and end by dropping their references, children
// before parents, to see the directories go.
int brightness = 3;
std::string last_store;
size_t show_buffer_zeroed_bytes;

// Measures the run of zero bytes before it writes anything, so the test can tell that sysfs handed
// over a fully cleared page.
ssize_t brightness_show(struct kobject *, struct kobj_attribute *, char *buf)
{
    size_t zero = 0;
    while (zero < SYSFS_PAGE_SIZE && !buf[zero])
        zero++;
    show_buffer_zeroed_bytes = zero;
    return sysfs_emit(buf, "%d\n", brightness);
}

// Records the text before checking it, so last_store also holds input that is refused. "255\n"
// sets 255, as strtol stops at the newline.
ssize_t brightness_store(struct kobject *, struct kobj_attribute *, const char *buf, size_t count)
{
    last_store.assign(buf, count);
    if (strlen(buf) != count) // the buffer is terminated right after the written bytes
        return -EINVAL;
    char *end;
    long v = strtol(buf, &end, 10);
    // No digit was consumed, as with "x"; brightness keeps its value.
    if (end == buf)
        return -EINVAL;
    brightness = (int)v;
    return (ssize_t)count;
}

struct kobj_attribute brightness_attr = __ATTR(brightness, 0644, brightness_show, brightness_store);
// Shares brightness_show; the null store is what makes sysfs refuse writes to it.
struct kobj_attribute max_attr = __ATTR(max_brightness, 0444, brightness_show, nullptr);
struct kobj_attribute hidden_attr = __ATTR(hidden, 0444, brightness_show, nullptr);

} // namespace

TEST(Sysfs, AttributeShowAndStoreThroughTheVfs)
{
    kx_vfs_init();
    struct kobject *leds = kobject_create_and_add("leds", kernel_kobj);
    ASSERT_NE(nullptr, leds);
    ASSERT_EQ(0, sysfs_create_file(leds, &brightness_attr.attr));
    ASSERT_EQ(0, sysfs_create_file(leds, &max_attr.attr));
    EXPECT_EQ(-EEXIST, sysfs_create_file(leds, &max_attr.attr));

    EXPECT_EQ("3\n", read_text("/sys/kernel/leds/brightness"));
    EXPECT_EQ(SYSFS_PAGE_SIZE, show_buffer_zeroed_bytes);
    EXPECT_EQ("3\n", read_text("/sys/kernel/leds/brightness", 1));
    EXPECT_EQ(4, write_text("/sys/kernel/leds/brightness", "255\n"));
    EXPECT_EQ("255\n", last_store);
    EXPECT_EQ(255, brightness);
    EXPECT_EQ(-EINVAL, write_text("/sys/kernel/leds/brightness", "x"));
    // The store callback knows only -EINVAL, so -E2BIG shows that sysfs refused the long write
    // itself.
    EXPECT_EQ(-E2BIG, write_text("/sys/kernel/leds/brightness", std::string(4097, '1')));

    struct kstat st;
    ASSERT_EQ(0, kx_vfs_stat("/sys/kernel/leds/brightness", &st));
    EXPECT_EQ(S_IFREG | 0644u, st.mode);
    ASSERT_EQ(0, kx_vfs_stat("/sys/kernel/leds/max_brightness", &st));
    EXPECT_EQ(S_IFREG | 0444u, st.mode);
    ASSERT_EQ(0, kx_vfs_stat("/sys/kernel/leds", &st));
    EXPECT_EQ(S_IFDIR | 0755u, st.mode);
    // No store: not writable even for root.
    EXPECT_EQ(-EACCES, write_text("/sys/kernel/leds/max_brightness", "1"));
    EXPECT_EQ((std::set<std::string>{"brightness", "max_brightness"}),
              list_dir("/sys/kernel/leds"));

    sysfs_remove_file(leds, &max_attr.attr);
    EXPECT_EQ(-ENOENT, kx_vfs_stat("/sys/kernel/leds/max_brightness", &st));
    // Drops the reference from kobject_create_and_add; the directory goes although "brightness"
    // was never removed from it.
    kobject_put(leds);
    EXPECT_EQ(-ENOENT, kx_vfs_stat("/sys/kernel/leds", &st));
}

namespace {

// Ends with a null entry; the positions are the `n` that hide_second receives.
struct attribute *group_attrs[] = {&brightness_attr.attr, &hidden_attr.attr, nullptr};

// A result of 0 leaves the attribute out, and any other replaces its declared mode: brightness
// shows up as 0600, not 0644.
umode_t hide_second(struct kobject *, struct attribute *, int n) { return n == 1 ? 0 : 0600; }

const struct attribute_group named_group = {
    .name = "power",
    .is_visible = hide_second,
    .attrs = group_attrs,
};

// A device model's kind of object: the kobject inside a larger record, with attributes of the
// device_attribute shape served by its own sysfs_ops.
struct fake_device {
    int value;
    // Embedded by value and not first, so the way back to the record has to be container_of and
    // not a cast.
    struct kobject kobj;
};
int releases;

// `dev` is in truth the fake_device that dev_show passed under another type, so it is cast back
// before use.
ssize_t value_show(struct device *dev, struct device_attribute *, char *buf)
{
    return sysfs_emit(buf, "%d\n", ((struct fake_device *)dev)->value);
}
ssize_t value_store(struct device *dev, struct device_attribute *, const char *buf, size_t count)
{
    ((struct fake_device *)dev)->value = atoi(buf);
    return (ssize_t)count;
}
struct device_attribute dev_attr_value = __ATTR(value, 0644, value_show, value_store);

// Makes two steps outwards: from the attribute to its device_attribute, which holds the show
// function, and from the kobject to its fake_device.
ssize_t dev_show(struct kobject *kobj, struct attribute *attr, char *buf)
{
    struct device_attribute *da = container_of(attr, struct device_attribute, attr);
    return da->show((struct device *)container_of(kobj, struct fake_device, kobj), da, buf);
}
ssize_t dev_store(struct kobject *kobj, struct attribute *attr, const char *buf, size_t count)
{
    struct device_attribute *da = container_of(attr, struct device_attribute, attr);
    return da->store((struct device *)container_of(kobj, struct fake_device, kobj), da, buf,
                     count);
}
const struct sysfs_ops dev_ops = {.show = dev_show, .store = dev_store};
// Frees the record that contains the kobject, so nothing may touch the device after its last put.
void dev_release(struct kobject *kobj)
{
    releases++;
    delete container_of(kobj, struct fake_device, kobj);
}
// Files made together with the kobject: the test reads "value" without ever creating it. The null
// ends the list.
struct attribute *dev_default_attrs[] = {&dev_attr_value.attr, nullptr};
const struct kobj_type dev_ktype = {
    .release = dev_release,
    .sysfs_ops = &dev_ops,
    .default_attrs = dev_default_attrs,
};

} // namespace

TEST(Sysfs, GroupsLinksAndDeviceAttributes)
{
    kx_vfs_init();
    struct kset *klass = kset_create_and_add("class", nullptr, nullptr);
    ASSERT_NE(nullptr, klass);
    struct kobject *devices = kobject_create_and_add("devices", nullptr);
    ASSERT_NE(nullptr, devices);

    // Has to come from new, because dev_release deletes it.
    struct fake_device *dev = new fake_device{};
    dev->value = 7;
    ASSERT_EQ(0, kobject_init_and_add(&dev->kobj, &dev_ktype, devices, "gpio%d", 39));
    EXPECT_EQ("7\n", read_text("/sys/devices/gpio39/value"));
    EXPECT_EQ(2, write_text("/sys/devices/gpio39/value", "12"));
    EXPECT_EQ(12, dev->value);
    char *path = kobject_get_path(&dev->kobj, 0);
    // The path starts below the /sys mount, and the string belongs to the caller, who frees it.
    EXPECT_STREQ("/devices/gpio39", path);
    free(path);

    ASSERT_EQ(0, sysfs_create_group(&dev->kobj, &named_group));
    EXPECT_EQ(std::set<std::string>{"brightness"}, list_dir("/sys/devices/gpio39/power"));
    struct kstat st;
    ASSERT_EQ(0, kx_vfs_stat("/sys/devices/gpio39/power/brightness", &st));
    EXPECT_EQ(S_IFREG | 0600u, st.mode);

    // A class directory links to the device where it lives.
    struct kobject *gpio_class = kobject_create_and_add("gpio", &klass->kobj);
    ASSERT_NE(nullptr, gpio_class);
    ASSERT_EQ(0, sysfs_create_link(gpio_class, &dev->kobj, "gpio39"));
    EXPECT_EQ(-EEXIST, sysfs_create_link(gpio_class, &dev->kobj, "gpio39"));
    char target[128] = {};
    ASSERT_GT(kx_vfs_readlink("/sys/class/gpio/gpio39", target, sizeof(target)), 0);
    // Relative to the link's own directory: two steps up from /sys/class/gpio lead to /sys.
    EXPECT_STREQ("../../devices/gpio39", target);
    EXPECT_EQ("12\n", read_text("/sys/class/gpio/gpio39/value"));

    sysfs_remove_group(&dev->kobj, &named_group);
    EXPECT_EQ(-ENOENT, kx_vfs_stat("/sys/devices/gpio39/power", &st));
    sysfs_remove_link(gpio_class, "gpio39");
    // Uses lstat to ask about the link itself; stat would follow it to the device.
    EXPECT_EQ(-ENOENT, kx_vfs_lstat("/sys/class/gpio/gpio39", &st));

    // The last put removes the directory and releases the object through its type.
    struct file *f = kx_vfs_open("/sys/devices/gpio39/value", O_RDONLY, 0);
    ASSERT_FALSE(IS_ERR(f));
    kobject_put(&dev->kobj);
    // The release ran although `f` is still open, so an open attribute file does not keep the
    // object alive.
    EXPECT_EQ(1, releases);
    EXPECT_EQ(-ENOENT, kx_vfs_stat("/sys/devices/gpio39", &st));
    char c;
    // The read is refused before dev_show could reach the freed record.
    EXPECT_EQ(-ENODEV, kx_vfs_read(f, &c, 1));
    kx_vfs_close(f);

    kobject_put(gpio_class);
    kobject_put(devices);
    // The kset goes last, after the gpio directory inside it.
    kset_unregister(klass);
    EXPECT_EQ(-ENOENT, kx_vfs_stat("/sys/class", &st));
}

TEST(Sysfs, DuplicateNamesAreRefused)
{
    kx_vfs_init();
    struct kobject *a = kobject_create_and_add("dup", nullptr);
    ASSERT_NE(nullptr, a);
    // The refused call returns null, so there is no reference to put; the first "dup" is
    // unaffected.
    EXPECT_EQ(nullptr, kobject_create_and_add("dup", nullptr));
    kobject_put(a);
    // The put above freed the name for use again.
    struct kobject *b = kobject_create_and_add("dup", nullptr);
    EXPECT_NE(nullptr, b);
    kobject_put(b);
}
