// The lists of packet types that the receive core walks: the global tap list and the hashed lists
// by protocol. Registration and removal are the board kernel's (net/core/dev_pack.cpp).
#include "platform/net/packet_type.h"

#include "platform/kernel/export.h"

extern "C" {

LIST_HEAD(ptype_all);
// Static heads, so that the lists are ready before any constructor runs.
struct list_head ptype_base[PTYPE_HASH_SIZE] = {
    LIST_HEAD_INIT(ptype_base[0]), LIST_HEAD_INIT(ptype_base[1]), LIST_HEAD_INIT(ptype_base[2]), LIST_HEAD_INIT(ptype_base[3]), LIST_HEAD_INIT(ptype_base[4]), LIST_HEAD_INIT(ptype_base[5]), LIST_HEAD_INIT(ptype_base[6]), LIST_HEAD_INIT(ptype_base[7]),
    LIST_HEAD_INIT(ptype_base[8]), LIST_HEAD_INIT(ptype_base[9]), LIST_HEAD_INIT(ptype_base[10]), LIST_HEAD_INIT(ptype_base[11]), LIST_HEAD_INIT(ptype_base[12]), LIST_HEAD_INIT(ptype_base[13]), LIST_HEAD_INIT(ptype_base[14]), LIST_HEAD_INIT(ptype_base[15]),
};

} // extern "C"
