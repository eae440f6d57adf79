// The program entry and its command line.
#include "rovend/cli.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QMetaType>
#include <QTemporaryFile>

#include <SDL.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "discovery/regist.h"
#include "host/host.h"
#include "rovend/common.h"
#include "rovend/holepunch_binding.h"
#include "rovend/keys.h"
#include "rovend/log.h"
#include "rovend/regist.h"
#include "rovend/session.h"
#include "rovend/termination.h"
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

// Qt's own options (handed to the application object, not ours): those with a value and the switches.
bool is_qt_option(const QString& arg, bool& has_value) {
  static const char* const kValued[] = {"-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-display",
                                        "-style", "-stylesheet", "-qwindowgeometry", "-geometry", "-qwindowtitle",
                                        "-qwindowicon", "-qmljsdebugger"};
  static const char* const kSwitches[] = {"-reverse", "-nograb", "-dograb", "-sync"};
  for (const char* name : kValued)
    if (arg == QLatin1String(name)) return has_value = true;
  for (const char* name : kSwitches)
    if (arg == QLatin1String(name)) {
      has_value = false;
      return true;
    }
  return false;
}

// Whether the Wayland compositor named by `name` (a socket in XDG_RUNTIME_DIR, or a path) takes a connection.
bool wayland_answers(const QByteArray& name) {
  const QByteArray path = name.startsWith('/') ? name : qgetenv("XDG_RUNTIME_DIR") + '/' + name;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if ((!name.startsWith('/') && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) ||
      path.size() >= static_cast<qsizetype>(sizeof address.sun_path))
    return false;
  std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// Whether the X display named by DISPLAY takes a connection.
bool x_display_answers() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool ok = connection && xcb_connection_has_error(connection) == 0;
  if (connection) xcb_disconnect(connection);
  return ok;
}

// The Qt platform chosen by -platform (the last one given) or else by QT_QPA_PLATFORM; empty when none is.
QString chosen_platform(const QStringList& qt_options) {
  const qsizetype at = qt_options.lastIndexOf(QStringLiteral("-platform"));
  if (at >= 0 && at + 1 < qt_options.size()) return qt_options[at + 1];
  return qEnvironmentVariable("QT_QPA_PLATFORM");
}

// Whether a display can be reached for the window: a chosen X or Wayland platform needs its own display (Qt aborts
// the program when it cannot reach it); another chosen platform is trusted; without a choice the Wayland compositor
// named by WAYLAND_DISPLAY and the X display named by DISPLAY are tried. `unreachable` names the display that was
// named but did not answer, `missing` the variable a chosen platform needs and lacks.
enum class DisplayState { Chosen, None, Unreachable, Reachable };
DisplayState find_display(const QStringList& qt_options, QString& unreachable, QString& missing) {
  // (a choice may list fallbacks, "wayland;xcb": Qt tries the first)
  const QString platform = chosen_platform(qt_options).section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0);
  const bool chosen = qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qt_options.contains(QStringLiteral("-platform"));
  const bool x = platform == QLatin1String("xcb"), wayland = platform.startsWith(QLatin1String("wayland"));
  if (chosen && !x && !wayland) return DisplayState::Chosen;
  if (!x) {
    // Qt's Wayland platform falls back to the compositor "wayland-0" when none is named
    const QByteArray named = qgetenv("WAYLAND_DISPLAY");
    const QByteArray compositor = named.isEmpty() && wayland ? QByteArrayLiteral("wayland-0") : named;
    if (!compositor.isEmpty()) {
      if (wayland_answers(compositor)) return DisplayState::Reachable;
      unreachable = QString::fromLocal8Bit(compositor);
    }
    if (wayland) return DisplayState::Unreachable;
  }
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    if (x) missing = QStringLiteral("DISPLAY");
    return unreachable.isEmpty() ? DisplayState::None : DisplayState::Unreachable;
  }
  if (x_display_answers()) return DisplayState::Reachable;
  unreachable = qEnvironmentVariable("DISPLAY");
  return DisplayState::Unreachable;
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

