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
#include <QKeyEvent>
#include <QImage>
#include <QPointer>
#include <QPixmap>
#include <QScreen>
#include <QSet>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <atomic>
#include <string>
#include <vector>

#include "qml/svgprovider.h"
#include "qmlbackend/qmlbackend.h"
#include "qmlmainwindow/qmlmainwindow.h"
#include "rovend/window_binding.h"
#include "controllermanager/controllermanager.h"
#include "host/host.h"
#include "settings/settings.h"
#include "streamsession/connectinfo.h"
#include "support/config_folder_test.h"
#include "support/fake_console3.h"
#include "support/scripted_discovery.h"
#include "support/session_util.h"
#include "support/video_util.h"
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
  if (type == QtFatalMsg) {
    // Said before the abort (an assertion's text would be lost with it).
    std::fprintf(stderr, "fatal: %s\n", text.toLocal8Bit().constData());
    abort();
  }
}

std::vector<std::string> take_warnings() {
  std::lock_guard lock(g_mutex);
  return std::exchange(g_qml_warnings, {});
}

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

class PagesTest : public client_test::ConfigFolderFixture<x11_test::XTest> {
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
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    rovend_lib_init();
  }

  void SetUp() override {
    ConfigFolderFixture::SetUp();
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    if (HasFatalFailure()) return;
    settings_ = std::make_unique<Settings>();
    settings_->SetRenderBackend(RenderBackend::Vulkan);
    settings_->SetGeometry(QRect(0, 0, 1280, 720));
    take_warnings();
  }

  void TearDownStream() {
    rovend_net_config_reset();
    rovend_keys_clear();
  }

  // Takes a picture of the window: it must show more than a few colours; saved as <name>.png in $QV_SCREENSHOTS.
  void Shot(const char* name) {
    // a few passes, so the server shows what the scene holds now
    const int passes = window_->passCounters().passesSubmitted();
    pump_until([&] { return window_->passCounters().passesSubmitted() >= passes + 3; }, 5000);
    const QImage image = window_->screen()->grabWindow(window_->winId()).toImage();
    ASSERT_FALSE(image.isNull());
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
      for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 8) << name << " looks blank";
    if (const char* dir = std::getenv("QV_SCREENSHOTS")) {
      EXPECT_TRUE(image.save(QString::fromUtf8(dir) + "/" + name + ".png")) << name;
    }
  }

  // Leaves out the first-start offers (their prompts are tested on their own).
  void NoOffers() {
    settings_->GetSettings()->setValue("settings/add_steam_shortcut_ask", false);
    settings_->GetSettings()->setValue("settings/remote_play_ask", false);
  }

  // A registered PS5 "Den" with its manual entry "den.lan".
  static constexpr uint8_t kDenMac[6] = {0xaa, 0, 0, 0, 0, 1};
  void AddDen() {
    rovend_registered_host_t reg{};
    reg.target = ROVEND_TARGET_PS5_1;
    std::memcpy(reg.server_mac, kDenMac, 6);
    std::snprintf(reg.server_nickname, sizeof reg.server_nickname, "%s", "Den");
    std::memcpy(reg.rp_regist_key, "ab12cd34", 8);
    settings_->AddRegisteredHost(RegisteredHost(reg));
    settings_->SetManualHost(ManualHost(-1, "den.lan", true, HostMAC(kDenMac)));
  }

  void TearDown() override {
    window_.reset();
    settings_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ConfigFolderFixture::TearDown();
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
    ASSERT_TRUE(pump_until([&] { return window_->isExposed() && window_->passCounters().passesSubmitted() > 0; }));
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

  std::unique_ptr<Settings> settings_;
  std::shared_ptr<client_test::ScriptedDiscovery> discovery_ = std::make_shared<client_test::ScriptedDiscovery>();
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
  Shot("prompt");
  const int passes = window_->passCounters().passesSubmitted();
  // the scene settles: a few more passes at most while the prompt's own animations end
  pump_until([] { return false; }, 1500);
  const int settled = window_->passCounters().passesSubmitted();
  pump_until([] { return false; }, 1500);
  EXPECT_LT(window_->passCounters().passesSubmitted() - settled, 30) << "passes before: " << passes;

  Key(Qt::Key_Escape);  // No
  ASSERT_TRUE(pump_until([&] { return !backend_->qmlSettings()->addSteamShortcutAsk(); }));
  // this build has no sign-in service: no internet offer follows (the choice stays stored as it was)
  ASSERT_TRUE(pump_until([&] { return !prompt->property("visible").toBool(); }));
  pump_until([] { return false; }, 1000);
  EXPECT_FALSE(prompt->property("opened").toBool() && prompt->property("remotePlay").toBool());
  EXPECT_TRUE(backend_->qmlSettings()->remotePlayAsk());
  EXPECT_EQ(take_warnings(), std::vector<std::string>{});
}

