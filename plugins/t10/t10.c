/* SPDX-License-Identifier: MIT */
/*
 * t10.so, the generic plug-in: serves any drive that reports the Solid State
 * Media log page (0x11) of the SCSI standards, and ATA drives behind a
 * SCSI/ATA Translation layer that report the Solid State Device Statistics
 * or whose model the drive table names a wear attribute for, answering the
 * endurance query from the Percentage Used Endurance Indicator or that
 * attribute. Standard drives report no use-case rating: a use-case method
 * is registered only for a drive (ATA, SCSI or NVMe) the drive table gives
 * a use case, also when no wear figure can be read.
 */
#include <pthread.h>
#include <stdio.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "libssd.h"
#include "libssd_lsi.h"
#include "t10_ata_io.h"
#include "t10_keys.h"
#include "t10_scsi.h"
#include "t10_table.h"
#include "t10_trace.h"

/* The drive table's locations, fixed at build time. */
#ifndef T10_DRIVE_TABLE
#error "T10_DRIVE_TABLE must name the shipped drive table"
#endif
#ifndef T10_DRIVE_TABLE_DIR
#error "T10_DRIVE_TABLE_DIR must name the drive table's drop-in directory"
#endif

/* The input-list key under which a method finds the plug-in's state. */
#define T10_STATE_KEY "t10-state"

/*
 * Per-handle state. The handle's ssd_libpriv belongs to a vendor-alone
 * plug-in this one may share the handle with, so the state is kept out of
 * it: the methods find it in their stored input list (they receive nothing
 * else of ours), and ssd_finalize() finds it in a list keyed by handle (the
 * method records may already be gone when the caller released them before
 * closing).
 */
struct t10_state {
	lsi_data_t lsi;
	struct t10_ata ata;		/* log access of an ATA drive served through SAT */
	struct t10_scsi_id scsi;	/* a SCSI or NVMe drive's INQUIRY identity */
	struct t10_drive_id id;		/* the drive as the table matched it */
	struct t10_table_result *table; /* the drive-table rule, or null */
	int use_devstats;		/* an ATA drive's Device Statistics are read */
	int use_attr;			/* an ATA drive's wear attribute is read */
	const ssd_t *hdl;
	struct t10_state *next;
};

static struct t10_state *t10_states;
/* Handles may be opened and closed on several threads at once. */
static pthread_mutex_t t10_states_lock = PTHREAD_MUTEX_INITIALIZER;

static void t10_keep(struct t10_state *st)
{
	pthread_mutex_lock(&t10_states_lock);
	st->next = t10_states;
	t10_states = st;
	pthread_mutex_unlock(&t10_states_lock);
}

/* Unlinks and returns the state kept for @hdl, or null. */
static struct t10_state *t10_take(const ssd_t *hdl)
{
	struct t10_state *found = NULL;
	pthread_mutex_lock(&t10_states_lock);
	for (struct t10_state **at = &t10_states; *at != NULL; at = &(*at)->next) {
		if ((*at)->hdl == hdl) {
			found = *at;
			*at = found->next;
			break;
		}
	}
	pthread_mutex_unlock(&t10_states_lock);
	return found;
}

static void t10_release(struct t10_state *st)
{
	lsi_scsi_fini(&st->lsi);
	free(st->table);
	free(st);
}

/* The state a method's input list carries, or null. */
static struct t10_state *t10_state_of(nvlist_t *inputs)
{
	uint64_t addr;
	if (inputs == NULL || nvlist_lookup_uint64(inputs, T10_STATE_KEY, &addr) != 0)
		return NULL;
	return (struct t10_state *)(uintptr_t)addr;
}

/*
 * A new answer list in *outp holding "endurance" (int32) and the source
 * that answered ("endurance-source", a string).
 */
