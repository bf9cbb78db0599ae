// SPDX-License-Identifier: MIT
// The template plug-in on emulated drives: declining beside a vendor-alone
// plug-in leaves the vendor's methods in place, and a method dispatched
// without an output list fails without writing through it.
#include "libssd.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "fixture_events.h"
#include "plugin_fixture.h"

namespace fs = std::filesystem;
using ssd_test::PluginDirTest;

namespace {

constexpr const char *vendor = "EXAMPLE ";
constexpr const char *product = "DEMO SSD 1000   ";
const std::string drives = SSD_EXAMPLE_DRIVES;

class ExamplePlugin : public PluginDirTest {
protected:
	void SetUp() override
	{
		PluginDirTest::SetUp();
		fs::create_symlink(SSD_T10_PLUGIN, fs::path(dir_) / "t10.so");
		fs::create_symlink(SSD_EXAMPLE_PLUGIN,
		    fs::path(dir_) / "example-_demo-ssd-1000---.so");
	}
};

TEST_F(ExamplePlugin, DecliningBesideAVendorPluginKeepsTheVendorsMethods)
{
	install("example-.so", "vendor_use_case");
	// The drive lacks the vendor page: the template declines, the generic
	// plug-in joins the vendor-alone one.
	std::string path = drives + "/ssd-used-3.txt";
	int err = -1;
	void *hdl = ssd_open(vendor, product, path.c_str(), &err);
	ASSERT_NE(hdl, nullptr);
	EXPECT_EQ(err, 0);
	char *use_case = nullptr;
	EXPECT_EQ(ssd_get_ssd_use_case(hdl, &use_case), 0);
	EXPECT_STREQ(use_case, "write-intensive");
	free(use_case);
	uint_t endurance = 0;
	EXPECT_EQ(ssd_get_endurance(hdl, &endurance), 0);
	EXPECT_EQ(endurance, 3u);
	ssd_close(hdl);
	EXPECT_EQ(fixture_live(), 0);
}

// The controller's pass-through reports every transfer as the whole
// allocation; the layer fetches the page again at its own length, so the
// drive answers behind it as it does asked directly.
TEST_F(ExamplePlugin, AnswersAlikeAskedDirectlyAndBehindAMegaraidController)
{
	const std::string drive = drives + "/example-vendor.txt";
	const std::string controller = dir_ + "/controller.txt";
	{
		std::ofstream out(controller);
		out << "megaraid-controller\ndrive 5 " << drive << "\n";
		ASSERT_TRUE(out.good());
	}
	const struct {
		const char *name;
		std::string target;
	} cases[] = {
		{ "asked directly", drive },
		{ "behind the controller", "megaraid:" + controller + ":5" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		int err = -1;
		void *hdl = ssd_open(vendor, product, c.target.c_str(), &err);
		ASSERT_NE(hdl, nullptr) << "error out " << err;
		EXPECT_EQ(err, 0);
		uint_t endurance = 0;
		EXPECT_EQ(ssd_get_endurance(hdl, &endurance), 0);
		EXPECT_EQ(endurance, 42u);
		char *use_case = nullptr;
		EXPECT_EQ(ssd_get_ssd_use_case(hdl, &use_case), 0);
		EXPECT_STREQ(use_case, "write-intensive");
		free(use_case);
		ssd_close(hdl);
	}
}

TEST_F(ExamplePlugin, MethodsWithoutAnOutputListFailWithoutWritingThroughIt)
{
	std::string path = drives + "/example-vendor.txt";
	int err = -1;
	auto *hdl = static_cast<ssd_t *>(ssd_open(vendor, product, path.c_str(), &err));
	ASSERT_NE(hdl, nullptr);
	for (const char *name : { SSD_ENDURANCE_FUNC, SSD_USE_CASE_FUNC }) {
		SCOPED_TRACE(name);
		EXPECT_EQ(ssd_method_execute(hdl, name, nullptr), SSDRC_PLUGIN_METH_UNEXPECTED);
	}
	uint_t endurance = 0;
	EXPECT_EQ(ssd_get_endurance(hdl, &endurance), 0);
	EXPECT_EQ(endurance, 42u);
	ssd_close(hdl);
}

} // namespace
