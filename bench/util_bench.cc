// SPDX-License-Identifier: MIT
// libssd's diagnostics: a trace with the switch off, and the hex dump.
#include "bench.h"

#include "libssd.h"

#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// Times two libssd diagnostics, each against a bare counterpart that sets the floor: a trace call
// with the debug switch off against a call to an outside function given the same arguments, and a
// hex dump against a hand-written formatter. Both dump runs fill the same buffer and hold a
// stdout_to_null for their whole length, so the output costs formatting and writes but never
// reaches the terminal. The registration at the end hands the pairs to the harness.
extern "C" void bench_empty_trace(const char *fmt, ...);

namespace ssd_bench {
namespace {

// Standard output goes to /dev/null while it lives.
class stdout_to_null {
public:
	stdout_to_null()
	{
		// Text buffered earlier must leave before the descriptor changes, or it would end up in
		// /dev/null.
		std::fflush(stdout);
		saved_ = dup(STDOUT_FILENO);
		int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
		ok_ = saved_ >= 0 && null >= 0 && dup2(null, STDOUT_FILENO) >= 0;
		if (null >= 0)
			close(null);
	}
	~stdout_to_null()
	{
		// Flushed while descriptor 1 still points at /dev/null; after the dup2 below, leftover
		// dump text would appear in the real output.
		std::fflush(stdout);
		if (saved_ >= 0) {
			dup2(saved_, STDOUT_FILENO);
			close(saved_);
		}
	}
	stdout_to_null(const stdout_to_null &) = delete;
	stdout_to_null &operator=(const stdout_to_null &) = delete;
	bool ok() const { return ok_; }

private:
	int saved_ = -1;
	bool ok_ = false;
};

// ---- a trace with the switch off ----

void trace_off_library(benchmark::State &state)
{
	ssd_set_debug(B_FALSE);
	for (auto _ : state)
		ssd_dprintf("%s: %s\n", "bench", "trace");
}

void trace_off_floor(benchmark::State &state)
{
	for (auto _ : state)
		bench_empty_trace("%s: %s\n", "bench", "trace");
}

// ---- the hex dump ----

void dump_fill(unsigned char *buf, size_t len)
{
	// The cast wraps modulo 256: index 37 gives 259, stored as 3.
	for (size_t i = 0; i < len; i++)
		buf[i] = static_cast<unsigned char>(i * 7);
}

constexpr size_t dump_len = 512;

// A 512-byte buffer dumped with the switch on, into /dev/null.
void dump_library(benchmark::State &state)
{
	unsigned char buf[dump_len];
	dump_fill(buf, sizeof buf);
	const stdout_to_null quiet;
	if (!quiet.ok()) {
		state.SkipWithError("cannot redirect standard output");
		return;
	}
	ssd_set_debug(B_TRUE);
	for (auto _ : state)
		ssd_dump("data:", buf, sizeof buf);
	ssd_set_debug(B_FALSE);
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sizeof buf));
}

// The same lines from a table-driven formatter, written with fwrite.
void dump_floor(benchmark::State &state)
{
	static constexpr char hex[] = "0123456789ABCDEF";
	static constexpr char lower[] = "0123456789abcdef";
	unsigned char buf[dump_len];
	dump_fill(buf, sizeof buf);
	const stdout_to_null quiet;
	if (!quiet.ok()) {
		state.SkipWithError("cannot redirect standard output");
		return;
	}
	for (auto _ : state) {
		std::fwrite("data:\n", 1, 6, stdout);
		for (size_t off = 0; off < sizeof buf; off += 16) {
			// A line takes 77 bytes: 10 of offset, a space, 48 of hex, a space, 16 characters and
			// the newline.
			char line[96];
			char *p = line;
			*p++ = '0';
			*p++ = 'x';
			// Highest digit first: offset 496 prints as 000001f0.
			for (int d = 7; d >= 0; d--)
				*p++ = lower[(off >> (4 * d)) & 0xF];
			*p++ = ' ';
			const unsigned char *b = buf + off;
			for (size_t i = 0; i < 16; i++) {
				*p++ = hex[b[i] >> 4];
				*p++ = hex[b[i] & 0xF];
				*p++ = i == 7 ? '-' : ' ';
			}
			*p++ = ' ';
			for (size_t i = 0; i < 16; i++)
				*p++ = std::isprint(b[i]) ? static_cast<char>(b[i]) : '.';
			*p++ = '\n';
			std::fwrite(line, 1, static_cast<size_t>(p - line), stdout);
		}
	}
	state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sizeof buf));
}

} // namespace

void register_util_pairs()
{
	add_pair("trace_off", trace_off_library, trace_off_floor);
	add_pair("dump_512", dump_library, dump_floor);
}

} // namespace ssd_bench
