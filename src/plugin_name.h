/* SPDX-License-Identifier: MIT */
/* How a drive's vendor and product strings fold into plug-in file names: the
 * one rule that libssd, ssd-health --list and the benchmarks share. */
#ifndef SSD_PLUGIN_NAME_H
#define SSD_PLUGIN_NAME_H

namespace libssd {

/* One byte of a name as it stands in a plug-in file name: A-Z become a-z
 * and a space becomes "-"; every other byte stays. The letters are folded
 * by hand, not with tolower(), so that the file looked for is the one the
 * "C" locale names whatever locale the calling program has set (under a
 * Turkish one, tolower() leaves "I" alone or makes it a dotless i). */
constexpr char plugin_name_byte(char c) noexcept
{
	if (c >= 'A' && c <= 'Z')
		return static_cast<char>(c - 'A' + 'a');
	return c == ' ' ? '-' : c;
}

/* Folds the bytes from @first to @last in place. */
template <typename It>
constexpr void fold_plugin_name(It first, It last) noexcept
{
	for (; first != last; ++first)
		*first = plugin_name_byte(*first);
}

} // namespace libssd

#endif /* SSD_PLUGIN_NAME_H */
