// SPDX-License-Identifier: MIT
// The SCSI interface layer tests' context and LOG SENSE steps.
#include "lsi_fixture.h"

#include "failalloc.h"

std::vector<step> log_sense_steps(std::vector<uint8_t> bytes, size_t transferred)
{
	return {
		{ .call = op::action_alloc },
		{ .call = op::get_cdb },
		{ .call = op::exec, .bytes = std::move(bytes) },
		{ .call = op::get_status },
		{ .call = op::get_buffer, .length = transferred },
		{ .call = op::action_free },
	};
}

std::vector<step> operator+(std::vector<step> a, const std::vector<step> &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

void Lsi::SetUp()
{
	events.clear();
	dumped.clear();
	dumped_len.clear();
	scsi_standin::reset();
}

void Lsi::TearDown()
{
	// Comes first so that an allocation failure left armed cannot hit the teardown itself.
	failalloc_disarm();
	ssd_set_debug(B_FALSE);
	EXPECT_EQ(scsi_standin::leftover(), "");
	scsi_standin::reset();
}

void Lsi::open_context()
{
	scsi_standin::expect({ { .call = op::init }, { .call = op::open } });
	// A failed ASSERT returns from this helper only; the calling test carries on.
	ASSERT_EQ(lsi_scsi_init(&lsi, "/dev/sg3"), 0);
	events.clear();
}
