/* SPDX-License-Identifier: MIT */
/* Each public header compiles on its own as C99. */
#include "libssd.h"
#include "libssd_lsi.h"

/* The library's printers install as hooks without a conversion. */
void header_c_install_hooks(lsi_data_t *lsi);
void header_c_install_hooks(lsi_data_t *lsi)
{
	lsi_set_debug_funcs(lsi, ssd_dprintf_impl, ssd_dump);
}
