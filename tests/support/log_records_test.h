/* SPDX-License-Identifier: MIT */
/* Field values read from the log records, for comparing C and C++ readers. */
#ifndef LOG_RECORDS_TEST_H
#define LOG_RECORDS_TEST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct log_header_fields {
	unsigned code, length;
};

struct log_parameter_fields {
	unsigned param, du, ds, tsd, etc, tmc, lbin, lp, length;
};

void read_log_header_c(const uint8_t *wire, struct log_header_fields *out);
void read_log_parameter_c(const uint8_t *wire, struct log_parameter_fields *out);
void read_log_header_accessors_c(const uint8_t *wire, struct log_header_fields *out);
void read_log_parameter_accessors_c(const uint8_t *wire, struct log_parameter_fields *out);

#ifdef __cplusplus
}
#endif

#endif