// Whether the text is whole bytes in hex (pairs of hex digits).
bool is_hex(const QString& text) {
  if (text.size() % 2 != 0) return false;
  for (const QChar c : text)
    if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
          (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
      return false;
  return true;
}

// The program's names as Qt and the desktop know them.
void name_the_program() {
  QCoreApplication::setOrganizationName(QStringLiteral("Rovend"));
  QCoreApplication::setApplicationName(QStringLiteral("Rovend"));
  QCoreApplication::setApplicationVersion(QStringLiteral("1.10.1"));
  QGuiApplication::setApplicationDisplayName(QStringLiteral("rovend-ng"));
  QGuiApplication::setDesktopFileName(QStringLiteral("rovend-ng"));
}

// The protocol library, its key material (a file named by ROVEND_KEYS_FILE: data the program does not carry) and
// SDL's audio; false (with the reason on standard error) when one fails.
bool start_libraries() {
  const RovendErrorCode err = rovend_lib_init();
  if (err != ROVEND_ERR_SUCCESS) {
    PrintErrorLine(QStringLiteral("the protocol library did not start: %1").arg(QString::fromUtf8(rovend_error_string(err))));
    return false;
  }
  // A key file that cannot be used is named with its line at once; what needs no key material (the window's console
  // list and settings, list, wakeup) still runs, and registration and streams say again what is wrong.
  if (const QByteArray keys = qgetenv("ROVEND_KEYS_FILE"); !keys.isEmpty()) {
    rovend_log_t quiet;
    rovend_log_init(&quiet, 0, nullptr, nullptr);
    if (rovend_keys_load_file(keys.constData(), &quiet) != ROVEND_ERR_SUCCESS) PrintErrorLine(KeyMaterialProblem());
  }
  SDL_SetHint("SDL_APP_NAME", "rovend-ng");
  // SDL would take SIGINT and SIGTERM for its own event queue, where nothing reads them: the window handles them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_AUDIO) < 0) {
    PrintErrorLine(QStringLiteral("SDL's audio did not start: %1").arg(QString::fromUtf8(SDL_GetError())));
    return false;
  }
  return true;
}

// The command line's positional arguments and options.
struct CommandLine {
  CommandLine();

