// SPDX-License-Identifier: MIT
// ssd-health's --list rendering and the plug-in file names it shows.
#include "listing.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Pins both the folding and the candidate order: vendor alone, then vendor and product joined by
// an underscore, then the t10.so fallback. Each space turns into its own dash, trailing padding
// included, so "EXAMPLE " gives "example-.so" with the dash kept.
TEST(ToolListing, PluginFileNamesFoldAsTheLibraryDoes)
{
	using names = std::vector<std::string>;
	const struct {
		const char *vendor, *product;
		// A slash drops just the names it would appear in: vendor "A/B" spoils both specific names
		// and leaves t10.so, while product "../P" still allows a.so. Vendor "T10" yields t10.so as
		// its own name, and the fallback does not add it a second time. Non-ASCII bytes pass
		// through unchanged.
		names want;
	} cases[] = {
		{ "EXAMPLE ", "DEMO SSD 1000   ",
		    { "example-.so", "example-_demo-ssd-1000---.so", "t10.so" } },
		{ "Big Disk", "Fast SSD 200",
		    { "big-disk.so", "big-disk_fast-ssd-200.so", "t10.so" } },
		// Only ASCII letters fold: "I" never becomes a dotless i.
		{ "INTEL", "\xc4\xb0X", { "intel.so", "intel_\xc4\xb0x.so", "t10.so" } },
		{ "A/B", "P", { "t10.so" } },
		{ "A", "../P", { "a.so", "t10.so" } },
		{ "T10", "X", { "t10.so", "t10_x.so" } },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.vendor);
		// Comparing whole vectors makes a changed order or a repeated name fail, not just a
		// missing one.
		EXPECT_EQ(ssd_health::plugin_file_names(c.vendor, c.product), c.want);
	}
}

// Padding stays visible inside the quotes, an escape byte prints as "?", and an absent serial
// prints as a bare dash. The status column starts two spaces after the device's longest path, here
// 32 characters, so the shorter paths are padded to match. A device with an open error shows that
// error in place of identity and files.
TEST(ToolListing, ShowsIdentityQuotedAndEachFileAsPresentOrMissing)
{
	const ssd_health::listed_device devices[] = {
		{ "/dev/sg0", std::nullopt, "ACME\x1b   ", "SSD 1           ", "1.0 ", std::nullopt,
		    { { "/p/acme?---.so", false }, { "/p/acme?----_ssd-1-----------.so", true },
			{ "/p/t10.so", true } } },
		{ "/dev/sg9", "cannot open device: no", "", "", std::nullopt, std::nullopt, {} },
	};
	EXPECT_EQ(ssd_health::render_listing(devices),
	    R"(/dev/sg0
  vendor "ACME?   "  product "SSD 1           "  revision "1.0 "  serial -
  /p/acme?---.so                    missing
  /p/acme?----_ssd-1-----------.so  present
  /p/t10.so                         present
/dev/sg9
  cannot open device: no
)");
}

