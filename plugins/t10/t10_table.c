/* SPDX-License-Identifier: MIT */
/* The drive table: its line parser, matching, and reading its files. */
#include "t10_table.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "libssd_values.h"

/* Turns a line-based text table into one rule for one drive. The loader gathers the drop-in paths,
   sorts them, then reads the main file followed by the drop-ins; each line is cut into tokens in
   place, parsed into an entry and, when its patterns match, merged into the shared result. Entries
   point into the line buffer, so each must be merged before the next line is read. Since merging
   overwrites fields, reading order decides which entry wins. A malformed line is noted and the
   reading goes on. */
static int fail(char *msg, size_t msglen, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

/* Formats the reason, cut to msglen, and returns -1 so that a parser can report and give up in one
   return statement. */
static int fail(char *msg, size_t msglen, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(msg, msglen, fmt, ap);
	va_end(ap);
	return -1;
}

/* Carriage return counts as white space, so lines ending in CR LF parse like the others. Newline
   is absent because load_file() strips it. */
static int is_space(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

/*
 * Cuts the next token out of *at: a run of characters up to white space,
 * or a double-quoted string (which may hold white space and "#"). A "#"
 * starts a comment only where a token would start. Returns 1 with *tok
 * set, 0 at the end of the line or a comment, -1 for a quote that is not
 * closed, a quote inside a bare word, or a closing quote not followed by
 * white space.
 */
static int next_token(char **at, char **tok)
{
	char *p = *at;
	while (is_space(*p))
		p++;
	if (*p == '\0' || *p == '#') {
		*at = p;
		return 0;
	}
	if (*p == '"') {
		char *end = strchr(p + 1, '"');
		if (end == NULL)
			return -1;
		*end = '\0';
		*tok = p + 1;
		*at = end + 1;
		/* Text glued to a closing quote is refused: "ab"c is an error, while "ab" c gives two
		   tokens. An empty pair of quotes still yields a token, of length zero, which callers must
		   check for. */
		if (**at != '\0' && !is_space(**at))
			return -1;
		return 1;
	}
	*tok = p;
	while (*p != '\0' && !is_space(*p)) {
		if (*p == '"')
			return -1;
		p++;
	}
	/* Step past the terminator only when there was a separator. At the end of the line the cursor
	   stays on the NUL, so the next call returns 0 instead of reading beyond the string. */
	if (*p != '\0')
		*p++ = '\0';
	*at = p;
	return 1;
}

/* A decimal number 0..@max without sign or leading "+"; -1 otherwise. */
static long decimal(const char *s, long max)
{
	long v = 0;
	if (*s == '\0')
		return -1;
	for (; *s != '\0'; s++) {
		if (*s < '0' || *s > '9')
			return -1;
		v = v * 10 + (*s - '0');
		/* Testing after every digit keeps v at or below max before the next multiplication, so a
		   long run of digits cannot overflow. */
		if (v > max)
			return -1;
	}
	return v;
}

/* "N" or "N.D" drive writes per day, 0 to 1000, in tenths; -1 otherwise. */
static long tenths(const char *s)
{
	char whole[8];
	const char *dot = strchr(s, '.');
	size_t n = dot != NULL ? (size_t)(dot - s) : strlen(s);
	/* Refuses ".5", which has no whole part, and a whole part of more than seven characters, which
	   would not fit with its NUL. */
	if (n == 0 || n >= sizeof whole)
		return -1;
	memcpy(whole, s, n);
	whole[n] = '\0';
	long w = decimal(whole, 1000);
	if (w < 0)
		return -1;
	long d = 0;
	if (dot != NULL) {
		/* The tests run left to right and stop at the first that holds, so for "3." the NUL at
		   dot[1] ends the check before dot[2] is read. */
		if (dot[1] < '0' || dot[1] > '9' || dot[2] != '\0')
			return -1;
		d = dot[1] - '0';
	}
	/* The whole part alone may be 1000, so the sum needs its own limit: "1000.0" gives 10000 and
	   passes, "1000.1" gives 10001 and fails. "0.3" gives 3. */
	if (w * 10 + d > 10000)
		return -1;
	return w * 10 + d;
}

/* The labels ssd_calculate_use_case() gives, the only ones an entry may name. */
static const char *const labels[] = { SSD_USE_CASE_WRITE_INTENSIVE, SSD_USE_CASE_MIXED_USE,
	SSD_USE_CASE_READ_INTENSIVE };

/* The keywords of each class of entry: the first one names the class. */
struct entry_kind {
	enum t10_drive_class cls;
	const char *name;     /* "an ATA", as messages say it */
	const char *first;    /* the entry's first keyword and pattern */
	const char *product;  /* a further pattern the entry needs, or null */
	const char *revision; /* the optional revision pattern */
	const char *expected; /* the keywords after the first, for a message */
};

static const struct entry_kind kinds[] = {
	{ T10_DRIVE_ATA, "an ATA", "model", NULL, "firmware",
	    "firmware, wear, device-statistics, use-case or dwpd" },
	{ T10_DRIVE_SCSI, "a SCSI", "scsi-vendor", "scsi-product", "scsi-revision",
	    "scsi-product, scsi-revision, use-case or dwpd" },
	{ T10_DRIVE_NVME, "an NVMe", "nvme-model", NULL, "nvme-firmware",
	    "nvme-firmware, use-case or dwpd" },
};

#define NKINDS (sizeof kinds / sizeof kinds[0])

/* The kind whose identity keyword @key is, and which one, or null. */
static const struct entry_kind *kind_of_key(const char *key)
{
	for (size_t i = 0; i < NKINDS; i++)
		if (strcmp(key, kinds[i].first) == 0 ||
		    (kinds[i].product != NULL && strcmp(key, kinds[i].product) == 0) ||
		    strcmp(key, kinds[i].revision) == 0)
			return &kinds[i];
	return NULL;
}

static int is_setting(const char *key)
{
	return strcmp(key, "wear") == 0 || strcmp(key, "device-statistics") == 0 ||
	    strcmp(key, "use-case") == 0 || strcmp(key, "dwpd") == 0;
}

static int bad_quote(char *msg, size_t msglen)
{
	return fail(msg, msglen, "a quoted value is not closed, or a quote is misplaced");
}

/* A pattern for @key into *slot, once, not empty. */
static int take_pattern(const char *key, const char *v, const char **slot, char *msg, size_t msglen)
{
	if (*slot != NULL)
		return fail(msg, msglen, "\"%s\" is given twice", key);
	if (*v == '\0')
		return fail(msg, msglen, "\"%s\" needs a pattern", key);
	*slot = v;
	return 0;
}

static int parse_value(const struct entry_kind *kind, const char *key, char **at,
    struct t10_table_entry *e, char *msg, size_t msglen)
{
	char *v = NULL, *how = NULL;
	const struct entry_kind *owner = kind_of_key(key);
	if (owner != NULL && owner != kind)
		return fail(msg, msglen, "\"%s\" does not belong in %s entry (\"%s\")", key,
		    kind->name, kind->first);
	if (owner == NULL && !is_setting(key))
		return fail(msg, msglen, "unknown keyword \"%.40s\" (expected %s)", key,
		    kind->expected);
	int rc = next_token(at, &v);
	if (rc < 0)
		return bad_quote(msg, msglen);
	if (rc == 0)
		return fail(msg, msglen, "\"%s\" needs a value", key);

	if (strcmp(key, kind->first) == 0)
		return fail(msg, msglen, "\"%s\" is given twice", key);
	if (kind->product != NULL && strcmp(key, kind->product) == 0)
		return take_pattern(key, v, &e->model, msg, msglen);
	if (strcmp(key, kind->revision) == 0)
		return take_pattern(key, v, &e->firmware, msg, msglen);
	/* Wear is read over ATA only: other drives report it in a standard page. */
	if (kind->cls != T10_DRIVE_ATA &&
	    (strcmp(key, "wear") == 0 || strcmp(key, "device-statistics") == 0))
		return fail(msg, msglen, "\"%s\" applies to ATA entries (\"model\") only", key);
	if (strcmp(key, "wear") == 0) {
		if (e->has_wear)
			return fail(msg, msglen, "\"wear\" is given twice");
		e->has_wear = 1;
		if (strcmp(v, "none") == 0)
			return 0;
		long id = decimal(v, 255);
		if (id < 1)
			return fail(msg, msglen, "\"wear\": an attribute ID 1 to 255, or \"none\"");
		if (next_token(at, &how) != 1 ||
		    (strcmp(how, "100-value") != 0 && strcmp(how, "raw") != 0))
			return fail(msg, msglen,
			    "\"wear %ld\": how to read it, \"100-value\" or \"raw\"", id);
		e->attr = (uint8_t)id;
		e->wear = strcmp(how, "raw") == 0 ? T10_ATA_WEAR_RAW : T10_ATA_WEAR_100_MINUS_VALUE;
		return 0;
	}
	if (strcmp(key, "device-statistics") == 0) {
		if (e->has_devstats)
			return fail(msg, msglen, "\"device-statistics\" is given twice");
		if (strcmp(v, "unreliable") != 0 && strcmp(v, "reliable") != 0)
			return fail(msg, msglen,
			    "\"device-statistics\": \"unreliable\" or \"reliable\"");
		e->has_devstats = 1;
		e->devstats_unreliable = strcmp(v, "unreliable") == 0;
		return 0;
	}
	e->has_use_case = 1;
	if (strcmp(key, "dwpd") == 0) {
		if (e->dwpd_tenths >= 0)
			return fail(msg, msglen, "\"dwpd\" is given twice");
		long t = tenths(v);
		if (t < 0)
			return fail(msg, msglen,
			    "\"dwpd\": drive writes per day, 0 to 1000, at "
			    "most one decimal (\"0.3\", \"3\")");
		e->dwpd_tenths = (int)t;
		return 0;
	}
	if (e->label != NULL)
		return fail(msg, msglen, "\"use-case\" is given twice");
	for (size_t i = 0; i < sizeof labels / sizeof labels[0]; i++)
		if (strcmp(v, labels[i]) == 0)
			e->label = labels[i];
	if (e->label == NULL)
		return fail(msg, msglen,
		    "\"use-case\": \"" SSD_USE_CASE_WRITE_INTENSIVE "\", \"" SSD_USE_CASE_MIXED_USE
		    "\" or \"" SSD_USE_CASE_READ_INTENSIVE "\"");
	return 0;
}

int t10_table_parse_line(char *line, struct t10_table_entry *e, char *msg, size_t msglen)
{
	char *at = line, *tok = NULL;
	memset(e, 0, sizeof *e);
	e->dwpd_tenths = -1;
	int rc = next_token(&at, &tok);
	if (rc == 0)
		return 0;
	if (rc < 0)
		return bad_quote(msg, msglen);
	const struct entry_kind *kind = NULL;
	for (size_t i = 0; i < NKINDS; i++)
		if (strcmp(tok, kinds[i].first) == 0)
			kind = &kinds[i];
	if (kind == NULL)
		return fail(msg, msglen,
		    "an entry starts with \"model PATTERN\" (ATA), "
		    "\"scsi-vendor PATTERN\" (SCSI) or \"nvme-model PATTERN\" (NVMe)");
	e->cls = kind->cls;
	rc = next_token(&at, &tok);
	if (rc < 0)
		return bad_quote(msg, msglen);
	if (rc == 0 || *tok == '\0')
		return fail(msg, msglen, "\"%s\" needs a pattern", kind->first);
	if (kind->cls == T10_DRIVE_SCSI)
		e->vendor = tok;
	else
		e->model = tok;
	for (;;) {
		rc = next_token(&at, &tok);
		if (rc == 0)
			break;
		if (rc < 0)
			return bad_quote(msg, msglen);
		if (parse_value(kind, tok, &at, e, msg, msglen) != 0)
			return -1;
	}
	if (e->model == NULL)
		return fail(msg, msglen, "%s entry needs \"%s PATTERN\"", kind->name,
		    kind->product);
	if (!e->has_wear && !e->has_devstats && !e->has_use_case)
		return fail(msg, msglen,
		    kind->cls == T10_DRIVE_ATA ? "the entry says nothing "
						 "(wear, device-statistics, use-case or dwpd)"
					       : "the entry says nothing "
						 "(use-case or dwpd)");
	return 1;
}

int t10_table_apply(const struct t10_table_entry *e, const struct t10_drive_id *id,
    struct t10_drive_rule *rule)
{
	if (e->cls != id->cls)
		return 0;
	if (e->vendor != NULL && fnmatch(e->vendor, id->vendor, 0) != 0)
		return 0;
	if (fnmatch(e->model, id->model, 0) != 0)
		return 0;
	if (e->firmware != NULL && fnmatch(e->firmware, id->firmware, 0) != 0)
		return 0;
	if (e->has_wear) {
		rule->attr = e->attr;
		rule->wear = e->attr != 0 ? e->wear : T10_ATA_WEAR_NONE;
	}
	if (e->has_devstats)
		rule->devstats_unreliable = e->devstats_unreliable;
	if (e->has_use_case) {
		snprintf(rule->label, sizeof rule->label, "%s", e->label != NULL ? e->label : "");
		rule->dwpd_tenths = e->dwpd_tenths;
	}
	return 1;
}

int t10_table_rating(int dwpd_tenths)
{
	return dwpd_tenths / 4;
}

static void note(struct t10_table_result *out, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));

static void note(struct t10_table_result *out, const char *fmt, ...)
{
	if (out->nerrors < T10_TABLE_ERRORS) {
		va_list ap;
		va_start(ap, fmt);
		vsnprintf(out->errors[out->nerrors], T10_TABLE_NOTE_LEN, fmt, ap);
		va_end(ap);
	}
	out->nerrors++;
}

static const char *file_kind(mode_t mode)
{
	if (S_ISDIR(mode))
		return "a directory";
	if (S_ISFIFO(mode))
		return "a FIFO";
	if (S_ISSOCK(mode))
		return "a socket";
	if (S_ISCHR(mode) || S_ISBLK(mode))
		return "a device";
	return "not a regular file";
}

/*
 * Opens a table file, or records why it cannot be read. Only a regular file
 * of at most T10_TABLE_SIZE_MAX bytes: a FIFO put in the directory must not
 * block the open, and a huge file must not be read for every drive.
 */
static FILE *open_table(const char *path, struct t10_table_result *out)
{
	int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	struct stat st;
	if (fd < 0) {
		note(out, "%s: cannot be read: %s", path, strerror(errno));
		return NULL;
	}
	if (fstat(fd, &st) != 0) {
		note(out, "%s: cannot be read: %s", path, strerror(errno));
		close(fd);
		return NULL;
	}
	if (!S_ISREG(st.st_mode)) {
		note(out, "%s: cannot be read: %s", path, file_kind(st.st_mode));
		close(fd);
		return NULL;
	}
	if (st.st_size > T10_TABLE_SIZE_MAX) {
		note(out, "%s: larger than 1 MiB (%lld bytes): not read", path,
		    (long long)st.st_size);
		close(fd);
		return NULL;
	}
	FILE *f = fdopen(fd, "r");
	if (f == NULL) {
		note(out, "%s: cannot be read: %s", path, strerror(errno));
		close(fd);
	}
	return f;
}

/* Records "FILE:LINE" of the entry that gave a field. */
static void note_from(char *from, const char *path, unsigned number)
{
	snprintf(from, T10_TABLE_NOTE_LEN, "%s:%u", path, number);
}

static void load_file(const char *path, const struct t10_drive_id *id, struct t10_table_result *out)
{
	FILE *f = open_table(path, out);
	char line[T10_TABLE_LINE_MAX], msg[160];
	unsigned number = 0;
	size_t errors = 0; /* this file's */
	long read = 0;
	if (f == NULL)
		return;
	for (;;) {
		size_t len = 0;
		int c = EOF, nul = 0, long_line = 0;
		/* A file that grew past the cap after the check is cut there. */
		while (read <= T10_TABLE_SIZE_MAX && (c = getc(f)) != EOF && c != '\n') {
			read++;
			if (c == '\0')
				nul = 1;
			if (len + 1 < sizeof line)
				line[len++] = (char)c;
			else
				long_line = 1;
		}
		if (read > T10_TABLE_SIZE_MAX) {
			note(out, "%s: larger than 1 MiB: read no further", path);
			break;
		}
		/* The newline counts; the end of a last line without one does not. */
		if (c == '\n')
			read++;
		if (c == EOF && len == 0 && !long_line)
			break;
		line[len] = '\0';
		number++;
		char *text = line;
		/* Editors on some systems start a UTF-8 file with a byte-order mark. */
		if (number == 1 && strncmp(text, "\xEF\xBB\xBF", 3) == 0)
			text += 3;
		const char *why = nul ? "holds a NUL byte"
		    : long_line	      ? "longer than 1023 characters"
				      : NULL;
		struct t10_table_entry e;
		int rc = why != NULL ? -1 : t10_table_parse_line(text, &e, msg, sizeof msg);
		if (rc < 0) {
			if (errors++ < T10_TABLE_FILE_ERRORS)
				note(out, "%s:%u: %s", path, number, why != NULL ? why : msg);
		} else if (rc > 0 && t10_table_apply(&e, id, &out->rule)) {
			if (out->nmatches < T10_TABLE_NOTES)
				note_from(out->matches[out->nmatches], path, number);
			out->nmatches++;
			if (e.has_wear)
				note_from(out->wear_from, path, number);
			if (e.has_devstats)
				note_from(out->devstats_from, path, number);
			if (e.has_use_case)
				note_from(out->use_case_from, path, number);
		}
	}
	if (ferror(f))
		note(out, "%s: read failed: %s", path, strerror(errno));
	if (errors > T10_TABLE_FILE_ERRORS)
		note(out, "%s: %zu more errors", path, errors - T10_TABLE_FILE_ERRORS);
	fclose(f);
}

static int by_name(const void *a, const void *b)
{
	/* qsort() passes pointers to the array's elements, which are themselves char pointers. */
	return strcmp(*(char *const *)a, *(char *const *)b);
}

static int is_table_name(const char *name)
{
	size_t n = strlen(name);
	/* The length test keeps n - 5 from wrapping around on short names. */
	return name[0] != '.' && n > 5 && strcmp(name + n - 5, ".conf") == 0;
}

int t10_table_load(const char *file, const char *dir, const struct t10_drive_id *id,
    struct t10_table_result *out)
{
	/* Every reader stops at the counts, so the rule, the sources and the
	 * counts are all that need clearing: the whole record is 26 KiB, and
	 * the plug-in loads a table for every drive it is opened on. */
	memset(&out->rule, 0, sizeof out->rule);
	out->rule.dwpd_tenths = -1;
	out->wear_from[0] = '\0';
	out->devstats_from[0] = '\0';
	out->use_case_from[0] = '\0';
	out->nmatches = 0;
	out->nerrors = 0;

	/* The directory's names first, so that running out of memory keeps nothing. */
	char **names = NULL;
	size_t n = 0;
	DIR *d = opendir(dir);
	int dir_errno = d == NULL ? errno : 0;
	int too_many = 0;
	if (d != NULL) {
		names = calloc(T10_TABLE_FILES_MAX, sizeof *names);
		if (names == NULL) {
			closedir(d);
			return -1;
		}
		struct dirent *de;
		while ((de = readdir(d)) != NULL) {
			if (!is_table_name(de->d_name))
				continue;
			if (n == T10_TABLE_FILES_MAX) {
				too_many = 1;
				break;
			}
			size_t len = strlen(dir) + 1 + strlen(de->d_name) + 1;
			names[n] = malloc(len);
			if (names[n] == NULL) {
				for (size_t i = 0; i < n; i++)
					free(names[i]);
				free(names);
				closedir(d);
				return -1;
			}
			snprintf(names[n++], len, "%s/%s", dir, de->d_name);
		}
		closedir(d);
		qsort(names, n, sizeof *names, by_name);
	}

	load_file(file, id, out);
	/* No drop-in directory is no error: most machines have none. */
	if (dir_errno != 0 && dir_errno != ENOENT)
		note(out, "%s: cannot be read: %s", dir, strerror(dir_errno));
	if (too_many)
		note(out, "%s: more than %d table files: only %d are read", dir,
		    T10_TABLE_FILES_MAX, T10_TABLE_FILES_MAX);
	for (size_t i = 0; i < n; i++) {
		load_file(names[i], id, out);
		free(names[i]);
	}
	free(names);
	return 0;
}
