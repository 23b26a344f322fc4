// generic_mii_ioctl: the three MII ioctls on a device's generic MII interface record.
#include "platform/net/mii.h"

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"

extern "C" {

// Answers MII requests through the device's register callbacks and, for control and advertisement
// writes to the device's own PHY, mirrors the new link settings in the record. The request's
// addresses are masked first; a read returns the callback's value, while a write updates the
// record before it reaches the register.
int generic_mii_ioctl(struct mii_if_info *mii_if, struct mii_ioctl_data *mii_data, int cmd,
                      unsigned int *duplex_chg_out)
{
    bool duplex_changed = false;
    // Cleared before the switch, so reads and refused commands report no change.
    if (duplex_chg_out)
        *duplex_chg_out = 0;
    mii_data->phy_id &= (u16)mii_if->phy_id_mask;
    mii_data->reg_num &= (u16)mii_if->reg_num_mask;

    switch (cmd) {
    case SIOCGMIIPHY:
        mii_data->phy_id = (u16)mii_if->phy_id;
        [[fallthrough]];
    case SIOCGMIIREG:
        mii_data->val_out = (u16)mii_if->mdio_read(mii_if->dev, mii_data->phy_id, mii_data->reg_num);
        return 0;
    case SIOCSMIIREG: {
        u16 val = mii_data->val_in;
        if (mii_data->phy_id == mii_if->phy_id) {
            if (mii_data->reg_num == MII_BMCR) {
                // A reset or autonegotiation frees the media; otherwise the write forces it.
                mii_if->force_media = (val & (BMCR_RESET | BMCR_ANENABLE)) ? 0 : 1;
                // The value 0x0100 forces full duplex (1); 0x1100 also enables autonegotiation, so
                // its duplex bit is ignored and the result is 0.
                unsigned int duplex = (mii_if->force_media && (val & BMCR_FULLDPLX)) ? 1 : 0;
                if (mii_if->full_duplex != duplex) {
                    duplex_changed = true;
                    mii_if->full_duplex = duplex;
                }
            } else if (mii_data->reg_num == MII_ADVERTISE) {
                mii_if->advertising = val;
            }
        }
        // Runs for whichever PHY was addressed; only the bookkeeping above is limited to the
        // record's own.
        mii_if->mdio_write(mii_if->dev, mii_data->phy_id, mii_data->reg_num, val);
        if (duplex_chg_out && duplex_changed)
            *duplex_chg_out = 1;
        return 0;
    }
    default:
        return -EOPNOTSUPP;
    }
}
EXPORT_SYMBOL(generic_mii_ioctl);
}
