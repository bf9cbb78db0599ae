// SPDX-License-Identifier: MIT
// The plug-in paths ssd_open() tries for a drive, folded as the host folds
// them, for the floor that repeats its lookups. A test checks them against
// the paths the host itself looks up.
#ifndef SSD_BENCH_PLUGIN_PATHS_H
#define SSD_BENCH_PLUGIN_PATHS_H

#include <string>

#include "plugin_name.h"

struct plugin_paths {
	std::string vendor, product, generic;
	plugin_paths(const char *drive_vendor, const char *drive_product)
	{
		const std::string dir = SSD_PLUGIN_DIR "/";
		vendor = dir + fold(drive_vendor) + ".so";
		product = dir + fold(drive_vendor) + "_" + fold(drive_product) + ".so";
		generic = dir + "t10.so";
	}
	static std::string fold(const char *s)
	{
		std::string out(s);
		libssd::fold_plugin_name(out.begin(), out.end());
		return out;
	}
};

#endif
