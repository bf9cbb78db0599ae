// SPDX-License-Identifier: MIT
// ssd-health's renderings and exit status, from hand-made result records.
#include "report_strings.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using ssd_health::device_result;
using ssd_health::failure;
using ssd_health::run_report;
using ssd_health::status;

namespace {

// A failure made from a number takes its status from that number: 1001 becomes not_supported and
// 1005 not_reported, as the last test of this program checks.
const failure not_supported{ 1001, "device is not supported" };
const failure no_method{ 1005, "could not find plugin method to service SSD request" };
// 7 is none of the library codes mapped below, so it counts as plugin_failed.
const failure plugin_code{ 7, "unknown error" };
// Made from a status, so it has no code: the table shows no "(code N)" after the message and the
// JSON code is null.
const failure cannot_open{ status::open_failed,
	"cannot open device: /dev/sg9: No such file or directory" };
const failure short_inquiry{ status::malformed, "INQUIRY failed: the device returned 8 bytes" };

// One row per way a device can end: both answers, endurance only (a
// standard drive), a failed method, a failed open, a failed INQUIRY.
run_report sample()
{
	// The order in a record is device, vendor, product, endurance, use case, revision, serial,
	// endurance source, use case source. Trailing fields left out are nullopt. The second drive's
	// revision is present but blank, which JSON keeps as it is while the table and the labels
	// treat it like a missing one.
	return { "1.2.3", 1700000000,
		{
		    { "/dev/sg0", "ACME    ", "FAST SSD 1      ", 3u, std::string("mixed-use"),
			"1.0 ", "S123", "attribute 177", "/etc/libssd/t10-drives.d/local.conf:3" },
		    { "/dev/sg1", "ATA     ", "SAMPLE SSD      ", 100u, no_method, "    ",
			std::nullopt },
		    { "/dev/sg2", "ACME    ", "FAST SSD 2      ", plugin_code,
			std::string("read-intensive"), std::nullopt, std::nullopt, std::nullopt,
			"vendor plug-in" },
		    { "drives/hdd.txt", "SEAGULL ", "SPINNER 7200    ", not_supported,
			not_supported },
		    { "/dev/sg9", std::nullopt, std::nullopt, cannot_open, cannot_open },
		} };
}

// The use case column is terse: "not reported" for a question without a method, and "-" where the
// endurance column already tells why the drive was not supported or not opened.
TEST(ToolTable, AlignsColumnsTrimsIdentityAndShowsFailures)
{
	const auto results = sample();
	// Each column but the last is padded to its longest cell plus two spaces. drives/hdd.txt has
	// 14 characters, so VENDOR starts after 16. Any change to a message in sample() moves the
	// columns here.
	EXPECT_EQ(ssd_health::render_table(results),
	    R"(DEVICE          VENDOR   PRODUCT       ENDURANCE USED                                           USE CASE
/dev/sg0        ACME     FAST SSD 1    3%                                                       mixed-use
/dev/sg1        ATA      SAMPLE SSD    100%                                                     not reported
/dev/sg2        ACME     FAST SSD 2    unknown error (code 7)                                   read-intensive
drives/hdd.txt  SEAGULL  SPINNER 7200  device is not supported (code 1001)                      -
/dev/sg9        -        -             cannot open device: /dev/sg9: No such file or directory  -
)");
}

TEST(ToolTable, WideAddsRevisionSerialAndSourceWithDashesForNone)
{
	auto run = sample();
	// Keeps the first two drives: one with every optional field, and one with a blank revision and
	// no serial or sources. Both kinds of nothing must show as a dash.
	run.devices.erase(run.devices.begin() + 2, run.devices.end());
	EXPECT_EQ(ssd_health::render_table(run, true),
	    R"(DEVICE    VENDOR  PRODUCT     REVISION  SERIAL  ENDURANCE USED  SOURCE         USE CASE      USE CASE SOURCE
/dev/sg0  ACME    FAST SSD 1  1.0       S123    3%              attribute 177  mixed-use     /etc/libssd/t10-drives.d/local.conf:3
/dev/sg1  ATA     SAMPLE SSD  -         -       100%            -              not reported  -
)");
}

TEST(ToolTable, PrintableShowsEachUnprintableByteAsQuestionMarkAndCountsColumns)
{
	// A byte that is part of a control or of broken UTF-8 gives one question mark each, so the two
	// bytes of an encoded C1 control give two although the sequence itself is valid.
	const struct {
		// A hex escape takes every hex digit after it, so the "truncated" row keeps its A in a
		// literal of its own. Written together, \x82A would be read as one escape.
		const char *name, *in, *text;
		// Terminal columns, not bytes or characters: the "wide" row has two characters of three
		// bytes and two columns each, so 4. A combining mark adds none, so e with its accent is 1.
		size_t width;
	} cases[] = {
		{ "ascii", "ab c", "ab c", 4 },
		{ "C0 controls and DEL", "a\x01\x1b\t\n\x7f", "a?????", 6 },
		{ "C1 control, encoded",
		    "\xc2\x85"
		    "x",
		    "??x", 3 },
		{ "lone continuation and 0xff", "\x80\xff", "??", 2 },
		{ "overlong slash", "\xc0\xaf", "??", 2 },
		{ "overlong three bytes", "\xe0\x80\xaf", "???", 3 },
		{ "surrogate", "\xed\xa0\x80", "???", 3 },
		{ "above U+10FFFF", "\xf4\x90\x80\x80", "????", 4 },
		{ "truncated, then ascii",
		    "\xe2\x82"
		    "A",
		    "??A", 3 },
		{ "latin", "caf\xc3\xa9", "caf\xc3\xa9", 4 },
		{ "wide", "\xe6\xbc\xa2\xe5\xad\x97", "\xe6\xbc\xa2\xe5\xad\x97", 4 },
		{ "combining mark", "e\xcc\x81", "e\xcc\x81", 1 },
		{ "four bytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", 2 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const auto d = ssd_health::printable(c.in);
		EXPECT_EQ(d.text, c.text);
		EXPECT_EQ(d.width, c.width);
	}
}

TEST(ToolTable, AlignsByDisplayWidthAndShowsBlankIdentityAsDash)
{
	// The first device name is 8 bytes but 7 columns wide, the second 8 of both. Padding by bytes
	// would misalign the first row. A vendor or product of spaces alone is trimmed to nothing and
	// shown as a dash.
	const run_report run{ "v", 0,
		{
		    { "/tmp/\xe6\xbc\xa2", "        ", "X\xff", 0u, std::string("odd\tcase") },
		    { "/tmp/a\nb", " AC\x1bME ", "                ", 7u, std::string("mixed-use") },
		} };
	// The device column is 8 wide plus 2, so the first name gets three spaces after it and the
	// second two.
	EXPECT_EQ(ssd_health::render_table(run),
	    "DEVICE    VENDOR  PRODUCT  ENDURANCE USED  USE CASE\n"
	    "/tmp/\xe6\xbc\xa2   -       X?       0%              odd?case\n"
	    "/tmp/a?b  AC?ME   -        7%              mixed-use\n");
	// With no rows, the column widths come from the headings.
	EXPECT_EQ(ssd_health::render_table(run_report{}),
	    "DEVICE  VENDOR  PRODUCT  ENDURANCE USED  USE CASE\n")
	    << "the header alone";
}

// The Prometheus labels must repair bytes exactly as the JSON rendering does.
TEST(ToolUtf8, ReplacesInvalidSequencesAsTheJsonLibraryDoes)
{
	// Puts each byte from 0x80 up between two letters. None is valid there: a continuation byte
	// has no start, and a start byte is followed by z. The counter is an unsigned int because an
	// unsigned char could never exceed 0xff and the loop would not end.
	std::vector<std::string> inputs;
	for (unsigned b = 0x80; b <= 0xff; b++)
		inputs.push_back(std::string("a") + static_cast<char>(b) + "z");
	// Sequences at the edges of what UTF-8 allows: overlong forms, the first and last surrogate,
	// values past U+10FFFF, and sequences cut short. Some are valid, among them U+FFFD itself, and
	// must come through unchanged.
	for (const char *s : { "\xc2\x80\xc2\x9f", "\xc0\x80", "\xc1\xbf", "\xe0\x80\x80",
		 "\xe0\x9f\xbf", "\xf0\x80\x80\x80", "\xf0\x8f\xbf\xbf", "\xed\xa0\x80",
		 "\xed\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xe2\x82", "\xf0\x9f\x98",
		 "\xe2\x82\xac\xe2", "\xef\xbf\xbd", "\xf4\x8f\xbf\xbf", "plain" })
		inputs.emplace_back(s);
	for (const auto &in : inputs) {
		// The trace lists the bytes as decimal numbers, since broken UTF-8 may not print legibly
		// in a test log.
		std::string hex;
		for (unsigned char c : in)
			hex += std::to_string(c) + " ";
		SCOPED_TRACE(hex);
		const std::string dumped = nlohmann::json(in).dump(-1, ' ', false,
		    nlohmann::json::error_handler_t::replace);
		// Adding quotes is enough for a direct comparison because no input here holds a quote, a
		// backslash or a control below 0x20, which the library would escape.
		EXPECT_EQ("\"" + ssd_health::valid_utf8(in) + "\"", dumped);
	}
}

// Random byte strings, weighted towards the bytes that start, continue or
// break sequences: the repair always matches the JSON library's, and the
// printable text is valid UTF-8 without C0, DEL or C1 controls.
TEST(ToolUtf8, RandomBytesRepairLikeTheJsonLibraryAndPrintCleanly)
{
	// Holds both sides of the limits that matter, such as 0x9f and 0xa0: after 0xc2 the first
	// completes a C1 control and the second a printable character.
	const unsigned char alphabet[] = { 'a', 0x01, 0x1b, 0x7f, 0x80, 0x85, 0x9f, 0xa0, 0xbf,
		0xc0, 0xc2, 0xdf, 0xe0, 0xe2, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff };
	// A fixed seed gives the same strings in every run, so a failing round can be reproduced.
	uint32_t state = 12345;
	// A linear congruential generator that wraps at 32 bits, which is well defined for unsigned
	// numbers. The upper 16 bits are returned because the low bits of such a generator repeat
	// after short periods.
	const auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 16; };
	for (int round = 0; round < 20000; round++) {
		std::string in;
		// 0 to 11 bytes, so the empty string is tried as well.
		for (unsigned n = next() % 12; n > 0; n--)
			in += static_cast<char>(alphabet[next() % sizeof alphabet]);
		std::string hex;
		for (unsigned char c : in)
			hex += std::to_string(c) + " ";
		SCOPED_TRACE(hex);
		const std::string repaired = ssd_health::valid_utf8(in);
		// Parsed back, so that the controls the library escapes compare too.
		const std::string dumped = nlohmann::json(in).dump(-1, ' ', false,
		    nlohmann::json::error_handler_t::replace);
		// Assertions stop the test at the first bad string instead of reporting thousands of them.
		ASSERT_EQ(repaired, nlohmann::json::parse(dumped).get<std::string>());
		const auto shown = ssd_health::printable(in);
		// A text that the repair leaves unchanged is valid UTF-8, which the search for 0xc2 below
		// relies on.
		ASSERT_EQ(ssd_health::valid_utf8(shown.text), shown.text);
		for (unsigned char c : shown.text)
			ASSERT_TRUE(c >= 0x20 && c != 0x7f) << "a control byte survived";
		// In valid UTF-8, 0xc2 is always a start byte with one byte after it, and U+0080 to U+009F
		// are the pairs whose second byte is below 0xa0. at++ moves past the hit, as find() would
		// otherwise return it again.
		for (size_t at = 0; (at = shown.text.find('\xc2', at)) != std::string::npos; at++)
			ASSERT_GE(static_cast<unsigned char>(shown.text[at + 1]), 0xa0)
			    << "a C1 control survived";
	}
}

TEST(ToolJson, IsAnObjectWithVersionTimestampAndDevices)
{
	const auto run = sample();
	const std::string text = ssd_health::render_json(run);
	ASSERT_FALSE(text.empty());
	EXPECT_EQ(text.back(), '\n');
	// ordered_json keeps the keys as they stand in the text. Plain json sorts them, and the check
	// of the key order would then say nothing about the output.
	const auto doc = nlohmann::ordered_json::parse(text);
	ASSERT_TRUE(doc.is_object());
	std::vector<std::string> keys;
	for (const auto &item : doc.items())
		keys.push_back(item.key());
	EXPECT_EQ(keys,
	    (std::vector<std::string>{ "tool", "version", "format_version", "run_timestamp_seconds",
		"devices" }));
	EXPECT_EQ(doc["tool"], "ssd-health");
	EXPECT_EQ(doc["version"], "1.2.3");
	EXPECT_EQ(doc["format_version"], ssd_health::json_format_version);
	EXPECT_EQ(doc["run_timestamp_seconds"], 1700000000);
	ASSERT_EQ(doc["devices"].size(), run.devices.size());
	// Pins the whole text for a run without devices: the list is [] on one line, not null. The
	// format version is written as a literal 1, so raising the constant fails here and has to be a
	// deliberate change.
	EXPECT_EQ(ssd_health::render_json(run_report{ "v", 5, {} }),
	    "{\n  \"tool\": \"ssd-health\",\n  \"version\": \"v\",\n  \"format_version\": 1,\n"
	    "  \"run_timestamp_seconds\": 5,\n  \"devices\": []\n}\n");
}

TEST(ToolJson, DevicesCarryStatusesAndErrorsOnlyForFailures)
{
	const auto run = sample();
	// Plain json compares objects without regard to key order, so this test checks keys and values
	// alone; the byte-for-byte test further down covers the order.
	const auto doc = nlohmann::json::parse(ssd_health::render_json(run))["devices"];
	using json = nlohmann::json;
	// The code is present but null when the failure was made from a status.
	const auto error = [](const failure &f) {
		return json{ { "code", f.code ? json(*f.code) : json() },
			{ "message", f.message } };
	};
	// Every key is present for every device, with null for what is missing. not_supported and
	// not_reported carry a code but a null error, as they are not failures; plugin_failed and
	// open_failed carry an error object. Vendor and product keep their padding, unlike in the
	// table.
	const json expected = {
		{ { "device", "/dev/sg0" }, { "vendor", "ACME    " },
		    { "product", "FAST SSD 1      " }, { "revision", "1.0 " }, { "serial", "S123" },
		    { "endurance_used_percent", 3 }, { "endurance_status", "answered" },
		    { "endurance_code", nullptr }, { "endurance_error", nullptr },
		    { "endurance_source", "attribute 177" }, { "use_case", "mixed-use" },
		    { "use_case_status", "answered" }, { "use_case_code", nullptr },
		    { "use_case_error", nullptr },
		    { "use_case_source", "/etc/libssd/t10-drives.d/local.conf:3" } },
		{ { "device", "/dev/sg1" }, { "vendor", "ATA     " },
		    { "product", "SAMPLE SSD      " }, { "revision", "    " },
		    { "serial", nullptr }, { "endurance_used_percent", 100 },
		    { "endurance_status", "answered" }, { "endurance_code", nullptr },
		    { "endurance_error", nullptr }, { "endurance_source", nullptr },
		    { "use_case", nullptr }, { "use_case_status", "not_reported" },
		    { "use_case_code", 1005 }, { "use_case_error", nullptr },
		    { "use_case_source", nullptr } },
		{ { "device", "/dev/sg2" }, { "vendor", "ACME    " },
		    { "product", "FAST SSD 2      " }, { "revision", nullptr },
		    { "serial", nullptr }, { "endurance_used_percent", nullptr },
		    { "endurance_status", "plugin_failed" }, { "endurance_code", 7 },
		    { "endurance_error", error(plugin_code) }, { "endurance_source", nullptr },
		    { "use_case", "read-intensive" }, { "use_case_status", "answered" },
		    { "use_case_code", nullptr }, { "use_case_error", nullptr },
		    { "use_case_source", "vendor plug-in" } },
		{ { "device", "drives/hdd.txt" }, { "vendor", "SEAGULL " },
		    { "product", "SPINNER 7200    " }, { "revision", nullptr },
		    { "serial", nullptr }, { "endurance_used_percent", nullptr },
		    { "endurance_status", "not_supported" }, { "endurance_code", 1001 },
		    { "endurance_error", nullptr }, { "endurance_source", nullptr },
		    { "use_case", nullptr }, { "use_case_status", "not_supported" },
		    { "use_case_code", 1001 }, { "use_case_error", nullptr },
		    { "use_case_source", nullptr } },
		{ { "device", "/dev/sg9" }, { "vendor", nullptr }, { "product", nullptr },
		    { "revision", nullptr }, { "serial", nullptr },
		    { "endurance_used_percent", nullptr }, { "endurance_status", "open_failed" },
		    { "endurance_code", nullptr }, { "endurance_error", error(cannot_open) },
		    { "endurance_source", nullptr }, { "use_case", nullptr },
		    { "use_case_status", "open_failed" }, { "use_case_code", nullptr },
		    { "use_case_error", error(cannot_open) }, { "use_case_source", nullptr } },
	};
	// Compared one device at a time so that a mismatch names the device and prints one object.
	for (size_t i = 0; i < expected.size(); i++) {
		SCOPED_TRACE(run.devices[i].device);
		EXPECT_EQ(doc[i], expected[i]);
	}
}

TEST(ToolJson, EscapesThroughTheLibraryAndReplacesBytesThatAreNotUtf8)
{
	// Quotes, a backslash and a newline must survive the round trip. In the revision, 0xc3 asks
	// for a continuation byte and gets "(" instead, so 0xc3 alone is replaced and the "(" stays.
	const run_report run{ "v", 0,
		{
		    { "/tmp/\"q\"\\\n", "\xff\xfe", "ok", 5u, std::string("\x01"), "\xc3\x28",
			"S\x80N" },
		} };
	// The parser rejects invalid UTF-8 by throwing, so a byte left unrepaired fails the test here
	// already.
	const auto doc = nlohmann::json::parse(ssd_health::render_json(run))["devices"];
	EXPECT_EQ(doc[0]["device"], "/tmp/\"q\"\\\n");
	EXPECT_EQ(doc[0]["vendor"], "\xEF\xBF\xBD\xEF\xBF\xBD");
	EXPECT_EQ(doc[0]["revision"], "\xEF\xBF\xBD(");
	EXPECT_EQ(doc[0]["serial"], "S\xEF\xBF\xBDN");
	// A control character is escaped in the JSON and comes back as itself; it is not turned into a
	// question mark as in the table.
	EXPECT_EQ(doc[0]["use_case"], "\x01");
}

// The document as nlohmann::json builds and dumps it: the layout the
// streamed rendering must keep byte for byte.
std::string library_json(const run_report &run)
{
	using json = nlohmann::ordered_json;
	// A missing string becomes null, which keeps it apart from an empty one.
	const auto optional_string = [](const std::optional<std::string> &s) -> json {
		return s ? json(*s) : json(nullptr);
	};
	// Adds the value, status, code and error of one question, in that order: ordered_json writes
	// keys as they were inserted, so moving a line here changes the expected bytes.
	const auto add_question = [](json &obj, const std::string &prefix, const auto &answer,
				      const char *value_key, auto to_json) {
		// Null when the question was answered. The lines below test it before using to_json, whose
		// std::get would throw on a variant that holds a failure.
		const auto *f = std::get_if<failure>(&answer);
		obj[value_key] = f ? json(nullptr) : to_json(answer);
		obj[prefix + "_status"] = std::string(
		    ssd_health::status_name(f ? f->why : status::answered));
		obj[prefix + "_code"] = f && f->code ? json(*f->code) : json(nullptr);
		// Drives or questions that are not served keep their status and code but get a null error.
		if (f && ssd_health::is_failure(f->why))
			obj[prefix + "_error"] = { { "code",
						       f->code ? json(*f->code) : json(nullptr) },
				{ "message", f->message } };
		else
			obj[prefix + "_error"] = nullptr;
	};
	// Made an array explicitly: a default json value would be dumped as null when the run has no
	// devices.
	json devices = json::array();
	for (const auto &r : run.devices) {
		json obj = json::object();
		obj["device"] = r.device;
		obj["vendor"] = optional_string(r.vendor);
		obj["product"] = optional_string(r.product);
		obj["revision"] = optional_string(r.revision);
		obj["serial"] = optional_string(r.serial);
		add_question(obj, "endurance", r.endurance, "endurance_used_percent",
		    [](const auto &a) { return json(std::get<unsigned>(a)); });
		obj["endurance_source"] = optional_string(r.endurance_source);
		add_question(obj, "use_case", r.use_case, "use_case",
		    [](const auto &a) { return json(std::get<std::string>(a)); });
		obj["use_case_source"] = optional_string(r.use_case_source);
		devices.push_back(std::move(obj));
	}
	json doc = json::object();
	doc["tool"] = "ssd-health";
	doc["version"] = run.version;
	doc["format_version"] = ssd_health::json_format_version;
	doc["run_timestamp_seconds"] = run.timestamp_seconds;
	doc["devices"] = std::move(devices);
	// Indents by two spaces. dump() writes no newline at the end, so it is added.
	return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// Random runs, strings weighted towards the bytes JSON escapes and the ones
// that start, continue or break UTF-8: the streamed text is the library's.
TEST(ToolJson, StreamedTextIsTheJsonLibrarysLayoutByteForByte)
{
	const unsigned char alphabet[] = { 'a', ' ', '"', '\\', '/', 0x00, 0x01, 0x08, 0x09, 0x0a,
		0x0c, 0x0d, 0x1b, 0x1f, 0x7f, 0x80, 0xbf, 0xc2, 0xe2, 0xed, 0xf0, 0xf4, 0xff };
	uint32_t state = 4242;
	const auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 16; };
	const auto text = [&] {
		std::string s;
		for (unsigned n = next() % 10; n > 0; n--)
			s += static_cast<char>(alphabet[next() % sizeof alphabet]);
		return s;
	};
	// Missing about one time in three.
	const auto maybe = [&]() -> std::optional<std::string> {
		return next() % 3 ? std::optional<std::string>(text()) : std::nullopt;
	};
	// answered is left out: it is the status of a question without a failure.
	const status whys[] = { status::not_supported, status::not_reported, status::open_failed,
		status::command_failed, status::malformed, status::no_memory,
		status::plugin_failed };
	// Half of the failures have a code from -100 to 4899, so known codes, unknown ones and
	// negative ones occur; the others have a status and no code. Braces evaluate their items from
	// left to right, so the generator is drawn from in a fixed order.
	const auto a_failure = [&] {
		return next() % 2 ? failure{ static_cast<int>(next() % 5000) - 100, text() }
				  : failure{ whys[next() % std::size(whys)], text() };
	};
	// The edge case by itself: an empty version, a time before the epoch and no devices.
	EXPECT_EQ(ssd_health::render_json(run_report{ "", -5, {} }),
	    library_json(run_report{ "", -5, {} }));
	for (int round = 0; round < 300; round++) {
		// Widened before the multiplication: 65535 * 100000 does not fit in 32 bits. The results
		// run from -7 to 6553499993, so negative and large timestamps are both possible.
		run_report run{ text(), static_cast<int64_t>(next()) * 100000 - 7, {} };
		for (unsigned n = next() % 4; n > 0; n--) {
			// The endurance and use case given here are placeholders that the branches below
			// replace. Both sources start out missing and stay so after a failure.
			device_result r{ text(), maybe(), maybe(), 0u, std::string(), maybe(),
				maybe() };
			if (next() % 2) {
				r.endurance = next() % 101;
				r.endurance_source = maybe();
			} else {
				r.endurance = a_failure();
			}
			if (next() % 2) {
				r.use_case = text();
				r.use_case_source = maybe();
			} else {
				r.use_case = a_failure();
			}
			run.devices.push_back(std::move(r));
		}
		// Stops at the first difference; the seed is fixed, so the round number is enough to find
		// the run again.
		ASSERT_EQ(ssd_health::render_json(run), library_json(run)) << "round " << round;
	}
}

// Ends just before the device count, which differs between the tests that use it. The version and
// timestamp are those of sample(), so the two must change together.
const std::string prometheus_head =
    R"(# HELP ssd_health_info The ssd-health version that wrote these metrics (always 1).
# TYPE ssd_health_info gauge
ssd_health_info{version="1.2.3"} 1
# HELP ssd_health_last_run_timestamp_seconds When ssd-health started the run, in seconds since the epoch.
# TYPE ssd_health_last_run_timestamp_seconds gauge
ssd_health_last_run_timestamp_seconds 1700000000
# HELP ssd_health_devices Devices the run asked.
# TYPE ssd_health_devices gauge
)";

