// Lookups through translation files in a message directory, and malformed
// files fed at random.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "messages/api_messages.h"

namespace {

namespace fs = std::filesystem;
using kv::ApiMessages;

// Language 1 selects the files ending in "_de"; the tests write kv_msg_de and zrm_msg_de for it.
constexpr uint8_t kGerman = 1;

// A fresh message directory, removed with everything in it at the end.
class MessageDirectory {
public:
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern has to be a mutable std::string.
  // A failure throws, so no test runs against a missing directory.
  MessageDirectory() {
    std::string pattern = (fs::temp_directory_path() / "kv_messages_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~MessageDirectory() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(path_, ec);
  }
  MessageDirectory(const MessageDirectory&) = delete;
  MessageDirectory& operator=(const MessageDirectory&) = delete;

  void write(const std::string& name, const std::string& content) const {
    // Binary mode with trunc writes the bytes exactly as given and replaces whatever an earlier
    // write left.
    std::ofstream out(fs::path(path_) / name, std::ios::binary | std::ios::trunc);
    out << content;
  }
  const char* path() const { return path_.c_str(); }

private:
  std::string path_;
};

// One file lookup case: the kv_msg_de content, the lookup to make, and the text getText must give.
struct FileCase {
  const char* name;
  std::string content;
  uint32_t type;
  uint32_t id;
  uint8_t language;
  std::string expected;
};

// A header that does not match skips as many following lines as its count, whatever those lines
// hold. Here the type-14 header with count 2 skips "#0x0B:1" and the "Falsch" entry, so a type-11
// search lands on "#0x0B:3". A type-14 search instead meets "#0x0B:1" as its first line, which is
// not an entry, and falls back.
const std::string kGermanApiFile =
    "#0x0E:2\n"
    "#0x0B:1\n"
    "0x0001:\"Falsch: im Abschnitt von Typ 14\"\n"
    "#0x0B:3\n"
    "0x0001:\"Kein Controller\"\n"
    "0x0002:\"Funktion \"neu\" nicht unterst\xC3\xBCtzt\\n\"\n"
    "0x0003:\"\"\n"
    "0x0005:\"Ung\xC3\xBCltiger Steuercode\n"
    "#0x0B:1\n"
    "0x0006:\"Aus einem sp\xC3\xA4teren Abschnitt\"\n";

TEST(TranslationFile, LookupsFindTheFileTextOrFallBackToTheBuiltIn) {
  // A negative count skips nothing, so the next header is read at once. A count past the end of
  // the file, or one too large to hold, finds no section. The 3000-character entry does not fit
  // the line buffer and falls back. The 1500-character line is read in parts, and its remainder,
  // not being an entry, ends the section before 0x0001.
  const std::vector<FileCase> cases = {
      {"German section found behind the skipped type-14 section", kGermanApiFile, 11, 1, kGerman,
       "(0x0B:0x0001): Kein Controller"},
      {"text keeps inner quotes and backslash pairs, bytes unchanged", kGermanApiFile, 11, 2, kGerman,
       "(0x0B:0x0002): Funktion \"neu\" nicht unterst\xC3\xBCtzt\\n"},
      {"empty file text falls back", kGermanApiFile, 11, 3, kGerman, "(0x0B:0x0003): Controller not supported"},
      {"entry without a closing quote falls back", kGermanApiFile, 11, 5, kGerman,
       "(0x0B:0x0005): Invalid driver control code"},
      {"missing id falls back to English", kGermanApiFile, 11, 7, kGerman,
       "(0x0B:0x0007): Memory allocation failed"},
      {"later section of the same type is never searched", kGermanApiFile, 11, 6, kGerman,
       "(0x0B:0x0006): Invalid firmware opcode"},
      {"language 0 never reads the file", kGermanApiFile, 11, 1, 0, "(0x0B:0x0001): No controller"},
      {"a file of another language is not read", kGermanApiFile, 11, 1, 5, "(0x0B:0x0001): No controller"},
      {"a type-14 section ends at its first line that is not an entry", kGermanApiFile, 14, 0x00C4, kGerman,
       "(0x0E:0x00C4): Invalid port map"},
      {"count smaller than the entries: the leftover entry ends the search",
       "#0x0E:1\n0x00C4:\"a\"\n0x00C5:\"b\"\n#0x0B:1\n0x0001:\"Kein\"\n", 11, 1, kGerman,
       "(0x0B:0x0001): No controller"},
      {"negative count skips no line", "#0x0E:-5\n#0x0B:1\n0x0001:\"Kein\"\n", 11, 1, kGerman,
       "(0x0B:0x0001): Kein"},
      {"count larger than the file", "#0x0E:1000\n0x00C4:\"a\"\n", 11, 1, kGerman,
       "(0x0B:0x0001): No controller"},
      {"count too large for any number", "#0x0E:99999999999999999999999\n0x00C4:\"a\"\n", 11, 1, kGerman,
       "(0x0B:0x0001): No controller"},
      {"blank first line", "\n#0x0B:1\n0x0001:\"Kein\"\n", 11, 1, kGerman, "(0x0B:0x0001): No controller"},
      {"file without sections", "0x0001:\"Kein\"\n", 11, 1, kGerman, "(0x0B:0x0001): No controller"},
      {"empty file", "", 11, 1, kGerman, "(0x0B:0x0001): No controller"},
      {"truncated header", "#0x0B", 11, 1, kGerman, "(0x0B:0x0001): No controller"},
      {"truncated entry", "#0x0B:5\n0x0001:\"Kei", 11, 1, kGerman, "(0x0B:0x0001): No controller"},
      {"short entry line", "#0x0B:1\n0x1\n", 11, 1, kGerman, "(0x0B:0x0001): No controller"},
      {"last line without line end", "#0x0B:1\n0x0001:\"Kein\"", 11, 1, kGerman, "(0x0B:0x0001): Kein"},
      {"an entry longer than the line buffer falls back",
       "#0x0B:1\n0x0001:\"" + std::string(3000, 'k') + "\"\n", 11, 1, kGerman, "(0x0B:0x0001): No controller"},
      {"the rest of a long line ends the section",
       "#0x0B:2\n0x0009:\"" + std::string(1500, 'k') + "\"\n0x0001:\"Kein\"\n", 11, 1, kGerman,
       "(0x0B:0x0001): No controller"},
      {"type-15 text keeps its severity digit in front",
       "#0x0F:1\n0x0002:\"1Einheit herabgesetzt: Einheit #\"\n", 15, 2, kGerman,
       "1(0x0F:0x0002): Einheit herabgesetzt: Einheit #"},
      {"type 13 is never read from a file", "#0x0D:1\n0x0001:\"Nur root\"\n", 13, 1, kGerman,
       "(0x0D:0x0001): (0x0D:0x0001): Only root/administrator can run this program."},
  };
  // Each case gets its own directory and object, so no file and no ring state carries over between
  // cases.
  for (const FileCase& c : cases) {
    MessageDirectory dir;
    dir.write("kv_msg_de", c.content);
    // This English file would answer "English file" for id 1 if language 0 read files. The
    // language-0 case expecting "No controller" shows that it does not.
    dir.write("kv_msg_en", "#0x0B:1\n0x0001:\"English file\"\n");
    ApiMessages messages;
    EXPECT_EQ(messages.getText(c.type, c.id, dir.path(), c.language), c.expected) << c.name;
    // The guard must be released on every path, including files that fail to parse.
    EXPECT_FALSE(messages.isBusy()) << c.name;
  }
}

TEST(TranslationFile, DaemonTypesUseTheirOwnPrefix) {
  MessageDirectory dir;
  // Types 12 and 19 read zrm_msg_de. The type-19 entry in kv_msg_de is ignored, so id 4 gives the
  // built-in "Last updated ", and id 5, absent from the zrm file, also falls back.
  dir.write("zrm_msg_de", "#0x0C:1\n0x0000:\"KEIN FEHLER\"\n#0x13:2\n0x000A:\"Gut\"\n0x0006:\" Minute(n)\"\n");
  dir.write("kv_msg_de", "#0x13:1\n0x0004:\"falsche Datei\"\n");
  ApiMessages messages;
  // Type 12 gets the usual prefix, while type 19 texts come back bare with their leading blank
  // kept.
  EXPECT_STREQ(messages.getText(12, 0, dir.path(), kGerman), "(0x0C:0x0000): KEIN FEHLER");
  EXPECT_STREQ(messages.getText(19, 10, dir.path(), kGerman), "Gut");
  EXPECT_STREQ(messages.getText(19, 6, dir.path(), kGerman), " Minute(n)");
  EXPECT_STREQ(messages.getText(19, 4, dir.path(), kGerman), "Last updated ");
  EXPECT_STREQ(messages.getText(19, 5, dir.path(), kGerman), "This page will automatically refresh every ");
}

TEST(TranslationFile, MissingDirectoryOrNullDirectoryFallsBack) {
  ApiMessages messages;
  // A directory that does not exist and a null directory both leave the built-in text.
  EXPECT_STREQ(messages.getText(11, 1, "/nonexistent/kv_messages", kGerman), "(0x0B:0x0001): No controller");
  EXPECT_STREQ(messages.getText(11, 1, nullptr, kGerman), "(0x0B:0x0001): No controller");
}

// The path "<directory>/kv_msg_de" must fit in the path buffer with its NUL;
// a longer one reads no file.
TEST(TranslationFile, DirectoryTooLongForThePathGivesTheBuiltInText) {
  MessageDirectory base;
  // The full path is base + "/" + filler + "/kv_msg_de", so its length is fixed + filler. The
  // assertion keeps filler at least 1 for the shortest length tried.
  const std::size_t fixed = std::strlen(base.path()) + std::strlen("/") + std::strlen("/kv_msg_de");
  ASSERT_LT(fixed, ApiMessages::kPathBufferSize - 1);
  for (std::size_t pathLength : {ApiMessages::kPathBufferSize - 1, ApiMessages::kPathBufferSize,
                                 ApiMessages::kPathBufferSize + 200}) {
    // Components of at most 100 characters, so each one is a valid name.
    const std::size_t filler = pathLength - fixed;
    std::string dir = std::string(base.path()) + "/";
    // Every 101st filler character is a slash unless it is the last one. So no component exceeds
    // 100 characters and the directory never ends in a slash.
    for (std::size_t i = 0; i < filler; ++i) dir += (i % 101 == 100 && i + 1 != filler) ? '/' : 'd';
    fs::create_directories(dir);
    // The real file answers "Kein", and only a lookup that builds the whole path reaches it.
    std::ofstream(dir + "/kv_msg_de") << "#0x0B:1\n0x0001:\"Kein\"\n";
    // What a path cut to fit the buffer would name instead.
    std::ofstream(dir + "/kv_msg_d") << "#0x0B:1\n0x0001:\"Abgeschnitten\"\n";
    // Confirms that the built path has exactly the length under test.
    ASSERT_EQ((dir + "/kv_msg_de").size(), pathLength);
    ApiMessages messages;
    // At kPathBufferSize - 1 characters the path and its NUL exactly fill the buffer, so the file
    // is read. At kPathBufferSize or more nothing is read, neither the real file nor the shortened
    // kv_msg_d.
    const std::string expected = pathLength < ApiMessages::kPathBufferSize ? "(0x0B:0x0001): Kein"
                                                                           : "(0x0B:0x0001): No controller";
    EXPECT_EQ(messages.getText(11, 1, dir.c_str(), kGerman), expected) << pathLength;
  }
}

// Random and malformed files: every lookup ends with a file text behind the
// right prefix or the built-in text, never past a buffer.
TEST(TranslationFile, MalformedFilesNeverBreakALookup) {
  // A fixed seed makes every round's files the same on each run, so a failing round can be
  // repeated.
  std::mt19937 rng(20240611u);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto randomBytes = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(pick(0, 255)));
    return s;
  };
  // The counts cover zero, negatives, the 32-bit limits, a value past any 32-bit range, empty
  // text, non-numeric text and a leading blank.
  const std::vector<std::string> countTexts = {"0", "1", "3", "-1", "-2147483648", "2147483647",
                                               "99999999999999999999", "", "x", " 2"};
  // The types include a one-digit form, types with and without file support, an empty type, a
  // non-hex type and a doubled one.
  const std::vector<std::string> typeTexts = {"0B", "B", "0E", "13", "0F", "0C", "FF", "", "G", "0B0B"};
  MessageDirectory dir;
  ApiMessages messages;
  std::array<char, ApiMessages::kLineBufferSize> buffer;
  int fileTexts = 0;
  for (int round = 0; round < 300; ++round) {
    std::string file;
    const int lines = pick(0, 30);
    for (int l = 0; l < lines; ++l) {
      // Headers and entries each come up 2 times in 8. Entries carry an id from 0 to 12 and a run
      // of one letter; they lose their closing quote 1 time in 4 and gain an extra quote pair 1
      // time in 6. The other lines are random bytes, 1000 to 2500 quotes, a run of one structural
      // character, or blank.
      switch (pick(0, 7)) {
        case 0:
        case 1:
          file += "#0x" + typeTexts[pick(0, typeTexts.size() - 1)] + ":" +
                  countTexts[pick(0, countTexts.size() - 1)];
          break;
        case 2:
        case 3: {
          char id[16];
          std::snprintf(id, sizeof id, "0x%04X:\"", pick(0, 12));
          file += id + std::string(pick(0, 40), 'a' + pick(0, 25));
          if (pick(0, 3) != 0) file += "\"";
          if (pick(0, 5) == 0) file += "\"\"";
          break;
        }
        case 4:
          file += randomBytes(pick(0, 80));
          break;
        case 5:
          file += "0x" + std::string(pick(1000, 2500), '"');
          break;
        case 6:
          file += std::string(pick(0, 8), "0x#:\"\n"[pick(0, 5)]);
          break;
        default:
          break;  // a blank line
      }
      // The last line ends without a newline about half the time, so unterminated final lines are
      // covered too.
      if (l + 1 < lines || pick(0, 1) == 0) file += "\n";
    }
    dir.write("kv_msg_de", file);
    // Both files get the same content, so the daemon types 12 and 19 see it as well.
    dir.write("zrm_msg_de", file);
    for (uint32_t type : {11u, 14u, 15u, 12u, 19u}) {
      for (uint32_t id = 0; id <= 12; ++id) {
        // findInFile writes into the given buffer and returns it, empty when no file text is
        // found. Its text must stay below kLineBufferSize - 8 characters.
        char* fileText = ApiMessages::findInFile(buffer, type, id, dir.path(), kGerman);
        ASSERT_EQ(fileText, buffer.data());
        ASSERT_LT(std::strlen(fileText), ApiMessages::kLineBufferSize - 8);

        const std::string text = messages.getText(type, id, dir.path(), kGerman);
        const std::string builtIn = ApiMessages::findBuiltIn(type, id);
        // An empty result is accepted only when the built-in table has no text either.
        if (text.empty()) {
          EXPECT_TRUE(builtIn.empty()) << "round " << round;
          continue;
        }
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "(0x%02X:0x%04X): ", type, id);
        if (fileText[0] != '\0') ++fileTexts;
        // Type 19 has no prefix, so the result must equal the file text when there is one and the
        // built-in text otherwise. For other types the prefix is searched for anywhere, because
        // type 15 puts its severity digit before it.
        if (type == 19) {
          EXPECT_EQ(text, fileText[0] != '\0' ? std::string(fileText) : builtIn) << "round " << round;
        } else {
          EXPECT_NE(text.find(prefix), std::string::npos) << "round " << round << ": " << text;
        }
        // Bounds the result by the line buffer plus room for the prefix.
        EXPECT_LT(text.size(), ApiMessages::kLineBufferSize + 32);
      }
    }
    // No round may end with the guard held.
    ASSERT_FALSE(messages.isBusy());
  }
  // Guards against a vacuous run: at least one lookup over all rounds must have found a file text.
  EXPECT_GT(fileTexts, 0) << "the generated files should hold some findable entries";
}

}  // namespace
