/* SPDX-License-Identifier: MIT */
/*
 * A program that loads a library by bare name through its own run path
 * (the kit test links it with $ORIGIN/deps), or, given a path, loads that
 * object with lazy binding as libssd loads plug-ins, and says what happened.
 */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char **argv)
{
	const char *name = argc > 1 ? argv[1] : "libkitdep.so";
	void *lib = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
	if (lib == NULL) {
		printf("dlopen failed: %s\n", dlerror());
		return 1;
	}
	int (*answer)(void) = (int (*)(void))dlsym(lib, "kit_dep_answer");
	printf("loaded %s%s\n", name, answer != NULL && answer() == 42 ? ", answer 42" : "");
	dlclose(lib);
	return 0;
}
