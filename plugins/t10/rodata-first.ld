/* SPDX-License-Identifier: MIT */
/*
 * Added to the linker's default script for the generic plug-in. Its
 * read-only data goes into the first read-only segment, beside the symbol
 * tables that the dynamic loader reads at every load, instead of into a
 * segment of its own after the code. The plug-in is loaded and unloaded for
 * each drive, and that segment cost one more page fault on each load. The
 * data stays neither writable nor executable.
 */
SECTIONS
{
	.rodata : { *(.rodata .rodata.* .gnu.linkonce.r.*) }
}
INSERT AFTER .rela.plt;
