// Stand-in of the PHY support module: the PHY object embedded in each switch port, its operations
// record with parent chaining, the default operations, the PHY helpers, the SFP EEPROM read from a
// fixture and the i2c_sfp_* calls. Every call is recorded for tests; results come from settings
// that tests make.
#pragma once

#include <vector>

#include "platform/kernel/types.h"

struct net_device;
struct phyassist_phy;

// Link and settings record.
struct phyassist_link {
    u16 link;        // nonzero = up
    u32 speed;       // Mb/s
    u8 duplex;       // 1 = full
    u8 port;         // set to 3 by the SFP get-settings
    u8 transceiver;  // set to 1 by the SFP get-settings
    u32 status;      // PHYASSIST_STATUS_*
    u32 supported;   // the SFP get-settings sets bit 6
    u64 link_modes;  // PHYASSIST_MODE_*
    u32 tx_pause;
    u32 rx_pause;
};

#define PHYASSIST_STATUS_MODULE 0x1u  // SFP module present
#define PHYASSIST_STATUS_RX_LOS 0x2u  // receive signal lost
#define PHYASSIST_MODE_1000BASEKX_FULL (1ull << 17)
#define PHYASSIST_MODE_1000BASEX_FULL (1ull << 41)

// PHY operations record: ten slots. A slot that chains calls the same slot of the nearest ancestor
// in which it is not empty.
struct phyassist_ops {
    const struct phyassist_ops *parent;
    int (*init)(struct phyassist_phy *phy);
    void (*reserved)(void);
    int (*enable)(struct phyassist_phy *phy);
    int (*disable)(struct phyassist_phy *phy);
    int (*set_settings)(struct phyassist_phy *phy, struct phyassist_link *settings);
    int (*get_settings)(struct phyassist_phy *phy, struct phyassist_link *settings);
    void (*dump)(struct phyassist_phy *phy);
    int (*sfp_read)(struct phyassist_phy *phy, u32 a, u32 b, u32 c);
    int (*sfp_write)(struct phyassist_phy *phy, u32 a, u32 b, u32 c);
};

#define PHYASSIST_EEPROM_SIZE 256
#define PHYASSIST_FLAG_EEPROM_VALID 0x20u
#define PHYASSIST_FLAG_SGMII 0x80u

// The PHY object, embedded in each switch port.
struct phyassist_phy {
    const struct phyassist_ops *ops;
    struct net_device *netdev;
    struct phyassist_link *link;
    u8 sgmii_state;      // cleared by the SGMII init
    u32 sfp_flags;       // bit 0: skip the EEPROM step
    u32 an_state;        // low 4 bits cleared by the SGMII init
    u32 options;         // bit 9 set by the init on serdes ports
    u32 forced_speed;    // Mb/s
    u8 forced_duplex;
    u8 autoneg;          // autonegotiation enable
    u32 rx_los_flags;    // bit 4: ignore the receive-loss line
    u16 flags;           // PHYASSIST_FLAG_*
    u8 eeprom[PHYASSIST_EEPROM_SIZE]; // SFF-8472 base ID first
    // phyassist's own state.
    u32 adv[4];          // default advertisement (phy_default_set_adv)
    bool forced_off;     // phy_force_disable
};

// SFP access state, kept by the user (the switch module's private area).
struct i2c_sfp {
    u32 state;
    u32 address;
    u32 tries;
    u32 last;
};

extern "C" {
extern const struct phyassist_ops phy_default_ops;

void phy_default_set_adv(struct phyassist_phy *phy, u32 speed, u32 a, u32 b, u32 c);
void phy_force_disable(struct phyassist_phy *phy);
int phy_cl22_mod(struct phyassist_phy *phy, u32 reg, u32 mask, u32 value);
// Copies the fixture EEPROM (phyassist_set_eeprom) into the PHY object and marks it valid;
// -EIO and no change without one.
int phy_read_eeprom(struct phyassist_phy *phy, u32 a, u32 b);

int i2c_sfp_reset(struct i2c_sfp *sfp);
int i2c_sfp_set(struct i2c_sfp *sfp, u32 a, u32 b, u32 c);
int i2c_sfp_try_get(struct i2c_sfp *sfp, u32 a, u32 b, u32 c, u32 tries);
}

// Test side.
struct phyassist_call {
    const char *name; // the function's name
    const void *obj;  // its first argument
    u32 args[4];
};
std::vector<phyassist_call> phyassist_calls();
int phyassist_count(const char *name);
void phyassist_reset();
// The EEPROM phy_read_eeprom finds (NULL: no module EEPROM readable).
void phyassist_set_eeprom(const u8 *data, u32 len);
// Fixture modules: the base ID block (SFF-8472 layout) of a fibre module (1000BASE-SX, 1.3 GBd),
// a copper module (1000BASE-T, 1.25 GBd), or an EEPROM that does not answer; NONE: no fixture.
enum phyassist_module { PHYASSIST_MODULE_NONE, PHYASSIST_MODULE_FIBRE, PHYASSIST_MODULE_COPPER,
                        PHYASSIST_MODULE_UNREADABLE };
// Fills `out` (PHYASSIST_EEPROM_SIZE bytes) with the fixture's contents (zeros for the last two).
void phyassist_module_eeprom(phyassist_module kind, u8 *out);
// What phy_read_eeprom finds from now on.
void phyassist_set_module(phyassist_module kind);
// Results of the i2c_sfp_* calls.
void phyassist_set_sfp_result(int result);
