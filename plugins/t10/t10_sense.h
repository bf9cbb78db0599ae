/* SPDX-License-Identifier: MIT */
/*
 * Sense data of a command that failed, in fixed or descriptor format, with
 * the ATA fields an ATA PASS-THROUGH returns in it, decoded as a pure
 * function over bytes.
 */
#ifndef T10_SENSE_H
#define T10_SENSE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sense keys the plug-in tells apart. */
#define T10_SENSE_KEY_ILLEGAL_REQUEST 0x05u
#define T10_SENSE_KEY_ABORTED_COMMAND 0x0Bu

/*
 * What sense data says about a command that failed: the key and additional
 * sense of any command, and for an ATA PASS-THROUGH the ATA fields.
 */
struct t10_sense {
	uint8_t key;	   /* sense key */
	uint8_t asc, ascq; /* additional sense code and qualifier */
	int has_ata;	   /* the ATA status and error below were returned */
	uint8_t status;	   /* ATA STATUS field */
	uint8_t error;	   /* ATA ERROR field */
};

/*
 * t10_sense_decode() - decode sense data in fixed (70h/71h) or descriptor
 * (72h/73h) format, with the ATA Status Return descriptor (09h) or the
 * fixed format's ATA fields. The plug-in's one sense decoder: the
 * SCSI path reads the key of a refused LOG SENSE from it too.
 * @sense, @len: the sense bytes; null or empty has no key.
 * @out: receives the decoded fields; zero-filled first.
 *
 * Fixed format carries the ATA fields in the INFORMATION field (ERROR byte 3,
 * STATUS byte 4); Linux's libata (6.1, as captured) puts them at bytes 8 and 9
 * instead, leaving the INFORMATION field zero, and that layout is read too.
 *
 * Return: 0; or -1 when the bytes are too short for a sense key or in
 * another format (nothing but the zero fill is stored).
 */
int t10_sense_decode(const uint8_t *sense, size_t len, struct t10_sense *out);

#ifdef __cplusplus
}
#endif

#endif
