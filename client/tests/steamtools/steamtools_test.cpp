// Steam's binary and text key-value formats, and the client's Steam shortcut written into a temporary Steam folder:
// the shortcut list with fields this program does not use, the artwork, the controller layout, and the failures.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <string>
#include <tuple>
#include <vector>

#include "steamtools/steamtools.h"
#include "steamtools/vdf.h"

namespace {

using steam::VdfField;
using steam::VdfType;

// Bytes of binary fields, written out by hand as Steam stores them.
std::string str(const std::string& key, const std::string& value) {
  // The type byte 1, the key, a zero byte, the value and a zero byte: str("a", "b") is 01 61 00 62
  // 00. The explicit length 1 is needed because a string built from "\0" alone would be empty.
  return std::string("\x01", 1) + key + std::string("\0", 1) + value + std::string("\0", 1);
}
// The caller passes the number as four bytes, lowest first; their count is not checked here.
std::string i32(const std::string& key, std::string le4) { return std::string("\x02", 1) + key + std::string("\0", 1) + le4; }
// The type byte 0, the key and its zero byte, then the fields of the body and the byte 8 that ends
// the map. Bodies may hold further maps.
std::string map(const std::string& key, const std::string& body) {
  return std::string("\x00", 1) + key + std::string("\0", 1) + body + "\x08";
}
// Takes ints so that bytes above 0x7f can be listed without a narrowing error.
std::string b(std::initializer_list<int> bytes) {
  std::string s;
  for (int v : bytes) s.push_back(static_cast<char>(v));
  return s;
}

// A shortcuts file of three entries, the second with fields of every kind (a float, 64-bit numbers, a wide text,
// tags, a field of a later Steam), and a byte after the root's end.
std::string sample_shortcuts() {
  // The appid bytes 01 02 03 84 are the number 0x84030201, which the reading test checks.
  const std::string first = map("0", i32("appid", b({0x01, 0x02, 0x03, 0x84})) + str("AppName", "Game One") +
                                         str("Exe", "\"/opt/one/run\"") + str("LaunchOptions", "") +
                                         map("tags", str("0", "favourite")));
  // In the fields spelled with b(), the first 0 after a key is the key's end and the value
  // follows: "Stamp" has the eight bytes 1 to 8. The wide text uses two bytes a character and ends
  // with a zero pair.
  const std::string second =
      map("1", i32("appid", b({0x11, 0x12, 0x13, 0x94})) + str("AppName", "Emulator") + str("Exe", "/usr/bin/emu") +
                   str("LaunchOptions", "-fullscreen") + b({0x03}) + "Scale" + b({0, 0x00, 0x00, 0x80, 0x3f}) +
                   b({0x07}) + "Stamp" + b({0, 1, 2, 3, 4, 5, 6, 7, 8}) + b({0x0a}) + "Neg" +
                   b({0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}) + b({0x05}) + "Wide" +
                   b({0, 'h', 0, 'i', 0, 0, 0}) + b({0x06}) + "Tint" + b({0, 1, 2, 3, 4}) +
                   str("SortAs", "emulator (later field)") + map("tags", ""));
  // This entry has no appid and no tags, and its name is not plain ASCII, so reading and writing
  // must neither require nor alter these.
  const std::string third = map("2", str("AppName", "Ünïcode ✓") + str("Exe", "\"/home/u/My Games/x\"") +
                                         str("LaunchOptions", "--profile=p2"));
  // The file ends in four bytes of 8: the ends of the third entry, of the shortcuts map and of the
  // root, then the byte the parser keeps as trailer.
  return map("shortcuts", first + second + third) + "\x08" + "\x08";
}

// A file that cannot be opened reads as empty, so the tests compare the result with known,
// non-empty contents or parse it.
std::string read_file(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = f.readAll();
  // The size is passed on because the binary format contains zero bytes.
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
// Creates the parent folders and replaces an existing file. A failed ASSERT leaves this helper
// alone; the calling test goes on.
void write_file(const QString& path, const std::string& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

TEST(BinaryVdf, ReadsEveryKindOfFieldAndWritesTheSameBytes) {
  const std::string bytes = sample_shortcuts();
  auto doc = steam::parse_binary_vdf(bytes);
  ASSERT_TRUE(doc) << doc.error().text();
  ASSERT_EQ(doc->fields.size(), 1u);
  const VdfField& list = doc->fields[0];
  ASSERT_EQ(list.children.size(), 3u);
  // The top bit of the id is set, so as a signed number it is negative; the cast gives the
  // expected value the same form.
  EXPECT_EQ(list.children[0].find("appid")->as_int32(), static_cast<std::int32_t>(0x84030201u));
  EXPECT_EQ(list.children[1].find("wide")->type, VdfType::WideString) << "keys compare without case";
  EXPECT_EQ(list.children[1].find("Neg")->raw.size(), 8u);
  EXPECT_EQ(list.children[2].find("AppName")->raw, "Ünïcode ✓");
  EXPECT_EQ(doc->trailer, "\x08");
  // The strongest check of the test: whatever the parser did not keep, such as a field's order or
  // the trailing byte, would show up as a difference.
  EXPECT_EQ(steam::write_binary_vdf(*doc), bytes);
}

TEST(BinaryVdf, RefusesDamagedFiles) {
  const std::string good = sample_shortcuts();
  // Dropping three bytes removes the trailer and the ends of the root and the shortcuts map. Forty
  // bytes end inside the first name, after "Game O". The cut number has two of its four bytes.
  const std::vector<std::tuple<const char*, std::string>> cases = {
      {"empty", ""},
      {"cut inside a map", good.substr(0, good.size() - 3)},
      {"cut inside a text", good.substr(0, 40)},
      {"cut inside a number", b({0x02}) + "n" + b({0, 1, 2})},
      {"unknown field type", b({0x09}) + "k" + b({0}) + "\x08"},
      {"wide text without its end", b({0x05}) + "w" + b({0, 'a', 0, 'b'})},
  };
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(steam::parse_binary_vdf(bytes)) << name;
  std::string deep;
  // A hundred maps, one inside the other. All of them and the root are closed below, so the depth
  // is the one reason to refuse the text.
  for (int i = 0; i < 100; ++i) deep += b({0x00}) + "m" + b({0});
  EXPECT_FALSE(steam::parse_binary_vdf(deep + std::string(100, '\x08') + "\x08")) << "nesting is bounded";
}

TEST(TextVdf, KeepsOtherEntriesWhenAValueIsSet) {
  // Puts the format's less common parts in one text: a byte order mark, a comment, a condition in
  // brackets, escaped quotes, words without quotes and a brace on the key's own line.
  const std::string text =
      "\xEF\xBB\xBF// made by Steam\n\"controller_config\"\n{\n\t\"some game\"\n\t{\n\t\t\"workshop\"\t\t\"123\"\n"
      "\t\t\"template\" \"xbox.vdf\" [$LINUX]\n\t}\n\t\"Quote \\\"d\\\"\" { bare value }\n}\n";
  auto nodes = steam::parse_text_vdf(text);
  ASSERT_TRUE(nodes) << nodes.error().text();
  ASSERT_EQ(nodes->size(), 1u);
  // A reference into the parsed tree, so the changes made through it are in what write_text_vdf
  // gets.
  auto& root = (*nodes)[0];
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[1].key, "Quote \"d\"");
  EXPECT_EQ(root.children[1].find("bare")->value, "value");
  // Both names differ in case from those in the text. The existing map and value must be found and
  // changed, not added a second time.
  root.map_child("Some Game").set_value("Workshop", "3049833406");
  root.map_child("new one").set_value("workshop", "1");
  auto again = steam::parse_text_vdf(steam::write_text_vdf(*nodes));
  ASSERT_TRUE(again) << again.error().text();
  const auto& r = (*again)[0];
  // The two maps of the input and "new one"; a fourth would mean that "Some Game" was added beside
  // "some game".
  ASSERT_EQ(r.children.size(), 3u);
  EXPECT_EQ(r.children[0].find("workshop")->value, "3049833406");
  EXPECT_EQ(r.children[0].find("template")->value, "xbox.vdf");
  // The quotes were unescaped on reading and have to be escaped again on writing for this key to
  // survive the second parse.
  EXPECT_EQ(r.children[1].key, "Quote \"d\"");
  EXPECT_EQ(r.children[2].find("workshop")->value, "1");

  // In order: a map that is not closed, a closing brace without a map, a text without its end
  // quote, a map without a key and a key without a value.
  for (const char* bad : {"\"a\" {", "\"a\" \"b\" }", "\"a", "{ \"b\" }", "\"a\""})
    EXPECT_FALSE(steam::parse_text_vdf(bad)) << bad;
}

// One call of the progress callback. A failure has ok false, and done marks the last message of a
// run.
struct Message {
  std::string text;
  bool ok;
  bool done;
  // Lets EXPECT_EQ compare whole lists of messages, order included.
  friend bool operator==(const Message&, const Message&) = default;
};
// GoogleTest finds this by its argument's type and prints the fields instead of raw bytes when a
// comparison fails.
void PrintTo(const Message& m, std::ostream* os) { *os << "(" << m.text << ", " << m.ok << ", " << m.done << ")"; }

// A temporary Steam folder with one user (and an older second one).
class SteamFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running without a folder.
    ASSERT_TRUE(home_.isValid());
    // This place below the home folder is where SteamTools finds Steam when it is given no folder.
    steam_ = home_.path() + "/.local/share/Steam";
    QDir().mkpath(steam_ + "/userdata/22/config");
    // A user folder without a localconfig.vdf, which must not be taken for the current user.
    QDir().mkpath(steam_ + "/userdata/0");
    write_file(steam_ + "/userdata/22/config/localconfig.vdf", "\"x\" {}");
    QFile(steam_ + "/userdata/22/config/localconfig.vdf")
        .setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime);
    QDir().mkpath(steam_ + "/userdata/1234/config");
    write_file(steam_ + "/userdata/1234/config/localconfig.vdf", "\"x\" {}");
    // One picture for each kind of artwork, which become the five files that the artwork tests
    // look for.
    for (const char* key : {"landscape", "portrait", "hero", "icon", "logo"}) {
      QImage picture(8, 4, QImage::Format_ARGB32);
      picture.fill(Qt::red);
      artwork_.insert(key, picture);
    }
  }
  QString shortcuts() const { return steam_ + "/userdata/1234/config/shortcuts.vdf"; }
  QString grid() const { return steam_ + "/userdata/1234/config/grid"; }

  // Runs the whole shortcut creation and returns its messages in order. The program path is the
  // same in each run, so runs differ in name and options alone. An empty steam_dir leaves the
  // search to the library, below the temporary home. The callback writes to a local list, so it
  // must not be called after createSteamShortcut returns.
  std::vector<Message> run(const QString& name, const QString& options, const QString& steam_dir = {}) {
    std::vector<Message> out;
    steam::ShortcutRequest request{name, "/opt/rovend/bin/rovend", options, steam_dir, artwork_, home_.path()};
    steam::createSteamShortcut(request, [&](const QString& text, bool ok, bool done) {
      out.push_back({text.toStdString(), ok, done});
    });
    return out;
  }
  // Reads the list back from disk with a fresh SteamTools, so tests see what was written and not
  // what an earlier object held. A file that cannot be parsed gives an empty list.
  std::vector<steam::SteamShortcutEntry> entries() {
    steam::SteamTools tools(nullptr, nullptr, steam_);
    auto list = tools.parseShortcuts();
    return list ? *list : std::vector<steam::SteamShortcutEntry>{};
  }
  // The messages that are not the library's own progress texts.
  static std::vector<Message> steps(const std::vector<Message>& all) {
    std::vector<Message> out;
    // rfind with position 0 can match only at the start, so a result other than 0 means that the
    // text does not begin with this prefix.
    for (const auto& m : all)
      if (m.text.rfind("[I] Read ", 0) != 0 && m.text.rfind("[I] Wrote ", 0) != 0 &&
          m.text.rfind("[I] No Steam", 0) != 0 && m.text.rfind("[I] Controller layout", 0) != 0)
        out.push_back(m);
    return out;
  }

  // Removes the folder and everything in it when the fixture goes, so each test starts with a new
  // one.
  QTemporaryDir home_;
  QString steam_;
  QMap<QString, QImage> artwork_;
};

