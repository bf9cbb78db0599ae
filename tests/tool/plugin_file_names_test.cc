// SPDX-License-Identifier: MIT
// The plug-in file names that ssd-health --list shows and that the
// benchmarks' floor looks up, checked against the paths the host itself
// looks up for the same vendor and product, also under a caller's locale
// that folds otherwise.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libssd.h"
#include "listing.h"
#include "made_locale.h"
#include "plugin_dir_shim.h"
#include "plugin_fixture.h"
#include "plugin_paths.h"

namespace {

class PluginFileNames : public ssd_test::PluginDirTest {
protected:
	// The paths the host stats while opening the drive with no plug-in
	// installed, in its order.
	std::vector<std::string> host_stats(const char *vendor, const char *product)
	{
		plugin_shim_set_dir(dir_.c_str());
		int err = -1;
		void *hdl = ssd_open(vendor, product, "/nonexistent/device", &err);
		EXPECT_EQ(hdl, nullptr);
		EXPECT_EQ(err, SSDRC_NOT_SUPPORTED);
		std::vector<std::string> paths;
		for (const auto &r : asked()) {
			EXPECT_EQ(r.rfind("stat ", 0), 0u) << r;
			paths.push_back(r.substr(5));
		}
		return paths;
	}

	void check_cases();
};

// The benchmarks' floor repeats the host's three lookups for its one drive,
// whose vendor is not the generic plug-in's; the host looks a file up once
// even when two attempts name it.
std::vector<std::string> once_each(const std::vector<std::string> &paths)
{
	std::vector<std::string> out;
	for (const auto &p : paths)
		if (std::find(out.begin(), out.end(), p) == out.end())
			out.push_back(p);
	return out;
}

// The tool's and the benchmarks' names for each case against the host's
// lookups, under whatever locale is set.
void PluginFileNames::check_cases()
{
	const struct {
		const char *name, *vendor, *product;
	} cases[] = {
		{ "capitals and spaces", "Big Disk", "Fast SSD 200" },
		{ "INQUIRY padding kept", "NONAME  ", "STD SSD 960G    " },
		{ "capital I", "INTEL", "SSDSC2KB480G8" },
		{ "bytes around the ASCII letters", "@AZ[`az{", "-_.~09" },
		{ "bytes above ASCII left alone",
		    "\xc3\x84"
		    "CME \xc4\xb0",
		    "\xff\x80 Pro\xc3\x9f" },
		{ "controls left alone", "V\tX\x7f", "P\x01" },
		{ "empty product", "Vendor", "" },
		{ "the generic plug-in's vendor", "T10", "Gen SSD" },
		{ "slash in the vendor", "A/B", "P" },
		{ "slash in the product", "V", "x/y" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const auto host = host_stats(c.vendor, c.product);
		ASSERT_FALSE(host.empty());

		std::vector<std::string> listed;
		for (const auto &name : ssd_health::plugin_file_names(c.vendor, c.product))
			listed.push_back(std::string(SSD_PLUGIN_DIR) + "/" + name);
		EXPECT_EQ(listed, host);

		// The benchmarks' one drive has no "/" in its names.
		if (std::string(c.vendor).find('/') == std::string::npos &&
		    std::string(c.product).find('/') == std::string::npos) {
			const plugin_paths bench(c.vendor, c.product);
			EXPECT_EQ(once_each({ bench.vendor, bench.product, bench.generic }), host);
		}
	}
}

TEST_F(PluginFileNames, ToolAndBenchmarkFoldAsTheHostLooksUp)
{
	check_cases();
}

// A caller's locale changes none of the three: under Turkish ones
// tolower() folds "I" otherwise than the "C" locale does.
TEST_F(PluginFileNames, ToolAndBenchmarkFoldAsTheHostUnderATurkishLocale)
{
	for (const char *charmap : { "UTF-8", "ISO-8859-9" }) {
		SCOPED_TRACE(charmap);
		const ssd_test::made_locale turkish("tr_TR", charmap);
		if (!turkish.active())
			GTEST_SKIP()
			    << "cannot make the locale " << turkish.name() << ": " << turkish.why();
		check_cases();
	}
}

} // namespace
