/* SPDX-License-Identifier: MIT */
/*
 * libssd: SSD health answers (endurance indicator and use case) for calling
 * programs, and the plug-in interface that the answers come from.
 *
 * Calling programs use ssd_open(), the two queries, ssd_method_free_all() and
 * ssd_close(). Plug-ins are shared objects in the plug-in directory
 * (SSD_PLUGIN_DIR); they export ssd_initialize() (type ssd_init_f) and
 * optionally ssd_finalize() (type ssd_fini_f), and register named methods
 * (type ssd_method_f) on the handle they are given.
 *
 * Result codes are ints: 0 is success, the SSDRC_ and LSIRC_ ranges are the
 * library's own, and any other value is passed through unchanged from a
 * plug-in or from libnvpair. Strings the library hands out are malloc'ed and
 * released by the caller with free(); message texts are constant.
 *
 * libnvpair's headers need POSIX declarations (_DEFAULT_SOURCE under a
 * strict -std), and their directory also holds libspl's replacement of
 * <assert.h>; the flags of pkg-config libssd (or the CMake package's target)
 * carry both definitions that make them work: -D_DEFAULT_SOURCE and
 * -D_LIBSPL_ASSERT_H, which keeps the C library's assert().
 */
#ifndef LIBSSD_H
#define LIBSSD_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <libnvpair.h>

/* The result codes (ssd_return_code, lsi_return_code) and use-case labels. */
#include "libssd_values.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define SSD_EXPORT	      __attribute__((visibility("default")))
#define SSD_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define SSD_EXPORT
#define SSD_PRINTF(fmt, args)
#endif

typedef struct ssd_method ssd_method_t;

/*
 * A method: called with the handle's ssd_libpriv, the record's input list
 * and the dispatcher's output-list out-parameter. Returns 0 with a new list
 * left in *outp (the caller owns it), or its own non-zero code with nothing
 * left to release.
 */
typedef int ssd_method_f(void *libpriv, nvlist_t *inputs, nvlist_t **outp);

/* The drive handle. Calling programs treat it as an opaque pointer. */
typedef struct ssd {
	char *ssd_vendor_libname;    /* library: vendor slot's plug-in file name */
	void *ssd_vendor_libhdl;     /* library: vendor slot's loader handle */
	char *ssd_prod_libname;	     /* library: product slot's plug-in file name */
	void *ssd_prod_libhdl;	     /* library: product slot's loader handle */
	void *ssd_libpriv;	     /* plug-ins: their private pointer, shared by both slots */
	ssd_method_t *ssd_api_funcs; /* registry: method list, newest first */
	int32_t ssd_errno;	     /* zero; not used by the library */
} ssd_t;

/* A registered method. */
struct ssd_method {
	char *sm_name;		 /* registry's copy of the method name */
	nvlist_t *sm_inputs;	 /* input list taken over at registration, or null */
	char *sm_out_name;	 /* registry's copy of the declared output name */
	data_type_t sm_out_type; /* declared output type; not read by the library */
	ssd_method_f *sm_func;	 /* the method function, in the registering plug-in */
	ssd_method_t *sm_next;	 /* the record registered before this one */
};

/*
 * A plug-in's initialise entry point, exported as "ssd_initialize".
 * Receives the handle, the caller's device path and the address of the
 * handle's ssd_libpriv. Returns 0 on success; SSDRC_NOT_SUPPORTED lets the
 * open try its next plug-in; any other value fails the open unchanged.
 */
typedef int ssd_init_f(ssd_t *hdl, const char *path, void **libpriv);

/*
 * A plug-in's optional finalise entry point, exported as "ssd_finalize".
 * Receives the handle (still whole) and the current ssd_libpriv; its
 * result is ignored.
 */
typedef int ssd_fini_f(ssd_t *hdl, void *libpriv);

/*
 * The entry points a plug-in defines (the library defines neither), declared
 * here so that a C++ plug-in's definitions get C linkage and the default
 * visibility without further ado.
 */
SSD_EXPORT ssd_init_f ssd_initialize;
SSD_EXPORT ssd_fini_f ssd_finalize;

/* Method and answer names of the two queries. */
#define SSD_ENDURANCE_FUNC "endurance-func"
#define SSD_ENDURANCE	   "endurance"
#define SSD_USE_CASE_FUNC  "ssd-use-case-func"
#define SSD_USE_CASE	   "ssd-use-case"

/* ---- Handle ---- */