TEST_F(SteamFolder, FoundFromAnEmptyFolderAtTheUserWhoUsedSteamLast) {
  steam::SteamTools tools(nullptr, nullptr, {}, home_.path());
  ASSERT_TRUE(tools.steamExists());
  EXPECT_EQ(tools.userDir(), "1234");
  // steamDir gives the path with links resolved; the expected path is resolved too, as the
  // temporary folder may lie behind a link.
  EXPECT_EQ(tools.steamDir(), QFileInfo(steam_).canonicalFilePath());

  QTemporaryDir empty;
  EXPECT_FALSE(steam::SteamTools(nullptr, nullptr, {}, empty.path()).steamExists());
  EXPECT_FALSE(steam::SteamTools(nullptr, nullptr, empty.path()).steamExists()) << "a chosen folder without users";
  // Without Steam there is a single message, which is both the error and the end.
  const auto messages = run("rovend-ng", "", empty.path());
  EXPECT_EQ(messages, (std::vector<Message>{{"[E] Steam does not exist, cannot create Steam Shortcut", false, true}}));
  EXPECT_FALSE(QFile::exists(empty.path() + "/userdata"));
}

TEST_F(SteamFolder, AddsThenUpdatesKeepingEveryOtherShortcutByteForByte) {
  write_file(shortcuts(), sample_shortcuts());
  // The parsed original, against which the first three entries are compared after the writes.
  const auto before = steam::parse_binary_vdf(sample_shortcuts());
  // An entry of this program with other options, which must stay as it is.
  {
    steam::SteamTools tools(nullptr, nullptr, steam_);
    auto list = *tools.parseShortcuts();
    list.push_back(tools.buildShortcutEntry("rovend-ng", "/opt/rovend/bin/rovend", "--profile=p2", {}));
    ASSERT_TRUE(tools.updateShortcuts(list));
  }
  // Copies the fields, because the list that entries returns is gone at the end of this statement.
  const auto own_other = entries().back().fields();

  auto added = run("rovend-ng", "");
  EXPECT_EQ(steps(added), (std::vector<Message>{{"[I] Adding Steam entry rovend-ng", true, false},
                                                {"[I] Added Steam entry: rovend-ng", true, true}}));
  auto list = entries();
  // Three sample entries, the one with --profile=p2 and the new one. The p2 entry has the same
  // name and program, yet its other options keep it from being updated.
  ASSERT_EQ(list.size(), 5u);
  for (std::size_t i = 0; i < 3; ++i) {
    VdfField expected = before->fields[0].children[i];
    EXPECT_EQ(list[i].fields(), expected) << "entry " << i << " kept";
  }
  EXPECT_EQ(list[3].fields(), own_other);
  EXPECT_EQ(list[4].getAppName(), "rovend-ng");
  EXPECT_EQ(list[4].getExe(), "/opt/rovend/bin/rovend");
  EXPECT_EQ(list[4].getLaunchOptions(), "");

  // A new name with the same program and options: the name does not take part in finding the entry
  // to update.
  auto updated = run("Rovend Renamed", "");
  EXPECT_EQ(steps(updated), (std::vector<Message>{{"[I] Updating Steam entry", true, false},
                                                  {"[I] Updated Steam entry: Rovend Renamed", true, true}}));
  list = entries();
  ASSERT_EQ(list.size(), 5u) << "the same options replace";
  EXPECT_EQ(list[4].getAppName(), "Rovend Renamed");
  EXPECT_EQ(list[3].fields(), own_other) << "other options untouched";

  auto other = run("rovend-ng p3", "--profile=p3");
  EXPECT_EQ(steps(other).front(), (Message{"[I] Adding Steam entry rovend-ng p3", true, false}));
  EXPECT_EQ(entries().size(), 6u) << "other options add";

  // The file is still Steam's format with the list at its place and the trailing byte kept.
  const auto bytes = read_file(shortcuts());
  auto doc = steam::parse_binary_vdf(bytes);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->trailer, "\x08");
  // The key of an entry is its place in the list, so the sixth has "5".
  EXPECT_EQ(doc->fields[0].children[5].key, "5");
  // Counts files and not folders, so the grid folder beside them does not matter.
  EXPECT_EQ(QDir(QFileInfo(shortcuts()).absolutePath()).entryList(QDir::Files).size(), 2)
      << "no temporary file is left (shortcuts and localconfig)";
}

