#include "core/SystemFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

namespace TW::SystemFileSystem {

namespace {

// The kernel's own file systems, by their statfs magic.
bool isKernelType(unsigned long type)
{
    switch (type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case BPF_FS_MAGIC:
    case BINFMTFS_MAGIC:
    case NSFS_MAGIC:
        return true;
    default:
        return false;
    }
}

// Whether a file system's type, and the device of a file on it, are the
// kernel's own.
bool isSystem(const struct statfs &info, dev_t device)
{
    if (isKernelType(static_cast<unsigned long>(info.f_type)))
        return true;
    // The devices' file system has the magic of any memory file system
    // (/tmp has it too): it is the one mounted on /dev (devtmpfs, or a
    // container's tmpfs there), told by its device number.
    if (static_cast<unsigned long>(info.f_type) == TMPFS_MAGIC) {
        struct stat devices = {}, root = {};
        return ::stat("/dev", &devices) == 0 && ::stat("/", &root) == 0 && devices.st_dev != root.st_dev &&
               device == devices.st_dev;
    }
    return false;
}

} // namespace

bool containsOpened(int descriptor)
{
    struct statfs info = {};
    struct stat status = {};
    return ::fstatfs(descriptor, &info) == 0 && ::fstat(descriptor, &status) == 0 && isSystem(info, status.st_dev);
}

bool contains(const QString &path)
{
    if (path.isEmpty())
        return false;
    // A missing file is judged by the folder it would be in.
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct statfs info = {};
    while (::statfs(QFile::encodeName(existing).constData(), &info) != 0) {
        const QString parent = QFileInfo(existing).absolutePath();
        if (parent == existing)
            return false;
        existing = parent;
    }
    struct stat here = {};
    if (static_cast<unsigned long>(info.f_type) == TMPFS_MAGIC &&
        ::stat(QFile::encodeName(existing).constData(), &here) != 0)
        return false;
    return isSystem(info, here.st_dev);
}

} // namespace TW::SystemFileSystem
