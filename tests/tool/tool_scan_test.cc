// SPDX-License-Identifier: MIT
// ssd-health's device scan over a made-up sysfs tree, and its natural order.
#include "scan.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

TEST(ToolScan, NaturalOrderComparesNumbersByValue)
{
	const std::vector<std::string> sorted = {
		"nvme",
		"nvme1",
		"nvme01",
		"nvme2",
		"nvme10",
		"nvme10n1",
		"nvme10n2",
		"nvme10n10",
		"sg",
		"sg0",
		"sg9",
		"sg10",
		"sg100",
		"sga",
	};
	for (size_t i = 0; i < sorted.size(); i++) {
		for (size_t j = 0; j < sorted.size(); j++) {
			SCOPED_TRACE(sorted[i] + " vs " + sorted[j]);
			EXPECT_EQ(ssd_health::natural_less(sorted[i], sorted[j]), i < j);
		}
	}
}

class ToolScanSysfs : public ::testing::Test {
protected:
	void SetUp() override
	{
		root_ = fs::path(::testing::TempDir()) /
		    ("ssd-health-sysfs-" + std::to_string(getpid()));
		fs::remove_all(root_);
	}
	void TearDown() override { fs::remove_all(root_); }
	void add(const std::string &cls, const std::string &name)
	{
		fs::create_directories(root_ / "class" / cls / name);
	}
	void host(const std::string &name, const std::string &driver)
	{
		add("scsi_host", name);
		std::ofstream(root_ / "class" / "scsi_host" / name / "proc_name") << driver;
	}
	// A SCSI generic device of the SCSI device at @address ("H:C:T:L").
	void sg(const std::string &name, const std::string &address)
	{
		add("scsi_generic", name);
		fs::create_directory_symlink("../../../devices/pci0000:00/host/target/" + address,
		    root_ / "class" / "scsi_generic" / name / "device");
	}
	fs::path root_;
};

TEST_F(ToolScanSysfs, ListsGenericDevicesThenControllersOnceEachInNaturalOrder)
{
	for (const char *n : { "sg10", "sg2", "sg0", "sg1" })
		add("scsi_generic", n);
	// Namespaces sit below their controller; the class also holds links
	// that are no controllers.
	for (const char *n : { "nvme11", "nvme1", "nvme0", "nvme-fabrics", "nvmeX" })
		add("nvme", n);
	add("nvme/nvme1", "nvme1n1");
	add("nvme/nvme1", "nvme1n2");
	EXPECT_EQ(ssd_health::scan_devices(root_),
	    (std::vector<std::string>{ "/dev/sg0", "/dev/sg1", "/dev/sg2", "/dev/sg10",
		"/dev/nvme0", "/dev/nvme1", "/dev/nvme11" }));
}

TEST_F(ToolScanSysfs, MegaraidControllersComeLastOnceEachWithoutTheirOwnGenericDevices)
{
	for (const auto &[name, driver] :
	    std::vector<std::pair<std::string, std::string>>{ { "host10", "megaraid_sas\n" },
		{ "host0", "megaraid_sas\n" }, { "host1", "mpt3sas\n" }, { "host2", "ahci\n" },
		{ "host3", "megaraid_sas_old\n" } })
		host(name, driver);
	sg("sg0", "0:2:0:0");  // a logical drive of controller 0
	sg("sg1", "2:0:0:0");  // a disk on a plain host adapter
	sg("sg2", "10:0:5:0"); // a drive that controller 10 passes through
	sg("sg3", "3:0:0:0");
	add("scsi_generic", "sg4"); // no device link: kept
	add("nvme", "nvme0");
	EXPECT_EQ(ssd_health::scan_devices(root_),
	    (std::vector<std::string>{ "/dev/sg1", "/dev/sg3", "/dev/sg4", "/dev/nvme0",
		"megaraid:0", "megaraid:10" }));
}

TEST_F(ToolScanSysfs, MissingClassesGiveWhatTheOthersHold)
{
	EXPECT_TRUE(ssd_health::scan_devices(root_).empty());
	add("nvme", "nvme3");
	EXPECT_EQ(ssd_health::scan_devices(root_), std::vector<std::string>{ "/dev/nvme3" });
}

} // namespace