static int t10_answer(int percent, const char *source, nvlist_t **outp)
{
	nvlist_t *nvl = NULL;
	if (nvlist_alloc(&nvl, NV_UNIQUE_NAME, 0) != 0)
		return SSDRC_NO_MEMORY;
	if (nvlist_add_int32(nvl, SSD_ENDURANCE, percent) != 0 ||
	    nvlist_add_string(nvl, T10_KEY_ENDURANCE_SOURCE, source) != 0) {
		nvlist_free(nvl);
		return SSDRC_NO_MEMORY;
	}
	*outp = nvl;
	return 0;
}

/*
 * "endurance-func": fetches page 0x11 and answers "endurance" (int32).
 * A page without parameter 0x0001 gives SSDRC_NOT_SUPPORTED; a malformed
 * page LSIRC_VALIDATION_FAILED; a refused or failed command
 * LSIRC_COMMAND_FAILED; running out of memory LSIRC_NO_MEMORY.
 */
static int t10_endurance(void *libpriv, nvlist_t *inputs, nvlist_t **outp)
{
	struct t10_state *st = t10_state_of(inputs);
	int percent = 0;
	(void)libpriv;

	if (outp == NULL || st == NULL)
		return SSDRC_PLUGIN_METH_UNEXPECTED;
	int rc = t10_scsi_fetch_percent(&st->lsi, &percent);
	if (rc != 0)
		return rc;
	return t10_answer(percent, "solid-state-media", outp);
}

/*
 * "endurance-func" of an ATA drive: Device Statistics page 07h (one
 * command) unless the drive table marks them unreliable; when they are not
 * read, or their statistic is not supported or not valid, the wear
 * attribute the table names (SMART READ DATA, one command).
 */
static int t10_ata_endurance(void *libpriv, nvlist_t *inputs, nvlist_t **outp)
{
	struct t10_state *st = t10_state_of(inputs);
	int percent = 0;
	(void)libpriv;

	if (outp == NULL || st == NULL)
		return SSDRC_PLUGIN_METH_UNEXPECTED;
	int rc = SSDRC_NOT_SUPPORTED;
	if (st->use_devstats) {
		rc = t10_ata_fetch_percent(&st->lsi, &st->ata, &percent);
		if (rc == 0)
			return t10_answer(percent, "device-statistics", outp);
		if (rc != SSDRC_NOT_SUPPORTED || !st->use_attr)
			return rc;
	}
	if (!st->use_attr)
		return rc;

	const struct t10_drive_rule *rule = &st->table->rule;
	struct t10_ata_attr attr;
	rc = t10_ata_fetch_attr(&st->lsi, rule->attr, &attr);
	if (rc != 0)
		return rc;
	if (t10_ata_attr_used(&attr, rule->wear, &percent) != T10_ATA_FOUND) {
		t10_trace(&st->lsi,
		    "%s: attribute %u holds no reading (value %u, worst %u, flags 0x%04x)\n",
		    "t10_ata_endurance", (unsigned)attr.id, (unsigned)attr.value,
		    (unsigned)attr.worst, (unsigned)attr.flags);
		return SSDRC_NOT_SUPPORTED;
	}
	char source[16];
	snprintf(source, sizeof source, "attribute %u", (unsigned)attr.id);
	return t10_answer(percent, source, outp);
}

/* Whether the drive table gives the drive a use case. */
static int t10_rated(const struct t10_state *st)
{
	return st->table != NULL &&
	    (st->table->rule.label[0] != '\0' || st->table->rule.dwpd_tenths >= 0);
}

/*
 * The use case the drive table gives: the entry's label, else the label of
 * its rating on the scale of t10_table_rating(). A new string, or null.
 */
static char *t10_use_case_label(const struct t10_drive_rule *rule)
{
	return rule->label[0] != '\0' ? strdup(rule->label)
				      : ssd_calculate_use_case(t10_table_rating(rule->dwpd_tenths));
}

/*
 * "ssd-use-case-func" of a drive the drive table gives a use case: answers
 * "ssd-use-case" and the entry it comes from ("use-case-source", "FILE:LINE").
 */
