// SPDX-License-Identifier: MIT
// The per-handle method registry and dispatch.
#include "ssd_impl.h"
