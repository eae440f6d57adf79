// The interface on the real back-end: the real window (lavapipe, private X server) loads the real root QML file with
// the real back-end and settings facade over a temporary store, with scripted LAN discovery. Every QML warning of the
// interface's files fails the test, so a renamed property or operation cannot go unnoticed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qml/svgprovider.h"
#include "qmlbackend/qmlbackend.h"
#include "qmlmainwindow/qmlmainwindow.h"
#include "rovend/window_binding.h"
#include "settings/settings.h"
#include "xserver.h"

namespace {

const bool kInstalled = (x11_test::install_environment({.width = 1280, .height = 720}), true);

// Warnings of the interface's QML files (any thread).
std::mutex g_mutex;
std::vector<std::string> g_qml_warnings;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  const bool qml = (context.file && std::strncmp(context.file, "qrc:/", 5) == 0) || text.contains("qrc:/");
  // Pages of other parts of the interface that are not in the resources yet are left out of the check.
  static const QRegularExpression missing(QStringLiteral("^(qrc:/[A-Za-z]+\\.qml): No such file or directory$"));
  const QRegularExpressionMatch m = missing.match(text);
  const bool absent_page = m.hasMatch() && !QFile::exists(m.captured(1).mid(3));
  if (qml && !absent_page && type != QtDebugMsg && type != QtInfoMsg) {
    std::lock_guard lock(g_mutex);
    g_qml_warnings.push_back(text.toStdString());
  }
  if (type == QtFatalMsg) abort();
}

std::vector<std::string> take_warnings() {
  std::lock_guard lock(g_mutex);
  return std::exchange(g_qml_warnings, {});
}

class ScriptedDiscovery : public BackendDiscovery {
 public:
  void SetSettings(Settings*) override {}
  void SetActive(bool a) override { active = a; }
  bool GetActive() const override { return active; }
  QList<DiscoveryHost> GetHosts() const override { return hosts; }
  base::Status SendWakeup(const QString&, const QByteArray&, bool) override { return {}; }
  void OnHostsUpdated(std::function<void()> h) override { handler = std::move(h); }
  bool active = false;
  QList<DiscoveryHost> hosts;
  std::function<void()> handler;
};

// Every item below `item` whose QML type name starts with `type`.
void find_items(QQuickItem* item, const char* type, std::vector<QQuickItem*>* out) {
  if (!item) return;
  if (std::strncmp(item->metaObject()->className(), type, std::strlen(type)) == 0) out->push_back(item);
  for (QQuickItem* child : item->childItems()) find_items(child, type, out);
}

QQuickItem* find_item(QQuickItem* root, const char* type) {
  std::vector<QQuickItem*> found;
  find_items(root, type, &found);
  return found.empty() ? nullptr : found.front();
}

// The item named `name` (objectName) at or below `item`.
QQuickItem* find_named(QQuickItem* item, const QString& name) {
  if (!item) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems())
    if (QQuickItem* found = find_named(child, name)) return found;
  return nullptr;
}

bool pump_until(const std::function<bool()>& pred, int ms = 30000) {
  return x11_test::wait_until(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return pred();
      },
      std::chrono::milliseconds(ms));
}

