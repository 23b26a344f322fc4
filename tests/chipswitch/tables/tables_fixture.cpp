// Test bench of the switch tables, on the bench of the switch-chip module tests.
#include "tests/chipswitch/tables/tables_fixture.h"

#include "tests/support/log_capture.h"

// The module bench (machine, model and instance) is shared with the module's own tests.
#include "tests/chipswitch/chipswitch_fixture.cpp"

void PrintTo(const reg_access &a, std::ostream *os)
{
    char buf[48];
    snprintf(buf, sizeof buf, "%s 0x%04x 0x%08x", a.dir == WR ? "W" : "R", a.addr, a.value);
    *os << buf;
}

// The switch comes up through probe, reset and the common set-up, whose own writes the probe tests
// check; the table operations here are compared from a cleared register file.
static void clear_switch_registers(kx_switch_model *m)
{
    for (u32 off = 0; off < m->regs.block.size; off += 4)
        kx_regfile_set(&m->regs, off, 0);
}

void TablesTest::SetUp()
{
    bench_machine(nullptr);
    ASSERT_EQ(0, init_module());
    bench_create(&b, KX_SWITCH_MT7531, 0x33, 39);
    set_cpu_ports({6});
    clear_switch_registers(&b.model);
    clear_log();
}

void TablesTest::TearDown()
{
    cleanup_module();
    b.sw = nullptr;
    bench_destroy(&b);
}

void TablesTest::remake(kx_switch_kind kind, u32 type_id, u32 model_no)
{
    if (b.sw)
        switch_destroy(b.sw);
    b.sw = nullptr;
    kx_switch_model_destroy(&b.model);
    bench_create(&b, kind, type_id, model_no);
    set_cpu_ports({6});
    clear_switch_registers(&b.model);
    clear_log();
}

void TablesTest::set_cpu_ports(std::initializer_list<u32> hw)
{
    struct switch_instance *sw = b.sw;
    sw->cpu_port_count = 0;
    sw->cpu_port_mask = 0;
    sw->cpu_port_hw[0] = sw->cpu_port_hw[1] = SWITCH_CPU_NONE;
    for (u32 h : hw) {
        sw->cpu_port_hw[sw->cpu_port_count++] = h;
        sw->cpu_port_mask |= 1u << h;
    }
}

void TablesTest::clear_log()
{
    kx_switch_log_clear(&b.model);
    log_reset();
}

std::vector<reg_access> TablesTest::accesses() const
{
    std::vector<reg_access> out;
    for (const kx_switch_access &a : kx_switch_log_select(&b.model, KX_SW_REG))
        out.push_back(reg_access{a.dir, a.addr, a.value});
    return out;
}

std::vector<reg_access> TablesTest::writes() const
{
    std::vector<reg_access> out;
    for (const reg_access &a : accesses())
        if (a.dir == WR)
            out.push_back(a);
    return out;
}

u32 TablesTest::count(u8 dir, u32 addr) const
{
    u32 n = 0;
    for (const reg_access &a : accesses())
        n += a.dir == dir && a.addr == addr;
    return n;
}

std::vector<reg_access> vtcr_write_seq(u32 fn, u32 index, u32 w1, u32 w2)
{
    return {{WR, 0x94, w1}, {WR, 0x98, w2}, {WR, 0x90, 0x80000000u | fn << 12 | index}};
}