// The start page's rows from the real console list (a discovered console, a registered manual entry, an unregistered
// manual entry): their lines and buttons; Return on a discovered console that is not registered opens the
// registration page for its address.
TEST_F(PagesTest, ConsoleRowsAndTheRegistrationPage) {
  NoOffers();
  AddDen();
  settings_->SetManualHost(ManualHost(-1, "10.1.2.3", false, HostMAC()));
  DiscoveryHost attic;
  attic.host_id = "AA0000000002";
  attic.host_name = "Attic <b>PS5</b>";
  attic.host_addr = "192.168.1.20";
  attic.state = ROVEND_DISCOVERY_HOST_STATE_READY;
  attic.ps5 = true;
  attic.running_app_name = "<i>Game</i>";
  attic.running_app_titleid = "PPSA00001";
  discovery_->hosts = {attic};
  Open();
  ASSERT_TRUE(pump_until([&] { return list()->property("count").toInt() == 3 && row(0) && row(1) && row(2); }));

  struct Expected {
    std::vector<QString> lines;
    QString state;
    bool del, wake, pin;
  };
  const Expected expected[] = {
      {{"Attic <b>PS5</b>", "Address: 192.168.1.20", "(unregistered)", "discovered"},
       "State: ready\nApp: <i>Game</i>\nTitle ID: PPSA00001", true, false, false},
      {{"Den", "Address: den.lan", "(registered)", "manual"}, "State: unknown", true, true, true},
      {{"10.1.2.3", "Address: 10.1.2.3", "manual"}, "State: unknown", true, false, false},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    QQuickItem* r = row(i);
    const QString description = find_named(r, "description")->property("text").toString();
    const QStringList lines = description.split('\n');
    EXPECT_EQ(lines.size(), i == 2 ? 3 : 4) << description.toStdString();
    for (const QString& part : expected[i].lines)
      EXPECT_TRUE(description.contains(part)) << description.toStdString() << " / " << part.toStdString();
    EXPECT_EQ(lines.last(), expected[i].lines.back());
    EXPECT_EQ(find_named(r, "stateText")->property("text").toString(), expected[i].state);
    EXPECT_EQ(find_named(r, "deleteButton")->isVisible(), expected[i].del);
    EXPECT_EQ(find_named(r, "wakeButton")->isVisible(), expected[i].wake);
    EXPECT_EQ(find_named(r, "pinButton")->isVisible(), expected[i].pin);
    EXPECT_GT(r->height(), 0);
  }
  Shot("console-list");
  // outside text is shown as text
  EXPECT_EQ(find_named(row(0), "description")->property("textFormat").toInt(), Qt::PlainText);

  EXPECT_EQ(list()->property("currentIndex").toInt(), 0);
  Key(Qt::Key_Return);
  ASSERT_TRUE(pump_until([&] { return rootObject("stackView")->property("depth").toInt() == 2; }));
  QQuickItem* page = currentPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->property("host").toString(), "192.168.1.20");
  EXPECT_TRUE(page->property("ps5").toBool());
  EXPECT_EQ(backend_->registDialogServer().discovery_host.host_addr, "192.168.1.20");
  // the page's way back to the list
  QMetaObject::invokeMethod(window_->rootItem(), "closeDialog");
  ASSERT_TRUE(pump_until([&] { return rootObject("stackView")->property("depth").toInt() == 1; }));
  EXPECT_EQ(take_warnings(), std::vector<std::string>{});
}

