// The drive list from a fake mount table, sysfs tree and by-label folder.
#include "platform/system/drives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace tnv::platform {
namespace {

namespace fs = std::filesystem;

struct FakeTree {
  FakeTree() {
    root = fs::temp_directory_path() / ("drives_test_" + std::to_string(::getpid()));
    // A killed run with the same process id may have left its tree, and create_symlink throws on a
    // name that exists.
    fs::remove_all(root);
    fs::create_directories(root / "sys/block/sdb");
    fs::create_directories(root / "sys/block/sda");
    fs::create_directories(root / "by-label");
    write("sys/block/sdb/removable", "1\n");
    write("sys/block/sda/removable", "0\n");
    fs::create_symlink("/dev/sda1", root / "by-label/System");
    // The link's name holds the four characters \x20 for the space, while the mount table writes
    // it as \040.
    fs::create_symlink("/dev/sdb1", root / "by-label/My\\x20Stick");
  }
  ~FakeTree() { fs::remove_all(root); }
  void write(const std::string& name, const std::string& text) { std::ofstream(root / name) << text; }
  // The constructor makes no mounts file, so a test writes it before calling listDrives.
  DriveSources sources() const { return {(root / "mounts").string(), (root / "sys").string(), (root / "by-label").string()}; }
  fs::path root;
};

TEST(Drives, MountPointsWithKindAndLabelPseudoFileSystemsLeftOut) {
  FakeTree tree;
  std::string table =
      "/dev/sda1 / ext4 rw 0 0\n"
      "proc /proc proc rw 0 0\n"
      "sysfs /sys sysfs rw 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
      "/dev/sr0 /media/cd iso9660 ro 0 0\n"
      "/dev/loop3 /mnt/image udf ro 0 0\n"
      "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
      "server:/music /net/music nfs4 rw 0 0\n"
      "/dev/sdc1 /data ext4 rw 0 0\n";
  for (int i = 0; i < 20; ++i) table += "/dev/sdd" + std::to_string(i + 1) + " /more/" + std::to_string(i) + " ext4 rw 0 0\n";
  tree.write("mounts", table);
  const std::vector<Drive> drives = listDrives(tree.sources());
  // Ten lines above less proc, sysfs, tmpfs and cgroup2 leave 6, and the loop adds 20. Asserted,
  // since the rows below are indexed.
  ASSERT_EQ(drives.size(), 26u);
  // sdb is Removable by its sysfs flag; sdc has no sysfs entry and is expected as Fixed.
  struct Expect {
    const char* root;
    DriveKind kind;
    const char* label;
  } const expected[] = {{"/", DriveKind::Fixed, "System"},
                        {"/media/cd", DriveKind::CdRom, ""},
                        {"/mnt/image", DriveKind::CdRom, ""},
                        {"/media/usb stick", DriveKind::Removable, "My Stick"},
                        {"/net/music", DriveKind::Network, ""},
                        {"/data", DriveKind::Fixed, ""}};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(drives[i].root, expected[i].root) << i;
    EXPECT_EQ(drives[i].kind, expected[i].kind) << i;
    EXPECT_EQ(drives[i].label, expected[i].label) << i;
  }
  EXPECT_EQ(drives.back().root, "/more/19");
  // No table at all: no drives, and no failure.
  EXPECT_TRUE(listDrives({(tree.root / "none").string(), "", ""}).empty());
}

}  // namespace
}  // namespace tnv::platform
