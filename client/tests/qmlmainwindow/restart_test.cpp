// What happens across runs, with the window in child processes of the host program.
#include <QFile>

#include <thread>

#include "fixture.h"

namespace window_test {
namespace {

class RestartTest : public WindowTest {
 protected:
  QString record_path() const { return QString::fromStdString((root() / "record.txt").string()); }
  // Runs the host once and waits for it to end; its exit status as waitpid gives it.
  int run_host(const std::string& mode) {
    auto child = x11_test::Child::spawn({QV_WINDOW_HOST, "--record", record_path().toStdString(), "--mode", mode},
                                        x11_test::server()->display(), false);
    if (!child) {
      ADD_FAILURE() << child.error().text();
      return -1;
    }
    const auto status = child->wait_exit(std::chrono::seconds(60));
    EXPECT_TRUE(status.has_value()) << mode << " did not end";
    return status.value_or(-1);
  }
  QStringList records() const {
    QFile f(record_path());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  Settings& reread() {
    stored_ = std::make_unique<Settings>();
    stored_->Sync();
    return *stored_;
  }
  std::unique_ptr<Settings> stored_;
};

// A run killed between the Vulkan start and its first submit makes the next run store OpenGL for good, and the run
// after that uses it again.
TEST_F(RestartTest, KilledVulkanStartSwitchesToOpenGL) {
  settings(RenderBackend::Vulkan);
  const int status = run_host("die-before-submit");
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_TRUE(reread().GetVulkanStartupPending());

  EXPECT_EQ(run_host("run"), 0);
  EXPECT_EQ(reread().GetRenderBackend(), RenderBackend::OpenGL);
  EXPECT_FALSE(reread().GetVulkanStartupPending());
  EXPECT_EQ(run_host("run"), 0);
  const QStringList lines = records();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith("0\t-\t"));
  EXPECT_TRUE(lines[1].startsWith("1\t-\t"));
  EXPECT_TRUE(lines[2].startsWith("1\t-\t"));
}

// A run-time device loss relaunches the same program with its arguments and the fallback variables; the relaunched
// run uses OpenGL, the stored back-end stays Vulkan and the pending start is cleared.
TEST_F(RestartTest, DeviceLossRelaunchesWithOpenGL) {
  settings(RenderBackend::Vulkan);
  EXPECT_EQ(run_host("lose-device"), 0);
  ASSERT_TRUE(x11_test::wait_until([&] { return records().size() >= 2; }, std::chrono::seconds(60)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const QStringList lines = records();
  ASSERT_EQ(lines.size(), 2) << "one relaunch only";
  const QString args = "--record " + record_path() + " --mode lose-device";
  EXPECT_EQ(lines[0], "0\t-\t\t" + args);
  EXPECT_EQ(lines[1],
            "1\t1\tVulkan device was lost. OpenGL is being used for this launch only. Reason: test loss\t" + args);
  EXPECT_TRUE(x11_test::wait_until(
      [&] {
        Settings& s = reread();
        return s.GetRenderBackend() == RenderBackend::Vulkan && !s.GetVulkanStartupPending();
      },
      std::chrono::seconds(30)));
}

}  // namespace
}  // namespace window_test
