// SPDX-License-Identifier: MIT
// The syntax every kind of description shares (text_view.h): numbers and
// comments read alike by the SCSI, ATA, NVMe and controller parsers.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "emu_ata.h"
#include "emu_drive.h"
#include "emu_megaraid.h"
#include "emu_nvme.h"
#include "emu_parsed.h"
#include "libscsi.h"
#include "text_view.h"

namespace {

namespace fs = std::filesystem;
using ssd_test::parsed;

// A controller description opened as the controller itself: 0, or -1 with
// the handle's message in @message.
int open_controller(const std::string &text, std::string *message)
{
	const fs::path file = fs::path(::testing::TempDir()) /
	    ("text-view-" + std::to_string(getpid()) + ".txt");
	std::ofstream(file, std::ios::trunc) << text;
	libscsi_errno_t err;
	libscsi_hdl_t *hdl = libscsi_init(LIBSCSI_VERSION, &err);
	if (hdl == nullptr)
		return -2;
	libscsi::emu_controller *c = nullptr;
	int rc = libscsi::emu_controller_open(hdl, file.c_str(), -1, &c);
	*message = rc == 0 ? "" : libscsi_errmsg(hdl);
	libscsi::emu_controller_free(c);
	libscsi_fini(hdl);
	fs::remove(file);
	return rc;
}

// One place of each kind that takes a number: whether it read @n as 17.
struct number_place {
	const char *name;
	std::function<bool(const std::string &n)> reads_17;
};

const number_place number_places[] = {
	{ "SCSI page code",
	    [](const std::string &n) {
		    parsed d("page " + n + "\n11 00 00 00\n");
		    return d.rc == 0 && d.drive.pages[17].len != 0;
	    } },
	{ "SCSI refused page",
	    [](const std::string &n) {
		    parsed d("vendor X\nrefuse " + n + "\n");
		    return d.rc == 0 && d.drive.pages[17].refused;
	    } },
	{ "ATA log address",
	    [](const std::string &n) {
		    parsed d("ata-model X\nata-log " + n + " 0\n00\n");
		    return d.rc == 0 && d.drive.ata->pages[0].log == 17;
	    } },
	{ "ATA log page",
	    [](const std::string &n) {
		    parsed d("ata-model X\nata-log 4 " + n + "\n00\n");
		    return d.rc == 0 && d.drive.ata->pages[0].page == 17;
	    } },
	{ "ATA attribute id",
	    [](const std::string &n) {
		    parsed d("ata-model X\nata-smart-attributes\n" + n + " 100 100 000 0\n");
		    return d.rc == 0 && d.drive.ata->attrs[0].id == 17;
	    } },
	{ "NVMe status",
	    [](const std::string &n) {
		    parsed d("nvme-model M\nnvme-smart-log-fails " + n + "\n");
		    return d.rc == 0 && d.drive.nvme->smart_status == 17;
	    } },
	{ "controller drive id",
	    [](const std::string &n) {
		    // A second drive 17 is refused by its id, so the message says
		    // which id the first one was read as.
		    std::string message;
		    open_controller("megaraid-controller\ndrive " + n + " a.txt\ndrive 17 a.txt\n",
			&message);
		    return message.ends_with(":3: drive 17 is described twice");
	    } },
};

// The lexer classes bytes by a table: each of the 256 values is a space
// exactly when it is a blank, tab or carriage return, and a hex digit of
// the value its character has (upper or lower case), and nothing else.
TEST(DescriptionSyntax, EveryByteValueIsClassedAsItsCharacter)
{
	const std::string spaces = " \t\r", lower = "0123456789abcdef", upper = "0123456789ABCDEF";
	for (int b = 0; b < 256; b++) {
		const char c = static_cast<char>(b);
		SCOPED_TRACE(b);
		EXPECT_EQ(libscsi::is_space(c), spaces.find(c) != std::string::npos);
		size_t digit = std::min(lower.find(c), upper.find(c));
		EXPECT_EQ(libscsi::hex_digit(c),
		    digit == std::string::npos ? -1 : static_cast<int>(digit));
	}
}

// Every kind reads a number by one rule: "0x" or "0X" and hex digits, or
// decimal digits, and nothing else; "0X" was once refused by the NVMe status.
TEST(DescriptionSyntax, EveryKindReadsNumbersAlike)
{
	const struct {
		const char *text;
		bool is_17;
	} forms[] = {
		{ "17", true }, { "017", true }, // decimal, never octal
		{ "0x11", true }, { "0X11", true }, { "0x0011", true }, { "0X0011", true },
		{ "0x", false }, { "0X", false }, { "x11", false }, { "11h", false },
		{ "+17", false }, { "-17", false }, { "1_7", false }, { "0x1g", false },
		{ "17a", false }, { "0x10000000000000011", false }, // 2^64 + 17 does not wrap to 17
		{ "18446744073709551633", false },		    // nor in decimal
	};
	for (const auto &place : number_places) {
		for (const auto &form : forms) {
			SCOPED_TRACE(std::string(place.name) + ": " + form.text);
			EXPECT_EQ(place.reads_17(form.text), form.is_17);
		}
	}
}

// A "#" outside double quotes starts a comment on every kind's lines, right
// after a keyword too; once a SCSI keyword ran into its comment ("vendor#")
// and was an unknown word.
TEST(DescriptionSyntax, ACommentMayFollowAKeywordDirectly)
{
	const struct {
		const char *name;
		const char *text;
		std::function<bool(const parsed &)> holds;
	} drives[] = {
		{ "SCSI", "vendor# the vendor is left blank\npage 0x11# a comment\n11 00 00 00#\n",
		    [](const parsed &d) {
			    return std::string(d.drive.vendor, 8) == "        " &&
				d.drive.pages[0x11].len == 4;
		    } },
		{ "SCSI quoted value", "vendor \"A#B\"# a comment\n",
		    [](const parsed &d) { return std::string(d.drive.vendor, 8) == "A#B     "; } },
		{ "ATA", "ata-model X#\nata-smart-attributes# rows follow\n17 100 100 000 0#\n",
		    [](const parsed &d) {
			    return std::string(d.drive.ata->model, 2) == "X " &&
				d.drive.ata->nattrs == 1;
		    } },
		{ "NVMe", "nvme-model \"M#\"#\nnvme-smart-log# bytes follow\n00 01#\n",
		    [](const parsed &d) {
			    return std::string(d.drive.nvme->id.model, 3) == "M# " &&
				d.drive.nvme->smart[1] == 1;
		    } },
	};
	for (const auto &c : drives) {
		SCOPED_TRACE(c.name);
		parsed d(c.text);
		ASSERT_EQ(d.rc, 0) << d.err;
		EXPECT_TRUE(c.holds(d));
	}
	std::string message;
	EXPECT_EQ(open_controller("megaraid-controller# a comment\ndrive 3# no file\n", &message),
	    -1);
	EXPECT_TRUE(message.ends_with(":2: drive 3: expected the file of its description"))
	    << message;
}

} // namespace
