// A C++ module with a static object that needs a constructor: its init fails unless the
// constructor ran first.
#include "platform/kernel/errno.h"
#include "platform/kernel/module.h"

MODULE_INFO(vermagic, "5.6.3 SMP mod_unload MIPS32_R2 32BIT ");
MODULE_LICENSE("GPL");

extern "C" {
// Read through volatile, so the compiler cannot fold the initialisation into data.
volatile int kxctor_source = 7;
int kxctor_seen = kxctor_source;

int init_module(void) { return kxctor_seen == 7 ? 0 : -EINVAL; }
void cleanup_module(void) {}
}
