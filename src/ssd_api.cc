// SPDX-License-Identifier: MIT
// The plug-in host (loading, handle lifecycle) and the health queries.
#include "ssd_impl.h"
