// PHY support module stand-in: default PHY operations, helpers and SFP access, all recorded.
#include "platform/modules/phyassist.h"

#include <cstring>

#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/mutex.h"

namespace {

// Records calls to a set of PHY and SFP functions and answers them from state that tests prepare.
// Each entry point first appends its name, object and arguments to one shared list under
// calls_lock, then does its small effect on the object passed in. Tests set the EEPROM fixture and
// the SFP result beforehand, read the list through a copy afterwards, and call phyassist_reset to
// start afresh.
DEFINE_MUTEX(calls_lock);
std::vector<phyassist_call> calls;
u8 fixture_eeprom[PHYASSIST_EEPROM_SIZE];
bool fixture_present;
int sfp_result;

// Only the name pointer is stored, so callers pass string literals, which outlive the list.
// Arguments not given are recorded as 0.
void record(const char *name, const void *obj, u32 a = 0, u32 b = 0, u32 c = 0, u32 d = 0)
{
    mutex_lock(&calls_lock);
    calls.push_back(phyassist_call{name, obj, {a, b, c, d}});
    mutex_unlock(&calls_lock);
}

int default_init(struct phyassist_phy *phy)
{
    record("phy_default_init", phy);
    return 0;
}

int default_enable(struct phyassist_phy *phy)
{
    record("phy_default_enable", phy);
    // Undoes phy_force_disable; default_disable leaves the flag as it is.
    phy->forced_off = false;
    return 0;
}

int default_disable(struct phyassist_phy *phy)
{
    record("phy_default_disable", phy);
    return 0;
}

int default_set_settings(struct phyassist_phy *phy, struct phyassist_link *settings)
{
    record("phy_default_set_settings", phy, settings ? settings->speed : 0);
    return 0;
}

int default_get_settings(struct phyassist_phy *phy, struct phyassist_link *settings)
{
    record("phy_default_get_settings", phy);
    // Without a link record the caller's settings stay untouched, yet the result is still 0.
    if (settings && phy->link)
        *settings = *phy->link;
    return 0;
}

} // namespace

extern "C" {

// With no parent, a chained look-up ends here, so the empty slots have no further fallback.
const struct phyassist_ops phy_default_ops = {
    .parent = nullptr,
    .init = default_init,
    .reserved = nullptr,
    .enable = default_enable,
    .disable = default_disable,
    .set_settings = default_set_settings,
    .get_settings = default_get_settings,
    .dump = nullptr,
    .sfp_read = nullptr,
    .sfp_write = nullptr,
};

void phy_default_set_adv(struct phyassist_phy *phy, u32 speed, u32 a, u32 b, u32 c)
{
    record("phy_default_set_adv", phy, speed, a, b, c);
    phy->adv[0] = speed;
    phy->adv[1] = a;
    phy->adv[2] = b;
    phy->adv[3] = c;
}

void phy_force_disable(struct phyassist_phy *phy)
{
    record("phy_force_disable", phy);
    phy->forced_off = true;
}

int phy_cl22_mod(struct phyassist_phy *phy, u32 reg, u32 mask, u32 value)
{
    // No register is modelled: the mask and value can be seen only in the recorded call.
    record("phy_cl22_mod", phy, reg, mask, value);
    return 0;
}

int phy_read_eeprom(struct phyassist_phy *phy, u32 a, u32 b)
{
    record("phy_read_eeprom", phy, a, b);
    // The call is already recorded, so failed reads count too. A failure leaves the PHY's earlier
    // EEPROM bytes and valid flag in place.
    if (!fixture_present)
        return -EIO;
    memcpy(phy->eeprom, fixture_eeprom, sizeof(phy->eeprom));
    phy->flags |= PHYASSIST_FLAG_EEPROM_VALID;
    return 0;
}

int i2c_sfp_reset(struct i2c_sfp *sfp)
{
    record("i2c_sfp_reset", sfp);
    sfp->state = 0;
    sfp->tries = 0;
    return sfp_result;
}

int i2c_sfp_set(struct i2c_sfp *sfp, u32 a, u32 b, u32 c)
{
    record("i2c_sfp_set", sfp, a, b, c);
    return sfp_result;
}

int i2c_sfp_try_get(struct i2c_sfp *sfp, u32 a, u32 b, u32 c, u32 tries)
{
    record("i2c_sfp_try_get", sfp, a, b, c, tries);
    // The try count is kept whatever the result, until i2c_sfp_reset sets it back to 0.
    sfp->tries = tries;
    return sfp_result;
}

EXPORT_SYMBOL(phy_default_ops);
EXPORT_SYMBOL(phy_default_set_adv);
EXPORT_SYMBOL(phy_force_disable);
EXPORT_SYMBOL(phy_cl22_mod);
EXPORT_SYMBOL(phy_read_eeprom);
EXPORT_SYMBOL(i2c_sfp_reset);
EXPORT_SYMBOL(i2c_sfp_set);
EXPORT_SYMBOL(i2c_sfp_try_get);
}