/*
 * ssd_open() - open a handle for a drive and load the plug-ins that serve it.
 * @vendor: the drive's vendor identification, padding included; may be null
 *          (then only the generic plug-in can serve).
 * @product: the drive's product identification; may be null.
 * @path: the device path handed to the plug-ins (the caller's string, not
 *        a copy); null fails with SSDRC_INVALID_PATH.
 * @errp: receives the result code on every path (0 on success); may be
 *        null, and the open then works the same, reporting nothing.
 *
 * Tries, in order, <dir>/<vendor>.so, <dir>/<vendor>_<product>.so and
 * <dir>/t10.so, names folded to lower case (A-Z only, as in the "C" locale,
 * whatever locale the caller has set) with spaces turned into "-", nothing
 * trimmed; a vendor or product containing "/" is never looked up.
 * The handle is returned when the second or the third succeeds. An
 * attempt that would load the file the first one already tried (a null
 * product, or a vendor folding to "t10") takes the first one's outcome
 * instead, so no plug-in is initialised twice on one handle. When the
 * vendor-alone plug-in was loaded and the generic one serves, the generic
 * one takes the product slot and both stay attached. On failure every
 * plug-in initialised so far has been finalised and unloaded.
 *
 * A plug-in file is absent when stat() fails with ENOENT, ENOTDIR or
 * ENAMETOOLONG; any other stat() failure (EACCES, ELOOP, EIO) is a plug-in
 * that cannot be opened: SSDRC_PLUGIN_OPEN, traced like a failed dlopen().
 * A FIFO, socket or device node of that name is not handed to dlopen(),
 * which could block on it: SSDRC_PLUGIN_OPEN too.
 *
 * While the debug switch is on, the entry is traced with "(null)" for an
 * absent vendor, product or path.
 *
 * Return: the handle, released with ssd_close(); or null with *errp one of
 * SSDRC_INVALID_PATH, SSDRC_NO_MEMORY, SSDRC_NOT_SUPPORTED,
 * SSDRC_PLUGIN_OPEN, SSDRC_PLUGIN_INIT or a plug-in's own code.
 */
SSD_EXPORT void *ssd_open(const char *vendor, const char *product, const char *path, int *errp);

/*
 * ssd_close() - finalise and unload the handle's plug-ins and free it.
 * @hdl: the handle, or null (nothing happens).
 *
 * The product slot's plug-in is finalised first. The method list is not
 * released: call ssd_method_free_all() first (or let a plug-in's
 * ssd_finalize() do it).
 */
SSD_EXPORT void ssd_close(void *hdl);

/*
 * ssd_is_supported() - whether a plug-in for exactly this vendor and product
 * is installed. Nothing is loaded; the names are folded as ssd_open() folds
 * them, and a vendor or product containing "/" answers B_FALSE.
 * @vendor: the vendor; null answers B_FALSE.
 * @product: the product; null answers B_FALSE.
 *
 * Return: B_TRUE when <dir>/<vendor>_<product>.so exists.
 */
SSD_EXPORT boolean_t ssd_is_supported(const char *vendor, const char *product);

/* ---- Queries ---- */

/*
 * ssd_get_endurance() - the drive's endurance indicator, clamped to 0..100.
 * @hdl: an open handle; null gives SSDRC_PLUGIN_METH_NOT_FOUND.
 * @endurance: receives the percentage on success; untouched on failure;
 *             null gives SSDRC_PLUGIN_METH_UNEXPECTED.
 *
 * A null argument is refused before any method runs, without a trace.
 *
 * Return: 0; SSDRC_PLUGIN_METH_NOT_FOUND; SSDRC_PLUGIN_METH_UNEXPECTED; the
 * method's own code; or libnvpair's error number when the answer holds no
 * int32 "endurance".
 */
SSD_EXPORT int ssd_get_endurance(void *hdl, uint_t *endurance);

/*
 * ssd_get_ssd_use_case() - the drive's use case, as the plug-in words it.
 * @hdl: an open handle; null gives SSDRC_PLUGIN_METH_NOT_FOUND.
 * @use_case: receives a new string on success, released with free();
 *            untouched on failure, but null when the copy fails; null
 *            gives SSDRC_PLUGIN_METH_UNEXPECTED.
 *
 * A null argument is refused before any method runs, without a trace.
 *
 * Return: 0; SSDRC_PLUGIN_METH_NOT_FOUND; SSDRC_PLUGIN_METH_UNEXPECTED; the
 * method's own code; or SSDRC_NO_MEMORY when the answer holds no string
 * "ssd-use-case" or the copy fails.
 */
SSD_EXPORT int ssd_get_ssd_use_case(void *hdl, char **use_case);

