// SPDX-License-Identifier: MIT
// Fuzzes the drive-description parser, then runs a few commands on what
// parsed: transfers stay in the buffer, every message is a string that names
// the description and holds no byte a printable file does not, and a file in
// which no line starts with a keyword is refused without any of its text
// quoted; an ATA drive's SMART READ DATA holds its attribute rows, in their
// order and with their raw values of up to 56 bits, under a valid checksum.
#include <cstdlib>
#include <cstring>

#include <string>
#include <string_view>

#include "emu_ata.h"
#include "emu_drive.h"
#include "emu_nvme.h"

namespace {

// Whether @word is a keyword of drive descriptions, of any kind.
bool is_keyword(std::string_view word)
{
	for (auto kind :
	    { libscsi::emu_scsi_keyword, libscsi::emu_ata_keyword, libscsi::emu_nvme_keyword })
		for (size_t i = 0; !kind(i).word.empty(); i++)
			if (word == kind(i).word)
				return true;
	return false;
}

// Whether a line of @text starts with a keyword of descriptions.
bool has_keyword(const char *text, size_t size)
{
	std::string_view rest(text, size);
	if (rest.starts_with("\xEF\xBB\xBF"))
		rest.remove_prefix(3);
	while (!rest.empty()) {
		size_t nl = rest.find('\n');
		std::string_view line = rest.substr(0, nl);
		rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
		// A keyword may run straight into a comment ("nvme-smart-log# ...").
		line = line.substr(0, line.find('#'));
		size_t first = line.find_first_not_of(" \t\r");
		if (first == std::string_view::npos)
			continue;
		line.remove_prefix(first);
		if (is_keyword(line.substr(0, line.find_first_of(" \t\r"))))
			return true;
	}
	return false;
}

// Whether @text holds only printable ASCII, tabs and line ends.
bool printable(const char *text, size_t size)
{
	for (size_t i = 0; i < size; i++) {
		unsigned char c = static_cast<unsigned char>(text[i]);
		if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c > 0x7E)
			return false;
	}
	return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// An exact-size copy, so that ASan sees any over-read.
	char *text = static_cast<char *>(std::malloc(size ? size : 1));
	if (text == nullptr)
		return 0;
	std::memcpy(text, data, size);
	libscsi::emu_drive drive;
	char err[128];
	std::memset(err, 'x', sizeof err);
	int rc = libscsi::emu_parse(text, size, "fuzz", &drive, err, sizeof err);
	if (rc != 0 && std::memchr(err, '\0', sizeof err) == nullptr)
		std::abort(); // a message is a string within its buffer
	if (rc != 0 && printable(text, size) && !printable(err, std::strlen(err)))
		std::abort(); // bytes the file does not hold came from memory
	if (rc == 0) {
		uint8_t buf[64];
		libscsi::scsi_reply r;
		const uint8_t inquiry[6] = { 0x12, 0, 0, 0, 36, 0 };
		libscsi::emu_exec(&drive, inquiry, sizeof inquiry, buf, sizeof buf, &r);
		for (unsigned page = 0; page < 64; page++) {
			const uint8_t log_sense[10] = { 0x4D, 0, static_cast<uint8_t>(0x40 | page),
				0, 0, 0, 0, 0xFF, 0xFF, 0 };
			libscsi::emu_exec(&drive, log_sense, sizeof log_sense, buf, sizeof buf, &r);
			if (r.transferred > sizeof buf)
				std::abort();
		}
		// ATA PASS-THROUGH (16): IDENTIFY DEVICE, READ LOG EXT, SMART READ LOG,
		// SMART READ DATA, SMART READ THRESHOLDS.
		static const uint8_t ata_cmds[][16] = {
			{ 0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0 },
			{ 0x85, 0x09, 0x0E, 0, 0, 0, 1, 0, 0x04, 0, 0x07, 0, 0, 0, 0x2F, 0 },
			{ 0x85, 0x08, 0x0E, 0, 0xD5, 0, 8, 0, 0x04, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0 },
			{ 0x85, 0x08, 0x0E, 0, 0xD0, 0, 1, 0, 0, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0 },
			{ 0x85, 0x08, 0x0E, 0, 0xD1, 0, 1, 0, 0, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0 },
		};
		for (const auto &cdb : ata_cmds) {
			libscsi::emu_exec(&drive, cdb, sizeof cdb, buf, sizeof buf, &r);
			if (r.transferred > sizeof buf || r.sense_len > sizeof r.sense ||
			    std::memchr(r.detail, '\0', sizeof r.detail) == nullptr)
				std::abort();
		}
		const libscsi::emu_ata *ata = drive.ata;
		if (ata != nullptr && !ata->smart_raw && !ata->smart_disabled) {
			uint8_t sector[512];
			libscsi::emu_exec(&drive, ata_cmds[3], sizeof ata_cmds[3], sector,
			    sizeof sector, &r);
			uint8_t sum = 0;
			for (uint8_t b : sector)
				sum = static_cast<uint8_t>(sum + b);
			if (r.status != 0 || r.transferred != sizeof sector || sum != 0 ||
			    ata->nattrs > libscsi::emu_ata_smart_attrs)
				std::abort();
			for (size_t i = 0; i < libscsi::emu_ata_smart_attrs; i++) {
				const uint8_t *e = sector + 2 + 12 * i;
				uint64_t raw = 0;
				for (int b = 6; b >= 0; b--)
					raw = raw << 8 | e[5 + b];
				if (i >= ata->nattrs ? e[0] != 0
						     : e[0] != ata->attrs[i].id || e[0] == 0 ||
					    e[3] != ata->attrs[i].value ||
					    raw != ata->attrs[i].raw ||
					    ata->attrs[i].raw > 0xFFFFFFFFFFFFFFull)
					std::abort();
			}
		}
		libscsi::emu_free(&drive);
	} else if (std::strncmp(err, "fuzz:", 5) != 0 && err[0] != '\0') {
		std::abort(); // every message names the description
	} else if (!has_keyword(text, size)) {
		// Until a keyword shows the file is a description, no message quotes
		// its text: the only quotes are around the keyword "page".
		std::string message = err;
		for (size_t at; (at = message.find("\"page\"")) != std::string::npos;)
			message.erase(at, 6);
		if (message.find('"') != std::string::npos)
			std::abort();
	}
	std::free(text);
	return 0;
}
