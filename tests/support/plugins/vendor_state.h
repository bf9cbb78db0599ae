/* SPDX-License-Identifier: MIT */
/*
 * The record a vendor-alone fixture keeps in ssd_libpriv and a product
 * fixture of the same vendor extends: the pair agrees on it.
 */
#ifndef SSD_TEST_VENDOR_STATE_H
#define SSD_TEST_VENDOR_STATE_H

#define VENDOR_STATE_MAGIC 0x56454e44u /* "VEND" */

struct vendor_state {
	unsigned magic;
	int fd;		    /* a descriptor held for the handle's life */
	int product_joined; /* set by the product fixture while attached */
};

/* "vendor-state" for the vendor fixture's record, "foreign" otherwise. */
static inline const char *vendor_state_tag(const void *priv)
{
	const char *token = fixture_token_tag(priv);
	if (token[0] != 'f') /* null or a fixture token, not "foreign" */
		return token;
	const struct vendor_state *st = (const struct vendor_state *)priv;
	return st->magic == VENDOR_STATE_MAGIC ? "vendor-state" : "foreign";
}

#endif
