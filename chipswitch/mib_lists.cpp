// The MIB descriptor lists: the switch's per-port counter words and the frame engine's words.
#include "chipswitch/mediatek.h"

#define MIB(id) {0, (s16)(id), nullptr}
#define MIB_F(id) {1, (s16)(id), nullptr}
#define MIB_NAMED(name) {0, -1, name}
#define MIB_NAMED_F(name) {1, -1, name}
#define MIB_END {0xffff, -1, nullptr}

extern "C" {

// Entry k is the counter word 0x4000 + 0x100 * port + 4 * k.
const struct mediatek_mib_desc mediatek_mib_list[MEDIATEK_MIB_COUNT + 1] = {
    MIB(55), MIB(57), MIB(52), MIB(19), MIB(17), MIB(30), MIB(33), MIB(32),
    MIB(35), MIB(36), MIB(31), MIB(18), MIB(21), MIB(22), MIB(23), MIB(24),
    MIB(25), MIB(26), MIB(29), MIB_NAMED("tx byte^32"), MIB_NAMED("skip1"), MIB_NAMED("skip2"),
    MIB_NAMED("skip3"), MIB_NAMED("skip4"), MIB(51), MIB_NAMED_F("filtered"), MIB(44), MIB(2),
    MIB(0), MIB(4), MIB(3), MIB(5), MIB(6), MIB(14), MIB(50), MIB(1),
    MIB(7), MIB(8), MIB(9), MIB(10), MIB(11), MIB(12), MIB(16), MIB_NAMED("rx byte^32"),
    MIB_NAMED_F("rx ctrl drop"), MIB_NAMED_F("rx ingress drop"), MIB_NAMED_F("rx arl drop"),
    MIB_END,
};

// Entry k is the SoC word at physical 0x1e102440 + 4 * k.
const struct mediatek_mib_desc mediatek_gmac_mib_list[MEDIATEK_GMAC_MIB_COUNT + 1] = {
    MIB(16), MIB_NAMED("rx_byte^32"), MIB(44), MIB_NAMED("rx_packet^32"),
    MIB_F(15), MIB_F(3), MIB_F(5), MIB_F(14),
    MIB_NAMED_F("csum error"), MIB_F(1), MIB_NAMED_F("tx skip"), MIB_F(53),
    MIB(29), MIB_NAMED("tx_byte^32"), MIB(52), MIB_NAMED("tx_packet^32"),
    MIB_END,
};
}
