// SPDX-License-Identifier: MIT
// Which device nodes libscsi hands to its NVMe engine: by the kernel's name
// of the node that the device number leads to under /sys/dev.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine_nvme.h"

namespace {

TEST(NvmeLoader, NvmeNodesAreKnownByTheirKernelNames)
{
	const struct {
		const char *name;
		bool block, nvme;
	} cases[] = {
		{ "nvme0", false, true }, // controller
		{ "nvme12", false, true },
		{ "ng0n1", false, true }, // namespace generic node
		{ "ng3n12", false, true },
		{ "nvme0n1", true, true }, // namespace block device
		{ "nvme10n2", true, true },
		{ "nvme0n1", false, false },
		{ "nvme0", true, false },
		{ "ng0n1", true, false },
		{ "nvme0n1p1", true, false }, // a partition
		{ "nvme0c0n1", true, false }, // a hidden multipath path
		{ "nvme-fabrics", false, false },
		{ "nvme", false, false },
		{ "nvmen1", true, false },
		{ "nvme0n", true, false },
		{ "ng0", false, false },
		{ "sg0", false, false },
		{ "sda", true, false },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.name) + (c.block ? " (block)" : " (char)"));
		EXPECT_EQ(libscsi::nvme_kernel_name(c.name, c.block), c.nvme);
	}
}

TEST(NvmeLoader, OtherNodesAndFilesAreNotNvme)
{
	for (const char *path : { "/dev/null", "/dev/zero", "/", "/proc/self/exe" }) {
		SCOPED_TRACE(path);
		struct stat st;
		ASSERT_EQ(stat(path, &st), 0);
		EXPECT_FALSE(libscsi::is_nvme_device(st));
	}
	// A device number the kernel does not know.
	struct stat st {};
	st.st_mode = S_IFBLK | 0600;
	st.st_rdev = makedev(4095, 1048575);
	EXPECT_FALSE(libscsi::is_nvme_device(st));
}

} // namespace
