// SPDX-License-Identifier: MIT
// A drive description parsed by libscsi's emulated-drive model, for the tests
// that compile the model in: the parse's result and message, the stored
// pages and SMART log, and the drive's answer to a command block.
#ifndef SSD_TEST_EMU_PARSED_H
#define SSD_TEST_EMU_PARSED_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "emu_drive.h"
#include "emu_nvme.h"

namespace ssd_test {

struct parsed {
	using bytes = std::vector<uint8_t>;

	libscsi::emu_drive drive{};
	int rc;
	char err[libscsi::emu_message_len];
	bytes out; // what the last run() transferred

	// Parses @text as the file "d.txt".
	explicit parsed(const std::string &text)
	    : rc(libscsi::emu_parse(text.data(), text.size(), "d.txt", &drive, err, sizeof err))
	{
	}
	~parsed() { libscsi::emu_free(&drive); }
	parsed(const parsed &) = delete;
	parsed &operator=(const parsed &) = delete;

	// Runs @cdb with a buffer of @room bytes.
	libscsi::scsi_reply run(const bytes &cdb, size_t room = 8192)
	{
		out.assign(room, 0xEE);
		libscsi::scsi_reply r;
		libscsi::emu_exec(&drive, cdb.data(), cdb.size(), out.data(), out.size(), &r);
		out.resize(r.transferred);
		return r;
	}
	static bytes sense(const libscsi::scsi_reply &r)
	{
		return bytes(r.sense, r.sense + r.sense_len);
	}

	// The SCSI log page @code as stored; empty when the drive has none.
	bytes page(unsigned code) const
	{
		const uint8_t *data = libscsi::emu_page_data(&drive, code);
		return data ? bytes(data, data + drive.pages[code].len) : bytes{};
	}
	// An NVMe drive's SMART log; empty for other drives.
	bytes smart() const
	{
		return drive.nvme ? bytes(drive.nvme->smart, drive.nvme->smart + 512) : bytes{};
	}
};

} // namespace ssd_test

#endif
