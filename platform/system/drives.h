#pragma once
// The computer's drives as a file browser offers them: the mount points of real file systems
// (pseudo file systems left out), each with its kind and volume label. Read from the mount
// table, sysfs and the by-label links; tests hand in a fake tree of their own. Any thread.
#include <string>
#include <vector>

namespace tnv::platform {

enum class DriveKind { Fixed, CdRom, Removable, Network };

struct Drive {
  std::string root;   // the mount point
  DriveKind kind = DriveKind::Fixed;
  std::string label;  // empty when the volume has none
};

struct DriveSources {
  std::string mountTable = "/proc/self/mounts";
  std::string sysfsRoot = "/sys";
  std::string labelFolder = "/dev/disk/by-label";
};

// The drives in the mount table's order; as many as are mounted.
std::vector<Drive> listDrives(const DriveSources& sources = DriveSources{});

}  // namespace tnv::platform
