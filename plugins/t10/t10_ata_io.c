/* SPDX-License-Identifier: MIT */
/* The generic plug-in's ATA commands, sent as ATA PASS-THROUGH (16) through the layer. */
#include "t10_ata_io.h"

#include <stdlib.h>
#include <string.h>

#include "libssd.h"
#include "t10_ata.h"
#include "t10_trace.h"

/* The trace text of an outcome. */
static const char *outcome_text(enum t10_ata_outcome o)
{
	/* T10_ATA_FAILED leaves the switch and shares the final return with any value that matches no
	   case, so every outcome yields a printable string. */
	switch (o) {
	case T10_ATA_ABORTED:
		return "command aborted by the device: not supported";
	case T10_ATA_REFUSED:
		return "ATA PASS-THROUGH refused: no ATA device behind a translation layer";
	case T10_ATA_FAILED:
		break;
	}
	return "command failed";
}

/*
 * The sense data of a command that ended in CHECK CONDITION, decoded into
 * @s; 0, or -1 when the command ended otherwise or left no usable sense.
 */
static int failure_sense(libscsi_action_t *ap, struct t10_sense *s)
{
	uint8_t *sense = NULL;
	size_t len = 0;

	/* The status is tested first because only CHECK CONDITION comes with sense data that describes
	   this command. This must run before the action is freed; @s holds plain values and no
	   pointers, so it stays usable afterwards. */
	if (libscsi_action_get_status(ap) != SAM4_STATUS_CHECK_CONDITION ||
	    libscsi_action_get_sense(ap, &sense, NULL, &len) != 0)
		return -1;
	return t10_sense_decode(sense, len, s);
}

int t10_ata_issue(lsi_data_t *lsi, const uint8_t cdb[T10_ATA_CDB_LEN], uint8_t *buf, size_t len,
    const char *what)
{
	/* LIBSCSI_AF_RQSENSE asks for the sense data along with the failure; without it
	   failure_sense() would have nothing to decode and a refusal could not be told from a failure. */
	libscsi_action_t *ap = libscsi_action_alloc(lsi->lsid_hdl, T10_ATA_PASS_THROUGH_16,
	    LIBSCSI_AF_READ | LIBSCSI_AF_SILENT | LIBSCSI_AF_RQSENSE, buf, len);
	if (ap == NULL) {
		t10_trace(lsi, "%s: %s: %s\n", "t10_ata_issue", what, "cannot allocate the action");
		return LSIRC_NO_MEMORY;
	}
	/* The whole block is copied, operation code included, so @cdb must already be complete. */
	memcpy(libscsi_action_get_cdb(ap), cdb, T10_ATA_CDB_LEN);
	t10_trace(lsi, "%s: %s: cdb\n", "t10_ata_issue", what);
	t10_dump(lsi, NULL, cdb, T10_ATA_CDB_LEN);

	size_t got = 0;
	struct t10_sense s;
	int rc = lsi_issue_command(lsi, ap, (caddr_t)buf, len, &got, B_FALSE, NULL, NULL);
	/* This test also fills @s: the next branch is reached with LSIRC_COMMAND_FAILED only after
	   failure_sense() returned 0, so @s is set there. Without usable sense, rc stays
	   LSIRC_COMMAND_FAILED. */
	if (rc == LSIRC_COMMAND_FAILED && failure_sense(ap, &s) != 0) {
		t10_trace(lsi, "%s: %s: %s\n", "t10_ata_issue", what,
		    "failed without usable sense data");
	} else if (rc == LSIRC_COMMAND_FAILED) {
		/* Only a refused pass-through or a plain abort means "not supported". */
		enum t10_ata_outcome o = t10_ata_classify(&s);
		/* The ATA fields are zero when none were returned, so the two traces keep a missing status
		   from reading as a status of 0x00. */
		if (s.has_ata)
			t10_trace(lsi,
			    "%s: %s: %s (sense key 0x%x, additional sense 0x%02x/0x%02x, "
			    "ATA status 0x%02x, error 0x%02x)\n",
			    "t10_ata_issue", what, outcome_text(o), (unsigned)s.key,
			    (unsigned)s.asc, (unsigned)s.ascq, (unsigned)s.status,
			    (unsigned)s.error);
		else
			t10_trace(lsi,
			    "%s: %s: %s (sense key 0x%x, additional sense 0x%02x/0x%02x, "
			    "no ATA status returned)\n",
			    "t10_ata_issue", what, outcome_text(o), (unsigned)s.key,
			    (unsigned)s.asc, (unsigned)s.ascq);
		if (o != T10_ATA_FAILED)
			rc = SSDRC_NOT_SUPPORTED;
	} else if (rc == 0 && got < len) {
		t10_trace(lsi, "%s: %s: %u of %u bytes returned\n", "t10_ata_issue", what,
		    (unsigned)got, (unsigned)len);
		/* Callers parse the full buffer, so a short transfer must not pass as success: the tail
		   would hold bytes the drive never sent. */
		rc = LSIRC_VALIDATION_FAILED;
	}
	libscsi_action_free(ap);
	return rc;
}

