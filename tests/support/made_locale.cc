// SPDX-License-Identifier: MIT
// Locales compiled with localedef for a test (made_locale.h).
#include "made_locale.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace ssd_test {

made_locale::made_locale(const char *source, const char *charmap)
    : name_(std::string(source) + "." + charmap)
{
	std::string pattern = (fs::temp_directory_path() / "ssd-locale-XXXXXX").string();
	if (mkdtemp(pattern.data()) == nullptr) {
		why_ = "no temporary directory";
		return;
	}
	dir_ = pattern;
	// -c: localedef warns about parts of many sources (and exits 1) but
	// still writes the locale, which is what counts.
	const std::string cmd = "localedef -c -i " + std::string(source) + " -f " + charmap + " '" +
	    dir_ + "/" + name_ + "' >/dev/null 2>&1";
	const int rc = std::system(cmd.c_str());
	std::error_code ec;
	if (!fs::exists(fs::path(dir_) / name_ / "LC_CTYPE", ec)) {
		why_ = "localedef -i " + std::string(source) + " -f " + charmap +
		    " made nothing (" +
		    (rc == -1 || !WIFEXITED(rc) ? std::string("not run")
						: "exit " + std::to_string(WEXITSTATUS(rc))) +
		    "; the locales package holds the sources and character maps)";
		return;
	}
	setenv("LOCPATH", dir_.c_str(), 1);
	if (std::setlocale(LC_ALL, name_.c_str()) == nullptr) {
		why_ = "setlocale(LC_ALL, \"" + name_ + "\") failed with LOCPATH=" + dir_;
		return;
	}
	active_ = true;
}

made_locale::~made_locale()
{
	std::setlocale(LC_ALL, "C");
	unsetenv("LOCPATH");
	if (!dir_.empty()) {
		std::error_code ec;
		fs::remove_all(dir_, ec);
	}
}

} // namespace ssd_test
