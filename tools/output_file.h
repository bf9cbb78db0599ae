// SPDX-License-Identifier: MIT
// ssd-health's writing of its report: to a descriptor, into a device node,
// FIFO or socket, or replacing a file atomically.
#ifndef SSD_HEALTH_OUTPUT_FILE_H
#define SSD_HEALTH_OUTPUT_FILE_H

#include <string>
#include <string_view>

namespace ssd_health {

// Where the report goes, opened before it is written and completed after.
// Only a regular file or a missing name is ever replaced:
// - "-" is @stdout_fd;
// - a missing name or a regular file is replaced atomically: the report goes
//   to a temporary file in the same directory, which finish() syncs and
//   renames over it; a new file gets the mode any new file gets (0666 less
//   the umask), a replaced one keeps its permission bits and, where the
//   process may give them, its owner and group;
// - a symbolic link (or a chain of them) ending at a regular file or a
//   missing name replaces that file, in its own directory: the link stays;
// - a terminal, the null device, a FIFO or a socket is written in place,
//   with no temporary file (a socket is connected to); whatever is
//   @stdout_fd itself, as /dev/stdout is, is written through @stdout_fd;
//   one whose name, once opened, names another file than was checked is
//   refused;
// - anything else (a directory, a block device, any other character device
//   such as a SCSI generic node) is refused, and a device is not opened.
// Destroying an output that was not finished removes its temporary file and
// leaves the named file as it was.
class report_output {
public:
	report_output() = default;
	report_output(const report_output &) = delete;
	report_output &operator=(const report_output &) = delete;
	~report_output();

	// Writes to @fd, which stays open.
	void open_descriptor(int fd);
	// Opens @path as the rules above say. Return: true, or false with the
	// reason in @error and nothing changed.
	bool open(const std::string &path, int stdout_fd, std::string &error);
	// Replaces @path (a regular file or a missing name) atomically.
	bool open_replacing(const std::string &path, std::string &error);

	// Writes @data; allocates nothing. After a failure further writes do
	// nothing and finish() reports it. Return: whether all was written.
	bool write(std::string_view data);

	// Completes the output: syncs and renames the temporary file into
	// place, or closes the node. Return: true, or false with the reason in
	// @error (a temporary file is then removed, the named file untouched).
	bool finish(std::string &error);

	// Whether a file is being replaced (rather than a descriptor or node
	// written in place), so that a failure leaves it as it was.
	bool replacing() const { return !temp_.empty(); }

	// Whether the name given to the last open() named an existing file
	// (of any kind), so that a failure can say it was left as it was.
	bool existed() const { return existed_; }

private:
	void abandon();

	int fd_ = -1;
	bool owned_ = false;   // fd_ is closed by this object
	int write_errno_ = 0;  // the first failed write's errno (-1: nothing written)
	bool existed_ = false; // the name given to open() named a file
	std::string temp_;     // the temporary file, when replacing
	std::string target_;   // the file it replaces
	std::string dir_;      // their directory
};

} // namespace ssd_health

#endif
