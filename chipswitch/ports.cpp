// Ports set-up and clean-up of the three switch kinds: MIB snapshots, the port LEDs of machine
// type 101 and the SFP port; the MT7531 also takes its MII callbacks here.
#include "chipswitch/mediatek.h"

#include <cstring>

#include "board/machine.h"

extern "C" {

void mediatek_mib_snapshots_clear(struct switch_instance *sw)
{
    struct mediatek_priv *priv = mediatek_priv_of(sw);
    memset(priv->mib_snapshot, 0, sizeof(priv->mib_snapshot));
}

int mediatek_ports_init(struct switch_instance *sw)
{
    mediatek_mib_snapshots_clear(sw);
    if (mips_machtype == 101)
        mediatek_port_leds_init(sw);
    if (mediatek_has_sfp_port(sw))
        mediatek_sfp_port_init(sw);
    return 0;
}

int mediatek_ports_init_mt7531(struct switch_instance *sw)
{
    mediatek_mib_snapshots_clear(sw);
    sw->mii.mdio_read = mediatek_mii_read;
    sw->mii.mdio_write = mediatek_mii_write;
    return 0;
}

int mediatek_ports_init_en7523(struct switch_instance *sw)
{
    mediatek_mib_snapshots_clear(sw);
    return 0;
}

// Shared by both records, so it gives back only what a set-up of this instance took: the MT7531
// and EN7523 set-ups claim no lines and register no LEDs.
void mediatek_ports_cleanup(struct switch_instance *sw)
{
    if (mips_machtype == 101)
        mediatek_port_leds_cleanup(sw);
    mediatek_sfp_port_cleanup(sw);
}
}
