// SPDX-License-Identifier: MIT
// ssd-health's command-line parsing: accepted lines and usage errors.
#include "options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using ssd_health::output_format;

namespace {

// The first element is already an argument: no program name is expected in front.
ssd_health::options parse(const std::vector<std::string_view> &args)
{
	return ssd_health::parse_options(args);
}

TEST(ToolOptions, AcceptedCommandLines)
{
	using devices = std::vector<std::string>;
	// An empty {} for vendor or product is nullopt, so the rows tell an option that was not given
	// from one given a value.
	const struct {
		const char *name;
		std::vector<std::string_view> args;
		// The help row gives both --json and --prometheus and still expects table: with -h neither
		// the clash nor the missing DEVICE list is an error.
		output_format format;
		bool debug, help;
		std::optional<std::string> vendor, product;
		// Repeats are dropped and a lone "-" counts as a device, so b, a, b, - becomes b, a, -.
		devices devs;
	} cases[] = {
		{ "nothing", {}, output_format::table, false, false, {}, {}, {} },
		{ "json and debug", { "--debug", "--json", "/dev/sg0" }, output_format::json, true,
		    false, {}, {}, { "/dev/sg0" } },
		{ "prometheus, json twice is harmless", { "--prometheus", "--prometheus" },
		    output_format::prometheus, false, false, {}, {}, {} },
		{ "both overrides, spaces kept",
		    { "--vendor", "ACME    ", "--product=FAST SSD", "d" }, output_format::table,
		    false, false, "ACME    ", "FAST SSD", { "d" } },
		{ "vendor alone", { "d", "--vendor=X" }, output_format::table, false, false, "X",
		    {}, { "d" } },
		{ "devices in order, each once", { "b", "a", "b", "-" }, output_format::table,
		    false, false, {}, {}, { "b", "a", "-" } },
		{ "after --, options are devices", { "--", "--json", "-x" }, output_format::table,
		    false, false, {}, {}, { "--json", "-x" } },
		{ "help skips the other checks",
		    { "--json", "--prometheus", "-h", "--vendor", "V" }, output_format::table,
		    false, true, "V", {}, {} },
		{ "duplicates far apart", { "c", "a", "c", "b", "a", "c" }, output_format::table,
		    false, false, {}, {}, { "c", "a", "b" } },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const auto opt = parse(c.args);
		EXPECT_EQ(opt.format, c.format);
		EXPECT_EQ(opt.debug, c.debug);
		EXPECT_EQ(opt.help, c.help);
		EXPECT_EQ(opt.vendor, c.vendor);
		EXPECT_EQ(opt.product, c.product);
		EXPECT_EQ(opt.devices, c.devs);
	}
}

TEST(ToolOptions, UsageErrorsSayWhatIsWrong)
{
	// Messages are pinned whole. A value option that ends the line "needs a value", while
	// "--product=" or an empty next argument "needs a non-empty value". --help and --version do
	// not hide an unknown option that follows them.
	const struct {
		std::vector<std::string_view> args;
		const char *message;
	} cases[] = {
		{ { "--jsn" }, "unknown option --jsn" },
		{ { "-j", "d" }, "unknown option -j" },
		{ { "--json=yes" }, "unknown option --json=yes" },
		{ { "--vendorX", "d" }, "unknown option --vendorX" },
		{ { "--json", "--prometheus", "d" }, "--json and --prometheus cannot be combined" },
		{ { "d", "--vendor" }, "option --vendor needs a value" },
		{ { "d", "--product=" }, "option --product needs a non-empty value" },
		{ { "d", "--vendor", "" }, "option --vendor needs a non-empty value" },
		{ { "d", "--vendor=A", "--vendor=B" }, "option --vendor given twice" },
		{ { "--vendor=A" }, "--vendor and --product need a DEVICE list" },
		{ { "--product", "P", "--" }, "--vendor and --product need a DEVICE list" },
		{ { "--help", "--bogus" }, "unknown option --bogus" },
		{ { "--output" }, "option --output needs a value" },
		{ { "--output=a", "--output", "b" }, "option --output given twice" },
		{ { "--list", "--json" },
		    "--list prints a listing only: no --json, --prometheus or --output" },
		{ { "--list", "--output", "f" },
		    "--list prints a listing only: no --json, --prometheus or --output" },
		{ { "--wide", "--prometheus" }, "--wide applies to the table only" },
		{ { "--version", "--bogus" }, "unknown option --bogus" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.message);
		try {
			parse(c.args);
			// Reached only when parse() returns: without it, a line accepted by mistake would pass
			// unnoticed. It is not fatal, so the later rows still run.
			ADD_FAILURE() << "no usage error";
		} catch (const ssd_health::usage_error &e) {
			EXPECT_STREQ(e.what(), c.message);
		}
	}
}

TEST(ToolOptions, OutputWideListAndVersion)
{
	const auto out = parse({ "--prometheus", "--output", "/var/lib/x.prom", "/dev/sg0" });
	EXPECT_EQ(out.format, output_format::prometheus);
	EXPECT_EQ(out.output, "/var/lib/x.prom");
	EXPECT_EQ(parse({ "--output=f" }).output, "f");
	const auto wide = parse({ "--wide", "--debug" });
	EXPECT_TRUE(wide.wide);
	EXPECT_FALSE(wide.list);
	// --list refuses the format options and --output, but takes an override together with a
	// device.
	const auto list = parse({ "--list", "--vendor", "V", "d" });
	EXPECT_TRUE(list.list);
	EXPECT_EQ(list.vendor, "V");
	// --version skips the check that refuses --json with --prometheus, as --help does.
	EXPECT_TRUE(parse({ "--version", "--json", "--prometheus" }).version);
}

// Many arguments, each path kept once in order of first appearance.
TEST(ToolOptions, ManyDevicesKeepTheirFirstAppearance)
{
	// Owns the text that the views in args point to. The second round counts down from 19999, so
	// each path comes twice and in another order.
	std::vector<std::string> storage;
	for (int round = 0; round < 2; round++)
		for (int i = 0; i < 20000; i++)
			storage.push_back("/dev/sg" + std::to_string(round == 0 ? i : 19999 - i));
	// Built only after storage has stopped growing: a reallocation would move the strings and
	// leave the views dangling.
	const std::vector<std::string_view> args(storage.begin(), storage.end());
	const auto opt = parse(args);
	// 40000 arguments go in and half of them are repeats.
	ASSERT_EQ(opt.devices.size(), 20000u);
	// Samples indexes 0, 4999, 9998, 14997 and 19996. The first round stored path i at index i, so
	// storage gives the expected order directly.
	for (size_t i = 0; i < opt.devices.size(); i += 4999) {
		SCOPED_TRACE(i);
		EXPECT_EQ(opt.devices[i], storage[i]);
	}
}

} // namespace