  QCommandLineParser parser;
  const QCommandLineOption profile{
      QStringLiteral("profile"),
      QStringLiteral("The settings profile to use; it becomes the current profile (the window and stream create a "
                     "profile that does not exist yet)."),
      QStringLiteral("profile")};
  const QCommandLineOption exit{QStringLiteral("exit-app-on-stream-exit"),
                                QStringLiteral("Exit the GUI application when the stream session ends.")};
  const QCommandLineOption registkey{
      QStringLiteral("registkey"),
      QStringLiteral("The regist key as text, at most 16 bytes (stream); \"-\" reads it from standard input."),
      QStringLiteral("registkey")};
  const QCommandLineOption morning{
      QStringLiteral("morning"),
      QStringLiteral("The console's morning key, 16 bytes in Base64 as regist prints it (stream); \"-\" reads it "
                     "from standard input."),
      QStringLiteral("morning")};
  const QCommandLineOption fullscreen{
      QStringLiteral("fullscreen"),
      QStringLiteral("Start window in fullscreen mode [maintains aspect ratio, adds black bars to fill unused parts "
                     "of screen if applicable] (only for use with stream command).")};
  const QCommandLineOption dualsense{
      QStringLiteral("dualsense"),
      QStringLiteral("Enable DualSense haptics and adaptive triggers (PS5 and DualSense connected via USB only).")};
  const QCommandLineOption zoom{
      QStringLiteral("zoom"),
      QStringLiteral("Start window in fullscreen zoomed in to fit screen [maintains aspect ratio, cutting off edges of "
                     "image to fill screen] (only for use with stream command)")};
  const QCommandLineOption stretch{
      QStringLiteral("stretch"),
      QStringLiteral("Start window in fullscreen stretched to fit screen [distorts aspect ratio to fill screen] (only "
                     "for use with stream command).")};
  const QCommandLineOption passcode{
      QStringLiteral("passcode"),
      QStringLiteral("Automatically send your PlayStation login passcode (only affects users with a login passcode "
                     "set on their PlayStation console)."),
      QStringLiteral("passcode")};
  const QCommandLineOption opengl{
      QStringLiteral("opengl"),
      QStringLiteral("Switch the renderer to OpenGL from now on, for systems where Vulkan shows a blank window or "
                     "crashes (switch back under Settings > Video > Renderer Backend).")};
  const QCommandLineOption ps5{
      QStringLiteral("ps5"),
      QStringLiteral("The console is a PS5 (stream with --registkey/--registkeyhex, regist, wakeup).")};
  const QCommandLineOption registkeyhex{QStringLiteral("registkeyhex"),
                                        QStringLiteral("The regist key, as hex (as regist prints it)."),
                                        QStringLiteral("hex")};
  const QCommandLineOption host{QStringLiteral("host"), QStringLiteral("The console's address (regist, wakeup)."),
                                QStringLiteral("host")};
  const QCommandLineOption accountid{
      QStringLiteral("accountid"), QStringLiteral("The PSN Account-ID, base64 (regist)."), QStringLiteral("accountid")};
  const QCommandLineOption pin{QStringLiteral("pin"),
                               QStringLiteral("The 8-digit pairing PIN the console shows (regist)."),
                               QStringLiteral("pin")};
  const QCommandLineOption out{QStringLiteral("out"), QStringLiteral("Where regist writes its result (JSON)."),
                               QStringLiteral("file")};
  const QCommandLineOption resolution{QStringLiteral("resolution"),
                                      QStringLiteral("PS5 stream resolution: 720 or 1080 (stream)."),
                                      QStringLiteral("p")};
  const QCommandLineOption fps{
      QStringLiteral("fps"), QStringLiteral("PS5 stream frames per second: 30 or 60 (stream)."), QStringLiteral("fps")};
  const QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                                QStringLiteral("Print this help and exit.")};
  const QCommandLineOption version{QStringLiteral("version"), QStringLiteral("Print the program's version and exit.")};
  std::vector<const QCommandLineOption*> options() const {
    return {&help,    &version, &profile,   &exit,         &registkey, &morning, &fullscreen,
            &dualsense, &zoom,   &stretch,  &passcode,     &opengl,    &ps5,     &registkeyhex,
            &host,    &accountid, &pin,     &out,          &resolution, &fps};
  }
};

CommandLine::CommandLine() {
  for (const QCommandLineOption* o : options()) parser.addOption(*o);
  // Options are read wherever they stand; "--" ends them (a nickname that begins with a hyphen).
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
}

// The usage: every command and every option with its description.
QString usage_text(const CommandLine& cl) {
  QString text = QStringLiteral(
      "Usage: rovend [options] [command] [arguments]\n"
      "\n"
      "Without a command rovend opens its window with the console list.\n"
      "\n"
      "Commands:\n"
      "  stream <nickname> <host>  Stream from the console at <host> (always the last argument), with the keys of the\n"
      "                            registered console named <nickname> (see list), or with --registkey or\n"
      "                            --registkeyhex and --morning (then the nickname may be left out).\n"
      "  list                      Print the nicknames of the registered consoles.\n"
      "  regist                    Register a console with --host, --accountid and --pin (and --ps5); prints the\n"
      "                            console's keys as JSON (and writes them to --out).\n"
      "  wakeup                    Wake the console at --host from rest mode with --registkeyhex (and --ps5); prints\n"
      "                            the result as JSON.\n"
      "\n"
      "Options:\n");
  for (const QCommandLineOption* o : cl.options()) {
    QStringList names;
    for (const QString& name : o->names())
      names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString left = QStringLiteral("  ") + names.join(QStringLiteral(", "));
    if (!o->valueName().isEmpty()) left += QStringLiteral(" <") + o->valueName() + QStringLiteral(">");
    text += left.leftJustified(28) + QStringLiteral(" ") + o->description() + QStringLiteral("\n");
  }
  return text;
}

// The usage text after a wrong command line, on standard error with the other errors, and the exit code.
int usage(const CommandLine& cl) {
  std::fputs(qUtf8Printable(usage_text(cl)), stderr);
  std::fflush(stderr);
  return 1;
}

// The console a stream goes to and its keys.
struct StreamKeys {
  RovendTarget target = 1000;
  QByteArray regist_key;
  QByteArray morning;
};

