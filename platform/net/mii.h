// The platform's generic MII support: the interface record of a PHY behind a device, the request
// data of the three MII ioctls and generic_mii_ioctl, which serves them through the record's
// register callbacks.
#pragma once

#include "platform/kernel/types.h"

struct net_device;
struct ifreq;

#define SIOCGMIIPHY 0x8947 // the PHY address in use
#define SIOCGMIIREG 0x8948 // read a PHY register
#define SIOCSMIIREG 0x8949 // write a PHY register

// Registers of the basic set that the ioctl keeps track of.
#define MII_BMCR 0x00
#define MII_ADVERTISE 0x04
#define BMCR_FULLDPLX 0x0100
#define BMCR_ANENABLE 0x1000
#define BMCR_RESET 0x8000

// The generic MII interface record as generic_mii_ioctl takes it (the platform's layout).
struct mii_if_info {
    int phy_id;
    int advertising;
    int phy_id_mask;
    int reg_num_mask;
    unsigned int full_duplex : 1;
    unsigned int force_media : 1;
    unsigned int supports_gmii : 1;
    struct net_device *dev;
    int (*mdio_read)(struct net_device *dev, int phy_id, int location);
    void (*mdio_write)(struct net_device *dev, int phy_id, int location, int val);
};

// The request's data area of the MII ioctls.
struct mii_ioctl_data {
    u16 phy_id;
    u16 reg_num;
    u16 val_in;
    u16 val_out;
};

// The data area of an interface request: the union right after its 16-byte name.
static inline struct mii_ioctl_data *if_mii(struct ifreq *rq)
{
    return (struct mii_ioctl_data *)((char *)rq + 16);
}

extern "C" {
// Masks the request's PHY address and register number with the record's masks, then:
// SIOCGMIIPHY stores the record's PHY address and reads like SIOCGMIIREG; SIOCGMIIREG reads the
// register into val_out; SIOCSMIIREG writes val_in, and when it addresses the record's own PHY
// also follows a control-register write (forced media and duplex) and an advertisement write.
// *duplex_chg_out (when given) tells whether the forced duplex changed. 0, or -EOPNOTSUPP for
// another command.
int generic_mii_ioctl(struct mii_if_info *mii_if, struct mii_ioctl_data *mii_data, int cmd,
                      unsigned int *duplex_chg_out);
}
