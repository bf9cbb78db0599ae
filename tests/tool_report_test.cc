// SPDX-License-Identifier: MIT
// ssd-health's renderings and exit status, from hand-made result records.
#include "report.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using ssd_health::device_result;
using ssd_health::failure;

namespace {

const failure not_supported{1001, "device is not supported"};
const failure no_method{1005, "could not find plugin method to service SSD request"};
const failure plugin_code{7, "unknown error"};
// Without a code the table prints the message alone, with no "(code N)", and the JSON has a null
// code.
const failure cannot_open{std::nullopt, "cannot open device: /dev/sg9: No such file or directory"};

// One row per way a device can end: both answers, endurance only (a
// standard drive), a failed method, a failed open, a failed INQUIRY.
std::vector<device_result> sample()
{
	// The order matters: the expected texts follow it, and the JSON test takes index 4 for the
	// failure without a code. Vendor and product are padded to 8 and 16 characters so that the
	// tests can see where padding is trimmed and where it is kept.
	return {
		{"/dev/sg0", "ACME    ", "FAST SSD 1      ", 3u, std::string("mixed-use")},
		{"/dev/sg1", "ATA     ", "SAMPLE SSD      ", 100u, no_method},
		{"/dev/sg2", "ACME    ", "FAST SSD 2      ", plugin_code, std::string("read-intensive")},
		{"drives/hdd.txt", "SEAGULL ", "SPINNER 7200    ", not_supported, not_supported},
		{"/dev/sg9", std::nullopt, std::nullopt, cannot_open, cannot_open},
	};
}

// Each column but the last is as wide as its longest cell plus two spaces: "drives/hdd.txt" has 14
// characters, so VENDOR starts after 16. A use case that failed with no_method beside an answered
// endurance reads "not reported"; where both answers hold the same failure, it is told once and
// the use case is "-".
TEST(ToolTable, AlignsColumnsTrimsIdentityAndShowsFailures)
{
	const auto results = sample();
	EXPECT_EQ(ssd_health::render_table(results),
R"(DEVICE          VENDOR   PRODUCT       ENDURANCE USED                                           USE CASE
/dev/sg0        ACME     FAST SSD 1    3%                                                       mixed-use
/dev/sg1        ATA      SAMPLE SSD    100%                                                     not reported
/dev/sg2        ACME     FAST SSD 2    unknown error (code 7)                                   read-intensive
drives/hdd.txt  SEAGULL  SPINNER 7200  device is not supported (code 1001)                      -
/dev/sg9        -        -             cannot open device: /dev/sg9: No such file or directory  -
)");
}

TEST(ToolTable, ShowsControlCharactersAsQuestionMarksAndNothingForNoDevice)
{
	// The newline, escape, DEL and tab each become one "?", so that a name cannot break its row or
	// shift the columns. Spaces are trimmed at both ends: " AC\x1bME " becomes "AC?ME".
	const std::vector<device_result> results{
		{"/tmp/a\nb", " AC\x1bME ", "X\x7f", 0u, std::string("odd\tcase")},
	};
	EXPECT_EQ(ssd_health::render_table(results),
		  "DEVICE    VENDOR  PRODUCT  ENDURANCE USED  USE CASE\n"
		  "/tmp/a?b  AC?ME   X?       0%              odd?case\n");
	// With no device even the header line is left out.
	EXPECT_EQ(ssd_health::render_table({}), "");
}

TEST(ToolJson, ParsesBackWithEveryFieldAndNullForMissingAnswers)
{
	const auto results = sample();
	const std::string text = ssd_health::render_json(results);
	// Must stop the test on failure, since back() on an empty string is undefined.
	ASSERT_FALSE(text.empty());
	EXPECT_EQ(text.back(), '\n');
	const auto doc = nlohmann::json::parse(text);
	ASSERT_TRUE(doc.is_array());
	// Also fatal: the loop below indexes a const document, where an index past the end is
	// undefined.
	ASSERT_EQ(doc.size(), results.size());

	// Builds the error object expected for a failure; an absent code becomes an explicit null, not
	// a missing key.
	const auto error = [](const failure &f) {
		return nlohmann::json{{"code", f.code ? nlohmann::json(*f.code) : nlohmann::json()},
				      {"message", f.message}};
	};
	// The library turns a braced list into an object when each element is a pair starting with a
	// string, and into an array otherwise, so this is an array of objects. Unlike the table, the
	// JSON keeps the padding of vendor and product.
	const nlohmann::json expected = {
		{{"device", "/dev/sg0"}, {"vendor", "ACME    "}, {"product", "FAST SSD 1      "},
		 {"endurance_used_percent", 3}, {"endurance_error", nullptr},
		 {"use_case", "mixed-use"}, {"use_case_error", nullptr}},
		{{"device", "/dev/sg1"}, {"vendor", "ATA     "}, {"product", "SAMPLE SSD      "},
		 {"endurance_used_percent", 100}, {"endurance_error", nullptr},
		 {"use_case", nullptr}, {"use_case_error", error(no_method)}},
		{{"device", "/dev/sg2"}, {"vendor", "ACME    "}, {"product", "FAST SSD 2      "},
		 {"endurance_used_percent", nullptr}, {"endurance_error", error(plugin_code)},
		 {"use_case", "read-intensive"}, {"use_case_error", nullptr}},
		{{"device", "drives/hdd.txt"}, {"vendor", "SEAGULL "}, {"product", "SPINNER 7200    "},
		 {"endurance_used_percent", nullptr}, {"endurance_error", error(not_supported)},
		 {"use_case", nullptr}, {"use_case_error", error(not_supported)}},
		{{"device", "/dev/sg9"}, {"vendor", nullptr}, {"product", nullptr},
		 {"endurance_used_percent", nullptr}, {"endurance_error", error(cannot_open)},
		 {"use_case", nullptr}, {"use_case_error", error(cannot_open)}},
	};
	// Comparing row by row lets a mismatch name its device. Values are compared, so key order and
	// spacing do not count.
	for (size_t i = 0; i < expected.size(); i++) {
		SCOPED_TRACE(results[i].device);
		EXPECT_EQ(doc[i], expected[i]);
	}
	// Checks the null directly, without relying on the helper that built the expected rows.
	EXPECT_TRUE(doc[4]["endurance_error"]["code"].is_null());
}

TEST(ToolJson, EscapesThroughTheLibraryAndReplacesBytesThatAreNotUtf8)
{
	const std::vector<device_result> results{
		{"/tmp/\"q\"\\\n", "\xff\xfe", "ok", 5u, std::string("\x01")},
	};
	// Parsing undoes the escapes, so the fields are compared with the original bytes.
	const auto doc = nlohmann::json::parse(ssd_health::render_json(results));
	EXPECT_EQ(doc[0]["device"], "/tmp/\"q\"\\\n");
	// 0xff and 0xfe are each replaced by U+FFFD, which is EF BF BD in UTF-8, hence the sequence
	// twice. By default the library throws on such bytes when it serializes.
	EXPECT_EQ(doc[0]["vendor"], "\xEF\xBF\xBD\xEF\xBF\xBD");
	EXPECT_EQ(doc[0]["use_case"], "\x01");
	// No device still gives a valid document, where the table gives an empty string.
	EXPECT_EQ(ssd_health::render_json({}), "[]\n");
}

// /dev/sg1 has only a gauge sample, /dev/sg2 only an info sample, and the two devices without
// answers have neither. Labels carry the trimmed identity. The info sample's value is a constant
// 1, as its answer is text and sits in the use_case label.
TEST(ToolPrometheus, PrintsGaugeAndInfoSamplesOnlyForAnsweredQueries)
{
	const auto results = sample();
	EXPECT_EQ(ssd_health::render_prometheus(results),
R"(# HELP ssd_endurance_used_percent SSD endurance used in percent (0 = new, 100 = worn out), from the drive's endurance indicator.
# TYPE ssd_endurance_used_percent gauge
ssd_endurance_used_percent{device="/dev/sg0",vendor="ACME",product="FAST SSD 1"} 3
ssd_endurance_used_percent{device="/dev/sg1",vendor="ATA",product="SAMPLE SSD"} 100
# HELP ssd_use_case_info SSD use case as reported by the drive's plug-in.
# TYPE ssd_use_case_info gauge
ssd_use_case_info{device="/dev/sg0",vendor="ACME",product="FAST SSD 1",use_case="mixed-use"} 1
ssd_use_case_info{device="/dev/sg2",vendor="ACME",product="FAST SSD 2",use_case="read-intensive"} 1
)");
}

TEST(ToolPrometheus, EscapesBackslashQuoteAndNewlineInLabels)
{
	const std::vector<device_result> results{
		{"/tmp/a\\b\"c\nd", " A\"B ", "P\\", 42u, std::string("x\ny")},
	};
	// In a raw string the backslashes stand for themselves: a newline in a name is expected as the
	// two characters \n, which keeps each sample on one line. The outer spaces of the vendor go,
	// its inner quote stays, escaped.
	EXPECT_EQ(ssd_health::render_prometheus(results),
R"(# HELP ssd_endurance_used_percent SSD endurance used in percent (0 = new, 100 = worn out), from the drive's endurance indicator.
# TYPE ssd_endurance_used_percent gauge
ssd_endurance_used_percent{device="/tmp/a\\b\"c\nd",vendor="A\"B",product="P\\"} 42
# HELP ssd_use_case_info SSD use case as reported by the drive's plug-in.
# TYPE ssd_use_case_info gauge
ssd_use_case_info{device="/tmp/a\\b\"c\nd",vendor="A\"B",product="P\\",use_case="x\ny"} 1
)");
}

// A failed use case does not count, since a standard drive may have none to report. One failed
// endurance is enough for status 1, even after another device answered, and an empty list gives 0.
TEST(ToolExitStatus, IsZeroOnlyWhenEveryDeviceAnsweredItsEndurance)
{
	const struct {
		const char *name;
		std::vector<device_result> results;
		int status;
	} cases[] = {
		{"no device", {}, 0},
		{"endurance answered, use case failed",
		 {{"a", "V", "P", 0u, no_method}, {"b", "V", "P", 100u, std::string("mixed-use")}}, 0},
		{"one endurance failed", {{"a", "V", "P", 3u, no_method}, {"b", "V", "P", plugin_code, no_method}}, 1},
		{"device failed", {{"a", std::nullopt, std::nullopt, cannot_open, cannot_open}}, 1},
	};
	for (const auto &c : cases) {
		// Names the case in a failure message, as the statuses alone would not tell the rows
		// apart.
		SCOPED_TRACE(c.name);
		EXPECT_EQ(ssd_health::exit_status(c.results), c.status);
	}
}

} // namespace