TEST(ToolPrometheus, GivesIdentityAStatusPerQuestionAndSamplesForAnswers)
{
	// A question without an answer gets a 0 in ssd_query_answered and no sample in its own family,
	// because an endurance of 0 would read as a new drive. Blank and missing identity fields both
	// become empty labels, so each device has the same set of labels.
	EXPECT_EQ(ssd_health::render_prometheus(sample()),
	    prometheus_head +
		R"(ssd_health_devices 5
# HELP ssd_device_info Identity of a device as it reports it, trimmed of spaces (always 1).
# TYPE ssd_device_info gauge
ssd_device_info{device="/dev/sg0",vendor="ACME",product="FAST SSD 1",revision="1.0",serial="S123"} 1
ssd_device_info{device="/dev/sg1",vendor="ATA",product="SAMPLE SSD",revision="",serial=""} 1
ssd_device_info{device="/dev/sg2",vendor="ACME",product="FAST SSD 2",revision="",serial=""} 1
ssd_device_info{device="drives/hdd.txt",vendor="SEAGULL",product="SPINNER 7200",revision="",serial=""} 1
ssd_device_info{device="/dev/sg9",vendor="",product="",revision="",serial=""} 1
# HELP ssd_query_answered Whether a device answered a question (1) or not (0); status says why.
# TYPE ssd_query_answered gauge
ssd_query_answered{device="/dev/sg0",question="endurance",status="answered"} 1
ssd_query_answered{device="/dev/sg0",question="use_case",status="answered"} 1
ssd_query_answered{device="/dev/sg1",question="endurance",status="answered"} 1
ssd_query_answered{device="/dev/sg1",question="use_case",status="not_reported"} 0
ssd_query_answered{device="/dev/sg2",question="endurance",status="plugin_failed"} 0
ssd_query_answered{device="/dev/sg2",question="use_case",status="answered"} 1
ssd_query_answered{device="drives/hdd.txt",question="endurance",status="not_supported"} 0
ssd_query_answered{device="drives/hdd.txt",question="use_case",status="not_supported"} 0
ssd_query_answered{device="/dev/sg9",question="endurance",status="open_failed"} 0
ssd_query_answered{device="/dev/sg9",question="use_case",status="open_failed"} 0
# HELP ssd_endurance_used_percent SSD endurance used in percent (0 = new, 100 = worn out), from the drive's endurance indicator.
# TYPE ssd_endurance_used_percent gauge
ssd_endurance_used_percent{device="/dev/sg0"} 3
ssd_endurance_used_percent{device="/dev/sg1"} 100
# HELP ssd_use_case_info SSD use case as reported by the drive's plug-in, and where it came from (always 1).
# TYPE ssd_use_case_info gauge
ssd_use_case_info{device="/dev/sg0",use_case="mixed-use",source="/etc/libssd/t10-drives.d/local.conf:3"} 1
ssd_use_case_info{device="/dev/sg2",use_case="read-intensive",source="vendor plug-in"} 1
)");
}