static int t10_use_case(void *libpriv, nvlist_t *inputs, nvlist_t **outp)
{
	struct t10_state *st = t10_state_of(inputs);
	(void)libpriv;

	if (outp == NULL || st == NULL || st->table == NULL)
		return SSDRC_PLUGIN_METH_UNEXPECTED;
	char *label = t10_use_case_label(&st->table->rule);
	nvlist_t *nvl = NULL;
	if (label == NULL || nvlist_alloc(&nvl, NV_UNIQUE_NAME, 0) != 0) {
		free(label);
		return SSDRC_NO_MEMORY;
	}
	int rc = nvlist_add_string(nvl, SSD_USE_CASE, label);
	if (rc == 0)
		rc = nvlist_add_string(nvl, T10_KEY_USE_CASE_SOURCE, st->table->use_case_from);
	free(label);
	if (rc != 0) {
		nvlist_free(nvl);
		return SSDRC_NO_MEMORY;
	}
	*outp = nvl;
	return 0;
}

/* Which sources an ATA drive's endurance query reads, as the listing shows it. */
static void t10_plan(const struct t10_state *st, char *buf, size_t len)
{
	unsigned attr = st->use_attr ? st->table->rule.attr : 0;
	if (!st->use_devstats && attr == 0)
		snprintf(buf, len, "none");
	else if (st->use_devstats && attr != 0)
		snprintf(buf, len, "device-statistics, else attribute %u", attr);
	else if (st->use_devstats)
		snprintf(buf, len, "device-statistics");
	else
		snprintf(buf, len, "attribute %u", attr);
}

static const char *const t10_class_names[] = { T10_DRIVE_CLASS_ATA, T10_DRIVE_CLASS_SCSI,
	T10_DRIVE_CLASS_NVME };

/*
 * What the drive table says about a drive, for ssd-health --list
 * (t10_drive_table_report()): the drive's class and identity as matched,
 * the matching entries ("FILE:LINE"), the entry each field comes from, the
 * use case the plug-in answers and the rating it comes from, the table's
 * errors ("FILE:LINE: message", "FILE: message") and the planned endurance
 * source @plan.
 */
static int t10_table_list(const struct t10_state *st, const char *plan, nvlist_t **outp)
{
	const struct t10_table_result *t = st->table;
	const char *matches[T10_TABLE_NOTES], *errors[T10_TABLE_ERRORS];
	uint_t nm = t->nmatches < T10_TABLE_NOTES ? (uint_t)t->nmatches : T10_TABLE_NOTES;
	uint_t ne = t->nerrors < T10_TABLE_ERRORS ? (uint_t)t->nerrors : T10_TABLE_ERRORS;
	for (uint_t i = 0; i < nm; i++)
		matches[i] = t->matches[i];
	for (uint_t i = 0; i < ne; i++)
		errors[i] = t->errors[i];
	char dwpd[16] = "";
	if (t->rule.dwpd_tenths >= 0 && t->rule.dwpd_tenths % 10 != 0)
		snprintf(dwpd, sizeof dwpd, "%d.%d", t->rule.dwpd_tenths / 10,
		    t->rule.dwpd_tenths % 10);
	else if (t->rule.dwpd_tenths >= 0)
		snprintf(dwpd, sizeof dwpd, "%d", t->rule.dwpd_tenths / 10);
	char *label = t10_rated(st) ? t10_use_case_label(&t->rule) : strdup("");
	if (label == NULL)
		return SSDRC_NO_MEMORY;

	nvlist_t *nvl = NULL;
	int rc = nvlist_alloc(&nvl, NV_UNIQUE_NAME, 0);
	if (rc == 0 &&
	    (nvlist_add_string_array(nvl, T10_KEY_TABLE_MATCHES, (char **)matches, nm) != 0 ||
		nvlist_add_uint64(nvl, T10_KEY_TABLE_MATCHES_TOTAL, t->nmatches) != 0 ||
		nvlist_add_string_array(nvl, T10_KEY_TABLE_ERRORS, (char **)errors, ne) != 0 ||
		nvlist_add_uint64(nvl, T10_KEY_TABLE_ERRORS_TOTAL, t->nerrors) != 0 ||
		nvlist_add_string(nvl, T10_KEY_TABLE_WEAR_FROM, t->wear_from) != 0 ||
		nvlist_add_string(nvl, T10_KEY_TABLE_DEVSTATS_FROM, t->devstats_from) != 0 ||
		nvlist_add_string(nvl, T10_KEY_TABLE_USE_CASE_FROM, t->use_case_from) != 0 ||
		nvlist_add_string(nvl, T10_KEY_TABLE_USE_CASE, label) != 0 ||
		nvlist_add_string(nvl, T10_KEY_TABLE_DWPD, dwpd) != 0 ||
		nvlist_add_string(nvl, T10_KEY_DRIVE_CLASS, t10_class_names[st->id.cls]) != 0 ||
		nvlist_add_string(nvl, T10_KEY_DRIVE_VENDOR, st->id.vendor) != 0 ||
		nvlist_add_string(nvl, T10_KEY_DRIVE_MODEL, st->id.model) != 0 ||
		nvlist_add_string(nvl, T10_KEY_DRIVE_FIRMWARE, st->id.firmware) != 0 ||
		nvlist_add_string(nvl, T10_KEY_ENDURANCE_SOURCE, plan) != 0)) {
		nvlist_free(nvl);
		rc = 1;
	}
	free(label);
	if (rc != 0)
		return SSDRC_NO_MEMORY;
	*outp = nvl;
	return 0;
}

