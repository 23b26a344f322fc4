/* A loadable module carried in the initial RAM file system: calls the board's exports of the
 * AR7240-family machine groups on the running board and prints what they return. */
#include "kxmod.h"

MODULE_VERMAGIC();
MODULE_LICENSE("GPL");
MODULE_INFO(intree, "Y");

extern int printk(const char *fmt, ...);
extern int is_ar7240(void);
extern int is_scorpion(void);
extern int is_honeybee(void);
extern int is_wasp(void);
extern int is_new_wasp(void);
extern int is_hornet(void);
extern int kx20_change_gpo(unsigned int clear, unsigned int set);
extern int kx10_beep(unsigned int freq);
extern unsigned int virqs;
extern int mips_machgroup;

/* The kernel's platform driver record, as far as a driver fills it in. */
struct kx_list_head {
    void *next, *prev;
};
struct kx_device_driver {
    const char *name;
    void *bus;
    void *owner;
    const void *of_match_table;
    int (*probe)(void *dev);
    int (*remove)(void *dev);
    struct kx_list_head kx_node;
};
struct kx_platform_driver {
    int (*probe)(void *pdev);
    int (*remove)(void *pdev);
    void (*shutdown)(void *pdev);
    struct kx_device_driver driver;
    const void *id_table;
};
extern int register_ag7100_driver(struct kx_platform_driver *drv);
extern void unregister_ag7100_driver(struct kx_platform_driver *drv);

static int kxath_probes;

static int kxath_probe(void *pdev)
{
    (void)pdev;
    kxath_probes++;
    return 0;
}

static struct kx_platform_driver kxath_driver = {
    .probe = kxath_probe,
    .driver = {.name = "ag7100"},
};

int init_module(void)
{
    printk("kxath: machine group %d\n", mips_machgroup);
    printk("kxath: is_ar7240 %d is_scorpion %d is_honeybee %d is_wasp %d is_new_wasp %d is_hornet %d\n",
           is_ar7240(), is_scorpion(), is_honeybee(), is_wasp(), is_new_wasp(), is_hornet());
    printk("kxath: kx20_change_gpo(0, 0x10) = %d\n", kx20_change_gpo(0, 0x10));
    printk("kxath: kx10_beep(440) = %d\n", kx10_beep(440));
    printk("kxath: kx10_beep(0) = %d\n", kx10_beep(0));
    printk("kxath: virqs = %#x\n", virqs);
    printk("kxath: register_ag7100_driver = %d, probes %d\n", register_ag7100_driver(&kxath_driver),
           kxath_probes);
    unregister_ag7100_driver(&kxath_driver);
    return 0;
}

void cleanup_module(void)
{
}
