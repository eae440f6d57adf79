// The program entry and its command line.
#include "rovend/cli.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMetaType>

#include <SDL.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "host/host.h"
#include "rovend/common.h"
#include "rovend/keys.h"
#include "rovend/log.h"
#include "rovend/regist.h"
#include "rovend/session.h"
#include "settings/settings.h"

Q_DECLARE_METATYPE(RovendQuitReason)
Q_DECLARE_METATYPE(RovendRegistEventType)
Q_DECLARE_METATYPE(RovendLogLevel)

namespace {

// The folder of the running program itself (not of argv[0], which a start through the search path leaves bare).
QString own_program_folder(const char* argv0) {
  const QFileInfo self(QStringLiteral("/proc/self/exe"));
  const QString target = self.symLinkTarget();
  if (!target.isEmpty()) return QFileInfo(target).absolutePath();
  return QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
}

void set_environment(const char* argv0) {
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
  qputenv("QML_IMPORT_PATH", (own_program_folder(argv0) + QStringLiteral("/qml")).toUtf8());
  if (!qEnvironmentVariableIsSet("VK_LOADER_DRIVERS_DISABLE") && !qEnvironmentVariableIsSet("VK_LOADER_DRIVERS_SELECT"))
    qputenv("VK_LOADER_DRIVERS_DISABLE", "*dzn*");
  qputenv("ANV_VIDEO_DECODE", "1");
  qputenv("RADV_PERFTEST", "video_decode");
  if (qEnvironmentVariableIsSet("SteamDeck")) qputenv("QT_IM_MODULE", "sdinput");
}

// Whether the command line opens a window: the interface (no command) and `stream` do; help, `list`, `regist`,
// `wakeup` and the usage text of a wrong command do not.
bool opens_window(int argc, char** argv) {
  static const char* const kValued[] = {"profile", "registkey", "morning", "passcode", "registkeyhex", "host",
                                        "accountid", "pin", "out", "resolution", "fps"};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "-?" || arg == "--help" || arg == "--help-all") return false;
    if (arg.size() > 1 && arg[0] == '-') {
      if (arg.find('=') != std::string::npos) continue;
      const std::string name = arg.substr(arg.find_first_not_of('-'));
      for (const char* valued : kValued)
        if (name == valued) ++i;  // the option's value
      continue;
    }
    return arg == "stream";  // the command; what follows it is positional
  }
  return true;
}

// A command that opens no window runs on a machine without a display: Qt's offscreen platform stands in when no
// display is named and the user chose no platform.
void choose_headless_platform(int argc, char** argv) {
  if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
      !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    return;
  if (!opens_window(argc, argv)) qputenv("QT_QPA_PLATFORM", "offscreen");
}

void register_types() {
  if (!QMetaType::fromType<RegisteredHost>().isRegistered()) qRegisterMetaType<RegisteredHost>();
  if (!QMetaType::fromType<HostMAC>().isRegistered()) qRegisterMetaType<HostMAC>();
  if (!QMetaType::fromType<RovendQuitReason>().isRegistered()) qRegisterMetaType<RovendQuitReason>();
  if (!QMetaType::fromType<RovendRegistEventType>().isRegistered()) qRegisterMetaType<RovendRegistEventType>();
  if (!QMetaType::fromType<RovendLogLevel>().isRegistered()) qRegisterMetaType<RovendLogLevel>();
}

// A key option's value; "-" reads the next line of standard input instead, so keys need not show on the command
// line (other users can read a process's arguments).
QString key_value(const QCommandLineParser& parser, const QCommandLineOption& option) {
  const QString value = parser.value(option);
  if (value != QLatin1String("-")) return value;
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return QString::fromStdString(line);
}

}  // namespace

