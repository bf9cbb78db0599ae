// SPDX-License-Identifier: MIT
// The scripted libscsi stand-in: plays back steps, records arguments.
#include "scsi_standin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "scsi_cdb.h"

// Answers the layer's libscsi calls from a list of steps and keeps what was passed. A test loads
// the steps with expect(), runs the layer, then looks at recorded() and leftover(). In between, a
// scripted call goes through take(), which matches it against the next step and hands that step
// back as the source of the result. One function-local state holds the script, the record, the
// live flags and the actions, so what a call does depends on the calls before it. Mismatches are
// reported with ADD_FAILURE, which does not stop the test: the call still returns something to the
// layer.
struct libscsi_hdl {
	int unused;
};
struct libscsi_target {
	int unused;
};
struct libscsi_action {
	uint8_t cdb[16];
	uint8_t *buf;
	size_t len;
};

namespace scsi_standin {
namespace {

libscsi_hdl the_handle;
libscsi_target the_target;

// The script and the record belong to one expect(); the live flags and the actions outlast it, so
// a test can change scripts while a handle is open.
struct state {
	std::vector<step> script;
	size_t next = 0;
	record rec;
	bool handle_live = false;
	bool target_live = false;
	// Held by pointer so that the address given to the layer stays valid when the vector grows or
	// another action is erased.
	std::vector<std::unique_ptr<libscsi_action>> actions;
};

state &st()
{
	static state s;
	return s;
}

// Takes the next step if it is the call @call; otherwise fails the test and
// returns null, which each call turns into its failure result.
const step *take(op call)
{
	state &s = st();
	// Logged before the match, so recorded().calls also shows a call the script did not allow.
	s.rec.calls.push_back(call);
	if (s.next >= s.script.size()) {
		ADD_FAILURE() << "libscsi stand-in: unexpected call " << name(call)
			      << " after the script's end";
		return nullptr;
	}
	const step &want = s.script[s.next];
	if (want.call != call) {
		// The position stays put on a mismatch: the expected step can still match a later call,
		// and otherwise leftover() lists it.
		ADD_FAILURE() << "libscsi stand-in: call: step " << s.next << " expects "
			      << name(want.call) << ", got " << name(call);
		return nullptr;
	}
	s.next++;
	// The pointer leads into the script, so it holds only until expect() or reset() replaces the
	// steps.
	return &want;
}

void check_handle(op call, const libscsi_hdl_t *hdl)
{
	if (hdl != &the_handle || !st().handle_live)
		ADD_FAILURE() << "libscsi stand-in: " << name(call)
			      << ": handle is not the live one from init";
}

bool check_action(op call, const libscsi_action_t *ap)
{
	for (const auto &a : st().actions)
		if (a.get() == ap)
			return true;
	ADD_FAILURE() << "libscsi stand-in: " << name(call) << ": action is not a live one";
	return false;
}

} // namespace

const char *name(op call)
{
	switch (call) {
	case op::init:
		return "libscsi_init";
	case op::fini:
		return "libscsi_fini";
	case op::open:
		return "libscsi_open";
	case op::close:
		return "libscsi_close";
	case op::errmsg:
		return "libscsi_errmsg";
	case op::exec:
		return "libscsi_exec";
	case op::action_alloc:
		return "libscsi_action_alloc";
	case op::action_free:
		return "libscsi_action_free";
	case op::get_cdb:
		return "libscsi_action_get_cdb";
	case op::get_status:
		return "libscsi_action_get_status";
	case op::get_buffer:
		return "libscsi_action_get_buffer";
	case op::get_sense:
		return "libscsi_action_get_sense";
	}
	// Reached only by a value outside the enumerators, since the switch covers them all.
	return "?";
}

void expect(std::vector<step> script)
{
	state &s = st();
	s.script = std::move(script);
	s.next = 0;
	s.rec = record{};
}

const record &recorded()
{
	return st().rec;
}

std::string leftover()
{
	// With two of four steps used and one action live, the text is "steps left:
	// libscsi_action_free, libscsi_close; 1 action(s) not freed".
	state &s = st();
	std::string text;
	for (size_t i = s.next; i < s.script.size(); i++)
		text += std::string(text.empty() ? "steps left: " : ", ") + name(s.script[i].call);
	if (!s.actions.empty())
		text += (text.empty() ? "" : "; ") + std::to_string(s.actions.size()) +
		    " action(s) not freed";
	return text;
}

void reset()
{
	// The live flags go too, so a handle or target obtained earlier fails the checks from here on.
	st() = state{};
}

} // namespace scsi_standin

