// SPDX-License-Identifier: MIT
// Emulated MegaRAID controllers through libscsi: each physical drive answers
// as its own description does when opened directly, the controller lists
// its drives, and controller descriptions that cannot be used say why.
#include "libscsi.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

const std::string drives = SSD_EXAMPLE_DRIVES;
const std::string controller = drives + "/megaraid/controller.txt";

// One command's outcome, copied out of the action before it is freed. The fields after rc mean
// something when rc is 0; otherwise they keep the zero and empty values that ask() starts with.
struct answer {
	int rc;
	uint8_t status;
	size_t transferred;
	bytes data;
	bytes sense;
};

class EmulatedController : public ::testing::Test {
protected:
	void SetUp() override
	{
		hdl_ = libscsi_init(LIBSCSI_VERSION, nullptr);
		ASSERT_NE(hdl_, nullptr);
	}
	void TearDown() override { libscsi_fini(hdl_); }

	// Opens @target and runs @cdb with a data-in buffer of @len bytes.
	answer ask(const std::string &target, const bytes &cdb, size_t len)
	{
		// An rc of -2 marks a target that did not open, apart from the -1 that a failed
		// libscsi_exec gives.
		answer a{ -2, 0, 0, {}, {} };
		libscsi_target_t *tp = libscsi_open(hdl_, nullptr, target.c_str());
		EXPECT_NE(tp, nullptr) << libscsi_errmsg(hdl_);
		if (tp == nullptr)
			return a;
		bytes buf(len, 0);
		// The allocation is given the opcode alone; the memcpy below fills in the whole CDB. So
		// cdb must not be empty, nor longer than the CDB that the action holds for that opcode.
		libscsi_action_t *ap = libscsi_action_alloc(hdl_, cdb[0],
		    LIBSCSI_AF_READ | LIBSCSI_AF_RQSENSE, buf.data(), buf.size());
		EXPECT_NE(ap, nullptr);
		std::memcpy(libscsi_action_get_cdb(ap), cdb.data(), cdb.size());
		a.rc = libscsi_exec(ap, tp);
		if (a.rc == 0) {
			a.status = libscsi_action_get_status(ap);
			libscsi_action_get_buffer(ap, nullptr, nullptr, &a.transferred);
			// buf has the requested length and starts as zeros; cutting it to the transferred
			// count lets the tests tell a short answer from one padded with zeros.
			a.data.assign(buf.begin(), buf.begin() + static_cast<long>(a.transferred));
			uint8_t *s = nullptr;
			size_t n = 0;
			libscsi_action_get_sense(ap, &s, nullptr, &n);
			a.sense.assign(s, s + n);
		}
		libscsi_action_free(ap);
		libscsi_close(hdl_, tp);
		return a;
	}

	libscsi_hdl_t *hdl_ = nullptr;
};

TEST_F(EmulatedController, EachDriveAnswersAsItsDescriptionDoesDirectly)
{
	// id must be the number under which controller.txt lists file; otherwise the two answers come
	// from different descriptions.
	struct row {
		const char *name;
		int id;
		const char *file;
		bytes cdb;
		size_t len;
	};
	// Byte 2 of LOG SENSE joins the page control 0x40 with the page: 0x51 asks for page 0x11, 0x6f
	// for page 0x2f. In the 0x85 commands the ATA command is byte 14, and the log address 0x04 and
	// page 0x07 are bytes 8 and 10. The refused rows compare sense data.
	const row rows[] = {
		{ "SAS SSD, INQUIRY", 8, "ssd-used-3.txt", { 0x12, 0, 0, 0, 96, 0 }, 96 },
		{ "SAS SSD, LOG SENSE 0x11", 8, "ssd-used-3.txt",
		    { 0x4d, 0, 0x51, 0, 0, 0, 0, 0x01, 0x00, 0 }, 256 },
		{ "SATA SSD, IDENTIFY DEVICE", 9, "sata-ssd-used-7.txt",
		    { 0x85, 0x08, 0x0e, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xec, 0 }, 512 },
		{ "SATA SSD, READ LOG EXT of page 07h", 9, "sata-ssd-used-7.txt",
		    { 0x85, 0x09, 0x0e, 0, 0, 0, 1, 0, 0x04, 0, 0x07, 0, 0, 0, 0x2f, 0 }, 512 },
		{ "SATA SSD, LOG SENSE refused", 9, "sata-ssd-used-7.txt",
		    { 0x4d, 0, 0x40, 0, 0, 0, 0, 0x01, 0x00, 0 }, 256 },
		{ "hard disk, refused page", 12, "hdd.txt",
		    { 0x4d, 0, 0x6f, 0, 0, 0, 0, 0x01, 0x00, 0 }, 256 },
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		const answer direct = ask(drives + "/" + row.file, row.cdb, row.len);
		const answer behind = ask("megaraid:" + controller + ":" + std::to_string(row.id),
		    row.cdb, row.len);
		ASSERT_EQ(direct.rc, 0);
		ASSERT_EQ(behind.rc, 0) << libscsi_errmsg(hdl_);
		EXPECT_EQ(behind.status, direct.status);
		EXPECT_EQ(behind.sense, direct.sense);
		if (direct.status != 0) {
			EXPECT_EQ(behind.transferred, 0u);
			continue;
		}
		// The controller reports no residual: all of the buffer, zeros after the data.
		EXPECT_EQ(behind.transferred, row.len);
		// A direct answer of 12 bytes to a 256-byte request, for instance, must come back as those
		// 12 bytes and 244 zeros.
		bytes expected = direct.data;
		expected.resize(row.len, 0);
		EXPECT_EQ(behind.data, expected);
	}
}