/* Reads @count pages of the Device Statistics log from page @page on. */
static int t10_ata_read_stats(lsi_data_t *lsi, const struct t10_ata *ata, uint8_t page,
    uint8_t **out, size_t *lenp)
{
	/* SMART READ LOG always starts at page 0, so it reads up to @page. */
	uint8_t count = ata->gpl ? 1 : (uint8_t)(page + 1);
	/* For page 0x07 without General Purpose Logging, count is 8 and the buffer holds eight
	   sectors, the wanted page last. For page 0x00 both ways read one sector. Page 0xFF would wrap
	   count to 0. */
	size_t len = (size_t)count * T10_ATA_SECTOR;
	uint8_t cdb[T10_ATA_CDB_LEN];
	const char *what = ata->gpl ? "READ LOG EXT" : "SMART READ LOG";

	uint8_t *buf = calloc(1, len);
	if (buf == NULL)
		return LSIRC_NO_MEMORY;
	t10_ata_cdb_read_log(cdb, ata->gpl, T10_ATA_LOG_DEVSTATS, page, count);
	t10_trace(lsi, "%s: Device Statistics page 0x%02x\n", "t10_ata_read_stats", (unsigned)page);
	int rc = t10_ata_issue(lsi, cdb, buf, len, what);
	if (rc != 0) {
		/* On failure the buffer is released here and the outputs stay unset; the caller owns and
		   frees it only after a return of 0. */
		free(buf);
		return rc;
	}
	*out = buf;
	*lenp = len;
	return 0;
}

int t10_ata_probe(lsi_data_t *lsi, struct t10_ata *ata)
{
	uint8_t id[T10_ATA_SECTOR];
	uint8_t cdb[T10_ATA_CDB_LEN];
	/* Results are gathered here and copied out at the very end, so a failed probe leaves *ata
	   untouched; the zero fill also gives devstats its 0. */
	struct t10_ata found = { 0 };

	t10_ata_cdb_identify(cdb);
	int rc = t10_ata_issue(lsi, cdb, id, sizeof id, "IDENTIFY DEVICE");
	if (rc != 0)
		return rc;
	/* This comes before the other fields are read, so that data with a bad checksum or from a
	   packet device is turned away first. */
	enum t10_ata_result r = t10_ata_identify(id, sizeof id, &found.gpl);
	if (r == T10_ATA_MALFORMED) {
		t10_trace(lsi, "%s: %s\n", "t10_ata_probe",
		    "IDENTIFY DEVICE data fails its checksum");
		return LSIRC_VALIDATION_FAILED;
	}
	if (r == T10_ATA_MISSING) {
		t10_trace(lsi, "%s: %s\n", "t10_ata_probe", "a packet device, not served");
		return SSDRC_NOT_SUPPORTED;
	}
	found.smart = t10_ata_smart_enabled(id);
	/* Offsets and lengths are in 16-bit words: 20 words make 40 characters, which with the NUL
	   fill model[41]; the 4 words below make 8 for firmware[9]. */
	t10_ata_id_string(id, 27, 20, found.model);
	t10_ata_id_string(id, 23, 4, found.firmware);
	t10_trace(lsi, "%s: ATA device, General Purpose Logging %s\n", "t10_ata_probe",
	    found.gpl ? "supported" : "not supported: SMART READ LOG");
	t10_trace(lsi, "%s: model \"%s\", firmware \"%s\", SMART %s\n", "t10_ata_probe",
	    found.model, found.firmware, found.smart ? "enabled" : "not supported or disabled");
	*ata = found;
	return 0;
}

int t10_ata_probe_stats(lsi_data_t *lsi, struct t10_ata *ata)
{
	uint8_t *page;
	size_t len;
	/* Cleared before the read, so that every early return, errors included, leaves it 0; only the
	   last step sets it to 1. */
	ata->devstats = 0;
	int rc = t10_ata_read_stats(lsi, ata, T10_ATA_STATS_LIST, &page, &len);
	/* Device Statistics are optional, so a refusal is an answer and not an error of the probe. */
	if (rc == SSDRC_NOT_SUPPORTED) {
		t10_trace(lsi, "%s: %s\n", "t10_ata_probe_stats", "no Device Statistics");
		return 0;
	}
	if (rc != 0)
		return rc;
	enum t10_ata_result r = t10_ata_stats_lists(page, len, T10_ATA_STATS_SSD);
	free(page);
	if (r == T10_ATA_MALFORMED) {
		t10_trace(lsi, "%s: %s\n", "t10_ata_probe_stats",
		    "Device Statistics page 0x00 is malformed");
		return LSIRC_VALIDATION_FAILED;
	}
	if (r == T10_ATA_MISSING) {
		t10_trace(lsi, "%s: %s\n", "t10_ata_probe_stats",
		    "Device Statistics do not list the Solid State page 0x07");
		return 0;
	}
	ata->devstats = 1;
	return 0;
}