TEST_F(SteamFolder, StoresArtworkAndTheControllerLayout) {
  // A layout file that already holds another game, whose entry must still be there after the run.
  write_file(steam_ + "/steamapps/common/Steam Controller Configs/1234/config/configset_controller_neptune.vdf",
             "\"controller_config\"\n{\n\t\"other game\"\n\t{\n\t\t\"workshop\"\t\t\"77\"\n\t}\n}\n");
  // There is no shortcuts file yet, so this run also has to create one.
  run("Rovend-NG", "--profile=p2");
  const auto list = entries();
  ASSERT_EQ(list.size(), 1u);
  const QString id = QString::number(list[0].appId());
  // The id comes from the program path in quotes and the name; the options have no part in it. Its
  // top bit is set, hence the lower limit checked next.
  EXPECT_EQ(list[0].appId(), steam::SteamTools::shortcutId("\"/opt/rovend/bin/rovend\"", "Rovend-NG"));
  EXPECT_GE(list[0].appId(), 0x80000000u);
  for (const char* suffix : {".png", "p.png", "_hero.png", "_icon.png", "_logo.png"}) {
    const QImage stored(grid() + "/" + id + suffix);
    EXPECT_EQ(stored.size(), QSize(8, 4)) << suffix;
  }
  // The entry names its icon by full path, which must be the file just stored in the grid folder.
  EXPECT_EQ(QString::fromStdString(list[0].fields().find("icon")->raw), grid() + "/" + id + "_icon.png");
  EXPECT_EQ(list[0].fields().find("StartDir")->raw, "\"/opt/rovend/bin\"");

  auto nodes = steam::parse_text_vdf(
      read_file(steam_ + "/steamapps/common/Steam Controller Configs/1234/config/configset_controller_neptune.vdf"));
  ASSERT_TRUE(nodes);
  const auto& root = (*nodes)[0];
  EXPECT_EQ(root.find("other game")->find("workshop")->value, "77");
  EXPECT_EQ(root.find("rovend-ng")->find("workshop")->value, "3049833406");
}

