// Working on this layer? Read CONTRIBUTING.md at the top of the tree first.
// Everything of the platform layer's System at once: its handle tables, each
// part's state, the System itself, the current System and the calls between
// the layer's parts. The layer's own files and its tests include it; a
// program needs only current_system.h (and the API headers) to start.
#pragma once

#include "platform/current_system.h"
#include "platform/handle_table.h"
#include "platform/layer_hooks.h"
#include "platform/layer_state.h"
#include "platform/system_object.h"