/*
 * ssd_calculate_use_case() - the use-case label of a rating.
 * @rating: 25 or more is "write-intensive", 6 to 24 "mixed-use", anything
 *          lower "read-intensive". What it measures is the caller's: the
 *          generic plug-in passes a rated endurance in tenths of a drive
 *          write per day divided by 4 (t10-drives(5), RATINGS).
 *
 * Return: a new copy of the label, released with free(); null when the copy
 * cannot be allocated.
 */
SSD_EXPORT char *ssd_calculate_use_case(int rating);

/* ---- Method registry ---- */

/*
 * ssd_method_register() - register a method on a handle, in front of all
 * earlier ones (a newer method shadows an older one of the same name).
 * @hdl: the handle.
 * @name: the method name; copied.
 * @inputs: the input list handed to every call, or null; taken over on
 *          success (released by ssd_method_free_all()), left with the caller
 *          on failure.
 * @out_name: the declared output name; copied.
 * @out_type: the declared output type.
 * @func: the method function; it must stay loaded while registered.
 *
 * @hdl, @name, @out_name and @func are required: when one is null nothing
 * is registered or allocated and @inputs stays with the caller.
 *
 * Return: 0; SSDRC_NO_MEMORY, the list unchanged; or
 * SSDRC_PLUGIN_METH_UNEXPECTED for a null required argument, the list
 * unchanged.
 */
SSD_EXPORT int ssd_method_register(void *hdl, const char *name, nvlist_t *inputs,
    const char *out_name, data_type_t out_type, ssd_method_f *func);

/*
 * ssd_method_free_all() - release every method record of the handle, with
 * their name copies and input lists. Calls no method.
 * @hdl: the handle; null does nothing.
 */
SSD_EXPORT void ssd_method_free_all(void *hdl);

/*
 * ssd_method_execute() - call the newest method registered under a name.
 * @hdl: the handle; null finds no method.
 * @name: the name asked for, compared byte for byte; null finds no method
 *        (traced as "(null)").
 * @outp: passed unchanged to the method; not touched by the registry.
 *
 * Return: the method's result, unchanged; or SSDRC_PLUGIN_METH_NOT_FOUND,
 * traced while the debug switch is on.
 */
SSD_EXPORT int ssd_method_execute(ssd_t *hdl, const char *name, nvlist_t **outp);

/* ---- Diagnostics ---- */

/*
 * ssd_set_debug() - turn traces on (any non-zero value) or off (0).
 * @value: stored unchanged.
 */
SSD_EXPORT void ssd_set_debug(boolean_t value);

/*
 * ssd_get_debug() - the debug switch.
 *
 * Return: the value last stored; B_FALSE when none was.
 */
SSD_EXPORT boolean_t ssd_get_debug(void);

/*
 * ssd_dprintf() - print a trace to standard output while the switch is on.
 * @fmt: a printf format; not looked at while the switch is off.
 *
 * Nothing is added to the text, and the stream is not flushed. The text is
 * written as formatted except for the bytes a terminal could act on:
 * control characters (C0 but tab and newline, DEL, C1) and bytes that are
 * no part of well-formed UTF-8 appear as "\xHH" (lower-case hex). A line
 * longer than 511 bytes is formatted into an allocation; without memory,
 * its first 511 bytes are written.
 */
SSD_EXPORT void ssd_dprintf(const char *fmt, ...) SSD_PRINTF(1, 2);

/*
 * ssd_dprintf_impl() - ssd_dprintf() for a prepared argument list; has the
 * form of lsi_dprintf_f, so it installs as a SCSI context's trace hook. It
 * tests the debug switch itself, so it prints nothing while the switch is off.
 * @fmt: a printf format.
 * @ap: the values for its conversions.
 */
SSD_EXPORT void ssd_dprintf_impl(const char *fmt, va_list ap) SSD_PRINTF(1, 0);

/*
 * ssd_dump() - hex-dump a buffer as trace text, 16 bytes a line:
 * "0x%08x " offset, upper-case hex bytes ("-" after the eighth), a gap and
 * the printable characters. Offsets of 2^32 and more print all their hex
 * digits (the line then grows by the extra digits). Has the form of
 * lsi_ddump_f.
 * @label: printed on a line of its own first, or null for none.
 * @buf: the bytes; read only while the switch is on and @len is above 0.
 * @len: the number of bytes.
 */
SSD_EXPORT void ssd_dump(const char *label, const void *buf, size_t len);

/*
 * ssd_errmsg() - the message of any result code.
 * @code: the code; from 4000 up it is decided by lsi_errmsg().
 *
 * Return: a constant text, never null; "unknown error" for codes without one.
 */
SSD_EXPORT const char *ssd_errmsg(int code);

#ifdef __cplusplus
}
#endif

#endif /* LIBSSD_H */