/* Whether any plug-in on the handle registered a method called @name. */
static int t10_registered(const ssd_t *hdl, const char *name)
{
	for (const ssd_method_t *m = hdl->ssd_api_funcs; m != NULL; m = m->sm_next)
		if (strcmp(m->sm_name, name) == 0)
			return 1;
	return 0;
}

/*
 * Traces that no drive-table entry matches the drive, named as its class
 * names it; the text is formatted only by a trace that prints.
 */
static void t10_trace_unmatched(lsi_data_t *lsi, const struct t10_drive_id *id)
{
	if (id->cls == T10_DRIVE_SCSI)
		t10_trace(lsi,
		    "%s: no entry matches SCSI vendor \"%s\" product \"%s\" revision \"%s\"\n",
		    "t10_load_table", id->vendor, id->model, id->firmware);
	else
		t10_trace(lsi, "%s: no entry matches %s\"%s\" firmware \"%s\"\n", "t10_load_table",
		    id->cls == T10_DRIVE_NVME ? "NVMe model " : "", id->model, id->firmware);
}

/*
 * Reads the drive table's rule for st->id into st->table, and traces what
 * the table says about the drive, its errors first. Returns 0, or
 * SSDRC_NO_MEMORY.
 */
static int t10_load_table(struct t10_state *st)
{
	st->table = malloc(sizeof *st->table); /* t10_table_load() clears it */
	if (st->table == NULL ||
	    t10_table_load(T10_DRIVE_TABLE, T10_DRIVE_TABLE_DIR, &st->id, st->table) != 0)
		return SSDRC_NO_MEMORY;
	const struct t10_table_result *t = st->table;
	for (size_t i = 0; i < t->nerrors && i < T10_TABLE_ERRORS; i++)
		t10_trace(&st->lsi, "%s: %s\n", "t10_load_table", t->errors[i]);
	if (t->nerrors > T10_TABLE_ERRORS)
		t10_trace(&st->lsi, "%s: %zu more errors\n", "t10_load_table",
		    t->nerrors - T10_TABLE_ERRORS);
	for (size_t i = 0; i < t->nmatches && i < T10_TABLE_NOTES; i++)
		t10_trace(&st->lsi, "%s: %s matches \"%s\"\n", "t10_load_table", t->matches[i],
		    st->id.model);
	if (t->nmatches == 0)
		t10_trace_unmatched(&st->lsi, &st->id);
	return 0;
}

/*
 * The drive table of a SCSI or NVMe drive: INQUIRY (and the NVMe identity
 * page) for what the table matches, then the table. Returns 0, or the
 * failure of the commands or SSDRC_NO_MEMORY (st->table stays null).
 */