TEST(ToolPrometheus, NoDeviceStillGivesEveryFamilyAndACountOfZero)
{
	auto run = sample();
	// Only the devices go, so the shared head still matches. The HELP and TYPE lines of each
	// family must remain even without a sample.
	run.devices.clear();
	EXPECT_EQ(ssd_health::render_prometheus(run),
	    prometheus_head +
		R"(ssd_health_devices 0
# HELP ssd_device_info Identity of a device as it reports it, trimmed of spaces (always 1).
# TYPE ssd_device_info gauge
# HELP ssd_query_answered Whether a device answered a question (1) or not (0); status says why.
# TYPE ssd_query_answered gauge
# HELP ssd_endurance_used_percent SSD endurance used in percent (0 = new, 100 = worn out), from the drive's endurance indicator.
# TYPE ssd_endurance_used_percent gauge
# HELP ssd_use_case_info SSD use case as reported by the drive's plug-in, and where it came from (always 1).
# TYPE ssd_use_case_info gauge
)");
}

TEST(ToolPrometheus, LabelsEscapeAndHoldOnlyValidUtf8)
{
	const run_report run{ "1.2.3", 1700000000,
		{
		    { "/tmp/a\\b\"c\nd\xff", " A\"B\xc0\xaf ", "P\\\xc2\x85\x1b[1m\x7f", 42u,
			std::string("x\ny\xed\xa0\x80"), "\xe2\x82", "\x80", std::nullopt,
			"/a \"b\".conf:1\x1b" },
		} };
	const std::string text = ssd_health::render_prometheus(run);
	// The device label as each family must repeat it, or its samples could not be joined. The raw
	// string shows the backslashes as they appear in the output.
	const std::string device = R"(device="/tmp/a\\b\"c\nd)"
				   "\xEF\xBF\xBD"
				   "\"";
	for (const std::string &want : {
		 "ssd_device_info{" + device +
		     R"(,vendor="A\"B)"
		     "\xEF\xBF\xBD\xEF\xBF\xBD"
		     R"(",product="P\\)"
		     "?"
		     "?"
		     "?[1m?"
		     R"(",revision=")"
		     "\xEF\xBF\xBD"
		     R"(",serial=")"
		     "\xEF\xBF\xBD"
		     "\"} 1\n",
		 "ssd_endurance_used_percent{" + device + "} 42\n",
		 "ssd_use_case_info{" + device +
		     R"(,use_case="x\ny)"
		     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
		     R"(",source="/a \"b\".conf:1?"} 1)"
		     "\n",
	     }) {
		// Looks for whole lines or their ends within the text, so this test does not depend on the
		// help texts or on the other families.
		EXPECT_NE(text.find(want), std::string::npos) << want << "in:\n" << text;
	}
	// The repair must find nothing left to change in the whole output, not just in the labels
	// searched for above.
	EXPECT_EQ(ssd_health::valid_utf8(text), text);
}

