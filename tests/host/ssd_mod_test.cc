// SPDX-License-Identifier: MIT
// The method registry: order, shadowing, exact names, pass-through of
// arguments and results, release, and null arguments.
#include "libssd.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"

using ssd_test::capture_stdout;

namespace {

// What the methods below saw, one entry per call.
struct call {
	std::string who;
	void *libpriv;
	nvlist_t *inputs;
	nvlist_t **outp;
};
// Methods are registered as bare function pointers and can carry no state of their own, so they
// record into this shared vector; SetUp empties it, which lets a test index from calls[0].
std::vector<call> calls;

// Id is both the return value and the tag, so one template yields as many distinguishable
// functions as needed: method<3> returns 3 and records "m3", method<-1> records "m-1". The
// pointers are stored but not dereferenced, which lets tests pass made-up addresses.
template <int Id>
int method(void *libpriv, nvlist_t *inputs, nvlist_t **outp)
{
	calls.push_back({ "m" + std::to_string(Id), libpriv, inputs, outp });
	return Id;
}

class Registry : public ::testing::Test {
protected:
	void SetUp() override { calls.clear(); }
	void TearDown() override
	{
		// Runs even when an ASSERT has ended the test early, and also after a test that released
		// the list itself, so releasing an empty registry must do nothing.
		ssd_method_free_all(&hdl);
		// The switch takes no handle, so a value left on would carry over into the next test.
		ssd_set_debug(B_FALSE);
	}

	// Walks the sm_next links from the head, so the result keeps list order and shows duplicates.
	std::vector<std::string> names() const
	{
		std::vector<std::string> out;
		for (ssd_method_t *m = hdl.ssd_api_funcs; m != nullptr; m = m->sm_next)
			out.emplace_back(m->sm_name);
		return out;
	}