static int t10_scsi_table(struct t10_state *st)
{
	int rc = t10_scsi_identify(&st->lsi, &st->scsi);
	if (rc != 0) {
		t10_trace(&st->lsi,
		    "%s: the drive's identity is unknown: no drive table entry "
		    "applies\n",
		    "t10_scsi_table");
		return rc;
	}
	st->id.cls = st->scsi.nvme ? T10_DRIVE_NVME : T10_DRIVE_SCSI;
	st->id.vendor = st->scsi.vendor;
	st->id.model = st->scsi.model;
	st->id.firmware = st->scsi.firmware;
	return t10_load_table(st);
}

/*
 * When the SCSI path does not serve the drive, asks it as an ATA device
 * behind a SCSI/ATA Translation layer: IDENTIFY DEVICE, the drive table for
 * its model, then the Device Statistics' page list unless the table marks
 * them unreliable. Returns 0 when the drive reports the statistic, the
 * table names a wear attribute that SMART can read, or the table gives the
 * drive a use case (then with neither source to read); SSDRC_NOT_SUPPORTED
 * when it is no ATA device (st->table null) or none of these holds; or the
 * ATA path's failure (a failed IDENTIFY DEVICE included).
 */
static int t10_try_ata(struct t10_state *st)
{
	int rc = t10_ata_probe(&st->lsi, &st->ata);
	if (rc != 0)
		return rc;
	st->id.cls = T10_DRIVE_ATA;
	st->id.vendor = "";
	st->id.model = st->ata.model;
	st->id.firmware = st->ata.firmware;
	rc = t10_load_table(st);
	if (rc != 0)
		return rc;
	const struct t10_drive_rule *rule = &st->table->rule;
	st->use_attr = rule->attr != 0 && st->ata.smart;
	if (rule->attr != 0 && !st->ata.smart)
		t10_trace(&st->lsi,
		    "%s: attribute %u cannot be read: SMART is not supported or disabled\n",
		    "t10_try_ata", (unsigned)rule->attr);

	if (rule->devstats_unreliable) {
		t10_trace(&st->lsi, "%s: %s\n", "t10_try_ata",
		    "the drive table marks the Device Statistics unreliable");
	} else {
		rc = t10_ata_probe_stats(&st->lsi, &st->ata);
		/* A malformed page list leaves the table's attribute, or its use
		 * case, to answer. */
		if (rc != 0 && !(rc == LSIRC_VALIDATION_FAILED && (st->use_attr || t10_rated(st))))
			return rc;
		st->use_devstats = st->ata.devstats;
	}
	if (!st->use_devstats && !st->use_attr) {
		t10_trace(&st->lsi, "%s: %s\n", "t10_try_ata",
		    "neither Device Statistics nor a wear attribute to read");
		if (!t10_rated(st))
			return SSDRC_NOT_SUPPORTED;
		t10_trace(&st->lsi, "%s: %s\n", "t10_try_ata",
		    "served through SCSI/ATA Translation: the use case only");
		return 0;
	}
	char plan[48];
	t10_plan(st, plan, sizeof plan);
	t10_trace(&st->lsi, "%s: served through SCSI/ATA Translation: %s\n", "t10_try_ata", plan);
	return 0;
}

/* A new state in *stp with its SCSI context open on @path, tracing through libssd. */
static int t10_state_open(const char *path, struct t10_state **stp)
{
	struct t10_state *st = calloc(1, sizeof *st);
	if (st == NULL)
		return SSDRC_NO_MEMORY;
	lsi_set_debug_funcs(&st->lsi, ssd_dprintf_impl, ssd_dump);
	int rc = lsi_scsi_init(&st->lsi, path);
	if (rc != 0) {
		free(st);
		return rc;
	}
	*stp = st;
	return 0;
}

/* Whether @rc says that memory ran out, in the library's code or the layer's. */
static int t10_no_memory(int rc)
{
	return rc == SSDRC_NO_MEMORY || rc == LSIRC_NO_MEMORY;
}

