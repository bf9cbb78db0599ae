/* SPDX-License-Identifier: MIT */
/* Engine nvme's side in libscsi (engine_nvme.cc): which nodes are NVMe ones. */
#ifndef LIBSCSI_ENGINE_NVME_H
#define LIBSCSI_ENGINE_NVME_H

#include <string_view>
#include <sys/stat.h>

namespace libscsi {

/* Whether the device node @st describes is an NVMe controller (nvmeN), namespace
 * generic node (ngNnM) or namespace block device (nvmeNnM), by its kernel name. */
bool is_nvme_device(const struct stat &st);

/* Whether @name is the kernel name of an NVMe character (@block false) or block node. */
bool nvme_kernel_name(std::string_view name, bool block);

} // namespace libscsi

#endif