class PagesTest : public x11_test::XTest {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() || !x11_test::server()) return;
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("QT_XCB_GL_INTEGRATION", "xcb_egl", 1);
    // Mesa's CPU drivers stay loaded, so the leak check can name their kept allocations.
    for (const char* lib : {"libvulkan_lvp.so", "libEGL_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
      dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    static int argc = 1;
    static char name[] = "test_client_qml_backend";
    static char* argv[] = {name, nullptr};
    QCoreApplication::setOrganizationName("Rovend");
    QCoreApplication::setApplicationName("Rovend");
    new QApplication(argc, argv);
    qInstallMessageHandler(&capture);
  }

  void SetUp() override {
    XTest::SetUp();
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    std::string tmpl = (std::filesystem::temp_directory_path() / "rovend-pages-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString((root_ / "config").string()));
    settings_ = std::make_unique<Settings>();
    settings_->SetRenderBackend(RenderBackend::Vulkan);
    settings_->SetGeometry(QRect(0, 0, 1280, 720));
    take_warnings();
  }

  // Leaves out the first-start offers (their prompts are tested on their own).
  void NoOffers() {
    settings_->GetSettings()->setValue("settings/add_steam_shortcut_ask", false);
    settings_->GetSettings()->setValue("settings/remote_play_ask", false);
  }

  void TearDown() override {
    window_.reset();
    settings_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Opens the real window on the real back-end and waits for the start page's list.
  void Open() {
    WindowPorts ports;
    ports.make_svg_provider = [] { return new QmlSvgProvider; };
    ports.make_backend = [this](Settings* settings, QmlMainWindow* window) -> WindowBackend* {
      auto* binding = new QmlMainWindowBinding(window);
      BackendPorts backend_ports;
      backend_ports.discovery = discovery_;
      backend_ports.controller_manager = [] { return nullptr; };
      backend_ports.inhibit_sleep = [] {};
      backend_ports.release_sleep = [] {};
      backend_ = new QmlBackend(settings, binding, window, backend_ports);
      QObject::connect(backend_, &QObject::destroyed, [binding] { delete binding; });
      return backend_;
    };
    window_ = std::make_unique<QmlMainWindow>(settings_.get(), false, ports);
    window_->show();
    ASSERT_TRUE(pump_until([&] { return window_->isExposed() && window_->passesSubmitted() > 0; }));
    ASSERT_TRUE(pump_until([&] { return list() != nullptr; }));
  }

  QQuickItem* list() const { return find_item(window_->rootItem(), "QQuickListView"); }
  // A property of the root item's object `name` (stackView, remindPrompt, confirmPrompt, ...).
  QObject* rootObject(const char* name) const { return window_->rootItem()->property(name).value<QObject*>(); }
  QQuickItem* currentPage() const { return rootObject("stackView")->property("currentItem").value<QQuickItem*>(); }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(window_.get(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(window_.get(), &release);
  }
  // The delegate of list row `index`, once it is made.
  QQuickItem* row(int index) const {
    QQuickItem* content = list()->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* child : content ? content->childItems() : QList<QQuickItem*>{}) {
      const QVariant i = child->property("index");
      if (i.isValid() && i.toInt() == index && child->property("modelData").isValid()) return child;
    }
    return nullptr;
  }

  std::filesystem::path root_;
  std::unique_ptr<Settings> settings_;
  std::shared_ptr<ScriptedDiscovery> discovery_ = std::make_shared<ScriptedDiscovery>();
  std::unique_ptr<QmlMainWindow> window_;
  QmlBackend* backend_ = nullptr;  // owned by the window
};

TEST_F(PagesTest, HiddenConsoleAndManualEntryThroughTheRealOperations) {
  DiscoveryHost attic;
  attic.host_id = "AA0000000002";
  attic.host_name = "Attic";
  attic.host_addr = "192.168.1.20";
  attic.state = ROVEND_DISCOVERY_HOST_STATE_READY;
  discovery_->hosts = {attic};
  Open();
  ASSERT_TRUE(pump_until([&] { return list()->property("count").toInt() == 1; }));
  // Hiding keeps the row (its index still names the console) but gives it no height.
  backend_->hideHost("aa0000000002", "Attic");
  ASSERT_TRUE(pump_until([&] {
    QQuickItem* content = list()->property("contentItem").value<QQuickItem*>();
    return content && content->childrenRect().height() < 1;
  }));
  EXPECT_EQ(list()->property("count").toInt(), 1);
  EXPECT_EQ(backend_->hiddenHosts().size(), 1);
  backend_->addManualHost(-1, "10.1.2.3");
  ASSERT_TRUE(pump_until([&] { return list()->property("count").toInt() == 2; }));
  backend_->deleteHost(1);
  ASSERT_TRUE(pump_until([&] { return list()->property("count").toInt() == 1; }));
  EXPECT_EQ(take_warnings(), std::vector<std::string>{});
}

// The first start offers the Steam shortcut, then the internet; "No" switches each off in the real store. Each prompt
// is laid out in the window's own size: the scene of a render control gets no resize event of its own, and a prompt in
// an empty overlay kept changing its width at every polish, so the window never stopped drawing and its event loop
// never came back.
TEST_F(PagesTest, FirstStartOffersAreCentredAndStoreTheirAnswers) {
  Open();
  QQuickItem* content = window_->rootItem()->parentItem();
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->size(), QSizeF(window_->size()));
  EXPECT_EQ(window_->rootItem()->size(), QSizeF(window_->size()));
  QObject* prompt = rootObject("remindPrompt");
  ASSERT_TRUE(pump_until([&] { return prompt->property("opened").toBool(); }));
  auto centred = [&] {
    const double w = prompt->property("width").toDouble(), x = prompt->property("x").toDouble();
    const double h = prompt->property("height").toDouble(), y = prompt->property("y").toDouble();
    EXPECT_GT(w, 300);
    EXPECT_GT(h, 100);
    EXPECT_NEAR(x, (window_->width() - w) / 2, 1);
    EXPECT_NEAR(y, (window_->height() - h) / 2, 1);
  };
  centred();
  EXPECT_FALSE(prompt->property("remotePlay").toBool());
  const int passes = window_->passesSubmitted();
  // the scene settles: a few more passes at most while the prompt's own animations end
  pump_until([] { return false; }, 1500);
  const int settled = window_->passesSubmitted();
  pump_until([] { return false; }, 1500);
  EXPECT_LT(window_->passesSubmitted() - settled, 30) << "passes before: " << passes;

  Key(Qt::Key_Escape);  // No
  ASSERT_TRUE(pump_until([&] { return !backend_->qmlSettings()->addSteamShortcutAsk(); }));
  // the internet offer follows while its credentials are missing
  ASSERT_TRUE(pump_until([&] { return prompt->property("opened").toBool() && prompt->property("remotePlay").toBool(); }));
  centred();
  EXPECT_TRUE(backend_->qmlSettings()->remotePlayAsk());
  Key(Qt::Key_Escape);
  ASSERT_TRUE(pump_until([&] { return !backend_->qmlSettings()->remotePlayAsk(); }));
  ASSERT_TRUE(pump_until([&] { return !prompt->property("visible").toBool(); }));
  EXPECT_EQ(take_warnings(), std::vector<std::string>{});
}

}  // namespace