// A renamed entry has another id: its old pictures go, unless an entry that stays shares the id (the same program
// and name with other options); the pictures of other shortcuts and files this writer does not name stay.
TEST_F(SteamFolder, ARenamedEntryTakesItsArtworkAlongUnlessItsIdStaysInUse) {
  write_file(shortcuts(), sample_shortcuts());
  const QString first = QString::number(entries()[0].appId());
  QDir().mkpath(grid());
  write_file(grid() + "/" + first + "p.png", "first entry's picture");
  write_file(grid() + "/notes.txt", "the user's");
  // Counts the files of one id out of the five a complete set has.
  const auto pictures = [&](const QString& id) {
    QStringList out;
    for (const char* suffix : {".png", "p.png", "_hero.png", "_icon.png", "_logo.png"})
      if (QFile::exists(grid() + "/" + id + suffix)) out << suffix;
    return out.size();
  };
  // Returns the id of the first entry with this name, or an empty text if there is none. Two
  // entries may share a name; here these also share the program and therefore the id.
  const auto id_of = [&](const QString& name) {
    for (const auto& e : entries())
      if (e.getAppName() == name) return QString::number(e.appId());
    return QString();
  };

  run("rovend-ng", "--profile=p2");
  // Same name and program as the run before but other options: a second entry with the same id and
  // one set of pictures for both.
  run("rovend-ng", "");
  const QString shared = id_of("rovend-ng");
  ASSERT_EQ(pictures(shared), 5);
  run("Rovend Renamed", "");
  EXPECT_EQ(pictures(shared), 5) << "still the id of the entry with --profile=p2";
  const QString renamed = id_of("Rovend Renamed");
  // With equal ids the picture counts below would prove nothing.
  ASSERT_NE(renamed, shared);
  EXPECT_EQ(pictures(renamed), 5);

  // No other entry has the id of "Rovend Renamed", so this time the old pictures must go.
  run("Third Name", "");
  EXPECT_EQ(pictures(renamed), 0);
  EXPECT_EQ(pictures(id_of("Third Name")), 5);
  EXPECT_EQ(pictures(shared), 5);
  EXPECT_TRUE(QFile::exists(grid() + "/" + first + "p.png"));
  EXPECT_TRUE(QFile::exists(grid() + "/notes.txt"));
  // Three sample entries and two of this program: the renames replaced an entry and did not add
  // one.
  EXPECT_EQ(entries().size(), 5u);
}

