// SPI core: controllers, devices from the tree, drivers, and the per-controller message queue.
#include "platform/kernel/spi.h"

#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/of.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/string.h"

namespace {

// Ties SPI controllers, their devices and drivers together on one bus and runs messages
// synchronously in the caller's thread. Registering a controller gives it a bus number and creates
// a device for each usable child of its tree node; spi_new_device does the same from board data.
// Both end in spi_add_device, which checks the chip select and calls spi_setup before device_add.
// For I/O, spi_sync validates a message, queues it and calls the controller's
// transfer_one_message, which reports completion through spi_finalize_current_message.
// spi_controllers_lock guards the controller list and numbering, io_mutex each controller's queue.
LIST_HEAD(spi_controllers);
DEFINE_MUTEX(spi_controllers_lock);
s16 next_bus_num;

// The table ends at an entry with an empty name; a null table yields no match.
const struct spi_device_id *match_id(const struct spi_device_id *id, const struct spi_device *spi)
{
    for (; id && id->name[0]; id++)
        if (!strcmp(spi->modalias, id->name))
            return id;
    return nullptr;
}

// A device tree match wins. Failing that, a driver with an id_table is judged by that table alone,
// and the driver name counts only when there is none.
int spi_match_device(struct device *dev, struct device_driver *drv)
{
    const struct spi_device *spi = to_spi_device(dev);
    const struct spi_driver *sdrv = to_spi_driver(drv);
    if (dev->of_node && drv->of_match_table && of_match_node(drv->of_match_table, dev->of_node))
        return 1;
    if (sdrv->id_table)
        return match_id(sdrv->id_table, spi) != nullptr;
    return !strcmp(spi->modalias, drv->name);
}

int spi_drv_probe(struct device *dev)
{
    struct spi_driver *sdrv = to_spi_driver(dev->driver);
    return sdrv->probe ? sdrv->probe(to_spi_device(dev)) : 0;
}

int spi_drv_remove(struct device *dev)
{
    struct spi_driver *sdrv = to_spi_driver(dev->driver);
    return sdrv->remove ? sdrv->remove(to_spi_device(dev)) : 0;
}

// The device is embedded in the allocated spi_device, so the memory may go only when the last
// reference to dev is dropped.
void spi_dev_release(struct device *dev)
{
    kfree(to_spi_device(dev));
}

void spi_controller_release(struct device *dev)
{
    kfree(container_of(dev, struct spi_controller, dev));
}

// Once device_initialize has run, the result is reference counted: callers give up on it with
// put_device, which reaches spi_dev_release, and not with kfree.
struct spi_device *spi_alloc_device(struct spi_controller *ctlr)
{
    struct spi_device *spi = (struct spi_device *)kzalloc(sizeof(*spi), GFP_KERNEL);
    if (!spi)
        return nullptr;
    device_initialize(&spi->dev);
    spi->controller = ctlr;
    spi->dev.parent = &ctlr->dev;
    spi->dev.bus = &spi_bus_type;
    spi->dev.release = spi_dev_release;
    return spi;
}

struct cs_check {
    struct spi_controller *ctlr;
    u8 cs;
};

// A nonzero result stops the bus walk and becomes its return value. Equal chip selects on
// different controllers do not clash.
int cs_in_use(struct device *dev, void *data)
{
    const cs_check *c = (const cs_check *)data;
    const struct spi_device *spi = to_spi_device(dev);
    return spi->controller == c->ctlr && spi->chip_select == c->cs ? -EBUSY : 0;
}

int spi_add_device(struct spi_device *spi)
{
    struct spi_controller *ctlr = spi->controller;
    // Valid chip selects run from 0 to num_chipselect - 1.
    if (spi->chip_select >= ctlr->num_chipselect) {
        dev_err(&ctlr->dev, "cs%d >= max %d\n", spi->chip_select, ctlr->num_chipselect);
        return -EINVAL;
    }
    // Named before the later steps because their error messages print the name; bus 0 with chip
    // select 1 gives "spi0.1".
    dev_set_name(&spi->dev, "spi%d.%d", ctlr->bus_num, spi->chip_select);
    cs_check c = {ctlr, spi->chip_select};
    // The new device is not on the bus yet, so it cannot be found as its own rival.
    if (bus_for_each_dev(&spi_bus_type, nullptr, &c, cs_in_use)) {
        dev_err(&ctlr->dev, "chipselect %d already in use\n", spi->chip_select);
        return -EBUSY;
    }
    // Mode, word size and clock are settled before device_add, which can bind a driver that starts
    // using the device.
    int ret = spi_setup(spi);
    if (ret < 0) {
        dev_err(&spi->dev, "can't setup %s, status %d\n", dev_name(&spi->dev), ret);
        return ret;
    }
    return device_add(&spi->dev);
}

// "vendor,name" gives the device the alias "name".
void of_modalias(struct device_node *np, char *out, size_t size)
{
    const char *compat = nullptr;
    if (of_property_read_string(np, "compatible", &compat) || !compat) {
        // An empty alias is left when there is no compatible string, so the buffer is terminated
        // either way.
        out[0] = 0;
        return;
    }
    const char *comma = strchr(compat, ',');
    strlcpy(out, comma ? comma + 1 : compat, size);
}

void of_register_spi_devices(struct spi_controller *ctlr)
{
    struct device_node *np = ctlr->dev.of_node;
    if (!np)
        return;
    for (struct device_node *nc = of_get_next_available_child(np, nullptr); nc;
         nc = of_get_next_available_child(np, nc)) {
        u32 cs, speed;
        // A child without a chip select is skipped and the rest are still registered.
        if (of_property_read_u32(nc, "reg", &cs)) {
            dev_err(&ctlr->dev, "%s has no valid 'reg' property\n", nc->full_name);
            continue;
        }
        struct spi_device *spi = spi_alloc_device(ctlr);
        if (!spi)
            return;
        of_modalias(nc, spi->modalias, sizeof(spi->modalias));
        spi->chip_select = (u8)cs;
        if (of_property_read_bool(nc, "spi-cpha"))
            spi->mode |= SPI_CPHA;
        if (of_property_read_bool(nc, "spi-cpol"))
            spi->mode |= SPI_CPOL;
        if (of_property_read_bool(nc, "spi-lsb-first"))
            spi->mode |= SPI_LSB_FIRST;
        // Without this property the speed stays 0, which spi_setup replaces with the controller's
        // maximum.
        if (!of_property_read_u32(nc, "spi-max-frequency", &speed))
            spi->max_speed_hz = speed;
        // The device keeps its own reference to the node, beyond the loop's use of it;
        // spi_unregister_device gives it back.
        spi->dev.of_node = of_node_get(nc);
        if (spi_add_device(spi)) {
            dev_err(&ctlr->dev, "spi_device register error %s\n", nc->full_name);
            put_device(&spi->dev);
        }
    }
}

// Checks the transfers and fills in what they leave to the device.
int validate(struct spi_device *spi, struct spi_message *m)
{
    struct spi_controller *ctlr = spi->controller;
    // An empty message is refused here, before it can reach the queue.
    if (list_empty(&m->transfers))
        return -EINVAL;
    struct spi_transfer *t;
    list_for_each_entry(t, &m->transfers, transfer_list)
    {
        // Half duplex rules out one transfer that both sends and receives; a write transfer
        // followed by a read transfer passes.
        if ((ctlr->flags & SPI_CONTROLLER_HALF_DUPLEX) && t->tx_buf && t->rx_buf)
            return -EINVAL;
        if (!t->bits_per_word)
            t->bits_per_word = spi->bits_per_word;
        // A zero mask means the controller states no limit on word sizes.
        if (ctlr->bits_per_word_mask && t->bits_per_word <= 32 &&
            !(ctlr->bits_per_word_mask & SPI_BPW_MASK(t->bits_per_word)))
            return -EINVAL;
        if (!t->speed_hz)
            t->speed_hz = spi->max_speed_hz;
        // The cap follows the default, so both explicit and inherited speeds obey it: a 50 MHz
        // device on a 25 MHz controller transfers at 25 MHz. A controller maximum of 0 sets no
        // cap.
        if (ctlr->max_speed_hz && t->speed_hz > ctlr->max_speed_hz)
            t->speed_hz = ctlr->max_speed_hz;
    }
    return 0;
}

} // namespace

