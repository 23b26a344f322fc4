// Stand-in of the SoC Ethernet driver's host callbacks that a switch instance carries: clause-22
// PHY access and the MDIO batch executor, on the MDIO bus attached to the switch's net_device.
#pragma once

#include "platform/hw/switch/mdio.h"
#include "platform/kernel/types.h"

struct net_device;

// One entry of an MDIO batch: control (bits 3-7 PHY address, bit 2 read, bit 0 end of batch),
// clause-22 register, value (written, or stored by the executor for a read).
struct socether_mdio_frame {
    u16 control;
    u16 reg;
    u16 value;
};

#define SOCETHER_MDIO_BATCH_MAX 250
#define SOCETHER_MDIO_END 0x0001u
#define SOCETHER_MDIO_READ 0x0004u

extern "C" {
// Runs the entries in order up to (not including) the first one with the end bit. A batch without
// an end bit in its first SOCETHER_MDIO_BATCH_MAX entries is refused whole: nothing runs and
// "socether: mdio batch without end marker\n" is printed. Without an attached bus, reads give
// 0xffff and writes go nowhere, as on an MDIO bus with nothing on it.
void socether_mdio_batch(struct net_device *dev, struct socether_mdio_frame *frames);
int socether_phy_read(struct net_device *dev, int phy, int reg);
void socether_phy_write(struct net_device *dev, int phy, int reg, int value);
}

// Which MDIO bus a device's MAC drives (NULL detaches). -ENOSPC when the table is full.
int socether_attach_mdio(struct net_device *dev, const kx_mdio_bus *bus);
void socether_detach_mdio(struct net_device *dev);
// Batches refused for want of an end marker.
u32 socether_refused_batches(void);

// The Ethernet driver's receive side: the port device a received frame entered by, as the switch
// framework's demultiplexing found it; kept in this CPU's per_cpu_port while the frame goes up.
extern "C" void socether_rx_port(struct net_device *port);
// The board's Ethernet device once the driver has bound to the Ethernet node (NULL before).
struct net_device *socether_netdev(void);

// The frame engine's transmit (tx) or receive ring as the CPU reaches it, and its bus address;
// NULL while no device is bound. Frames take the slots of 2048 bytes in turn, from slot 0.
const u8 *socether_ring(bool tx, dma_addr_t *bus);
