// The platform's SPI core: controllers with their operation slots, devices made from the
// controller's device-tree children (or by code), drivers matched by compatible, id table or
// name, and messages of transfers run one at a time per controller through its message queue.
#pragma once

#include "platform/kernel/device.h"
#include "platform/kernel/list.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/types.h"

// Device mode bits.
#define SPI_CPHA 0x01
#define SPI_CPOL 0x02
#define SPI_CS_HIGH 0x04
#define SPI_LSB_FIRST 0x08
#define SPI_3WIRE 0x10

// Controller flags: a half-duplex controller refuses transfers with both buffers.
#define SPI_CONTROLLER_HALF_DUPLEX BIT(0)
#define SPI_MASTER_HALF_DUPLEX SPI_CONTROLLER_HALF_DUPLEX

#define SPI_BPW_MASK(bits) BIT((bits) - 1)
#define SPI_NAME_SIZE 32

struct spi_controller;
struct spi_message;

struct spi_device {
    struct device dev;
    struct spi_controller *controller;
    u32 max_speed_hz;
    u8 chip_select;
    u8 bits_per_word;
    u16 mode;
    char modalias[SPI_NAME_SIZE];
};

struct spi_transfer {
    const void *tx_buf;
    void *rx_buf;
    unsigned len;
    u32 speed_hz;
    u8 bits_per_word;
    struct list_head transfer_list;
};

struct spi_message {
    struct list_head transfers;
    struct spi_device *spi;
    int status;
    unsigned actual_length;
    bool finished;
    struct list_head queue; // on the controller's queue while it waits
};

struct spi_controller {
    struct device dev;
    s16 bus_num;
    u16 num_chipselect;
    u16 mode_bits;
    u32 bits_per_word_mask;
    u32 max_speed_hz;
    u16 flags;
    int (*setup)(struct spi_device *spi);
    int (*transfer_one_message)(struct spi_controller *ctlr, struct spi_message *msg);
    // The message queue: messages wait here and run one at a time under io_mutex.
    struct mutex io_mutex;
    struct list_head queue;
    struct spi_message *cur_msg;
    bool registered;
    struct list_head kx_node;
};
#define spi_master spi_controller

struct spi_device_id {
    char name[SPI_NAME_SIZE];
    ulong32 driver_data;
};

struct spi_driver {
    const struct spi_device_id *id_table;
    int (*probe)(struct spi_device *spi);
    int (*remove)(struct spi_device *spi);
    struct device_driver driver;
};

// What code gives spi_new_device.
struct spi_board_info {
    char modalias[SPI_NAME_SIZE];
    const void *platform_data;
    u32 max_speed_hz;
    u16 bus_num;
    u16 chip_select;
    u16 mode;
};

#define to_spi_device(d) container_of((d), struct spi_device, dev)
#define to_spi_driver(d) container_of((d), struct spi_driver, driver)

extern "C" {
extern struct bus_type spi_bus_type;

// A controller with `size` bytes of driver data behind it (spi_controller_get_devdata).
struct spi_controller *spi_alloc_master(struct device *host, unsigned int size);
// Registers the controller and makes a device for each available child of its tree node.
int spi_register_controller(struct spi_controller *ctlr);
int devm_spi_register_controller(struct device *dev, struct spi_controller *ctlr);
void spi_unregister_controller(struct spi_controller *ctlr);
void spi_controller_put(struct spi_controller *ctlr);
struct spi_controller *spi_busnum_to_master(u16 bus_num);

struct spi_device *spi_new_device(struct spi_controller *ctlr, const struct spi_board_info *chip);
void spi_unregister_device(struct spi_device *spi);
int spi_setup(struct spi_device *spi);

int __spi_register_driver(struct module *owner, struct spi_driver *sdrv);
void spi_unregister_driver(struct spi_driver *sdrv);
const struct spi_device_id *spi_get_device_id(const struct spi_device *sdev);

// Runs a message to its end; returns its status. -EINVAL for a malformed message (nothing sent).
int spi_sync(struct spi_device *spi, struct spi_message *message);
// The controller driver's report that the current message is done.
void spi_finalize_current_message(struct spi_controller *ctlr);
// A transmit transfer then a receive transfer in one message, through buffers of the core's own.
int spi_write_then_read(struct spi_device *spi, const void *txbuf, unsigned n_tx, void *rxbuf,
                        unsigned n_rx);
}

#define spi_register_driver(driver) __spi_register_driver(nullptr, driver)

static inline void *spi_controller_get_devdata(struct spi_controller *ctlr)
{
    return dev_get_drvdata(&ctlr->dev);
}
#define spi_master_get_devdata spi_controller_get_devdata
static inline void *spi_get_drvdata(struct spi_device *spi) { return dev_get_drvdata(&spi->dev); }
static inline void spi_set_drvdata(struct spi_device *spi, void *data)
{
    dev_set_drvdata(&spi->dev, data);
}

static inline void spi_message_init(struct spi_message *m)
{
    *m = {};
    INIT_LIST_HEAD(&m->transfers);
    INIT_LIST_HEAD(&m->queue);
}

static inline void spi_message_add_tail(struct spi_transfer *t, struct spi_message *m)
{
    list_add_tail(&t->transfer_list, &m->transfers);
}

#define module_spi_driver(__spi_driver)                                                       \
    static int __spi_driver##_init(void) { return spi_register_driver(&(__spi_driver)); }      \
    module_init(__spi_driver##_init)
