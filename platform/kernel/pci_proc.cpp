// /proc/bus/pci/devices: one line per device, as the platform prints it (bus and devfn, vendor
// and device, interrupt, then the starts with their flag bits and the sizes of the six BARs and
// the ROM, then the driver's name).
#include "platform/kernel/fs/proc_fs.h"
#include "platform/kernel/fs/seq_file.h"
#include "platform/kernel/init.h"
#include "platform/kernel/pci.h"

namespace {

proc_dir_entry *bus_pci_dir;

void *devices_start(seq_file *, loff_t *pos)
{
    pci_dev *d = pci_get_next_dev(nullptr);
    for (loff_t i = 0; d && i < *pos; i++)
        d = pci_get_next_dev(d);
    return d;
}

void *devices_next(seq_file *, void *v, loff_t *pos)
{
    (*pos)++;
    return pci_get_next_dev((pci_dev *)v);
}

void devices_stop(seq_file *, void *) {}

int devices_show(seq_file *m, void *v)
{
    const pci_dev *dev = (const pci_dev *)v;
    seq_printf(m, "%02x%02x\t%04x%04x\t%x", dev->bus->number, dev->devfn, dev->vendor, dev->device,
               dev->irq);
    for (int i = 0; i < PCI_NUM_RESOURCES; i++) {
        const resource *r = &dev->resource[i];
        seq_printf(m, "\t%16llx", (unsigned long long)(r->start | (r->flags & PCI_REGION_FLAG_MASK)));
    }
    for (int i = 0; i < PCI_NUM_RESOURCES; i++) {
        const resource *r = &dev->resource[i];
        seq_printf(m, "\t%16llx",
                   r->start < r->end ? (unsigned long long)(r->end - r->start) + 1 : 0ull);
    }
    seq_putc(m, '\t');
    if (dev->driver_name)
        seq_puts(m, dev->driver_name);
    seq_putc(m, '\n');
    return 0;
}

const seq_operations devices_ops = {
    .start = devices_start,
    .stop = devices_stop,
    .next = devices_next,
    .show = devices_show,
};

int pci_proc_init(void)
{
    kx_pci_proc_init();
    return 0;
}
device_initcall(pci_proc_init);

} // namespace

extern "C" int kx_pci_proc_init(void)
{
    if (bus_pci_dir)
        return 0;
    // The platform's proc root would hold /proc/bus already; here PCI is its only user.
    proc_mkdir("bus", nullptr);
    bus_pci_dir = proc_mkdir("bus/pci", nullptr);
    if (!bus_pci_dir)
        return -ENOMEM;
    if (!proc_create_seq("devices", 0444, bus_pci_dir, &devices_ops))
        return -ENOMEM;
    return 0;
}
