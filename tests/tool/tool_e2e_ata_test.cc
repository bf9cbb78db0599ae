// SPDX-License-Identifier: MIT
// ssd-health end to end, SATA drives: the commands each is sent and the
// wear attributes the drive table names.
#include "tool_e2e.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The command blocks a SATA drive is sent, in order, and the trace naming
// the path that answered.
TEST_F(ToolEndToEnd, DebugTraceShowsTheAtaPathOfSataDrives)
{
	struct row {
		const char *drive;
		int status;
		std::vector<const char *> cdbs; // after the two INQUIRY commands and LOG SENSE of
						// page 0x00
		const char *trace;
	} rows[] = {
		{ "sata-ssd-used-7.txt", 0,
		    { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
			"85 09 0E 00 00 00 01 00-04 00 00 00 00 00 2F 00",
			"85 09 0E 00 00 00 01 00-04 00 07 00 00 00 2F 00" },
		    "t10_try_ata: served through SCSI/ATA Translation: device-statistics\n" },
		{ "sata-ssd-smart-only.txt", 0,
		    { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
			"85 08 0E 00 D5 00 01 00-04 00 4F 00 C2 00 B0 00",
			"85 08 0E 00 D5 00 08 00-04 00 4F 00 C2 00 B0 00" },
		    "t10_ata_probe: ATA device, General Purpose Logging not supported: SMART READ LOG\n" },
		{ "sata-aborts-logs.txt", 0,
		    { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
			"85 08 0E 00 D5 00 01 00-04 00 4F 00 C2 00 B0 00" },
		    "t10_ata_issue: SMART READ LOG: command aborted by the device: not supported "
		    "(sense key 0xb, additional sense 0x00/0x00, ATA status 0x41, error 0x04)\n" },
		{ "sata-hdd.txt", 0,
		    { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
			"85 09 0E 00 00 00 01 00-04 00 00 00 00 00 2F 00" },
		    "t10_ata_probe_stats: Device Statistics do not list the Solid State page 0x07\n" },
		// the drive table's attribute: SMART READ DATA at the query
		{ "sata-samsung-attribute-only.txt", 0,
		    { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
			"85 09 0E 00 00 00 01 00-04 00 00 00 00 00 2F 00",
			"85 08 0E 00 D0 00 01 00-00 00 4F 00 C2 00 B0 00" },
		    "t10_try_ata: served through SCSI/ATA Translation: attribute 177\n" },
		// Device Statistics marked unreliable: page 00h is not read
		{ "sata-sandforce-255.txt", 0,
		    { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
			"85 08 0E 00 D0 00 01 00-00 00 4F 00 C2 00 B0 00" },
		    "t10_try_ata: the drive table marks the Device Statistics unreliable\n" },
		{ "sata-wear-row-not-kept.txt", 0,
		    { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
			"85 09 0E 00 00 00 01 00-04 00 00 00 00 00 2F 00",
			"85 08 0E 00 D0 00 01 00-00 00 4F 00 C2 00 B0 00" },
		    "t10_ata_endurance: attribute 177 holds no reading (value 0, worst 0, flags 0x0000)\n" },
		{ "sata-smart-disabled.txt", 0,
		    { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
			"85 09 0E 00 00 00 01 00-04 00 00 00 00 00 2F 00" },
		    "t10_try_ata: attribute 177 cannot be read: SMART is not supported or disabled\n" },
		{ "sata-stats-page-zeros.txt", 0,
		    { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
			"85 09 0E 00 00 00 01 00-04 00 00 00 00 00 2F 00" },
		    "t10_ata_probe_stats: Device Statistics do not list the Solid State page 0x07\n" },
		{ "sata-smart-corrupt.txt", 1,
		    { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00",
			"85 09 0E 00 00 00 01 00-04 00 00 00 00 00 2F 00",
			"85 08 0E 00 D0 00 01 00-00 00 4F 00 C2 00 B0 00" },
		    "t10_ata_fetch_attr: the SMART data fails its checksum\n" },
		// a SCSI drive without page 0x11 refuses the pass-through: one more command
		// no ATA device: INQUIRY for the drive table, which rates no such drive
		{ "hdd.txt", 0,
		    { "85 08 0E 00 00 00 01 00-00 00 00 00 00 00 EC 00", "12 00 00 00 24 00" },
		    "t10_ata_issue: IDENTIFY DEVICE: ATA PASS-THROUGH refused: no ATA device behind a "
		    "translation layer (sense key 0x5, additional sense 0x20/0x00, no ATA status "
		    "returned)\n" },
	};
	for (const auto &w : rows) {
		SCOPED_TRACE(w.drive);
		// The traces go to standard error; the table has no command block.
		run_result r = run(std::string("--debug ") + w.drive + " 2>&1");
		EXPECT_EQ(r.status, w.status);
		size_t at = r.out.find("0x00000000 4D 00 40 ");
		ASSERT_NE(at, std::string::npos) << r.out;
		for (const char *cdb : w.cdbs) {
			size_t found = r.out.find(std::string("0x00000000 ") + cdb, at);
			ASSERT_NE(found, std::string::npos) << cdb << " in order, in:\n" << r.out;
			at = found + 1;
		}
		size_t commands = 0;
		for (size_t p = 0; (p = r.out.find(": cdb\n", p)) != std::string::npos; p++)
			commands++;
		EXPECT_EQ(commands, 3 + w.cdbs.size()) << r.out;
		EXPECT_NE(r.out.find(w.trace), std::string::npos) << r.out;
	}
}

// SATA drives that answer from a wear attribute the drive table names, and
// those neither source serves.
TEST_F(ToolEndToEnd, AttributeDrivesAnswerAsDocumented)
{
	run_result r = run("sata-intel-dc-attributes.txt sata-samsung-attribute-only.txt "
			   "sata-sandforce-255.txt sata-smart-corrupt.txt sata-smart-disabled.txt "
			   "sata-stats-page-zeros.txt sata-wear-row-not-kept.txt");
	EXPECT_EQ(r.status, 1) << "the corrupt SMART sector is a failure";
	EXPECT_EQ(r.out,
	    R"(DEVICE                           VENDOR  PRODUCT           ENDURANCE USED                                                    USE CASE
sata-intel-dc-attributes.txt     ATA     SSDSC2BB120G7R    3%                                                                not reported
sata-samsung-attribute-only.txt  ATA     Samsung SSD 850   10%                                                               not reported
sata-sandforce-255.txt           ATA     INTEL SSDSC2CT12  21%                                                               not reported
sata-smart-corrupt.txt           ATA     Samsung SSD 840   data returned from device differed from expectations (code 4004)  not reported
sata-smart-disabled.txt          ATA     Samsung SSD 850   device is not supported (code 1001)                               -
sata-stats-page-zeros.txt        ATA     KINGSTON SA400S3  device is not supported (code 1001)                               -
sata-wear-row-not-kept.txt       ATA     XA960LE10063      device is not supported (code 1001)                               not reported
)");
}

} // namespace