/* How a drive is served, as t10_probe() finds out. */
enum t10_path {
	T10_VIA_LOG_PAGE, /* page 0x11 answers the endurance */
	T10_VIA_ATA,	  /* Device Statistics or an attribute, or the use case only */
	T10_VIA_TABLE	  /* no wear figure: the drive table's use case only */
};

/*
 * The probes at open: LOG SENSE of the log page list, else IDENTIFY DEVICE
 * (the ATA path), else the SCSI identity for the drive table. Leaves the
 * drive table in st->table whenever the drive's identity is known.
 * Returns 0 with *path set; SSDRC_NOT_SUPPORTED when nothing serves the
 * drive; or the failure of a command or SSDRC_NO_MEMORY.
 */
static int t10_probe(struct t10_state *st, enum t10_path *path)
{
	int rc = t10_scsi_probe(&st->lsi);
	if (rc == 0) {
		t10_trace(&st->lsi, "%s: %s\n", "ssd_initialize",
		    "served through the Solid State Media log page 0x11");
		*path = T10_VIA_LOG_PAGE;
		/* The endurance does not need the identity: only the use case is lost. */
		rc = t10_scsi_table(st);
		return t10_no_memory(rc) ? rc : 0;
	}
	if (rc != SSDRC_NOT_SUPPORTED)
		return rc;
	rc = t10_try_ata(st);
	if (rc == 0)
		*path = T10_VIA_ATA;
	if (rc != SSDRC_NOT_SUPPORTED || st->table != NULL)
		return rc;
	/* No ATA device: a SCSI drive without the page, which the table may rate. */
	rc = t10_scsi_table(st);
	if (rc != 0)
		return t10_no_memory(rc) ? rc : SSDRC_NOT_SUPPORTED;
	if (!t10_rated(st))
		return SSDRC_NOT_SUPPORTED;
	t10_trace(&st->lsi, "%s: %s\n", "ssd_initialize",
	    "no wear figure: served for the drive table's use case only");
	*path = T10_VIA_TABLE;
	return 0;
}

/* Registers @name answered by @fn, with @st in its input list. */
static int t10_register(ssd_t *hdl, struct t10_state *st, const char *name, const char *out_name,
    data_type_t out_type, ssd_method_f *fn)
{
	nvlist_t *inputs = NULL;
	if (nvlist_alloc(&inputs, NV_UNIQUE_NAME, 0) != 0)
		return SSDRC_NO_MEMORY;
	if (nvlist_add_uint64(inputs, T10_STATE_KEY, (uint64_t)(uintptr_t)st) != 0) {
		nvlist_free(inputs);
		return SSDRC_NO_MEMORY;
	}
	int rc = ssd_method_register(hdl, name, inputs, out_name, out_type, fn);
	if (rc != 0)
		nvlist_free(inputs);
	return rc;
}

/*
 * The drive's methods: "endurance-func" answered by @endurance unless it
 * is null, and "ssd-use-case-func" when the drive table gives a use case
 * and no plug-in answers it yet. When one fails, those registered before
 * it are released with the list unless a vendor-alone plug-in (finalised
 * after the failed open) will release it. Returns 0, SSDRC_NOT_SUPPORTED
 * when there was nothing to add, or the registration's failure.
 */
static int t10_register_methods(ssd_t *hdl, struct t10_state *st, ssd_method_f *endurance)
{
	int rc = 0, added = 0;
	if (endurance != NULL) {
		rc = t10_register(hdl, st, SSD_ENDURANCE_FUNC, SSD_ENDURANCE, DATA_TYPE_INT32,
		    endurance);
		added = rc == 0;
	}
	if (rc == 0 && t10_rated(st) && !t10_registered(hdl, SSD_USE_CASE_FUNC)) {
		rc = t10_register(hdl, st, SSD_USE_CASE_FUNC, SSD_USE_CASE, DATA_TYPE_STRING,
		    t10_use_case);
		added += rc == 0;
	}
	if (rc != 0 && added > 0 && hdl->ssd_vendor_libhdl == NULL)
		ssd_method_free_all(hdl);
	return rc != 0 ? rc : added > 0 ? 0 : SSDRC_NOT_SUPPORTED;
}