// The keys given on the command line (the regist key padded to 16 bytes, the morning 16 bytes from base64), or those
// of the registered console named by the nickname; none (after a message) when they are wrong or missing.
std::optional<StreamKeys> stream_keys(const CommandLine& cl, const QStringList& args, Settings& named) {
  const QString registkey = key_value(cl.parser, cl.registkey);
  const QString registkeyhex = key_value(cl.parser, cl.registkeyhex);
  const QString morning_text = key_value(cl.parser, cl.morning);
  StreamKeys keys;
  if (!registkey.isEmpty() || !registkeyhex.isEmpty() || !morning_text.isEmpty()) {
    keys.target = cl.parser.isSet(cl.ps5) ? 1000100 : 1000;
    // (the values are never echoed: they are the console's keys)
    QByteArray& regist_key = keys.regist_key;
    if (!registkeyhex.isEmpty()) {
      base::Result<QByteArray> key = RegistKeyFromHex(registkeyhex);
      if (!key) {
        PrintErrorLine(QString::fromStdString(key.error().text()));
        return std::nullopt;
      }
      regist_key = *std::move(key);
    } else {
      regist_key = registkey.toUtf8();
      while (!regist_key.isEmpty() && regist_key.back() == '\0') regist_key.chop(1);
      if (regist_key.isEmpty() || regist_key.size() > 16) {
        PrintErrorLine(QStringLiteral("--registkey must be a regist key of 1 to 16 bytes, not %1 bytes")
                           .arg(regist_key.size()));
        return std::nullopt;
      }
    }
    regist_key.append(QByteArray(16 - regist_key.size(), '\0'));
    keys.morning = QByteArray::fromBase64(morning_text.toUtf8());
    if (keys.morning.size() != 16) {
      PrintErrorLine(QStringLiteral("--morning must be the console's 16-byte morning key in Base64, not %1 bytes")
                         .arg(keys.morning.size()));
      return std::nullopt;
    }
    return keys;
  }
  if (args.size() < 3) {
    PrintErrorLine(QStringLiteral("stream needs the console's keys: the nickname of a registered console before the "
                                  "address, or --registkey (or --registkeyhex) and --morning"));
    usage(cl);
    return std::nullopt;
  }
  const QString nickname = args[1];
  for (const RegisteredHost& registered : named.GetRegisteredHosts()) {
    if (registered.GetServerNickname() != nickname) continue;
    keys.target = registered.GetTarget();
    keys.regist_key = registered.GetRPRegistKey();
    keys.morning = registered.GetRPKey();
    return keys;
  }
  PrintErrorLine(QStringLiteral("no registered console named '%1' (rovend list prints the nicknames)").arg(nickname));
  return std::nullopt;
}

// The window options (one of fullscreen, zoom and stretch at most) and the passcode (4 digits); false after a message.
bool check_stream_options(const CommandLine& cl) {
  const bool fullscreen = cl.parser.isSet(cl.fullscreen), zoom = cl.parser.isSet(cl.zoom),
             stretch = cl.parser.isSet(cl.stretch);
  if ((stretch && (zoom || fullscreen)) || (zoom && fullscreen)) {
    PrintErrorLine(QStringLiteral("--fullscreen, --zoom and --stretch exclude each other: choose one"));
    return false;
  }
  const QString passcode = cl.parser.value(cl.passcode);
  if (!passcode.isEmpty() && passcode.size() != 4) {
    PrintErrorLine(QStringLiteral("--passcode must be the console's 4-digit login passcode, not %1 characters")
                       .arg(passcode.size()));
    return false;
  }
  // The console takes digits only: four letters would be sent and refused at the console.
  for (const QChar c : passcode)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
      PrintErrorLine(QStringLiteral("--passcode must be the console's 4-digit login passcode (digits only)"));
      return false;
    }
  // A resolution or frame rate the console does not offer is named, not silently replaced.
  if (cl.parser.isSet(cl.resolution)) {
    const QString r = cl.parser.value(cl.resolution);
    if (r != QLatin1String("720") && r != QLatin1String("720p") && r != QLatin1String("1080") &&
        r != QLatin1String("1080p")) {
      PrintErrorLine(QStringLiteral("--resolution must be 720 or 1080, not '%1'").arg(r));
      return false;
    }
  }
  if (cl.parser.isSet(cl.fps)) {
    const QString f = cl.parser.value(cl.fps);
    if (f != QLatin1String("30") && f != QLatin1String("60")) {
      PrintErrorLine(QStringLiteral("--fps must be 30 or 60, not '%1'").arg(f));
      return false;
    }
  }
  return true;
}

