// The swap of the program file on a temporary copy of a small program: the new file runs, the old one stays as
// ".old", each failing step gives its chain and leaves a runnable program, and a process killed at any step of the
// swap leaves one too. Installs from a stored installer check its kept signature again.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "support.h"
#include "support/files.h"
#include "support/http_server/server.h"

namespace {

namespace fs = std::filesystem;
using updater_test::bytes_of;

// Checks how the updater swaps the program's file, with shell scripts as the old and new program
// so that one printed word tells which is in place. The fixture writes kOld as the program,
// ports() points the updater at it and can take replaced file operations, and run() starts
// whatever the swap left. The swap writes the new file as .new, links the old one to .old, then
// renames .new over the program.
const std::string kOld = "#!/bin/sh\necho old\n";
const std::string kNew = "#!/bin/sh\necho new\n";

// Starts the program through the shell and returns what it prints, at most 63 bytes. For a failure
// the number is pclose's wait status, not the exit code: on Linux a script ending with 1 gives
// "exit 256".
std::string run(const fs::path& program) {
  FILE* p = ::popen(program.c_str(), "r");
  if (p == nullptr) return "not started";
  char buf[64] = {0};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, p);
  const int rc = ::pclose(p);
  return rc == 0 ? std::string(buf, n) : "exit " + std::to_string(rc);
}

class Install : public ::testing::Test {
 protected:
  Install() {
    updater_test::write(program, kOld);
    // Mode 0750 lets the script run, and as it isn't what a newly created file gets by default,
    // the later comparison with .old shows that the swap carries the mode over.
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    settings.key = key.public_b64;
  }
  // The lambda holds this, so an Updater built from these ports must not outlive the fixture.
  // files defaults to the real operations.
  updater::Ports ports(updater::FileSystem files = updater::real_file_system()) {
    updater::Ports p;
    p.program_path = [this]() -> base::Result<fs::path> { return program; };
    p.files = std::move(files);
    return p;
  }
  fs::path dir = updater_test::test_dir("update_install");
  fs::path program = dir / "bin" / "quorvel";
  fs::path data = dir / "data";
  updater_test::KeyPair key;
  updater::Settings settings;
};

TEST_F(Install, NewFileRunsAndTheOldOneStaysBeside) {
  updater::Updater u(settings, ports());
  ASSERT_TRUE(u.replace_program(program, bytes_of(kNew)));
  EXPECT_EQ(run(program), "new\n");
  EXPECT_EQ(updater_test::read(dir / "bin" / "quorvel.old"), kOld);
  EXPECT_FALSE(fs::exists(dir / "bin" / "quorvel.new"));
  EXPECT_EQ(fs::status(program).permissions(), fs::status(dir / "bin" / "quorvel.old").permissions());
  // A second install replaces the earlier ".old".
  ASSERT_TRUE(u.replace_program(program, bytes_of("#!/bin/sh\necho third\n")));
  EXPECT_EQ(run(program), "third\n");
  EXPECT_EQ(updater_test::read(dir / "bin" / "quorvel.old"), kNew);
}

TEST_F(Install, EachFailingStepGivesItsChainAndLeavesTheOldProgram) {
  struct Case {
    std::string step, want;
    bool new_left;
  };
  // new_left is false for a failed write because the replaced operation creates no file; the other
  // two steps fail with .new already written, and it stays.
  const Case cases[] = {
      {"write", "write the new version: No space left on device", false},
      {"link", "move the old version aside: Operation not permitted", true},
      {"rename", "put the new version in place: Device or resource busy", true},
  };
  for (const Case& c : cases) {
    updater::FileSystem files = updater::real_file_system();
    auto real = updater::real_file_system();
    if (c.step == "write") files.write_file = [](auto&&...) -> base::Status { return base::Error("No space left on device"); };
    if (c.step == "link") files.link = [](auto&&...) -> base::Status { return base::Error("Operation not permitted"); };
    if (c.step == "rename") files.rename = [](auto&&...) -> base::Status { return base::Error("Device or resource busy"); };
    updater::Updater u(settings, ports(files));
    auto r = u.replace_program(program, bytes_of(kNew));
    ASSERT_FALSE(r) << c.step;
    EXPECT_EQ(r.error().text(), c.want);
    EXPECT_EQ(run(program), "old\n") << c.step;
    EXPECT_EQ(fs::exists(dir / "bin" / "quorvel.new"), c.new_left) << c.step;
    fs::remove(dir / "bin" / "quorvel.new");
  }
}