using scsi_standin::op;
using scsi_standin::st;
using scsi_standin::take;

extern "C" {

libscsi_hdl_t *libscsi_init(unsigned int version, libscsi_errno_t *errp)
{
	// Recorded ahead of take(), so the arguments can be asserted even when the step fails or is
	// missing.
	st().rec.init_version = version;
	st().rec.init_errp_null = errp == nullptr;
	const auto *s = take(op::init);
	if (s == nullptr || s->fail) {
		// The error code comes from the step, so a call off the script leaves *errp unwritten.
		if (s != nullptr && errp != nullptr)
			*errp = s->err;
		return nullptr;
	}
	st().handle_live = true;
	return &scsi_standin::the_handle;
}

void libscsi_fini(libscsi_hdl_t *hdl)
{
	take(op::fini);
	scsi_standin::check_handle(op::fini, hdl);
	if (st().target_live)
		ADD_FAILURE() << "libscsi stand-in: libscsi_fini: the target is still open";
	st().handle_live = false;
}

libscsi_errno_t libscsi_errno(libscsi_hdl_t *)
{
	// op has no value for this call, so no script can allow it.
	ADD_FAILURE() << "libscsi stand-in: libscsi_errno is not used by the layer";
	return LIBSCSI_ENONE;
}

const char *libscsi_errmsg(libscsi_hdl_t *hdl)
{
	const auto *s = take(op::errmsg);
	scsi_standin::check_handle(op::errmsg, hdl);
	return s != nullptr ? s->message : "stand-in: unexpected libscsi_errmsg";
}

libscsi_target_t *libscsi_open(libscsi_hdl_t *hdl, const char *engine, const char *target)
{
	auto &rec = st().rec;
	rec.open_engine_null = engine == nullptr;
	rec.open_target_null = target == nullptr;
	// A std::string must not be built from null; open_target_null tells a null target from an
	// empty one.
	rec.open_target = target != nullptr ? target : "";
	const auto *s = take(op::open);
	scsi_standin::check_handle(op::open, hdl);
	if (s == nullptr || s->fail)
		return nullptr;
	st().target_live = true;
	return &scsi_standin::the_target;
}

void libscsi_close(libscsi_hdl_t *hdl, libscsi_target_t *tp)
{
	take(op::close);
	scsi_standin::check_handle(op::close, hdl);
	if (tp != &scsi_standin::the_target || !st().target_live)
		ADD_FAILURE() << "libscsi stand-in: libscsi_close: target is not the open one";
	st().target_live = false;
}

libscsi_action_t *libscsi_action_alloc(libscsi_hdl_t *hdl, uint8_t opcode, uint32_t flags,
    void *buf, size_t len)
{
	auto &rec = st().rec;
	rec.alloc_opcode = opcode;
	rec.alloc_flags = flags;
	rec.alloc_buf = buf;
	rec.alloc_len = len;
	const auto *s = take(op::action_alloc);
	scsi_standin::check_handle(op::action_alloc, hdl);
	if (s == nullptr || s->fail)
		return nullptr;
	// As libscsi, no action for an operation code without a fixed length.
	if (libscsi::cdb_length(opcode) == 0)
		return nullptr;
	auto ap = std::make_unique<libscsi_action>();
	std::memset(ap->cdb, 0, sizeof ap->cdb);
	// Byte 0 is what libscsi_exec() later uses to find the length of the command.
	ap->cdb[0] = opcode;
	ap->buf = static_cast<uint8_t *>(buf);
	ap->len = len;
	st().actions.push_back(std::move(ap));
	return st().actions.back().get();
}

void libscsi_action_free(libscsi_action_t *ap)
{
	take(op::action_free);
	auto &actions = st().actions;
	for (auto it = actions.begin(); it != actions.end(); ++it) {
		if (it->get() == ap) {
			actions.erase(it);
			return;
		}
	}
	ADD_FAILURE() << "libscsi stand-in: libscsi_action_free: action is not a live one";
}

uint8_t *libscsi_action_get_cdb(const libscsi_action_t *ap)
{
	take(op::get_cdb);
	scsi_standin::check_action(op::get_cdb, ap);
	// This is the action's own array, not a copy: bytes the caller writes here are the ones
	// libscsi_exec() records.
	return const_cast<libscsi_action_t *>(ap)->cdb;
}

size_t libscsi_action_get_cdblen(const libscsi_action_t *ap)
{
	ADD_FAILURE() << "libscsi stand-in: libscsi_action_get_cdblen is not used by the layer";
	return libscsi::cdb_length(ap->cdb[0]);
}

int libscsi_exec(libscsi_action_t *ap, libscsi_target_t *tp)
{
	const auto *s = take(op::exec);
	if (!scsi_standin::check_action(op::exec, ap))
		return -1;
	if (tp != &scsi_standin::the_target || !st().target_live)
		ADD_FAILURE() << "libscsi stand-in: libscsi_exec: target is not the open one";
	// Copied before the outcome is decided, so a scripted failure still leaves its command in the
	// record.
	st().rec.exec_cdb.assign(ap->cdb, ap->cdb + libscsi::cdb_length(ap->cdb[0]));
	st().rec.exec_cdbs.push_back(st().rec.exec_cdb);
	if (s == nullptr || s->fail)
		return -1;
	// A step with 512 bytes for a 256-byte buffer fails the test here instead of writing past the
	// end.
	if (s->bytes.size() > ap->len) {
		ADD_FAILURE() << "libscsi stand-in: libscsi_exec: script's data exceeds the buffer";
		return -1;
	}
	// An action without data may have a null buffer, and memcpy() must not be given null even for
	// zero bytes.
	if (!s->bytes.empty())
		std::memcpy(ap->buf, s->bytes.data(), s->bytes.size());
	return 0;
}

sam4_status_t libscsi_action_get_status(const libscsi_action_t *ap)
{
	const auto *s = take(op::get_status);
	scsi_standin::check_action(op::get_status, ap);
	// Without a matching step the status is not GOOD, so an unscripted call does not look like a
	// success.
	return s != nullptr ? s->status : SAM4_STATUS_TASK_ABORTED;
}

int libscsi_action_get_buffer(const libscsi_action_t *ap, uint8_t **bufp, size_t *sizep,
    size_t *lenp)
{
	st().rec.buffer_lenp = lenp;
	const auto *s = take(op::get_buffer);
	scsi_standin::check_action(op::get_buffer, ap);
	if (s == nullptr || s->fail)
		return -1;
	if (bufp != nullptr)
		*bufp = ap->buf;
	if (sizep != nullptr)
		*sizep = ap->len;
	// Taken from the step, not from what libscsi_exec() copied: a script can report 8 valid bytes
	// in a 512-byte buffer.
	if (lenp != nullptr)
		*lenp = s->length;
	return 0;
}

int libscsi_action_get_sense(const libscsi_action_t *ap, uint8_t **bufp, size_t *sizep,
    size_t *lenp)
{
	auto &rec = st().rec;
	rec.sense_bufp = bufp;
	rec.sense_sizep_null = sizep == nullptr;
	rec.sense_lenp = lenp;
	const auto *s = take(op::get_sense);
	scsi_standin::check_action(op::get_sense, ap);
	if (s == nullptr || s->fail)
		return -1;
	// Points into the script's own bytes, so the sense lasts as long as the script; the length
	// below is set separately and may differ from the size.
	if (bufp != nullptr)
		*bufp = const_cast<uint8_t *>(s->bytes.data());
	if (sizep != nullptr)
		*sizep = s->bytes.size();
	if (lenp != nullptr)
		*lenp = s->length;
	return 0;
}

} // extern "C"