int RealMain(int argc, char** argv, const ProgramPorts& ports) {
  register_types();
  QCoreApplication::setOrganizationName(QStringLiteral("Rovend"));
  QCoreApplication::setApplicationName(QStringLiteral("Rovend"));
  QCoreApplication::setApplicationVersion(QStringLiteral("1.10.1"));
  QGuiApplication::setApplicationDisplayName(QStringLiteral("rovend-ng"));
  QGuiApplication::setDesktopFileName(QStringLiteral("rovend-ng"));
  set_environment(argc > 0 ? argv[0] : "");

  const RovendErrorCode err = rovend_lib_init();
  if (err != ROVEND_ERR_SUCCESS) {
    std::fprintf(stderr, "Rovend lib init failed: %s\n", rovend_error_string(err));
    return 1;
  }
  // The protocol's key material is data the program does not carry: a file named by ROVEND_KEYS_FILE.
  if (const QByteArray keys = qgetenv("ROVEND_KEYS_FILE"); !keys.isEmpty()) {
    const RovendErrorCode keys_err = rovend_keys_load_file(keys.constData(), nullptr);
    if (keys_err != ROVEND_ERR_SUCCESS) {
      std::fprintf(stderr, "Rovend keys load failed: %s\n", rovend_error_string(keys_err));
      return 1;
    }
  }
  SDL_SetHint("SDL_APP_NAME", "rovend-ng");
  if (SDL_Init(SDL_INIT_AUDIO) < 0) {
    std::fprintf(stderr, "SDL Audio init failed: %s\n", SDL_GetError());
    return 1;
  }

  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  choose_headless_platform(argc, argv);
  QApplication app(argc, argv);
  QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tesmir.png")));

  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("stream, list"), QString());
  parser.addPositionalArgument(
      QStringLiteral("nickname"),
      QStringLiteral("Needed for stream command to get credentials for connecting. Use 'list' to get the nickname."),
      QString());
  parser.addPositionalArgument(QStringLiteral("host"),
                               QStringLiteral("Address to connect to (when using the stream command)."), QString());
  const QCommandLineOption profile_option(QStringLiteral("profile"), QString(), QStringLiteral("profile"));
  const QCommandLineOption exit_option(QStringLiteral("exit-app-on-stream-exit"),
                                       QStringLiteral("Exit the GUI application when the stream session ends."));
  const QCommandLineOption registkey_option(QStringLiteral("registkey"), QString(), QStringLiteral("registkey"));
  const QCommandLineOption morning_option(QStringLiteral("morning"), QString(), QStringLiteral("morning"));
  const QCommandLineOption fullscreen_option(
      QStringLiteral("fullscreen"),
      QStringLiteral("Start window in fullscreen mode [maintains aspect ratio, adds black bars to fill unsused parts "
                     "of screen if applicable] (only for use with stream command)."));
  const QCommandLineOption dualsense_option(
      QStringLiteral("dualsense"),
      QStringLiteral("Enable DualSense haptics and adaptive triggers (PS5 and DualSense connected via USB only)."));
  const QCommandLineOption zoom_option(
      QStringLiteral("zoom"),
      QStringLiteral("Start window in fullscreen zoomed in to fit screen [maintains aspect ratio, cutting off edges of "
                     "image to fill screen] (only for use with stream command)"));
  const QCommandLineOption stretch_option(
      QStringLiteral("stretch"),
      QStringLiteral("Start window in fullscreen stretched to fit screen [distorts aspect ratio to fill screen] (only "
                     "for use with stream command)."));
  const QCommandLineOption passcode_option(
      QStringLiteral("passcode"),
      QStringLiteral("Automatically send your PlayStation login passcode (only affects users with a login passcode "
                     "set on their PlayStation console)."),
      QStringLiteral("passcode"));
  const QCommandLineOption opengl_option(
      QStringLiteral("opengl"),
      QStringLiteral("Switch the renderer to OpenGL from now on, for systems where Vulkan shows a blank window or "
                     "crashes (switch back under Settings > Video > Renderer Backend)."));
  const QCommandLineOption ps5_option(
      QStringLiteral("ps5"), QStringLiteral("The console is a PS5 (stream with --registkey/--registkeyhex, regist, wakeup)."));
  const QCommandLineOption registkeyhex_option(
      QStringLiteral("registkeyhex"), QStringLiteral("The regist key, as hex (as regist prints it)."), QStringLiteral("hex"));
  const QCommandLineOption host_option(QStringLiteral("host"), QStringLiteral("The console's address (regist, wakeup)."),
                                       QStringLiteral("host"));
  const QCommandLineOption accountid_option(QStringLiteral("accountid"),
                                            QStringLiteral("The PSN Account-ID, base64 (regist)."),
                                            QStringLiteral("accountid"));
  const QCommandLineOption pin_option(QStringLiteral("pin"),
                                      QStringLiteral("The 8-digit pairing PIN the console shows (regist)."),
                                      QStringLiteral("pin"));
  const QCommandLineOption out_option(QStringLiteral("out"), QStringLiteral("Where regist writes its result (JSON)."),
                                      QStringLiteral("file"));
  const QCommandLineOption resolution_option(
      QStringLiteral("resolution"), QStringLiteral("PS5 stream resolution: 720 or 1080 (stream)."), QStringLiteral("p"));
  const QCommandLineOption fps_option(QStringLiteral("fps"),
                                      QStringLiteral("PS5 stream frames per second: 30 or 60 (stream)."),
                                      QStringLiteral("fps"));
  for (const QCommandLineOption* o :
       {&profile_option, &exit_option, &registkey_option, &morning_option, &fullscreen_option, &dualsense_option,
        &zoom_option, &stretch_option, &passcode_option, &opengl_option, &ps5_option, &registkeyhex_option,
        &host_option, &accountid_option, &pin_option, &out_option, &resolution_option, &fps_option})
    parser.addOption(*o);
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  parser.process(app);  // help: text and exit 0; unknown option or missing value: message and exit 1

  const bool has_profile = parser.isSet(profile_option);
  Settings named(has_profile ? parser.value(profile_option) : QString());
  const bool exit_app_on_stream_exit = parser.isSet(exit_option);
  if (has_profile) named.SetCurrentProfile(parser.value(profile_option));
  Settings current(has_profile ? QString() : named.GetCurrentProfile());
  if (!named.GetCurrentProfile().isEmpty())
    QGuiApplication::setApplicationDisplayName(QStringLiteral("rovend-ng:%1").arg(named.GetCurrentProfile()));
  Settings* working = has_profile ? &named : &current;
  if (parser.isSet(opengl_option)) {
    working->SetRenderBackend(RenderBackend::OpenGL);
    working->SetVulkanStartupPending(false);
    working->Sync();
  }

  const QStringList args = parser.positionalArguments();
  if (args.isEmpty()) return ports.run_interface ? ports.run_interface(working, exit_app_on_stream_exit) : 0;
  const QString command = args.front();
  if (command == QLatin1String("list")) {
    PrintConsoleList(&named);
    return 0;
  }
  if (command == QLatin1String("regist"))
    return TesmirRegist(parser.value(host_option), parser.value(accountid_option), parser.value(pin_option),
                        parser.isSet(ps5_option), parser.value(out_option), ports.regist_wait);
  if (command == QLatin1String("wakeup"))
    return WakeupCommand(key_value(parser, registkeyhex_option), parser.value(host_option), parser.isSet(ps5_option));
  if (command != QLatin1String("stream") || args.size() < 2) {
    std::fputs(qUtf8Printable(parser.helpText()), stdout);
    return 1;
  }

  const QString host = args.back();
  const QString registkey = key_value(parser, registkey_option);
  const QString registkeyhex = key_value(parser, registkeyhex_option);
  const QString morning_text = key_value(parser, morning_option);
  RovendTarget target = 1000;
  QByteArray regist_key;
  QByteArray morning;
  if (!registkey.isEmpty() || !registkeyhex.isEmpty() || !morning_text.isEmpty()) {
    target = parser.isSet(ps5_option) ? 1000100 : 1000;
    regist_key = registkeyhex.isEmpty() ? registkey.toUtf8() : QByteArray::fromHex(registkeyhex.toUtf8());
    while (!regist_key.isEmpty() && regist_key.back() == '\0') regist_key.chop(1);
    if (regist_key.size() > 16) {
      std::printf("Given regist key is too long (expected size <=%llu, got %lld)\n", 16ull,
                  static_cast<long long>(regist_key.size()));
      return 1;
    }
    regist_key.append(QByteArray(16 - regist_key.size(), '\0'));
    morning = QByteArray::fromBase64(morning_text.toUtf8());
    if (morning.size() != 16) {
      std::printf("Given morning has invalid size (expected %llu, got %lld)\n", 16ull,
                  static_cast<long long>(morning.size()));
      return 1;
    }
  } else {
    if (args.size() < 3) {
      std::fputs(qUtf8Printable(parser.helpText()), stdout);
      return 1;
    }
    const QString nickname = args[1];
    bool found = false;
    for (const RegisteredHost& registered : named.GetRegisteredHosts()) {
      if (registered.GetServerNickname() != nickname) continue;
      target = registered.GetTarget();
      regist_key = registered.GetRPRegistKey();
      morning = registered.GetRPKey();
      found = true;
      break;
    }
    if (!found) {
      std::printf("No configuration found for '%s'\n", nickname.toLocal8Bit().constData());
      return 1;
    }
  }
  const bool fullscreen = parser.isSet(fullscreen_option), zoom = parser.isSet(zoom_option),
             stretch = parser.isSet(stretch_option);
  if ((stretch && (zoom || fullscreen)) || (zoom && fullscreen)) {
    std::fputs("Must choose between fullscreen, zoom or stretch option.", stdout);
    return 1;
  }
  const QString passcode = parser.value(passcode_option);
  if (!passcode.isEmpty() && passcode.size() != 4) {
    std::printf("Login passcode must be 4 digits. You entered %llddigits)\n", static_cast<long long>(passcode.size()));
    return 1;
  }
  if (parser.isSet(resolution_option)) {
    const RovendVideoResolutionPreset r =
        parser.value(resolution_option) == QLatin1String("720") ? ROVEND_VIDEO_RESOLUTION_PRESET_720p
                                                                : ROVEND_VIDEO_RESOLUTION_PRESET_1080p;
    working->SetResolutionLocalPS5(r);
    working->SetResolutionRemotePS5(r);
  }
  if (parser.isSet(fps_option)) {
    const RovendVideoFPSPreset f =
        parser.value(fps_option) == QLatin1String("30") ? ROVEND_VIDEO_FPS_PRESET_30 : ROVEND_VIDEO_FPS_PRESET_60;
    working->SetFPSLocalPS5(f);
    working->SetFPSRemotePS5(f);
  }
  working->Sync();
  const StreamSessionConnectInfo info(working, target, host, QString(), regist_key, morning, passcode, QString(), false,
                                      fullscreen, zoom, stretch);
  return ports.run_stream ? ports.run_stream(info) : 0;
}