// The PS5 stream's resolution and frame rate given on the command line, stored for local and remote streams.
void store_ps5_stream_choices(const CommandLine& cl, Settings* working) {
  if (cl.parser.isSet(cl.resolution)) {
    const QString value = cl.parser.value(cl.resolution);
    const RovendVideoResolutionPreset r = value == QLatin1String("720") || value == QLatin1String("720p")
                                              ? ROVEND_VIDEO_RESOLUTION_PRESET_720p
                                              : ROVEND_VIDEO_RESOLUTION_PRESET_1080p;
    working->SetResolutionLocalPS5(r);
    working->SetResolutionRemotePS5(r);
  }
  if (cl.parser.isSet(cl.fps)) {
    const RovendVideoFPSPreset f =
        cl.parser.value(cl.fps) == QLatin1String("30") ? ROVEND_VIDEO_FPS_PRESET_30 : ROVEND_VIDEO_FPS_PRESET_60;
    working->SetFPSLocalPS5(f);
    working->SetFPSRemotePS5(f);
  }
  working->Sync();
}

// The stream command: the console's keys, the options checked, the PS5 choices stored, then the stream.
int run_stream_command(const CommandLine& cl, const QStringList& args, Settings& named, Settings* working,
                       bool exit_app_on_stream_exit, const ProgramPorts& ports) {
  const QString host = args.back();
  if (args.size() > 3) {
    PrintErrorLine(QStringLiteral("stream takes a nickname and the console's address, not %1 arguments")
                       .arg(args.size() - 1));
    return 1;
  }
  if (host.trimmed().isEmpty()) {
    PrintErrorLine(QStringLiteral("stream needs the console's address as its last argument, and it is empty"));
    return 1;
  }
  const std::optional<StreamKeys> keys = stream_keys(cl, args, named);
  if (!keys || !check_stream_options(cl)) return 1;
  // The session's handshake needs the protocol's key material.
  if (const QString problem = KeyMaterialProblem(); !problem.isEmpty()) {
    PrintErrorLine(problem);
    return 1;
  }
  store_ps5_stream_choices(cl, working);
  const StreamSessionConnectInfo info(working, keys->target, host, QString(), keys->regist_key, keys->morning,
                                      cl.parser.value(cl.passcode), QString(), false, cl.parser.isSet(cl.fullscreen),
                                      cl.parser.isSet(cl.zoom), cl.parser.isSet(cl.stretch));
  return ports.run_stream ? ports.run_stream(info, exit_app_on_stream_exit) : 0;
}

// What the command line asks for, once read: the positional arguments with the command first, Qt's own options,
// whether a profile is named and whether a window opens.
struct Request {
  QStringList args;
  QString command;
  QStringList qt_options;
  bool has_profile = false;
  bool opens_window = false;
};