TEST_F(SteamFolder, AFailureIsTheLastMessageAndNothingAfterItIsWritten) {
  // A damaged shortcuts file: nothing is written over it.
  write_file(shortcuts(), sample_shortcuts().substr(0, 30));
  auto messages = run("rovend-ng", "");
  ASSERT_FALSE(messages.empty());
  EXPECT_FALSE(messages.back().ok);
  EXPECT_TRUE(messages.back().done);
  EXPECT_NE(messages.back().text.find("Cannot read Steam shortcuts"), std::string::npos) << messages.back().text;
  // The comparison with i + 1 leaves out the last message and avoids subtracting from an unsigned
  // size.
  for (std::size_t i = 0; i + 1 < messages.size(); ++i) EXPECT_FALSE(messages[i].done);
  EXPECT_EQ(read_file(shortcuts()), sample_shortcuts().substr(0, 30));
  // The list is read before any artwork is stored, so the failure leaves no grid folder behind.
  EXPECT_FALSE(QFile::exists(grid()));

  // The artwork cannot be stored (its folder is a file): the shortcuts stay as they were, no layout is set.
  write_file(shortcuts(), sample_shortcuts());
  // A plain file in the folder's place makes storing the pictures fail while the shortcuts file
  // itself is readable.
  write_file(grid(), "not a folder");
  messages = run("rovend-ng", "");
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().ok, false);
  EXPECT_EQ(messages.back().done, true);
  for (const auto& m : messages) EXPECT_EQ(m.text.find("Added Steam entry"), std::string::npos);
  // The artwork comes before the shortcuts file is written and the layout after it; a failure at
  // the artwork therefore leaves both untouched.
  EXPECT_EQ(read_file(shortcuts()), sample_shortcuts());
  EXPECT_FALSE(QFile::exists(steam_ + "/steamapps"));
}

}  // namespace
