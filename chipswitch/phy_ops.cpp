// The PHY operations records of the switch ports.
// Partial: only the parent link is in place; the module's own PHY operations are still to come, so
// every slot chains to phyassist's defaults.
#include "chipswitch/mediatek.h"

extern "C" {

const struct phyassist_ops mediatek_phy_ops = {
    .parent = &phy_default_ops,
};

const struct phyassist_ops mediatek_sgmii_phy_ops = {
    .parent = nullptr,
};
}
