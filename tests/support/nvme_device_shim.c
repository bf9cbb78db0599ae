/* SPDX-License-Identifier: MIT */
/*
 * A preloaded stand-in for an NVMe controller, one level below libnvme: the
 * device whose numbers NVME_SHIM_NODE names ("char/MAJOR:MINOR", e.g.
 * "char/1:3" for /dev/null, or "block/7:0") reads in /sys/dev as the NVMe
 * node NVME_SHIM_NAME (default nvme0), and its admin
 * ioctls answer Identify Controller with a captured controller's data and
 * Get Log Page 02h with a SMART / Health log whose Percentage Used is
 * NVME_SHIM_PERCENT. NVME_SHIM_FAIL makes the log read fail: "eio" as a
 * failed ioctl, or an NVMe status such as "0x4002". Every other call, and
 * every other descriptor's ioctl, goes to the C library.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <linux/nvme_ioctl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

static const char *env(const char *name, const char *fallback)
{
	const char *v = getenv(name);
	return v != NULL ? v : fallback;
}

static int is_node(const struct stat *st)
{
	char kind[8];
	unsigned maj, min;
	if (sscanf(env("NVME_SHIM_NODE", ""), "%7[a-z]/%u:%u", kind, &maj, &min) != 3)
		return 0;
	int block = strcmp(kind, "block") == 0;
	return (block ? S_ISBLK(st->st_mode) : S_ISCHR(st->st_mode)) &&
	    major(st->st_rdev) == maj && minor(st->st_rdev) == min;
}

ssize_t readlink(const char *path, char *buf, size_t size)
{
	static ssize_t (*real)(const char *, char *, size_t);
	if (real == NULL)
		real = (ssize_t (*)(const char *, char *, size_t))dlsym(RTLD_NEXT, "readlink");
	char link[64], dest[128];
	snprintf(link, sizeof link, "/sys/dev/%s", env("NVME_SHIM_NODE", "-"));
	if (strcmp(path, link) != 0)
		return real(path, buf, size);
	snprintf(dest, sizeof dest, "../../devices/pci0000:00/0000:00:04.0/nvme/nvme0/%s",
	    env("NVME_SHIM_NAME", "nvme0"));
	size_t n = strlen(dest) < size ? strlen(dest) : size;
	memcpy(buf, dest, n);
	return (ssize_t)n;
}

/* Identify Controller of the captured emulated controller: SN, MN, FR, WCTEMP. */
static void identify(unsigned char *data, size_t len)
{
	memset(data, 0, len);
	if (len < 268)
		return;
	memcpy(data + 4, "SSDVM0001           ", 20);
	memcpy(data + 24, "QEMU NVMe Ctrl                          ", 40);
	memcpy(data + 64, "7.2.22  ", 8);
	data[266] = 0x57;
	data[267] = 0x01;
}

static int admin(struct nvme_passthru_cmd *cmd)
{
	unsigned char *data = (unsigned char *)(unsigned long)cmd->addr;
	if (cmd->opcode == 0x06 && (cmd->cdw10 & 0xff) == 0x01) {
		identify(data, cmd->data_len);
		return 0;
	}
	if (cmd->opcode == 0x02 && (cmd->cdw10 & 0xff) == 0x02) {
		const char *fail = env("NVME_SHIM_FAIL", "");
		if (strcmp(fail, "eio") == 0) {
			errno = EIO;
			return -1;
		}
		if (fail[0] != '\0')
			return (int)strtol(fail, NULL, 0);
		memset(data, 0, cmd->data_len);
		if (cmd->data_len >= 6) {
			data[1] = 0x43;	/* 323 K */
			data[2] = 0x01;
			data[5] = (unsigned char)atoi(env("NVME_SHIM_PERCENT", "0"));
		}
		return 0;
	}
	return 0x4001; /* Invalid Command Opcode, do not retry */
}

int ioctl(int fd, unsigned long request, ...)
{
	static int (*real)(int, unsigned long, ...);
	if (real == NULL)
		real = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
	va_list ap;
	va_start(ap, request);
	void *arg = va_arg(ap, void *);
	va_end(ap);
	struct stat st;
	if ((request == NVME_IOCTL_ADMIN_CMD || request == NVME_IOCTL_ADMIN64_CMD) &&
	    fstat(fd, &st) == 0 && is_node(&st))
		return admin((struct nvme_passthru_cmd *)arg);
	return real(fd, request, arg);
}