// The console pages on the real back-end: a manual console added from its page (F2) for a registration on first
// connection, the console PIN of a registered console set from its page (PageUp), and expired internet credentials
// cleared in the store before the sign-in page opens with its "expired" title.
TEST_F(PagesTest, ConsolePagesWriteTheRealStore) {
  NoOffers();
  AddDen();
  Open();
  ASSERT_TRUE(pump_until([&] { return list()->property("count").toInt() == 1 && row(0); }));
  QObject* stack = rootObject("stackView");

  Key(Qt::Key_F2);
  ASSERT_TRUE(pump_until([&] { return stack->property("depth").toInt() == 2 && currentPage(); }));
  QQuickItem* page = currentPage();
  page->property("hostField").value<QObject*>()->setProperty("text", " 10.9.8.7 ");
  QObject* box = page->property("consoleBox").value<QObject*>();
  // "Select an Option", the registered console, "Register on first Connection"
  ASSERT_EQ(box->property("count").toInt(), 3);
  box->setProperty("currentIndex", 2);
  ASSERT_TRUE(page->property("buttonEnabled").toBool());
  QMetaObject::invokeMethod(page, "pressOk");
  ASSERT_TRUE(pump_until([&] { return stack->property("depth").toInt() == 1 && list()->property("count").toInt() == 2; }));
  bool added = false;
  for (const ManualHost& m : settings_->GetManualHosts())
    if (m.GetHost() == "10.9.8.7") added = !m.GetRegistered();
  EXPECT_TRUE(added);

  list()->setProperty("currentIndex", 0);
  Key(Qt::Key_PageUp);
  ASSERT_TRUE(pump_until([&] { return stack->property("depth").toInt() == 2 && currentPage(); }));
  page = currentPage();
  EXPECT_EQ(page->property("consoleIndex").toInt(), 0);
  page->property("pinField").value<QObject*>()->setProperty("text", "4321");
  QMetaObject::invokeMethod(page, "pressOk");
  ASSERT_TRUE(pump_until([&] { return settings_->GetRegisteredHost(HostMAC(kDenMac)).GetConsolePin() == "4321"; }));
  ASSERT_TRUE(pump_until([&] { return stack->property("depth").toInt() == 1; }));

  QmlSettings* facade = backend_->qmlSettings();
  facade->setPsnRefreshToken("refresh");
  facade->setPsnAuthToken("auth");
  facade->setPsnAuthTokenExpiry("1700000000");
  facade->setPsnAccountId("AAAAAAAAAAA=");
  emit backend_->psnCredsExpired();
  ASSERT_TRUE(pump_until([&] { return stack->property("depth").toInt() == 2 && currentPage(); }));
  EXPECT_TRUE(currentPage()->property("expired").toBool());
  EXPECT_EQ(facade->psnRefreshToken(), "");
  EXPECT_EQ(facade->psnAuthToken(), "");
  EXPECT_EQ(facade->psnAuthTokenExpiry(), "");
  EXPECT_EQ(facade->psnAccountId(), "");
  EXPECT_EQ(take_warnings(), std::vector<std::string>{});
}

const p3::Clip& StreamClip() {
  static const p3::Clip clip = p3::encode_h264(24, 24);
  return clip;
}

// Sends the clip over and over at about 30 pictures a second until it is destroyed.
class Feeder {
 public:
  explicit Feeder(p3::FakeConsole* console)
      : thread_([this, console] {
          uint16_t index = 1;
          for (size_t i = 0; !stop_; ++i) {
            const size_t f = i % StreamClip().frames.size();
            console->stream.send_video_frame(index++, p3::frame_units(StreamClip().frames[f], 300, 1), 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
          }
        }) {}
  ~Feeder() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A session with the fake console through the real back-end: the stream page, the console's PIN prompt answered from
// the keyboard, the stream menu over the running picture with the session's figures, and the console's disconnect
// shown as the page's error before it goes back to the console list.
TEST_F(PagesTest, StreamPageOverARealSession) {
  NoOffers();
  ASSERT_TRUE(p3::load_test_keys());
  rovend_net_config_reset();
  rovend_net_config()->stream_heartbeat_ms = 200;
  ControllerManager::GetInstance();
  const std::string ip = p3::lo_addr(170);
  p3::FakeConsole console(ip, ROVEND_TARGET_PS5_1, p3::test_morning());
  ASSERT_TRUE(console.ok());
  console.stream.set_resolutions({{p3::kClipWidth, p3::kClipHeight, StreamClip().header}});
  console.ctrl.set_expected_pin("4711");
  Open();

  QByteArray key("c0ffee12", 8);
  key.append(8, '\0');
  StreamSessionConnectInfo info(settings_.get(), ROVEND_TARGET_PS5_1, QString::fromStdString(ip), "Console", key,
                                QByteArray(reinterpret_cast<const char*>(p3::test_morning()), 16), QString(), QString(),
                                false, false, false, false);
  info.hw_decoder.clear();
  info.video_profile.codec = ROVEND_CODEC_H264;
  info.log_file = QString::fromStdString((root() / "session.log").string());
  backend_->createSession(info);
  ASSERT_NE(backend_->currentSession(), nullptr);
  ASSERT_TRUE(pump_until([&] { return currentPage() && currentPage()->objectName() == "streamView"; }));
  QPointer<QQuickItem> view = currentPage();

  // the console asks for its PIN: the prompt in the scene, answered with the keys
  QObject* pin = view->property("pinPrompt").value<QObject*>();
  ASSERT_TRUE(pump_until([&] { return pin->property("opened").toBool(); }, 60000));
  for (int k : {Qt::Key_4, Qt::Key_7, Qt::Key_1, Qt::Key_1}) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, QString(QChar(k)));
    QCoreApplication::sendEvent(window_.get(), &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, QString(QChar(k)));
    QCoreApplication::sendEvent(window_.get(), &release);
  }
  Key(Qt::Key_Return);
  ASSERT_TRUE(pump_until([&] { return !pin->property("visible").toBool(); }));
  ASSERT_TRUE(pump_until([&] { return backend_->currentSession() && backend_->currentSession()->IsConnected(); }, 60000));
  {
    std::lock_guard lock(console.ctrl.m);
    EXPECT_EQ(console.ctrl.pins, std::vector<std::string>{"4711"});
  }