	// Value-initialised so that the list head starts out null, which is what ends the walk in
	// names() for an empty registry.
	ssd_t hdl{};
};

TEST_F(Registry, NewestFirstAndEachNameDispatchesToItsOwnFunction)
{
	ASSERT_EQ(ssd_method_register(&hdl, "a", nullptr, "x", DATA_TYPE_INT32, method<1>), 0);
	ASSERT_EQ(ssd_method_register(&hdl, "b", nullptr, "y", DATA_TYPE_STRING, method<2>), 0);
	ASSERT_EQ(ssd_method_register(&hdl, "c", nullptr, "z", DATA_TYPE_UINT64, method<3>), 0);
	// Registered as a, b, c and read back as c, b, a: a new entry goes in at the head.
	EXPECT_EQ(names(), (std::vector<std::string>{ "c", "b", "a" }));

	// The head is the third registration, so the fields below must be the ones given for "c".
	const ssd_method_t *c = hdl.ssd_api_funcs;
	EXPECT_STREQ(c->sm_out_name, "z");
	EXPECT_EQ(c->sm_out_type, DATA_TYPE_UINT64);
	EXPECT_EQ(c->sm_func, method<3>);
	EXPECT_EQ(c->sm_inputs, nullptr);

	// The order a, c, b matches neither registration nor list order, so a dispatch that went by
	// position instead of by name would show.
	EXPECT_EQ(ssd_method_execute(&hdl, "a", nullptr), 1);
	EXPECT_EQ(ssd_method_execute(&hdl, "c", nullptr), 3);
	EXPECT_EQ(ssd_method_execute(&hdl, "b", nullptr), 2);
	ASSERT_EQ(calls.size(), 3u);
	EXPECT_EQ(calls[0].who, "m1");
	EXPECT_EQ(calls[1].who, "m3");
	EXPECT_EQ(calls[2].who, "m2");
}

TEST_F(Registry, NamesAreCopied)
{
	// Writable arrays rather than literals, because the test changes them after registering.
	char name[] = "endurance-func";
	char out[] = "endurance";
	ASSERT_EQ(ssd_method_register(&hdl, name, nullptr, out, DATA_TYPE_INT32, method<1>), 0);
	// These two compare addresses, not text. Overwriting the caller's arrays afterwards proves
	// that the stored strings share no bytes with them.
	EXPECT_NE(hdl.ssd_api_funcs->sm_name, name);
	EXPECT_NE(hdl.ssd_api_funcs->sm_out_name, out);
	name[0] = 'X';
	out[0] = 'X';
	EXPECT_STREQ(hdl.ssd_api_funcs->sm_name, "endurance-func");
	EXPECT_STREQ(hdl.ssd_api_funcs->sm_out_name, "endurance");
	EXPECT_EQ(ssd_method_execute(&hdl, "endurance-func", nullptr), 1);
}

TEST_F(Registry, NewestOfOneNameShadowsTheOlderWhateverItReturns)
{
	ASSERT_EQ(ssd_method_register(&hdl, "f", nullptr, "o", DATA_TYPE_INT32, method<1>), 0);
	// The newer method returns a negative value, which must not make the registry fall back to the
	// older "f". The second round of the loop shows that such a result does not unlink the entry
	// either.
	ASSERT_EQ(ssd_method_register(&hdl, "f", nullptr, "o", DATA_TYPE_INT32, method<-1>), 0);
	for (int i = 0; i < 2; i++)
		EXPECT_EQ(ssd_method_execute(&hdl, "f", nullptr), -1);
	ASSERT_EQ(calls.size(), 2u);
	EXPECT_EQ(calls[0].who, "m-1");
	EXPECT_EQ(calls[1].who, "m-1");
	// The shadowed entry stays linked; registering a name again adds a node and does not replace
	// one.
	EXPECT_EQ(names(), (std::vector<std::string>{ "f", "f" }));
}

TEST_F(Registry, NamesMatchOnlyByteForByte)
{
	ASSERT_EQ(
	    ssd_method_register(&hdl, "Endurance-Func", nullptr, "o", DATA_TYPE_INT32, method<1>),
	    0);
	// Other case, one character too many, one too few, and nothing at all: a case-folding or
	// prefix comparison would accept at least one of these.
	for (const char *asked : { "endurance-func", "Endurance-Func ", "Endurance-Fun", "" }) {
		SCOPED_TRACE(asked);
		// An address that is only compared, not followed; if the failed lookup stored anything in
		// out, even null, it would differ.
		nvlist_t *sentinel = reinterpret_cast<nvlist_t *>(0x1234);
		nvlist_t *out = sentinel;
		EXPECT_EQ(ssd_method_execute(&hdl, asked, &out), SSDRC_PLUGIN_METH_NOT_FOUND);
		EXPECT_EQ(out, sentinel);
	}
	EXPECT_TRUE(calls.empty());
}

TEST_F(Registry, ArgumentsAndResultPassThrough)
{
	nvlist_t *inputs = nullptr;
	ASSERT_EQ(nvlist_alloc(&inputs, NV_UNIQUE_NAME, 0), 0);
	ASSERT_EQ(ssd_method_register(&hdl, "with", inputs, "o", DATA_TYPE_INT32, method<7>), 0);
	ASSERT_EQ(ssd_method_register(&hdl, "without", nullptr, "o", DATA_TYPE_INT32, method<0>),
	    0);
	// "without" was registered last and is the head, so "with" is the node after it.
	EXPECT_EQ(hdl.ssd_api_funcs->sm_next->sm_inputs, inputs); // taken over, not copied

	// Only the addresses of these two count; they tell which ssd_libpriv value a method was
	// handed.
	int first = 1, second = 2;
	nvlist_t *sentinel = reinterpret_cast<nvlist_t *>(0x5678);
	nvlist_t *out = sentinel;
	hdl.ssd_libpriv = &first;
	EXPECT_EQ(ssd_method_execute(&hdl, "with", &out), 7);
	hdl.ssd_libpriv = &second; // read at each dispatch
	EXPECT_EQ(ssd_method_execute(&hdl, "without", nullptr), 0);

	ASSERT_EQ(calls.size(), 2u);
	EXPECT_EQ(calls[0].libpriv, &first);
	EXPECT_EQ(calls[0].inputs, inputs);
	// The method receives the address of the caller's own variable, not that of a temporary inside
	// the registry.
	EXPECT_EQ(calls[0].outp, &out);
	EXPECT_EQ(out, sentinel) << "the registry does not touch the out-parameter";
	EXPECT_EQ(calls[1].libpriv, &second);
	EXPECT_EQ(calls[1].inputs, nullptr);
	EXPECT_EQ(calls[1].outp, nullptr);
	// TearDown's release frees the input list; valgrind and ASan see a leak
	// or a double free otherwise.
}

TEST_F(Registry, MethodResultsAreNotTraced)
{
	// The method itself returns the code that stands for a failed lookup. The trace must depend on
	// the lookup, not on the value returned.
	ASSERT_EQ(ssd_method_register(&hdl, "f", nullptr, "o", DATA_TYPE_INT32,
		      method<SSDRC_PLUGIN_METH_NOT_FOUND>),
	    0);
	ssd_set_debug(B_TRUE);
	int rc = 0;
	EXPECT_EQ(capture_stdout([&] { rc = ssd_method_execute(&hdl, "f", nullptr); }), "");
	EXPECT_EQ(rc, SSDRC_PLUGIN_METH_NOT_FOUND);
	// One recorded call proves that the code came from the method.
	EXPECT_EQ(calls.size(), 1u);
}

TEST_F(Registry, NotFoundIsTracedWithTheNameAskedFor)
{
	ssd_set_debug(B_TRUE);
	int rc = 0;
	EXPECT_EQ(
	    capture_stdout([&] { rc = ssd_method_execute(&hdl, "ssd-use-case-func", nullptr); }),
	    "ssd_method_execute: Could not find function ssd-use-case-func\n");
	EXPECT_EQ(rc, SSDRC_PLUGIN_METH_NOT_FOUND);
	// With the switch off the same failure still returns its code and merely stays silent.
	ssd_set_debug(B_FALSE);
	EXPECT_EQ(capture_stdout([&] { rc = ssd_method_execute(&hdl, "x", nullptr); }), "");
	EXPECT_EQ(rc, SSDRC_PLUGIN_METH_NOT_FOUND);
}

TEST_F(Registry, ReleaseEmptiesTheListAndRegistrationStartsAgain)
{
	nvlist_t *inputs = nullptr;
	ASSERT_EQ(nvlist_alloc(&inputs, NV_UNIQUE_NAME, 0), 0);
	// The input list belongs to the entry that is about to be shadowed, so the release has to walk
	// past the head to free it.
	ASSERT_EQ(ssd_method_register(&hdl, "f", inputs, "o", DATA_TYPE_INT32, method<1>), 0);
	ASSERT_EQ(ssd_method_register(&hdl, "f", nullptr, "o", DATA_TYPE_INT32, method<2>), 0);
	ssd_method_free_all(&hdl);
	EXPECT_EQ(hdl.ssd_api_funcs, nullptr);
	// A second release finds a null head and must leave it null.
	ssd_method_free_all(&hdl);
	EXPECT_EQ(hdl.ssd_api_funcs, nullptr);
	EXPECT_EQ(ssd_method_execute(&hdl, "f", nullptr), SSDRC_PLUGIN_METH_NOT_FOUND);

	ASSERT_EQ(ssd_method_register(&hdl, "g", nullptr, "o", DATA_TYPE_INT32, method<3>), 0);
	EXPECT_EQ(names(), (std::vector<std::string>{ "g" }));
	EXPECT_EQ(ssd_method_execute(&hdl, "g", nullptr), 3);
	// Only "m3" is recorded, so the lookup of "f" after the release ran neither of the old
	// methods.
	EXPECT_TRUE(calls.size() == 1 && calls[0].who == "m3");
}

TEST_F(Registry, NullArgumentsAreRefusedAndLeaveEverythingAsItWas)
{
	// Gives the refused registrations something to damage; the list is compared with it after each
	// row.
	ASSERT_EQ(ssd_method_register(&hdl, "keep", nullptr, "o", DATA_TYPE_INT32, method<1>), 0);
	nvlist_t *inputs = nullptr;
	ASSERT_EQ(nvlist_alloc(&inputs, NV_UNIQUE_NAME, 0), 0);
	// Each row has exactly one null, so each check is tested separately. A null input list is no
	// row here because registration accepts it.
	struct {
		const char *name;
		void *hdl;
		const char *method_name;
		const char *out_name;
		ssd_method_f *func;
	} const rows[] = {
		{ "handle", nullptr, "f", "o", method<2> },
		{ "name", &hdl, nullptr, "o", method<2> },
		{ "out name", &hdl, "f", nullptr, method<2> },
		{ "function", &hdl, "f", "o", nullptr },
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		// The same list is offered in each row. A refusal must not take it over, or the single
		// nvlist_free after the loop would free it again.
		EXPECT_EQ(ssd_method_register(r.hdl, r.method_name, inputs, r.out_name,
			      DATA_TYPE_INT32, r.func),
		    SSDRC_PLUGIN_METH_UNEXPECTED);
		EXPECT_EQ(names(), (std::vector<std::string>{ "keep" }));
	}
	nvlist_free(inputs); // still the caller's

	ssd_set_debug(B_TRUE);
	nvlist_t *sentinel = reinterpret_cast<nvlist_t *>(0x9abc);
	nvlist_t *out = sentinel;
	int r1 = 0, r2 = 0;
	// Unlike registration, execution reports a null handle or name as an ordinary failed lookup,
	// trace included, with a null name spelled "(null)".
	EXPECT_EQ(capture_stdout([&] {
		r1 = ssd_method_execute(nullptr, "keep", &out);
		r2 = ssd_method_execute(&hdl, nullptr, &out);
	}),
	    "ssd_method_execute: Could not find function keep\n"
	    "ssd_method_execute: Could not find function (null)\n");
	EXPECT_EQ(r1, SSDRC_PLUGIN_METH_NOT_FOUND);
	EXPECT_EQ(r2, SSDRC_PLUGIN_METH_NOT_FOUND);
	EXPECT_EQ(out, sentinel);
	EXPECT_TRUE(calls.empty());

	// Releasing a null handle is accepted and leaves other registries alone.
	ssd_method_free_all(nullptr);
	EXPECT_EQ(names(), (std::vector<std::string>{ "keep" }));
}

} // namespace