// Reads the command line before anything starts: help, the version and a wrong line need no display, no library and
// no thread. Qt's own options go to the application object. The exit code when the program ends here.
std::optional<int> read_command_line(int argc, char** argv, CommandLine& cl, Request& request) {
  QStringList ours{argc > 0 ? QString::fromLocal8Bit(argv[0]) : QStringLiteral("rovend")};
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    bool has_value = false;
    if (is_qt_option(arg, has_value)) {
      request.qt_options << arg;
      if (has_value && i + 1 < argc) request.qt_options << QString::fromLocal8Bit(argv[++i]);
      continue;
    }
    ours << arg;
  }
  if (!cl.parser.parse(ours)) {
    PrintErrorLine(cl.parser.errorText());
    return 1;
  }
  if (cl.parser.isSet(cl.help)) {
    std::fputs(qUtf8Printable(usage_text(cl)), stdout);
    return 0;
  }
  if (cl.parser.isSet(cl.version)) {
    std::printf("rovend %s\n", qUtf8Printable(QCoreApplication::applicationVersion()));
    return 0;
  }
  request.args = cl.parser.positionalArguments();
  request.command = request.args.isEmpty() ? QString() : request.args.front();
  static const QStringList kCommands{QStringLiteral("list"), QStringLiteral("regist"), QStringLiteral("wakeup"),
                                     QStringLiteral("stream")};
  if (!request.command.isEmpty() && !kCommands.contains(request.command)) {
    PrintErrorLine(
        QStringLiteral("unknown command '%1' (the commands are list, regist, wakeup and stream)").arg(request.command));
    return usage(cl);
  }
  request.has_profile = cl.parser.isSet(cl.profile);
  if (request.has_profile && !IsValidProfileName(cl.parser.value(cl.profile))) {
    PrintErrorLine(QStringLiteral("'%1' is not a profile name (at most 64 bytes, without '/', '\\', '..' or control "
                                  "characters)")
                       .arg(cl.parser.value(cl.profile)));
    return 1;
  }
  request.opens_window = request.command.isEmpty() || request.command == QLatin1String("stream");
  return std::nullopt;
}

// The window needs a display; the other commands run without one on Qt's offscreen platform, whatever platform was
// chosen (a chosen X or Wayland platform without its display would abort them). The exit code when the window cannot
// open.
std::optional<int> check_display(Request& request) {
  QString unreachable, missing;
  const DisplayState display = find_display(request.qt_options, unreachable, missing);
  if (request.opens_window && display == DisplayState::None) {
    PrintErrorLine(missing.isEmpty()
                       ? QStringLiteral("the window needs a display and none is set (DISPLAY or WAYLAND_DISPLAY); "
                                        "list, regist and wakeup run without one")
                       : QStringLiteral("the window needs a display: the Qt platform '%1' was chosen and %2 is not set")
                             .arg(chosen_platform(request.qt_options), missing));
    return 1;
  }
  if (request.opens_window && display == DisplayState::Unreachable) {
    PrintErrorLine(QStringLiteral("cannot open the display '%1'").arg(unreachable));
    return 1;
  }
  // The commands without a window draw nothing: they never reach for a display (nor warn about one).
  if (!request.opens_window) {
    for (qsizetype at; (at = request.qt_options.indexOf(QStringLiteral("-platform"))) >= 0;)
      request.qt_options.remove(at, std::min<qsizetype>(2, request.qt_options.size() - at));
    request.qt_options << QStringLiteral("-platform") << QStringLiteral("offscreen");
  }
  // A Wayland compositor named but gone beside a working X display: the window goes to X without Qt trying the first.
  if (request.opens_window && display == DisplayState::Reachable && !unreachable.isEmpty())
    request.qt_options << QStringLiteral("-platform") << QStringLiteral("xcb");
  return std::nullopt;
}

// Every change of the environment happens here, before the first thread (SDL's audio, the libraries') starts: another
// thread reading the environment while it changes can crash. Then the libraries; false when one fails.
bool set_environment_and_start(const char* argv0) {
  set_environment(argv0);
  if (!start_libraries()) return false;
  BindProgramHolepunch();
  return true;
}

// The application object's arguments: the program's name and Qt's own options, kept alive as long as it lives.
struct QtArguments {
  QtArguments(const char* program, const QStringList& options) {
    args.emplace_back(program);
    for (const QString& option : options) args.push_back(option.toLocal8Bit());
    for (QByteArray& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    argc = static_cast<int>(args.size());
  }
  std::vector<QByteArray> args;
  std::vector<char*> argv;
  int argc = 0;
};

// While the application object starts its platform: Qt's own messages held back, and a platform that cannot start
// (Qt would abort the program) said in one line, the program ending with 1. The handler is the process's, as Qt's
// message handler is; it is in force only while the application object is made.
class PlatformStartGuard {
 public:
  explicit PlatformStartGuard(const QString& platform) {
    platform_ = platform;
    held_.clear();
    previous_ = qInstallMessageHandler(&PlatformStartGuard::handle);
  }
  ~PlatformStartGuard() {
    qInstallMessageHandler(previous_);
    for (const auto& [type, text] : held_) previous_(type, QMessageLogContext(), text);
    held_.clear();
  }
  PlatformStartGuard(const PlatformStartGuard&) = delete;
  PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;

