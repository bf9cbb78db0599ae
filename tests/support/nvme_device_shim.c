/* SPDX-License-Identifier: MIT */
/*
 * A preloaded stand-in for NVMe controllers, one level below libnvme: the
 * device whose numbers NVME_SHIM_NODE names ("char/MAJOR:MINOR", e.g.
 * "char/1:3" for /dev/null, or "block/7:0") reads in /sys/dev as the NVMe
 * node NVME_SHIM_NAME (default nvme0); further nodes after commas
 * ("char/1:3,char/1:5") read as the controllers nvme1, nvme2 and so on. Their admin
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

/* The place of the node of @kind and @maj:@min in NVME_SHIM_NODE, or -1. */
static int node_index(const char *kind, unsigned maj, unsigned min)
{
	const char *p = env("NVME_SHIM_NODE", "");
	for (int i = 0; *p != '\0'; i++) {
		char k[8];
		unsigned a, b;
		if (sscanf(p, "%7[a-z]/%u:%u", k, &a, &b) != 3)
			return -1;
		if (strcmp(k, kind) == 0 && a == maj && b == min)
			return i;
		p = strchr(p, ',');
		if (p == NULL)
			break;
		p++;
	}
	return -1;
}

static int is_node(const struct stat *st)
{
	if (!S_ISBLK(st->st_mode) && !S_ISCHR(st->st_mode))
		return 0;
	return node_index(S_ISBLK(st->st_mode) ? "block" : "char", major(st->st_rdev),
		   minor(st->st_rdev)) >= 0;
}

ssize_t readlink(const char *path, char *buf, size_t size)
{
	static ssize_t (*real)(const char *, char *, size_t);
	if (real == NULL)
		real = (ssize_t(*)(const char *, char *, size_t))dlsym(RTLD_NEXT, "readlink");
	char kind[8];
	unsigned maj, min;
	int i = -1, end = 0;
	if (sscanf(path, "/sys/dev/%7[a-z]/%u:%u%n", kind, &maj, &min, &end) == 3 &&
	    path[end] == '\0')
		i = node_index(kind, maj, min);
	if (i < 0)
		return real(path, buf, size);
	char name[32], dest[128];
	if (i == 0)
		snprintf(name, sizeof name, "%s", env("NVME_SHIM_NAME", "nvme0"));
	else
		snprintf(name, sizeof name, "nvme%d", i);
	snprintf(dest, sizeof dest, "../../devices/pci0000:00/0000:00:04.0/nvme/nvme%d/%s", i,
	    name);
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
			data[1] = 0x43; /* 323 K */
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
