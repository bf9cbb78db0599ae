/* SPDX-License-Identifier: MIT */
/*
 * The keyword tables of descriptions: each kind (SCSI, ATA and NVMe drives,
 * MegaRAID controllers) has one, a row per keyword naming its handler and
 * how it is given, and its parser dispatches through it. Messages that list
 * keywords, the man page check and the fuzz oracle read the same tables, so
 * a new keyword is a row, its handler and its entry in
 * ssd-drive-description(5), whose keywords emu_keywords_test compares.
 */
#ifndef LIBSCSI_EMU_KEYWORDS_H
#define LIBSCSI_EMU_KEYWORDS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "text_view.h"

namespace libscsi {

/* One keyword of a kind; @Handler is what that kind's parser calls. */
template <typename Handler>
struct keyword_row {
	std::string_view word;
	Handler handle;	    /* called with the word and the rest of its line */
	bool value = false; /* takes a value on its own line */
	bool lines = false; /* the lines after it are its own (bytes or rows) */
	bool once = false;  /* given at most once in a description */
};

/* The row of @word in @table, or null when it is none of the kind's. */
template <typename Row, size_t N>
constexpr const Row *find_keyword(const Row (&table)[N], std::string_view word)
{
	for (const Row &row : table)
		if (row.word == word)
			return &row;
	return nullptr;
}

/* What a row says of its keyword, for readers outside its kind's parser. */
struct keyword_info {
	std::string_view word; /* empty past a table's last row */
	bool value, lines, once;
};

/* Row @i of @table without its handler. */
template <typename Row, size_t N>
constexpr keyword_info keyword_at(const Row (&table)[N], size_t i)
{
	if (i >= N)
		return {};
	return { table[i].word, table[i].value, table[i].lines, table[i].once };
}

/* Which rows of a table a description gave: zero before the first line. */
struct keywords_given {
	uint32_t bits;
};

/*
 * Checks the line of @row (of @table) against its rules: a keyword given
 * once is not given again, and one without a value has nothing after it.
 * Returns 0, or -1 with a message "WORD: ..." in @msg.
 */
template <typename Row, size_t N>
int take_keyword(keywords_given *given, const Row (&table)[N], const Row &row,
    std::string_view rest, char *msg, size_t msglen)
{
	static_assert(N <= 32, "keywords_given has a bit for each row");
	const int wlen = static_cast<int>(row.word.size());
	const uint32_t bit = 1u << (&row - table);
	if (row.once && (given->bits & bit) != 0)
		return fail_message(msg, msglen, "%.*s is given twice", wlen, row.word.data());
	if (!row.value && !rest.empty())
		return fail_message(msg, msglen,
		    row.lines ? "%.*s: takes no value; what it holds follows on the next lines"
			      : "%.*s: takes no value",
		    wlen, row.word.data());
	given->bits |= bit;
	return 0;
}

/* A kind's keywords as its header gives them: row @i, its word empty past the last. */
using keyword_list = keyword_info (*)(size_t i);

/*
 * Writes the keywords of @kinds, in order, into @buf (@len bytes): "a, b,
 * c", or "a, b or c" with @last_or. Returns @buf, as much as fits.
 */
inline const char *list_keywords(std::initializer_list<keyword_list> kinds, bool last_or, char *buf,
    size_t len)
{
	size_t total = 0, at = 0;
	for (keyword_list kind : kinds)
		for (size_t i = 0; !kind(i).word.empty(); i++)
			total++;
	size_t n = 0;
	if (len > 0)
		buf[0] = '\0';
	for (keyword_list kind : kinds) {
		for (size_t i = 0; !kind(i).word.empty(); i++, n++) {
			std::string_view word = kind(i).word;
			const char *sep = n == 0 ? "" : last_or && n + 1 == total ? " or " : ", ";
			int w = std::snprintf(buf + at, len - at, "%s%.*s", sep,
			    static_cast<int>(word.size()), word.data());
			if (w < 0 || static_cast<size_t>(w) >= len - at)
				return buf;
			at += static_cast<size_t>(w);
		}
	}
	return buf;
}

} // namespace libscsi

#endif
