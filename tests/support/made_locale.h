// SPDX-License-Identifier: MIT
// A locale made for one test with localedef, in a directory of its own that
// LOCPATH names, and set for the whole process while it lives.
#ifndef SSD_TEST_MADE_LOCALE_H
#define SSD_TEST_MADE_LOCALE_H

#include <string>

namespace ssd_test {

class made_locale {
public:
	// Compiles the locale source @source (such as "tr_TR") with the
	// character map @charmap (such as "ISO-8859-9") and sets it with
	// setlocale(LC_ALL); when that cannot be done, active() is false and
	// why() says what failed.
	made_locale(const char *source, const char *charmap);
	// Back to the "C" locale, LOCPATH unset, the directory removed.
	~made_locale();
	made_locale(const made_locale &) = delete;
	made_locale &operator=(const made_locale &) = delete;

	bool active() const { return active_; }
	const std::string &why() const { return why_; }
	const std::string &name() const { return name_; }

private:
	std::string dir_, name_, why_;
	bool active_ = false;
};

} // namespace ssd_test

#endif