TEST_F(EmulatedController, TheControllerListsItsDrivesAndAbsentOnesAreNotFound)
{
	// Without an id after the path the target is the controller itself. REPORT LUNS keeps its
	// allocation length in bytes 6 to 9, here 0x100 or 256.
	const answer luns = ask("megaraid:" + controller, { 0xa0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0 },
	    256);
	ASSERT_EQ(luns.rc, 0) << libscsi_errmsg(hdl_);
	// The list length 24 is three LUNs of 8 bytes, with the drive id in byte 1 of each: 8, 9 and
	// 12. Unlike a drive's answer this one is not padded to the buffer: 32 bytes, not 256.
	EXPECT_EQ(luns.data,
	    (bytes{ 0, 0, 0, 24, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 12,
		0, 0, 0, 0, 0, 0 }));

	// ask() expects the open to succeed, so an id that the description does not list is found out
	// when the command runs.
	const answer absent = ask("megaraid:" + controller + ":5", { 0x12, 0, 0, 0, 36, 0 }, 36);
	EXPECT_EQ(absent.rc, -1);
	EXPECT_EQ(libscsi_errno(hdl_), LIBSCSI_ETRANSPORT);
	EXPECT_STREQ(libscsi_errmsg(hdl_),
	    "the emulated MegaRAID controller has no physical drive 5 (MFI status 0x0c, device "
	    "not found)");
}

// A drive id is decimal or 0x hex, as in the controller description.
TEST_F(EmulatedController, DriveIdsAreDecimalOrHex)
{
	const bytes inquiry = { 0x12, 0, 0, 0, 36, 0 };
	const answer nine = ask("megaraid:" + controller + ":9", inquiry, 36);
	ASSERT_EQ(nine.rc, 0);
	// 09 has to be read as decimal: a leading zero taken as octal would stop at the 9.
	for (const char *id : { "09", "0x9", "0X09" }) {
		SCOPED_TRACE(id);
		const answer same = ask("megaraid:" + controller + ":" + id, inquiry, 36);
		EXPECT_EQ(same.rc, 0);
		EXPECT_EQ(same.data, nine.data);
	}
}

// A drive target reads the controller description and its own drive's
// description only: 256 drives whose files are missing but one still give
// that one, and the controller lists all of them without reading any.
TEST_F(EmulatedController, ATargetReadsOnlyItsOwnDrivesDescription)
{
	const fs::path dir = fs::path(::testing::TempDir()) /
	    ("emu-megaraid-" + std::to_string(getpid()));
	fs::create_directories(dir);
	{
		// The stream lives in its own block so that it is flushed and closed before libscsi reads
		// the file.
		std::ofstream out(dir / "c.txt");
		out << "megaraid-controller\n";
		for (int id = 0; id < 256; id++)
			out << "drive " << id << " "
			    << (id == 77 ? drives + "/ssd-used-3.txt" : "none.txt") << "\n";
	}
	const std::string c = "megaraid:" + (dir / "c.txt").string();
	const answer inquiry = ask(c + ":77", { 0x12, 0, 0, 0, 36, 0 }, 36);
	EXPECT_EQ(inquiry.rc, 0);
	EXPECT_EQ(inquiry.status, SAM4_STATUS_GOOD);
	const answer luns = ask(c, { 0xa0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0 }, 8 + 8 * 256);
	ASSERT_EQ(luns.rc, 0) << libscsi_errmsg(hdl_);
	ASSERT_EQ(luns.data.size(), 8u + 8 * 256);
	EXPECT_EQ(luns.data[3], 0u);
	// 2048 is 0x0800: byte 2 of the big-endian length is 8 and byte 3 is 0.
	EXPECT_EQ(luns.data[2], 8u) << "256 LUNs of 8 bytes";
	EXPECT_EQ(luns.data[8 + 8 * 255 + 1], 255u);

	const std::string other = c + ":78";
	// A listed drive whose file is missing already fails the open, with the system's error; an id
	// that is not listed fails later, at the command.
	EXPECT_EQ(libscsi_open(hdl_, nullptr, other.c_str()), nullptr);
	EXPECT_EQ(libscsi_errno(hdl_), LIBSCSI_ESYS);
	EXPECT_EQ(std::string(libscsi_errmsg(hdl_)),
	    (dir / "c.txt").string() + ":80: drive 78: cannot open " + (dir / "none.txt").string() +
		": No such file or directory");
	fs::remove_all(dir);
}