std::vector<phyassist_call> phyassist_calls()
{
    mutex_lock(&calls_lock);
    // Copying under the lock lets the caller walk the list while other threads go on recording.
    std::vector<phyassist_call> out = calls;
    mutex_unlock(&calls_lock);
    return out;
}

int phyassist_count(const char *name)
{
    int n = 0;
    // Names are compared by content, and the loop runs over a private copy, so the lock is not
    // held during the count.
    for (const phyassist_call &c : phyassist_calls())
        n += strcmp(c.name, name) == 0;
    return n;
}

void phyassist_reset()
{
    mutex_lock(&calls_lock);
    calls.clear();
    mutex_unlock(&calls_lock);
    // Clearing the flag is enough to make reads fail; the old fixture bytes stay but cannot be
    // reached.
    fixture_present = false;
    sfp_result = 0;
}

void phyassist_set_eeprom(const u8 *data, u32 len)
{
    fixture_present = data != nullptr;
    // Zeroing first pads short data: 64 bytes given leave bytes 64 to 255 at zero. Longer data is
    // cut to 256.
    memset(fixture_eeprom, 0, sizeof(fixture_eeprom));
    if (data)
        memcpy(fixture_eeprom, data, len < sizeof(fixture_eeprom) ? len : sizeof(fixture_eeprom));
}

void phyassist_set_sfp_result(int result) { sfp_result = result; }

namespace {

void put_text(u8 *out, u32 offset, u32 len, const char *text)
{
    // The field is filled with spaces and gets no terminating zero: "A1" in 4 bytes becomes A, 1,
    // space, space. Longer text is cut at len.
    memset(out + offset, ' ', len);
    for (u32 i = 0; i < len && text[i]; i++)
        out[offset + i] = (u8)text[i];
}

} // namespace

void phyassist_module_eeprom(phyassist_module kind, u8 *out)
{
    memset(out, 0, PHYASSIST_EEPROM_SIZE);
    if (kind != PHYASSIST_MODULE_FIBRE && kind != PHYASSIST_MODULE_COPPER)
        return;
    const bool fibre = kind == PHYASSIST_MODULE_FIBRE;
    out[0] = 0x03;                  // identifier: SFP
    out[1] = 0x04;                  // extended identifier
    out[2] = fibre ? 0x07 : 0x22;   // connector: LC or RJ45
    out[6] = fibre ? 0x01 : 0x08;   // Ethernet compliance: 1000BASE-SX or 1000BASE-T
    out[11] = 0x01;                 // encoding 8B/10B
    // 0x0d is 13, or 1300 MBd; 0x0c is 12, or 1200 MBd, the whole step below 1.25 GBd.
    out[12] = fibre ? 0x0d : 0x0c;  // nominal bit rate, 100 MBd units
    put_text(out, 20, 16, "KX OPTICS");
    put_text(out, 40, 16, fibre ? "KXF-SX85" : "KXC-T1G");
    put_text(out, 56, 4, "A1");
    // The sum of bytes 0 to 62, modulo 256, must come after every field is written, or the check
    // code would not match.
    u8 sum = 0;
    for (u32 i = 0; i < 63; i++)
        sum = (u8)(sum + out[i]);
    out[63] = sum; // base ID check code
}

void phyassist_set_module(phyassist_module kind)
{
    if (kind == PHYASSIST_MODULE_NONE || kind == PHYASSIST_MODULE_UNREADABLE) {
        phyassist_set_eeprom(nullptr, 0);
        return;
    }
    u8 data[PHYASSIST_EEPROM_SIZE];
    phyassist_module_eeprom(kind, data);
    phyassist_set_eeprom(data, sizeof(data));
}
