// Test bench of the switch tables: the module loaded, one switch with user ports 0-4 and CPU
// ports as a reset would leave them, and the register accesses the model saw.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "chipswitch/tables.h"
#include "tests/chipswitch/chipswitch_fixture.h"

// One 32-bit register access as the switch saw it.
struct reg_access {
    u8 dir;
    u32 addr;
    u32 value;
    bool operator==(const reg_access &) const = default;
};
void PrintTo(const reg_access &a, std::ostream *os);

constexpr u8 RD = KX_BUS_READ;
constexpr u8 WR = KX_BUS_WRITE;

class TablesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the switch with a fresh one of that kind (MT7531 type 0x33 model 39 by default).
    // The Ethernet stand-in keeps a slot for every instance ever made, so a test makes at most
    // seven.
    void remake(kx_switch_kind kind, u32 type_id, u32 model_no);
    // The CPU-port table as a reset fills it.
    void set_cpu_ports(std::initializer_list<u32> hw);
    void clear_log();

    // Every register access since the last clear, and the writes alone.
    std::vector<reg_access> accesses() const;
    std::vector<reg_access> writes() const;
    u32 count(u8 dir, u32 addr) const;

    struct switch_type *type() const { return b.sw->type; }
    struct switch_port *port(u32 i) const { return b.sw->ports[i]; }
    struct mediatek_priv *priv() const { return mediatek_priv_of(b.sw); }
    u32 reg(u32 addr) { return kx_switch_get(&b.model, addr); }
    u32 preg(u32 addr, u32 hw) { return reg(addr + 0x100 * hw); }
    kx_switch_tables *tables() const { return b.model.tables; }

    bench_switch b;
};

// Writes of one VLAN/ACL table command with its data words, as the module issues them.
std::vector<reg_access> vtcr_write_seq(u32 fn, u32 index, u32 w1, u32 w2);