TEST_F(EmulatedController, DescriptionsThatCannotBeUsedSayWhy)
{
	const fs::path dir = fs::path(::testing::TempDir()) /
	    ("emu-megaraid-" + std::to_string(getpid()));
	fs::create_directories(dir);
	std::ofstream(dir / "ssd.txt") << "page 0x11\n11 00 00 08\n00 01 03 04 00 00 00 05\n";
	std::ofstream(dir / "bad.txt") << "page 0x11\n11 00\n";
	const std::string d = dir.string();
	struct row {
		const char *name;
		std::string text;
		libscsi_errno_t err;
		std::string message;
	};
	// Each text is opened as drive 3. The line in a message is the offending one, and 3 and 0x3
	// count as the same id. A missing drive file is reported as a system error, the other rows as
	// description errors.
	const row rows[] = {
		{ "no keyword first", "# nothing\nvendor X\n", LIBSCSI_EDESC,
		    "c.txt:2: not a controller description: expected \"megaraid-controller\"" },
		{ "empty", "", LIBSCSI_EDESC,
		    "c.txt: not a controller description: expected \"megaraid-controller\"" },
		{ "unknown keyword", "megaraid-controller\nslot 1 ssd.txt\n", LIBSCSI_EDESC,
		    "c.txt:2: unknown keyword \"slot\" (expected \"drive ID FILE\")" },
		{ "started twice", "megaraid-controller\ndrive 3 ssd.txt\nmegaraid-controller\n",
		    LIBSCSI_EDESC, "c.txt:3: megaraid-controller is given twice" },
		{ "id out of range", "megaraid-controller\ndrive 256 ssd.txt\n", LIBSCSI_EDESC,
		    "c.txt:2: drive: expected an id from 0 to 255, not \"256\"" },
		{ "no file", "megaraid-controller\ndrive 3\n", LIBSCSI_EDESC,
		    "c.txt:2: drive 3: expected the file of its description" },
		{ "an id twice", "megaraid-controller\ndrive 3 ssd.txt\ndrive 0x3 ssd.txt\n",
		    LIBSCSI_EDESC, "c.txt:3: drive 3 is described twice" },
		{ "a missing drive file", "megaraid-controller\ndrive 3 none.txt\n", LIBSCSI_ESYS,
		    "c.txt:2: drive 3: cannot open " + d + "/none.txt: No such file or directory" },
		{ "a drive description that cannot be parsed",
		    "megaraid-controller\ndrive 3 bad.txt\n", LIBSCSI_EDESC,
		    d + "/bad.txt:2: page 0x11: fewer than the 4 header bytes" },
		{ "a controller as a drive", "megaraid-controller\ndrive 3 c.txt\n", LIBSCSI_EDESC,
		    "c.txt:2: drive 3: c.txt is a controller description" },
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		std::ofstream(dir / "c.txt", std::ios::trunc) << row.text;
		const std::string target = "megaraid:" + d + "/c.txt:3";
		EXPECT_EQ(libscsi_open(hdl_, nullptr, target.c_str()), nullptr);
		EXPECT_EQ(libscsi_errno(hdl_), row.err);
		std::string message = libscsi_errmsg(hdl_);
		// Messages name the description by the path it was opened with.
		const std::string path = d + "/";
		// Loops because a message can name the controller file twice, as when a controller is
		// listed as its own drive. Other paths, such as that of none.txt, stay whole.
		for (size_t at; (at = message.find(path + "c.txt")) != std::string::npos;)
			message.replace(at, path.size(), "");
		EXPECT_EQ(message, row.message);
	}

	// Opened as a drive, a controller description says how to reach its drives.
	std::ofstream(dir / "c.txt", std::ios::trunc) << "megaraid-controller\ndrive 3 ssd.txt\n";
	const std::string plain = d + "/c.txt";
	// The description itself is valid here; the open fails because the path comes without the
	// megaraid: prefix and a drive id.
	EXPECT_EQ(libscsi_open(hdl_, nullptr, plain.c_str()), nullptr);
	EXPECT_EQ(libscsi_errno(hdl_), LIBSCSI_EDESC);
	EXPECT_EQ(std::string(libscsi_errmsg(hdl_)),
	    plain +
		": a MegaRAID controller description: "
		"its drives are megaraid:" +
		plain + ":N");
	fs::remove_all(dir);
}

} // namespace
