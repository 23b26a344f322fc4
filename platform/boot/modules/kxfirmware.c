/* A loadable module carried in the initial RAM file system: its init asks for a firmware file
 * that the RAM file system carries under /lib/firmware and reports what it got. */
#include "kxmod.h"

MODULE_VERMAGIC();
MODULE_LICENSE("GPL");
MODULE_INFO(intree, "Y");

struct device;
struct firmware {
    unsigned int size;
    const unsigned char *data;
    void *priv;
};

extern int request_firmware(const struct firmware **fw, const char *name, struct device *dev);
extern void release_firmware(const struct firmware *fw);

static const char kxfirmware_name[] = "kelvara-selftest.bin";

int init_module(void)
{
    const struct firmware *fw = 0;
    int ret = request_firmware(&fw, kxfirmware_name, 0);
    if (ret) {
        printk("kxfirmware: %s not found: %d\n", kxfirmware_name, ret);
        return 0;
    }
    printk("kxfirmware: %s: %u bytes\n", kxfirmware_name, fw->size);
    release_firmware(fw);
    return 0;
}