 private:
  static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtFatalMsg) {
      held_.emplace_back(type, text);
      return;
    }
    // the first thing Qt said names the cause ("could not connect to display :1999"); else its fatal text's first line
    const QString cause = held_.empty() ? text.section(QLatin1Char('\n'), 0, 0) : held_.front().second;
    PrintErrorLine(QStringLiteral("the window cannot open: the Qt platform '%1' did not start (%2)")
                       .arg(platform_.isEmpty() ? QStringLiteral("default") : platform_, cause.trimmed()));
    std::fflush(stdout);
    _exit(1);
  }
  // (the application's start runs on the main thread alone)
  static inline QString platform_;
  static inline std::vector<std::pair<QtMsgType, QString>> held_;
  static inline QtMessageHandler previous_ = nullptr;
};

// The named profile's settings (the current profile's without --profile), the current profile's, and the one the
// commands work on.
struct ProfileSettings {
  std::unique_ptr<Settings> named;
  std::unique_ptr<Settings> current;
  Settings* working = nullptr;
};

// Opens the settings: a headless command reads a profile and does not create one as a side effect; what writes checks
// first that the folder can be written; --profile becomes the current profile; --opengl switches the renderer from now
// on. The exit code when the program ends here.
std::optional<int> open_settings(const CommandLine& cl, const Request& request, ProfileSettings& settings) {
  const QString profile = request.has_profile ? cl.parser.value(cl.profile) : QString();
  if (request.has_profile && !request.opens_window && !profile.isEmpty()) {
    const Settings probe{QString()};
    if (!probe.GetProfiles().contains(profile)) {
      const QStringList known = probe.GetProfiles();
      PrintErrorLine(QStringLiteral("no profile named '%1' (%2)")
                         .arg(profile, known.isEmpty() ? QStringLiteral("there are none")
                                                       : QStringLiteral("the profiles are ") +
                                                             known.join(QStringLiteral(", "))));
      return 1;
    }
  }
  settings.named = std::make_unique<Settings>(profile);
  Settings& named = *settings.named;
  if (request.opens_window || request.has_profile || cl.parser.isSet(cl.opengl)) {
    const QString folder = QFileInfo(named.GetSettings()->fileName()).absolutePath();
    QTemporaryFile probe(folder + QStringLiteral("/.rovend-write-XXXXXX"));
    if (!QDir().mkpath(folder) || !probe.open()) {
      PrintErrorLine(QStringLiteral("cannot write the settings folder %1").arg(folder));
      return 1;
    }
  }
  if (request.has_profile) named.SetCurrentProfile(profile);
  settings.current = std::make_unique<Settings>(request.has_profile ? QString() : named.GetCurrentProfile());
  if (!named.GetCurrentProfile().isEmpty())
    QGuiApplication::setApplicationDisplayName(QStringLiteral("rovend-ng:%1").arg(named.GetCurrentProfile()));
  settings.working = request.has_profile ? &named : settings.current.get();
  if (cl.parser.isSet(cl.opengl)) {
    settings.working->SetRenderBackend(RenderBackend::OpenGL);
    settings.working->SetVulkanStartupPending(false);
    settings.working->Sync();
  }
  return std::nullopt;
}