/*
 * Beside a vendor-alone plug-in the vendor's answers win: only the methods
 * nobody registered yet are added, and when the handle already answers a
 * query (or the drive serves nothing more) the plug-in succeeds having added
 * none, so that the vendor's handle still opens. *libpriv is never touched.
 */
int ssd_initialize(ssd_t *hdl, const char *path, void **libpriv)
{
	(void)libpriv;
	int answers_some = t10_registered(hdl, SSD_ENDURANCE_FUNC) ||
	    t10_registered(hdl, SSD_USE_CASE_FUNC);
	if (t10_registered(hdl, SSD_ENDURANCE_FUNC))
		return 0;

	struct t10_state *st = NULL;
	int rc = t10_state_open(path, &st);
	if (rc != 0)
		return rc;
	st->hdl = hdl;
	enum t10_path via = T10_VIA_TABLE;
	rc = t10_probe(st, &via);
	if (rc == 0)
		rc = t10_register_methods(hdl, st,
		    via == T10_VIA_LOG_PAGE ? t10_endurance
			: via == T10_VIA_ATA && (st->use_devstats || st->use_attr)
			? t10_ata_endurance
			: NULL);
	if (rc != 0) {
		if (rc == SSDRC_NOT_SUPPORTED && answers_some)
			rc = 0;
		t10_release(st);
		return rc;
	}
	t10_keep(st);
	return 0;
}

/*
 * Releases this plug-in's state only. The method list is released here
 * only when no other plug-in is still to be finalised on the handle: the
 * product slot goes first, and while the vendor slot is also filled, that
 * plug-in's methods and its own release of the list come after.
 */
int ssd_finalize(ssd_t *hdl, void *libpriv)
{
	(void)libpriv;
	struct t10_state *st = t10_take(hdl);
	if (st != NULL)
		t10_release(st);
	if (hdl->ssd_prod_libhdl == NULL || hdl->ssd_vendor_libhdl == NULL)
		ssd_method_free_all(hdl);
	return 0;
}

/*
 * t10_drive_table_report() - what the drive table says about the drive at
 * @path, for ssd-health --list: also for a drive the plug-in declines,
 * which is the drive an operator is adding. Sends the commands the open
 * sends, never a question.
 * @path: the device.
 * @outp: receives a new list (keys as t10_table_list() gives them; the
 *        "endurance-source" says "none" when no wear figure is read, and
 *        "none, the drive is not served" when the plug-in declines the
 *        drive), which the caller frees with nvlist_free().
 *
 * Return: 0; SSDRC_NOT_SUPPORTED for a drive whose identity is unknown (no
 * INQUIRY answer); SSDRC_NO_MEMORY or LSIRC_NO_MEMORY; or the failure of
 * the drive's first commands.
 */
__attribute__((visibility("default"))) t10_drive_table_report_f t10_drive_table_report;

int t10_drive_table_report(const char *path, nvlist_t **outp)
{
	struct t10_state *st = NULL;
	int rc = t10_state_open(path, &st);
	if (rc != 0)
		return rc;
	enum t10_path via = T10_VIA_TABLE;
	rc = t10_probe(st, &via);
	if (st->table != NULL && !t10_no_memory(rc)) {
		char plan[64];
		if (rc == 0 && via == T10_VIA_LOG_PAGE)
			snprintf(plan, sizeof plan, "solid-state-media");
		else if (rc == 0 && via == T10_VIA_ATA)
			t10_plan(st, plan, sizeof plan);
		else if (rc == 0)
			snprintf(plan, sizeof plan, "none");
		else if (rc == SSDRC_NOT_SUPPORTED)
			snprintf(plan, sizeof plan, "none, the drive is not served");
		else
			snprintf(plan, sizeof plan, "none, the drive failed (code %d)", rc);
		rc = t10_table_list(st, plan, outp);
	} else if (rc == 0) {
		rc = SSDRC_NOT_SUPPORTED;
	}
	t10_release(st);
	return rc;
}
