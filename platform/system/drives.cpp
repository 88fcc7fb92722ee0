/*
 * Turns the mount table into a list of drives with a root, a kind and, for those not on a network,
 * a label. Each line is filtered by file system type, then its device is looked up in sysfs and in
 * the label folder. These places come from DriveSources, and what cannot be read there only leaves
 * a drive fixed or without a label.
 */
#include "platform/system/drives.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace tnv::platform {

namespace {

namespace fs = std::filesystem;

bool pseudoFileSystem(const std::string& type) {
  static const std::set<std::string> pseudo{
      "proc",      "sysfs",     "devtmpfs", "devpts",     "tmpfs",   "ramfs",    "cgroup",      "cgroup2",
      "securityfs", "pstore",   "bpf",      "debugfs",    "tracefs", "mqueue",   "hugetlbfs",   "configfs",
      "fusectl",   "autofs",    "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs", "overlay",    "squashfs",
      "fuse.portal", "fuse.gvfsd-fuse", "selinuxfs", "nfsd"};
  return pseudo.count(type) > 0;
}

bool networkFileSystem(const std::string& type) {
  static const std::set<std::string> network{"nfs", "nfs4", "cifs", "smbfs", "smb3", "9p", "afs", "ceph",
                                             "glusterfs", "davfs", "fuse.sshfs", "fuse.davfs2"};
  return network.count(type) > 0;
}

// The mount table writes blanks and a few other characters as a backslash and three octal digits.
std::string unescaped(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // "\040" becomes 0 * 64 + 4 * 8 + 0 = 32, a blank. The first digit stops at 3 because \377 is
    // 255, the largest byte.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// Empty when the file cannot be read, which callers see as no match.
std::string firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The whole disk of a partition's device name: sdb1 -> sdb, nvme0n1p2 -> nvme0n1, mmcblk0p1 -> mmcblk0.
std::string diskOf(const std::string& device) {
  std::string name = device;
  std::size_t end = name.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) --end;
  if (end == name.size()) return name;
  // The 'p' separates a partition only after a digit: nvme0n1p2 is cut to nvme0n1, while in sdp1
  // it belongs to the disk's name and the last line gives sdp.
  if (end > 1 && name[end - 1] == 'p' && std::isdigit(static_cast<unsigned char>(name[end - 2]))) return name.substr(0, end - 1);
  // Here the trailing digits belong to the disk itself: cutting nvme0n1 would leave nvme0n.
  if (name.rfind("nvme", 0) == 0 || name.rfind("mmcblk", 0) == 0) return name;  // no partition suffix
  return name.substr(0, end);
}

// The file system type decides before the device name does, so a network share or a disc image is
// recognised whatever device it is mounted from.
DriveKind kindOf(const std::string& device, const std::string& type, const DriveSources& s) {
  if (networkFileSystem(type)) return DriveKind::Network;
  if (type == "iso9660" || type == "udf") return DriveKind::CdRom;
  if (device.rfind("/dev/", 0) != 0) return DriveKind::Fixed;
  const std::string name = fs::path(device).filename().string();
  if (name.rfind("sr", 0) == 0) return DriveKind::CdRom;
  // sysfs lists whole disks in its block folder, so for sdb1 the first try finds nothing and the
  // second reads sdb's flag. The name itself goes first for a disk mounted without partitions.
  for (const std::string& disk : {name, diskOf(name)})
    if (firstLine(fs::path(s.sysfsRoot) / "block" / disk / "removable") == "1") return DriveKind::Removable;
  return DriveKind::Fixed;
}

// The label whose link in the by-label folder leads to the device. The folder writes some
// characters of a label as \xNN.
std::string labelOf(const std::string& device, const DriveSources& s) {
  std::error_code error;
  if (device.rfind("/dev/", 0) != 0 || !fs::is_directory(s.labelFolder, error)) return {};
  const fs::path target = fs::weakly_canonical(device, error);
  for (const auto& entry : fs::directory_iterator(s.labelFolder, error)) {
    std::error_code e;
    fs::path link = fs::read_symlink(entry.path(), e);
    if (e) continue;
    // Links here are usually relative: ../../sdb1 is resolved from the label folder and not from
    // the working directory.
    if (link.is_relative()) link = entry.path().parent_path() / link;
    // Either comparison is enough: the first sees through further links, the second compares the
    // paths as written.
    if (fs::weakly_canonical(link, e) != target && link.lexically_normal() != fs::path(device).lexically_normal()) continue;
    std::string name = entry.path().filename().string(), out;
    for (std::size_t i = 0; i < name.size(); ++i) {
      // A label "My\x20Disk" gives 0x20, a blank, and so "My Disk"; the step of 3 plus the loop's
      // own passes all four characters.
      if (name.compare(i, 2, "\\x") == 0 && i + 3 < name.size()) {
        out += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
        i += 3;
      } else {
        out += name[i];
      }
    }
    return out;
  }
  return {};
}

}  // namespace

std::vector<Drive> listDrives(const DriveSources& sources) {
  std::vector<Drive> drives;
  std::ifstream table(sources.mountTable);
  std::string line;
  std::set<std::string> seen;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string device, mountPoint, type;
    // Pseudo file systems are dropped before their mount point is noted, so an autofs entry does
    // not hide the real file system mounted at the same place.
    if (!(fields >> device >> mountPoint >> type) || pseudoFileSystem(type)) continue;
    Drive d;
    d.root = unescaped(mountPoint);
    if (!seen.insert(d.root).second) continue;  // a mount point mounted over again
    // Unescaped before the lookups, which need the device's real path.
    device = unescaped(device);
    d.kind = kindOf(device, type, sources);
    if (d.kind != DriveKind::Network) d.label = labelOf(device, sources);
    drives.push_back(std::move(d));
  }
  return drives;
}

}  // namespace tnv::platform