TEST_F(Install, AProcessKilledAtAnyStepLeavesARunnableProgram) {
  // The child stops dead (no clean-up) just before or just after each step of the swap.
  for (int stop_at = 0; stop_at < 6; ++stop_at) {
    updater_test::write(program, kOld);
    fs::remove(dir / "bin" / "quorvel.old");
    fs::remove(dir / "bin" / "quorvel.new");
    // The child has its own copy of the fixture and leaves through _exit, so it neither runs
    // destructors nor goes on into the remaining tests.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int step = 0;
      // step counts the gates within one child, two to an operation: 0 and 1 surround the write, 2
      // and 3 the link, 4 and 5 the rename. With stop_at 3 the child dies once .old exists, while
      // the program's name still leads to the old file.
      auto gate = [&] {
        if (step++ == stop_at) ::_exit(9);
      };
      auto real = updater::real_file_system();
      updater::FileSystem files;
      files.write_file = [&](const fs::path& p, std::span<const std::uint8_t> b, fs::perms m) {
        gate();
        auto r = real.write_file(p, b, m);
        gate();
        return r;
      };
      files.link = [&](const fs::path& a, const fs::path& b) {
        gate();
        auto r = real.link(a, b);
        gate();
        return r;
      };
      files.rename = [&](const fs::path& a, const fs::path& b) {
        gate();
        auto r = real.rename(a, b);
        gate();
        return r;
      };
      updater::Updater u(settings, ports(files));
      ::_exit(u.replace_program(program, bytes_of(kNew)) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 9) << stop_at;
    // The rename is the one step that changes what the program's name leads to, so just stop 5
    // finds the new program.
    EXPECT_EQ(run(program), stop_at < 5 ? "old\n" : "new\n") << stop_at;
  }
}

TEST_F(Install, StoredInstallerCheckedAgainAndDeletedAfterwards) {
  updater_test::store(data, key, "0.2.20", kNew);
  updater::Updater u(settings, ports());
  const fs::path stored = updater::installer_path(data, "0.2.20");
  // Given the path alone, the call has to take the version from the file name and the signature
  // from the .sig beside it.
  auto r = u.install_downloaded(stored);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, program);
  EXPECT_EQ(run(program), "new\n");
  EXPECT_FALSE(fs::exists(stored));
  EXPECT_FALSE(fs::exists(updater::signature_path(stored)));

  // A stored file changed after its download is refused, deleted and never installed.
  updater_test::write(program, kOld);
  updater_test::store(data, key, "0.2.21", kNew);
  updater_test::write(updater::installer_path(data, "0.2.21"), "#!/bin/sh\necho evil\n");
  auto bad = u.install_downloaded(updater::installer_path(data, "0.2.21"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(),
            "the downloaded update is not signed by Tesmir for this version and system: the signature does not match");
  EXPECT_EQ(run(program), "old\n");
  EXPECT_FALSE(fs::exists(updater::installer_path(data, "0.2.21")));

  // Nothing there to read.
  auto missing = u.install_downloaded(updater::installer_path(data, "0.2.22"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "read the downloaded version");
}

TEST_F(Install, InstallNowLeavesTheFolderAlone) {
  test_support::ScriptedServer server;
  server.reply({.body = kNew});
  updater_test::store(data, key, "0.2.20", "stored");
  updater::Updater u(settings, ports());
  updater::UpdateInfo info;
  info.version = "0.3.0";
  info.url = server.origin() + "/f";
  info.sig = key.sign_update("0.3.0", kNew);
  // The download goes straight into the program's place. Unlike download_update, which clears
  // older installers, this leaves 0.2.20 stored and stores nothing for 0.3.0.
  ASSERT_TRUE(u.install_now(info));
  EXPECT_EQ(run(program), "new\n");
  EXPECT_TRUE(fs::exists(updater::installer_path(data, "0.2.20")));
  EXPECT_FALSE(fs::exists(updater::installer_path(data, "0.3.0")));
}

}  // namespace
