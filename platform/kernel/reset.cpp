// Reset controllers and reset controls.
#include "platform/kernel/reset.h"

#include "platform/kernel/device.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/export.h"
#include "platform/kernel/of.h"
#include "platform/kernel/slab.h"

namespace {

// Connects consumers to reset lines through device tree references. Controllers join a global
// list; a lookup parses the node's reference, finds the controller by its node, has of_xlate turn
// the arguments into a line number and allocates a small control holding both. Reset, assert and
// deassert then forward to the controller's operations. Failed lookups travel as ERR_PTR values,
// which the later calls accept and reject with an error code.
LIST_HEAD(reset_controller_list);

// The first argument is the line itself: with nr_resets 8, values 0 to 7 are valid and 8 gives
// -EINVAL.
int of_reset_simple_xlate(struct reset_controller_dev *rcdev, const struct of_phandle_args *spec)
{
    if (spec->args_count < 1 || spec->args[0] >= rcdev->nr_resets)
        return -EINVAL;
    return (int)spec->args[0];
}

void devm_reset_release(void *p) { reset_control_put((reset_control *)p); }

} // namespace

extern "C" int reset_controller_register(struct reset_controller_dev *rcdev)
{
    // A controller with its own of_xlate must also set of_reset_n_cells; the default overwrites it
    // with 1.
    if (!rcdev->of_xlate) {
        rcdev->of_reset_n_cells = 1;
        rcdev->of_xlate = of_reset_simple_xlate;
    }
    list_add(&rcdev->list, &reset_controller_list);
    return 0;
}

// Controls keep a plain pointer to rcdev and take no reference, so the record must outlive every
// control obtained from it.
extern "C" void reset_controller_unregister(struct reset_controller_dev *rcdev)
{
    list_del_init(&rcdev->list);
}

// Compares node pointers only; np is not dereferenced.
struct reset_controller_dev *kx_reset_controller_find(struct device_node *np)
{
    for (list_head *p = reset_controller_list.next; p != &reset_controller_list; p = p->next) {
        reset_controller_dev *r = container_of(p, reset_controller_dev, list);
        if (r->of_node == np)
            return r;
    }
    return nullptr;
}

extern "C" struct reset_control *of_reset_control_get(struct device_node *node, const char *id)
{
    int index = 0;
    // Without a name, index 0 selects the first entry of "resets".
    if (id) {
        index = of_property_match_string(node, "reset-names", id);
        if (index < 0)
            return (reset_control *)ERR_PTR(-ENOENT);
    }
    of_phandle_args args;
    if (of_parse_phandle_with_args(node, "resets", "#reset-cells", index, &args))
        return (reset_control *)ERR_PTR(-ENOENT);
    reset_controller_dev *rcdev = kx_reset_controller_find(args.np);
    // Drops the node reference taken by the parse, on the failure paths below as well; args.np is
    // not used after this.
    of_node_put(args.np);
    if (!rcdev)
        return (reset_control *)ERR_PTR(-EPROBE_DEFER);
    // Checked before of_xlate so that the translator gets the number of arguments it was declared
    // with.
    if (args.args_count != rcdev->of_reset_n_cells)
        return (reset_control *)ERR_PTR(-EINVAL);
    int line = rcdev->of_xlate(rcdev, &args);
    if (line < 0)
        return (reset_control *)ERR_PTR(line);
    reset_control *rstc = (reset_control *)kzalloc(sizeof(*rstc), GFP_KERNEL);
    rstc->rcdev = rcdev;
    rstc->id = (unsigned)line;
    return rstc;
}

extern "C" struct reset_control *reset_control_get(struct device *dev, const char *id)
{
    if (!dev || !dev->of_node)
        return (reset_control *)ERR_PTR(-EINVAL);
    return of_reset_control_get(dev->of_node, id);
}

extern "C" struct reset_control *devm_reset_control_get(struct device *dev, const char *id)
{
    reset_control *r = reset_control_get(dev, id);
    // If the action can't be registered, devm_add_action_or_reset runs it at once, so the control
    // is already freed here and must not be put again.
    if (!IS_ERR(r) && devm_add_action_or_reset(dev, devm_reset_release, r))
        return (reset_control *)ERR_PTR(-ENOMEM);
    return r;
}

extern "C" struct reset_control *devm_reset_control_get_exclusive(struct device *dev,
                                                                  const char *id)
{
    return devm_reset_control_get(dev, id);
}

extern "C" void reset_control_put(struct reset_control *rstc)
{
    if (rstc && !IS_ERR(rstc))
        kfree(rstc);
}

extern "C" int reset_control_reset(struct reset_control *rstc)
{
    // A null control stands for an absent optional reset and succeeds; an ERR_PTR gives -EINVAL.
    if (!rstc || IS_ERR(rstc))
        return rstc ? -EINVAL : 0;
    if (!rstc->rcdev->ops->reset)
        return -ENOTSUPP;
    return rstc->rcdev->ops->reset(rstc->rcdev, rstc->id);
}

extern "C" int reset_control_assert(struct reset_control *rstc)
{
    if (!rstc || IS_ERR(rstc))
        return rstc ? -EINVAL : 0;
    if (!rstc->rcdev->ops->assert)
        return -ENOTSUPP;
    return rstc->rcdev->ops->assert(rstc->rcdev, rstc->id);
}

extern "C" int reset_control_deassert(struct reset_control *rstc)
{
    if (!rstc || IS_ERR(rstc))
        return rstc ? -EINVAL : 0;
    // Unlike reset and assert, a controller without this operation counts as success.
    if (!rstc->rcdev->ops->deassert)
        return 0;
    return rstc->rcdev->ops->deassert(rstc->rcdev, rstc->id);
}

extern "C" int device_reset(struct device *dev)
{
    reset_control *r = reset_control_get(dev, nullptr);
    // The error pointer holds the negative code itself, so the cast recovers it, such as -ENOENT.
    if (IS_ERR(r))
        return (int)(intptr_t)r;
    int ret = reset_control_reset(r);
    reset_control_put(r);
    return ret;
}

// Empties the list by rewriting its head alone; the records and their own links are not touched.
void kx_reset_reset() { INIT_LIST_HEAD(&reset_controller_list); }

EXPORT_SYMBOL(reset_controller_register);
EXPORT_SYMBOL(reset_controller_unregister);
EXPORT_SYMBOL(of_reset_control_get);
EXPORT_SYMBOL(devm_reset_control_get);
EXPORT_SYMBOL(reset_control_reset);
EXPORT_SYMBOL(reset_control_assert);
EXPORT_SYMBOL(reset_control_deassert);
EXPORT_SYMBOL(device_reset);
