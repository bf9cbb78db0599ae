// SPDX-License-Identifier: MIT
// The keyword tables of descriptions (emu_keywords.h) against the man page
// ssd-drive-description(5): each kind's section lists exactly its table's
// keywords, in its order, and says which take a value and which take lines.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emu_ata.h"
#include "emu_drive.h"
#include "emu_megaraid.h"
#include "emu_nvme.h"

namespace {

// A keyword as the man page describes it, under ".TP".
struct entry {
	std::string word;
	bool value; // its heading names an argument after the word
	bool lines; // its text says what follows it
};

std::string unescape(std::string s)
{
	for (size_t at; (at = s.find("\\-")) != std::string::npos;)
		s.erase(at, 1);
	return s;
}

// The ".TP" entries of section @section of the man page.
std::vector<entry> man_entries(const std::string &section)
{
	std::ifstream in(SSD_DESCRIPTION_MAN);
	std::vector<entry> entries;
	bool inside = false, heading = false;
	for (std::string line; std::getline(in, line);) {
		if (line.starts_with(".SH ")) {
			inside = line == ".SH " + section;
			continue;
		}
		if (!inside)
			continue;
		if (line == ".TP") {
			heading = true;
		} else if (heading) {
			// ".B word", ".BI word \" ARG\"" or ".BR word \" a|b\""
			size_t space = line.find(' ');
			std::string rest = line.substr(space + 1);
			size_t end = rest.find(' ');
			entries.push_back(
			    { unescape(rest.substr(0, end)), end != std::string::npos, false });
			heading = false;
		} else if (!entries.empty() && line.find("follow") != std::string::npos) {
			entries.back().lines = true;
		}
	}
	return entries;
}

TEST(EmuKeywords, TheManPageListsEachKindsTableInItsOrder)
{
	const struct {
		const char *section;
		libscsi::keyword_list table;
	} kinds[] = {
		{ "SCSI DRIVES", libscsi::emu_scsi_keyword },
		{ "ATA DRIVES", libscsi::emu_ata_keyword },
		{ "NVME DRIVES", libscsi::emu_nvme_keyword },
		{ "MEGARAID CONTROLLERS", libscsi::emu_controller_keyword },
	};
	for (const auto &kind : kinds) {
		SCOPED_TRACE(kind.section);
		std::vector<std::string> table, man;
		for (size_t i = 0; !kind.table(i).word.empty(); i++)
			table.emplace_back(kind.table(i).word);
		const std::vector<entry> entries = man_entries(kind.section);
		for (const entry &e : entries)
			man.push_back(e.word);
		EXPECT_FALSE(table.empty());
		ASSERT_EQ(man, table);
		for (size_t i = 0; i < entries.size(); i++) {
			SCOPED_TRACE(entries[i].word);
			EXPECT_EQ(entries[i].value, kind.table(i).value)
			    << "an argument in its heading";
			EXPECT_EQ(entries[i].lines, kind.table(i).lines)
			    << "\"follow\" in its text";
		}
	}
}

} // namespace