TEST(ToolListing, ShowsWhatTheDriveTableSaysAboutADrive)
{
	ssd_health::listed_device matched{ "/dev/sg1", std::nullopt, "ATA     ", "Samsung SSD 850 ",
		"2B6Q", std::nullopt, { { "/p/t10.so", true } } };
	// Initialisation is by position, so the order of these strings decides which "wins for" line
	// each one feeds. The empty string between the two winners is the device-statistics slot, and
	// it produces no line.
	matched.table = ssd_health::drive_table_info{ "Samsung SSD 850 PRO 256GB", "2B6Q",
		"attribute 177", { "/s/t10-drives.conf:23", "/e/d/local.conf:1" }, 2,
		{ "/e/d/local.conf:2: \"wear\" needs a value",
		    "/e/d/x.conf: cannot be read: bad\x1b" },
		2, "/s/t10-drives.conf:23", "", "/e/d/local.conf:1", "ATA", "", "mixed-use", "3" };
	// more matches than the plug-in lists: how many, and the winners
	const ssd_health::listed_device many{ "/dev/sg2", std::nullopt, "ATA     ", "OTHER",
		std::nullopt, std::nullopt, {},
		ssd_health::drive_table_info{ "OTHER", "", "none, the drive is not served",
		    { "/s:1", "/s:2" }, 40, { "/e/a.conf:1: bad" }, 17, "/e/z.conf:9", "/s:7", "" },
		std::string("device is not supported (code 1001)") };
	// The last two optional strings print differently: the first follows "libssd:", as in the
	// device above, and the second takes the place of the drive table details.
	const ssd_health::listed_device failed{ "/dev/sg3", std::nullopt, "ATA     ", "X",
		std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt,
		std::string("drive table: out of memory (code 1000)") };
	// a SCSI drive's entry names vendor, product and revision; the label wins
	ssd_health::listed_device sas{ "/dev/sg4", std::nullopt, "SEAGATE ", "XS1600ME70004   ",
		"0004", std::nullopt, {} };
	sas.table = ssd_health::drive_table_info{ "XS1600ME70004", "0004", "solid-state-media",
		{ "/s:80" }, 1, {}, 0, "", "", "/s:80", "SCSI", "SEAGATE", "write-intensive",
		"10" };
	// With an empty vendor the table line uses the model and firmware labels. The table's longer
	// model and "EDA5202Q" print there, while the identity line keeps the shorter "EDA5".
	ssd_health::listed_device nvme{ "/dev/nvme0", std::nullopt, "NVMe    ", "SAMSUNG MZQLB960",
		"EDA5", std::nullopt, {} };
	nvme.table = ssd_health::drive_table_info{ "SAMSUNG MZQLB960HAJR-00007", "EDA5202Q",
		"solid-state-media", { "/s:99" }, 1, {}, 0, "", "", "/s:99", "NVMe", "",
		"read-intensive", "1.3" };
	const ssd_health::listed_device devices[] = { matched, many, failed, sas, nvme };
	// One exact comparison covers order, indentation and the final newline. For /dev/sg2, 40
	// matches suppress the two supplied locations, and 17 errors with one supplied leave "16
	// more". Expected text must not contain a closing parenthesis directly followed by a double
	// quote, which would end the raw string.
	EXPECT_EQ(ssd_health::render_listing(devices),
	    R"(/dev/sg1
  vendor "ATA     "  product "Samsung SSD 850 "  revision "2B6Q"  serial -
  /p/t10.so  present
  drive table: ATA model "Samsung SSD 850 PRO 256GB"  firmware "2B6Q"  endurance source: attribute 177
    matches /s/t10-drives.conf:23
    matches /e/d/local.conf:1
    wins for wear: /s/t10-drives.conf:23
    wins for use case: /e/d/local.conf:1: mixed-use (dwpd 3)
    error /e/d/local.conf:2: "wear" needs a value
    error /e/d/x.conf: cannot be read: bad?
/dev/sg2
  vendor "ATA     "  product "OTHER"  revision -  serial -
  libssd: device is not supported (code 1001)
  drive table: ATA model "OTHER"  firmware ""  endurance source: none, the drive is not served
    40 entries match, too many to list; those that win:
    wins for wear: /e/z.conf:9
    wins for device-statistics: /s:7
    error /e/a.conf:1: bad
    and 16 more errors
/dev/sg3
  vendor "ATA     "  product "X"  revision -  serial -
  drive table: out of memory (code 1000)
/dev/sg4
  vendor "SEAGATE "  product "XS1600ME70004   "  revision "0004"  serial -
  drive table: SCSI vendor "SEAGATE"  product "XS1600ME70004"  revision "0004"  endurance source: solid-state-media
    matches /s:80
    wins for use case: /s:80: write-intensive (dwpd 10)
/dev/nvme0
  vendor "NVMe    "  product "SAMSUNG MZQLB960"  revision "EDA5"  serial -
  drive table: NVMe model "SAMSUNG MZQLB960HAJR-00007"  firmware "EDA5202Q"  endurance source: solid-state-media
    matches /s:99
    wins for use case: /s:99: read-intensive (dwpd 1.3)
)");
}

} // namespace
