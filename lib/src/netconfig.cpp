/*
 * Holds one process-wide set of network settings that callers reach through a pointer and that a
 * reset puts back to defaults.
 */
#include "rovend/netconfig.h"

static const rovend_net_config_t kDefaults = {
    987, 9302, 9303, 9319, 9295, 5000, 5000, 3000, 100, 9296, 9297, 5000, 1000, 30000, 5000, 1000, 10000, 5000,
    1000,  200,  400,  4950,  10000, 5000,
};

static rovend_net_config_t g_config = kDefaults;

rovend_net_config_t *rovend_net_config(void) { return &g_config; }

void rovend_net_config_reset(void) { g_config = kDefaults; }