  {
    Feeder feeder(&console);
    ASSERT_TRUE(pump_until([&] { return !view->property("sessionLoading").toBool(); }, 60000));
    // the menu over the running picture, with the session's volume and console
    Key(Qt::Key_O, Qt::ControlModifier);
    QObject* menu = view->property("menu").value<QObject*>();
    ASSERT_TRUE(pump_until([&] { return menu->property("open").toBool(); }));
    QQuickItem* content = view->property("sceneMenu").value<QQuickItem*>();
    ASSERT_NE(content, nullptr);
    const QString volume = content->property("volumeLabel").value<QObject*>()->property("text").toString();
    EXPECT_TRUE(volume.startsWith("100%")) << volume.toStdString();
    EXPECT_TRUE(content->property("hostLabel").value<QObject*>()->property("text").toString().contains(
        QString::fromStdString(ip)));
    // the window draws the menu over the picture (its first passes over video wait for the renderer's shaders)
    const int before = window_->passCounters().passesSubmitted();
    EXPECT_TRUE(pump_until([&] { return window_->passCounters().passesSubmitted() >= before + 10; }, 120000))
        << "passes " << before << " -> " << window_->passCounters().passesSubmitted();
    // every control is on the screen, left of the stream's figures
    QQuickItem* last = find_named(content, "menuPlacebo");
    QQuickItem* host = find_named(content, "hostLabel");
    ASSERT_TRUE(last && host);
    const QRectF last_rect = last->mapRectToScene(QRectF(0, 0, last->width(), last->height()));
    const QRectF host_rect = host->mapRectToScene(QRectF(0, 0, host->width(), host->height()));
    EXPECT_LE(last_rect.right(), host_rect.left()) << last_rect.right() << " " << host_rect.left();
    EXPECT_LE(last_rect.right(), window_->width());
    Shot("stream-menu");
    Key(Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(pump_until([&] { return !menu->property("open").toBool(); }));

    // vsync and the deferred swap turned on in the settings during the stream take effect in the window: the
    // swapchain is made again with vsync, and rendered frames go to the swap thread
    ASSERT_FALSE(window_->targets().presentVsyncEnabled()) << "the store's default: no vsync";
    ASSERT_FALSE(window_->swapHandOver().deferredSwapEnabled());
    backend_->qmlSettings()->setVSyncEnabled(true);
    backend_->qmlSettings()->setVulkanDeferredSwap(true);
    EXPECT_TRUE(pump_until([&] { return window_->targets().presentVsyncEnabled(); }, 60000));
    EXPECT_TRUE(pump_until([&] { return window_->swapHandOver().deferredSwapEnabled(); }));
    EXPECT_TRUE(pump_until([&] { return window_->swapHandOver().deferredSwapsPresented() >= 3; }, 60000));
  }

  // an error of the session is shown as text on the page; when the console then ends the session, the list follows
  // after the page's pause
  backend_->showSessionError("Session has quit", "<b>lost</b>");
  ASSERT_TRUE(pump_until([&] { return view && view->property("errorTitle").toString() == "Session has quit"; }));
  EXPECT_EQ(view->property("errorText").toString(), "<b>lost</b>");
  EXPECT_EQ(find_named(view, "errorTitle")->property("textFormat").toInt(), Qt::PlainText);
  console.stream.send_disconnect("Server shutting down");
  ASSERT_TRUE(pump_until([&] { return backend_->currentSession() == nullptr; }, 60000));
  ASSERT_TRUE(pump_until([&] { return currentPage() && currentPage()->property("hostList").isValid(); }, 60000));
  EXPECT_EQ(backend_->currentSession(), nullptr);
  EXPECT_EQ(take_warnings(), std::vector<std::string>{});
  window_.reset();
  TearDownStream();
}

}  // namespace