// The interface without a command, else the command.
int dispatch(const CommandLine& cl, const Request& request, ProfileSettings& settings, const ProgramPorts& ports) {
  if (request.args.isEmpty())
    return ports.run_interface ? ports.run_interface(settings.working, cl.parser.isSet(cl.exit)) : 0;
  if (request.command != QLatin1String("stream") && request.args.size() > 1) {
    PrintErrorLine(QStringLiteral("%1 takes no arguments (its values are options), not '%2'")
                       .arg(request.command, request.args.mid(1).join(QLatin1Char(' '))));
    // regist and wakeup answer in their one JSON line, as for any other wrong value
    if (request.command == QLatin1String("regist")) std::puts("{\"error\":\"args\",\"ok\":false}");
    if (request.command == QLatin1String("wakeup")) std::puts("{\"ok\":false,\"error\":\"args\"}");
    return request.command == QLatin1String("list") ? 1 : 2;
  }
  if (request.command == QLatin1String("list")) {
    PrintConsoleList(settings.named.get());
    return 0;
  }
  if (request.command == QLatin1String("regist"))
    return TesmirRegist(cl.parser.value(cl.host), cl.parser.value(cl.accountid), cl.parser.value(cl.pin),
                        cl.parser.isSet(cl.ps5), cl.parser.value(cl.out), ports.regist_wait);
  if (request.command == QLatin1String("wakeup"))
    return WakeupCommand(key_value(cl.parser, cl.registkeyhex), cl.parser.value(cl.host), cl.parser.isSet(cl.ps5));
  if (request.args.size() < 2) {
    PrintErrorLine(QStringLiteral("stream needs the console's address as its last argument"));
    return usage(cl);
  }
  return run_stream_command(cl, request.args, *settings.named, settings.working, cl.parser.isSet(cl.exit), ports);
}

}  // namespace

QString PrintableText(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
      out += QStringLiteral("\\x%1").arg(static_cast<int>(u), 2, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

namespace {
int output_errno = 0;  // the reason the first failed write of standard output gave (the process's, as stdout is)
}  // namespace

void NoteOutputFailure() {
  if (std::ferror(stdout) && output_errno == 0) output_errno = errno;
}

void FlushOutput() {
  errno = 0;
  std::fflush(stdout);
  NoteOutputFailure();
}

base::Result<QByteArray> RegistKeyFromHex(const QString& hex) {
  if (!is_hex(hex))
    return base::Error(
        "--registkeyhex must be the regist key in hex as regist prints it (pairs of the digits 0-9 and a-f)");
  QByteArray key = QByteArray::fromHex(hex.toUtf8());
  const qsizetype given = key.size();
  while (!key.isEmpty() && key.back() == '\0') key.chop(1);
  if (key.isEmpty() || given > 16)
    return base::Error(QStringLiteral("--registkeyhex must be a regist key of 1 to 16 bytes, not %1 bytes")
                           .arg(given > 16 ? given : key.size())
                           .toStdString());
  return key;
}

void PrintErrorLine(const QString& text) {
  std::fprintf(stderr, "rovend: %s\n", qUtf8Printable(PrintableText(text)));
  std::fflush(stderr);
}

namespace {

// The program's results reached standard output: a write that failed (a full disk, a closed pipe's reader gone) is
// a failure of the command, never an exit code 0.
int checked_output(int code) {
  FlushOutput();
  if (!std::ferror(stdout)) return code;
  const int error = output_errno;
  PrintErrorLine(error != 0 ? QStringLiteral("cannot write standard output: %1").arg(QString::fromLocal8Bit(std::strerror(error)))
                            : QStringLiteral("cannot write standard output"));
  return code != 0 ? code : 1;
}

int run_program(int argc, char** argv, const ProgramPorts& ports) {
  register_types();
  name_the_program();
  CommandLine cl;
  Request request;
  if (const std::optional<int> end = read_command_line(argc, argv, cl, request)) return *end;
  if (!request.opens_window) TerminationSignals::ReleaseEarly();  // a headless command ends by a signal's default action
  if (const std::optional<int> end = check_display(request)) return *end;
  if (!set_environment_and_start(argc > 0 ? argv[0] : "")) return 1;

  // The shared OpenGL context is made with the application: a command without a window draws nothing and makes none
  // (on the offscreen platform with DISPLAY set, it would open the X display and load the system's GL driver).
  if (request.opens_window) QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QtArguments qt(argc > 0 ? argv[0] : "rovend", request.qt_options);
  std::optional<PlatformStartGuard> guard(std::in_place, chosen_platform(request.qt_options));
  QApplication app(qt.argc, qt.argv.data());
  guard.reset();
  QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tesmir.png")));

  ProfileSettings settings;
  if (const std::optional<int> end = open_settings(cl, request, settings)) return *end;
  return dispatch(cl, request, settings, ports);
}

}  // namespace

int RealMain(int argc, char** argv, const ProgramPorts& ports) { return checked_output(run_program(argc, argv, ports)); }
