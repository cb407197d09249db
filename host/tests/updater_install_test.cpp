/*
 * Runs install_program on real files in a temporary folder: a successful call swaps the content
 * and keeps the mode, a refused one throws InstallError and changes nothing. Both tests count the
 * folder's entries afterwards, so a leftover temporary file shows up as one entry too many.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/minisign_tool.h"
#include "platform/program_install.h"

namespace corvane::updater {
namespace {

using corvane::platform::install_program;
using corvane::platform::InstallError;
using corvane::testing::bytes_of;
using corvane::testing::read_file;
using corvane::testing::TempDir;
using corvane::testing::write_file;

std::size_t entries_in(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                std::filesystem::directory_iterator()));
}

TEST(Install, ReplacesTheProgramAndKeepsItsPermissions) {
  TempDir dir;
  const auto program = dir / "corvane-desktop";
  write_file(program, "old program");
  // 0750 is not a mode new files usually get, so a replacement that fails to carry the old mode
  // over is caught below.
  ASSERT_EQ(chmod(program.c_str(), 0750), 0);

  install_program(program, bytes_of("new program"));

  EXPECT_EQ(read_file(program), "new program");
  struct stat st {};
  ASSERT_EQ(stat(program.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(entries_in(dir.path()), 1u) << "no temporary file is left behind";
}

TEST(Install, FailureKeepsTheOldProgramAndLeavesNothingBehind) {
  TempDir dir;
  const auto program = dir / "corvane-desktop";
  write_file(program, "old program");
  std::filesystem::create_directory(dir / "folder");

  const struct {
    std::filesystem::path target;
    std::string package;
    const char* error_start;
  } cases[] = {
      {program, "", "the update package is empty"},
      {dir / "missing", "new", "cannot find the installed program"},
      {dir / "folder", "new", "the installed program is not a regular file"},
  };
  // The refusals share one folder, so the checks after the loop cover them together.
  for (const auto& c : cases) {
    try {
      install_program(c.target, bytes_of(c.package));
      ADD_FAILURE() << "installed over " << c.target;
    } catch (const InstallError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.error_start)) << e.what();
    }
  }
  EXPECT_EQ(read_file(program), "old program");
  // The two entries are the program and "folder"; "missing" must not have been created.
  EXPECT_EQ(entries_in(dir.path()), 2u);
}

}  // namespace
}  // namespace corvane::updater
