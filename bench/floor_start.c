/* SPDX-License-Identifier: MIT */
/* A program that only starts and ends, with the libraries ssd-health loads:
 * the floor of a whole ssd-health run. */
int main(void)
{
	return 0;
}
