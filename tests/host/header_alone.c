/* SPDX-License-Identifier: MIT */
/* One public header, named by SSD_HEADER, compiled on its own. */
#include SSD_HEADER
