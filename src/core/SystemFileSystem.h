#pragma once

class QString;

namespace TW {

// File systems whose files the kernel makes up as they are read (/proc,
// /sys, the devices of /dev and the like): such a "regular" file may never
// end or may block its reader for good (/proc/kmsg), so it is never media,
// never a place to look for media, and never read to learn what it is.
namespace SystemFileSystem {

// True when the path, or for a path that does not exist its nearest
// existing folder, lies on such a file system. Decided by the file
// system's type (statfs), and for a memory file system by whether it is
// the one mounted on /dev; asks nothing of the file itself.
bool contains(const QString &path);
// The same for a file already opened, by its descriptor.
bool containsOpened(int descriptor);

} // namespace SystemFileSystem

} // namespace TW
