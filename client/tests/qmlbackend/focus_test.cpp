// The window's focus and the controllers: the back-end tells the controller manager whether its window is active at
// each change of the window's focus, not only at its start and at a session change. Windows of Qt's offscreen
// platform, whose activation Qt handles as a window system's.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWindow>

#include <memory>

#include "controllermanager/controllermanager.h"
#include "qmlbackend/qmlbackend.h"
#include "settings/settings.h"
#include "support/config_folder_test.h"
#include "support/null_window.h"
#include "support/scripted_discovery.h"
#include "support/scripted_session.h"

namespace {

class FocusWindow : public client_test::NullWindow {
 public:
  QWindow* focusWindow() const override { return window.get(); }
  std::unique_ptr<QWindow> window = std::make_unique<QWindow>();
};

class Focus : public client_test::ConfigFolderTest {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char arg0[] = "test_qmlbackend_focus";
    static char* argv[] = {arg0, nullptr};
    new QGuiApplication(argc, argv);
  }
};

TEST_F(Focus, EachChangeOfTheWindowsFocusReachesTheControllerManager) {
  Settings settings;
  settings.GetSettings()->setValue("settings/allow_joystick_background_events", false);
  ControllerManager* manager = ControllerManager::GetInstance();
  FocusWindow window;
  BackendPorts ports = client_test::QuietPorts();
  ports.controller_manager = [manager] { return manager; };
  QmlBackend backend(&settings, &window, nullptr, ports);
  EXPECT_FALSE(manager->IsAppActive()) << "the window is not shown yet";

  window.window->show();
  window.window->requestActivate();
  ASSERT_TRUE(client_test::WaitFor([&] { return window.window->isActive(); }));
  EXPECT_TRUE(manager->IsAppActive());

  // another window takes the focus, then the back-end's window has it again
  QWindow other;
  other.show();
  other.requestActivate();
  ASSERT_TRUE(client_test::WaitFor([&] { return !window.window->isActive(); }));
  EXPECT_FALSE(manager->IsAppActive());
  window.window->requestActivate();
  ASSERT_TRUE(client_test::WaitFor([&] { return window.window->isActive(); }));
  EXPECT_TRUE(manager->IsAppActive());
  window.window->hide();
  other.hide();
}

}  // namespace