extern "C" {

struct bus_type spi_bus_type = {
    .name = "spi",
    .match = spi_match_device,
    .probe = spi_drv_probe,
    .remove = spi_drv_remove,
};

// One allocation holds the controller and, right behind it, size bytes of driver data, so the
// single kfree in the release callback frees both. The data is zeroed and is reached through the
// drvdata pointer, which is null for size 0.
struct spi_controller *spi_alloc_master(struct device *host, unsigned int size)
{
    if (!host)
        return nullptr;
    struct spi_controller *ctlr =
        (struct spi_controller *)kzalloc(sizeof(*ctlr) + size, GFP_KERNEL);
    if (!ctlr)
        return nullptr;
    device_initialize(&ctlr->dev);
    // A negative number asks spi_register_controller to choose one; a driver may set its own
    // before registering.
    ctlr->bus_num = -1;
    ctlr->num_chipselect = 1;
    ctlr->dev.parent = host;
    ctlr->dev.release = spi_controller_release;
    mutex_init(&ctlr->io_mutex);
    INIT_LIST_HEAD(&ctlr->queue);
    INIT_LIST_HEAD(&ctlr->kx_node);
    dev_set_drvdata(&ctlr->dev, size ? (void *)(ctlr + 1) : nullptr);
    return ctlr;
}

int spi_register_controller(struct spi_controller *ctlr)
{
    if (!ctlr->dev.parent || !ctlr->num_chipselect)
        return -EINVAL;
    // Driver registration makes this call too, so either side may come first.
    bus_register(&spi_bus_type);
    mutex_lock(&spi_controllers_lock);
    if (ctlr->bus_num < 0)
        ctlr->bus_num = next_bus_num++;
    list_add_tail(&ctlr->kx_node, &spi_controllers);
    ctlr->registered = true;
    mutex_unlock(&spi_controllers_lock);
    // The number must be final by now, since the names of the controller and of the devices
    // created next contain it.
    dev_set_name(&ctlr->dev, "spi%d", ctlr->bus_num);
    of_register_spi_devices(ctlr);
    return 0;
}

namespace {
void devm_spi_unregister(void *ctlr) { spi_unregister_controller((struct spi_controller *)ctlr); }
} // namespace

int devm_spi_register_controller(struct device *dev, struct spi_controller *ctlr)
{
    int ret = spi_register_controller(ctlr);
    if (ret)
        return ret;
    // If the cleanup action cannot be recorded, it runs at once, so on failure the controller is
    // already unregistered.
    return devm_add_action_or_reset(dev, devm_spi_unregister, ctlr);
}

namespace {
int unregister_child(struct device *dev, void *data)
{
    struct spi_device *spi = to_spi_device(dev);
    if (spi->controller == data)
        spi_unregister_device(spi);
    return 0;
}
} // namespace

// Takes the devices off the bus first, then the controller off the list. The controller's memory
// stays until its references are dropped, for example through spi_controller_put.
void spi_unregister_controller(struct spi_controller *ctlr)
{
    // Lets the managed cleanup follow an explicit unregistration without effect.
    if (!ctlr->registered)
        return;
    // Unregister one device per pass: the walk must not continue from a freed device.
    for (;;) {
        struct spi_device *found = nullptr;
        struct device *d;
        // The search restarts from the list head after each removal and ends once no device of
        // this controller is left.
        list_for_each_entry(d, &spi_bus_type.kx_devices, kx_bus_node)
        {
            if (to_spi_device(d)->controller == ctlr) {
                found = to_spi_device(d);
                break;
            }
        }
        if (!found)
            break;
        unregister_child(&found->dev, ctlr);
    }
    mutex_lock(&spi_controllers_lock);
    list_del_init(&ctlr->kx_node);
    ctlr->registered = false;
    mutex_unlock(&spi_controllers_lock);
}

void spi_controller_put(struct spi_controller *ctlr)
{
    if (ctlr)
        put_device(&ctlr->dev);
}

// No reference is taken for the caller, and null means no registered controller has that number.
struct spi_controller *spi_busnum_to_master(u16 bus_num)
{
    struct spi_controller *found = nullptr, *c;
    mutex_lock(&spi_controllers_lock);
    list_for_each_entry(c, &spi_controllers, kx_node)
    {
        if (c->bus_num == (s16)bus_num) {
            found = c;
            break;
        }
    }
    mutex_unlock(&spi_controllers_lock);
    return found;
}

// chip is only read during the call, but its platform_data pointer is kept in the device, so that
// data must outlive it.
struct spi_device *spi_new_device(struct spi_controller *ctlr, const struct spi_board_info *chip)
{
    struct spi_device *spi = spi_alloc_device(ctlr);
    if (!spi)
        return nullptr;
    strlcpy(spi->modalias, chip->modalias, sizeof(spi->modalias));
    spi->chip_select = (u8)chip->chip_select;
    spi->max_speed_hz = chip->max_speed_hz;
    spi->mode = chip->mode;
    spi->dev.platform_data = (void *)chip->platform_data;
    if (spi_add_device(spi)) {
        // Drops the only reference, which frees the device through its release callback.
        put_device(&spi->dev);
        return nullptr;
    }
    return spi;
}

void spi_unregister_device(struct spi_device *spi)
{
    if (!spi)
        return;
    // Devices made from board data have no node, so there is nothing to give back for them.
    if (spi->dev.of_node)
        of_node_put(spi->dev.of_node);
    device_unregister(&spi->dev);
}

// Fills in defaults and checks the mode against the controller. It runs when a device is added,
// and drivers can call it again after changing mode, word size or speed.
int spi_setup(struct spi_device *spi)
{
    struct spi_controller *ctlr = spi->controller;
    // Just the listed mode bits can cause a refusal. If the controller supports SPI_CPHA alone, a
    // device with SPI_CPHA and SPI_LSB_FIRST leaves SPI_LSB_FIRST over and gets -EINVAL.
    if (spi->mode & ~ctlr->mode_bits & (SPI_CPHA | SPI_CPOL | SPI_CS_HIGH | SPI_LSB_FIRST | SPI_3WIRE)) {
        dev_err(&spi->dev, "setup: unsupported mode bits %x\n",
                spi->mode & ~ctlr->mode_bits);
        return -EINVAL;
    }
    if (!spi->bits_per_word)
        spi->bits_per_word = 8;
    // Zero takes the controller's maximum, and a higher speed is lowered to it.
    if (!spi->max_speed_hz || (ctlr->max_speed_hz && spi->max_speed_hz > ctlr->max_speed_hz))
        spi->max_speed_hz = ctlr->max_speed_hz;
    return ctlr->setup ? ctlr->setup(spi) : 0;
}

int __spi_register_driver(struct module *owner, struct spi_driver *sdrv)
{
    bus_register(&spi_bus_type);
    sdrv->driver.owner = owner;
    // The bus must be set before driver_register, which uses it to find matching devices.
    sdrv->driver.bus = &spi_bus_type;
    return driver_register(&sdrv->driver);
}

void spi_unregister_driver(struct spi_driver *sdrv)
{
    driver_unregister(&sdrv->driver);
}

// Yields null for an unbound device, and also when the driver has no id_table or matched by
// another route.
const struct spi_device_id *spi_get_device_id(const struct spi_device *sdev)
{
    if (!sdev->dev.driver)
        return nullptr;
    return match_id(to_spi_driver(sdev->dev.driver)->id_table, sdev);
}

// Returns the message's status, so the controller must set it before finalizing; otherwise the
// caller would see the -EINPROGRESS stored below.
int spi_sync(struct spi_device *spi, struct spi_message *message)
{
    struct spi_controller *ctlr = spi->controller;
    message->spi = spi;
    int ret = validate(spi, message);
    if (ret)
        return ret;
    message->status = -EINPROGRESS;
    message->actual_length = 0;
    message->finished = false;
    mutex_lock(&ctlr->io_mutex);
    list_add_tail(&message->queue, &ctlr->queue);
    // transfer_one_message must either finalize the message or return an error, since the loop
    // ends only when the message is finished or the queue is empty.
    while (!message->finished && !list_empty(&ctlr->queue)) {
        struct spi_message *m = list_first_entry(&ctlr->queue, struct spi_message, queue);
        ctlr->cur_msg = m;
        ret = ctlr->transfer_one_message(ctlr, m);
        // An error from a message that is already finalized does not replace the status the
        // controller gave it.
        if (ret && !m->finished) {
            m->status = ret;
            spi_finalize_current_message(ctlr);
        }
    }
    mutex_unlock(&ctlr->io_mutex);
    return message->status;
}

// Meant to be called from within transfer_one_message, while spi_sync holds io_mutex. It leaves
// the status alone, and a second call for the same message finds cur_msg null and does nothing.
void spi_finalize_current_message(struct spi_controller *ctlr)
{
    struct spi_message *m = ctlr->cur_msg;
    if (!m)
        return;
    list_del_init(&m->queue);
    ctlr->cur_msg = nullptr;
    m->finished = true;
}

// Copies through one heap buffer, sent bytes first and received bytes behind them: with n_tx 1 and
// n_rx 3 it is 4 bytes long and reading starts at offset 1. The caller's buffers therefore never
// reach the controller.
int spi_write_then_read(struct spi_device *spi, const void *txbuf, unsigned n_tx, void *rxbuf,
                        unsigned n_rx)
{
    if (n_rx > ~0u - n_tx)
        return -EINVAL; // the two would not fit one buffer
    // With both lengths 0 one byte is still allocated, but no transfer is added, and spi_sync
    // answers -EINVAL.
    u8 *local = (u8 *)kmalloc(n_tx + n_rx ? (size_t)n_tx + n_rx : 1, GFP_KERNEL);
    if (!local)
        return -ENOMEM;
    struct spi_message m;
    // Separate transfers for sending and receiving keep the message acceptable to half-duplex
    // controllers.
    struct spi_transfer x[2] = {};
    spi_message_init(&m);
    if (n_tx) {
        memcpy(local, txbuf, n_tx);
        x[0].tx_buf = local;
        x[0].len = n_tx;
        spi_message_add_tail(&x[0], &m);
    }
    if (n_rx) {
        x[1].rx_buf = local + n_tx;
        x[1].len = n_rx;
        spi_message_add_tail(&x[1], &m);
    }
    int ret = spi_sync(spi, &m);
    // On failure rxbuf is left untouched.
    if (ret == 0 && n_rx)
        memcpy(rxbuf, x[1].rx_buf, n_rx);
    kfree(local);
    return ret;
}

EXPORT_SYMBOL(spi_alloc_master);
EXPORT_SYMBOL(spi_register_controller);
EXPORT_SYMBOL(devm_spi_register_controller);
EXPORT_SYMBOL(spi_unregister_controller);
EXPORT_SYMBOL(spi_new_device);
EXPORT_SYMBOL(spi_unregister_device);
EXPORT_SYMBOL(spi_setup);
EXPORT_SYMBOL(__spi_register_driver);
EXPORT_SYMBOL(spi_unregister_driver);
EXPORT_SYMBOL(spi_get_device_id);
EXPORT_SYMBOL(spi_sync);
EXPORT_SYMBOL(spi_finalize_current_message);
EXPORT_SYMBOL(spi_write_then_read);
}