int t10_ata_fetch_attr(lsi_data_t *lsi, uint8_t id, struct t10_ata_attr *attr)
{
	uint8_t cdb[T10_ATA_CDB_LEN];
	uint8_t *sector = calloc(1, T10_ATA_SECTOR);
	struct t10_ata_attr attrs[T10_ATA_SMART_ATTRS];
	size_t n = 0;

	if (sector == NULL)
		return LSIRC_NO_MEMORY;
	t10_ata_cdb_smart_read_data(cdb);
	int rc = t10_ata_issue(lsi, cdb, sector, T10_ATA_SECTOR, "SMART READ DATA");
	if (rc != 0) {
		free(sector);
		return rc;
	}
	enum t10_ata_result r = t10_ata_smart_attrs(sector, T10_ATA_SECTOR, attrs, &n);
	/* The table is searched after the sector is gone, so the entries of attrs must not point into
	   it. */
	free(sector);
	if (r != T10_ATA_FOUND) {
		t10_trace(lsi, "%s: %s\n", "t10_ata_fetch_attr",
		    "the SMART data fails its checksum");
		return LSIRC_VALIDATION_FAILED;
	}
	struct t10_ata_attr found;
	r = t10_ata_find_attr(attrs, n, id, &found);
	if (r == T10_ATA_MALFORMED) {
		t10_trace(lsi, "%s: attribute %u is listed more than once, with different values\n",
		    "t10_ata_fetch_attr", (unsigned)id);
		return LSIRC_VALIDATION_FAILED;
	}
	/* The sector was sound, so an absent attribute means the drive does not offer it, unlike the
	   conflicting duplicates above, which make the data unusable. */
	if (r != T10_ATA_FOUND) {
		t10_trace(lsi, "%s: attribute %u is not in the SMART data\n", "t10_ata_fetch_attr",
		    (unsigned)id);
		return SSDRC_NOT_SUPPORTED;
	}
	t10_trace(lsi, "%s: attribute %u: flags 0x%04x, value %u, worst %u, raw %llu\n",
	    "t10_ata_fetch_attr", (unsigned)id, (unsigned)found.flags, (unsigned)found.value,
	    (unsigned)found.worst, (unsigned long long)found.raw);
	*attr = found;
	return 0;
}

int t10_ata_fetch_percent(lsi_data_t *lsi, const struct t10_ata *ata, int *percent)
{
	uint8_t *buf;
	size_t len;
	int rc = t10_ata_read_stats(lsi, ata, T10_ATA_STATS_SSD, &buf, &len);
	if (rc != 0)
		return rc;
	/* SMART READ LOG returned pages 00h to 07h; the last one is wanted. */
	const uint8_t *page = buf + len - T10_ATA_SECTOR;
	int value = 0;
	/* With READ LOG EXT the buffer is a single sector and page equals buf; otherwise page lies
	   seven sectors in. Either way it points into buf, which can be freed only after this call. */
	enum t10_ata_result r = t10_ata_percent_used(page, T10_ATA_SECTOR, &value);
	free(buf);
	switch (r) {
	case T10_ATA_FOUND:
		t10_trace(lsi, "%s: Percentage Used Endurance Indicator %d\n",
		    "t10_ata_fetch_percent", value);
		*percent = value;
		return 0;
	case T10_ATA_MISSING:
		t10_trace(lsi, "%s: %s\n", "t10_ata_fetch_percent",
		    "the statistic is not supported");
		return SSDRC_NOT_SUPPORTED;
	/* An invalid value returns the same code as a missing statistic; only the trace tells them
	   apart, and *percent keeps its old value. */
	case T10_ATA_INVALID:
		t10_trace(lsi, "%s: %s\n", "t10_ata_fetch_percent",
		    "the statistic's value is not valid");
		return SSDRC_NOT_SUPPORTED;
	default:
		t10_trace(lsi, "%s: %s\n", "t10_ata_fetch_percent",
		    "Device Statistics page 0x07 has a wrong header");
		return LSIRC_VALIDATION_FAILED;
	}
}