TEST(ToolExitStatus, FailsOnlyForFailuresNotForDrivesOrQuestionsNotServed)
{
	// A single failure in either question of any device makes the status 1, even beside a device
	// that answered. Not supported and not reported leave it at 0, so a machine with hard disks or
	// drives without a use case does not count as failing.
	const struct {
		const char *name;
		std::vector<device_result> results;
		int status;
	} cases[] = {
		{ "no device", {}, 0 },
		{ "answered, use case not reported",
		    { { "a", "V", "P", 0u, no_method },
			{ "b", "V", "P", 100u, std::string("mixed-use") } },
		    0 },
		{ "a hard disk beside an SSD",
		    { { "a", "V", "P", 3u, no_method },
			{ "b", "V", "P", not_supported, not_supported } },
		    0 },
		{ "a plug-in's own code",
		    { { "a", "V", "P", 3u, no_method }, { "b", "V", "P", plugin_code, no_method } },
		    1 },
		{ "the use case failed",
		    { { "a", "V", "P", 3u, failure{ 4003, "error issuing libscsi command" } } },
		    1 },
		{ "a malformed page", { { "a", "V", "P", failure{ 4004, "m" }, no_method } }, 1 },
		{ "device not opened",
		    { { "a", std::nullopt, std::nullopt, cannot_open, cannot_open } }, 1 },
		{ "INQUIRY too short",
		    { { "a", std::nullopt, std::nullopt, short_inquiry, short_inquiry } }, 1 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(ssd_health::exit_status(c.results), c.status);
	}
}

TEST(ToolExitStatus, LibraryCodesMapToBoundedStatuses)
{
	// The codes are written as numbers, so a renumbered library constant fails here. Several codes
	// share a status, and a code outside the library's own, such as 12, falls to plugin_failed.
	const struct {
		int code;
		status want;
	} cases[] = {
		{ 1000, status::no_memory },
		{ 4000, status::no_memory },
		{ 1001, status::not_supported },
		{ 1002, status::plugin_failed },
		{ 1003, status::plugin_failed },
		{ 1005, status::not_reported },
		{ 1009, status::open_failed },
		{ 4001, status::open_failed },
		{ 4002, status::open_failed },
		{ 4003, status::command_failed },
		{ 4004, status::malformed },
		{ 12, status::plugin_failed },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.code);
		EXPECT_EQ(ssd_health::status_of_code(c.code), c.want);
		// The constructor must agree with status_of_code(), since the renderings and the exit
		// status work from why rather than from the number.
		EXPECT_EQ(failure(c.code, "m").why, c.want);
	}
}

} // namespace
