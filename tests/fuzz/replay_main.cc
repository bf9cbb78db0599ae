// SPDX-License-Identifier: MIT
// Runs a fuzz target over files instead of under libFuzzer, so that a plain
// build of it can replay its corpus under valgrind, which sees reads of
// uninitialised memory that AddressSanitizer does not. Arguments are files
// or directories (their regular files, unsorted); a missing one is skipped.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fs = std::filesystem;

static size_t replay(const fs::path &file)
{
	std::ifstream in(file, std::ios::binary);
	std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
	    std::istreambuf_iterator<char>());
	LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
	return 1;
}

int main(int argc, char **argv)
{
	size_t n = 0;
	for (int i = 1; i < argc; i++) {
		std::error_code ec;
		if (fs::is_directory(argv[i], ec)) {
			for (const auto &e : fs::directory_iterator(argv[i], ec))
				if (e.is_regular_file(ec))
					n += replay(e.path());
		} else if (fs::is_regular_file(argv[i], ec)) {
			n += replay(argv[i]);
		}
	}
	std::printf("replayed %zu inputs\n", n);
	return 0;
}
