// The update tool's exception type and its numbered catalogue.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "frontend/kv_exception.h"
#include "frontend/message_catalog.h"

namespace {

TEST(KvException, ACodeGivesTheCatalogueTextAndEachReportAddsALineEnd) {
  // Each getMessage call prepends another line end and keeps it, so the second call shows two. The
  // copy inherits the accumulated text and adds its own on reading.
  KV_Exception e(1);
  EXPECT_EQ(e.getMessage(), "\nError: (VAVUZARE:001) Only root/administrator can run this program.");
  EXPECT_EQ(e.getMessage(), "\n\nError: (VAVUZARE:001) Only root/administrator can run this program.");
  KV_Exception copy(e);
  EXPECT_EQ(copy.getMessage(), "\n\n\nError: (VAVUZARE:001) Only root/administrator can run this program.");
}

TEST(KvException, CodesKeepThreeDigitsAndUnknownCodesHaveNoText) {
  // Codes print as three digits, so 8 becomes 008. 0, -1 and 143 lie outside 1..142 and print
  // question marks with no text, the \? escapes keeping them from forming a trigraph.
  const std::pair<int, std::string> cases[] = {
      {94, "\nError: (VAVUZARE:094) Invalid OS architecture for the application."},
      {142, "\nError: (VAVUZARE:142) Unit cannot be created - maximum num of active drive limit reached."},
      {23, "\nError: (VAVUZARE:023) No controller detected.\nMake sure respective device drivers are loaded."},
      {8, "\nError: (VAVUZARE:008) Invalid ID specified.  Found a specified ID already in use."},
      {49, "\nError: (VAVUZARE:049) Invalid background task time speci" "fication."},
      {0, "\nError: (VAVUZARE:?\?\?)"},
      {143, "\nError: (VAVUZARE:?\?\?)"},
      {-1, "\nError: (VAVUZARE:?\?\?)"},
  };
  for (const auto& [code, text] : cases) {
    KV_Exception e(code);
    EXPECT_EQ(e.getMessage(), text) << code;
  }
}

TEST(KvException, FreeTextsAndTheirFixedReplacements) {
  // A null C string and an empty C string each get a fixed text, while an empty std::string gives
  // only the line end.
  KV_Exception null(static_cast<const char*>(nullptr));
  EXPECT_EQ(null.getMessage(), "\nInvalid Error Message.");
  KV_Exception empty("");
  EXPECT_EQ(empty.getMessage(), "\nAn Unknown Error Occurred.");
  KV_Exception emptyString(std::string{});
  EXPECT_EQ(emptyString.getMessage(), "\n");
  KV_Exception library("(0x0B:0x0002): Feature not supported");
  EXPECT_EQ(library.getMessage(), "\n(0x0B:0x0002): Feature not supported");
  // Of the four-argument constructor, only the first text reaches the message.
  KV_Exception four("a", "b", "c", 7);
  EXPECT_EQ(four.getMessage(), "\na");
}

TEST(KvException, AThrownCopyCarriesTheMessage) {
  try {
    // Caught by reference, the thrown object still yields the catalogue text for code 11.
    throw KV_Exception(11);
  } catch (KV_Exception& e) {
    EXPECT_EQ(e.getMessage(), "\nError: (VAVUZARE:011) Invalid command.");
  }
}

TEST(MessageCatalog, OneProcessWideCatalogue) {
  // Both calls return the same pointer.
  EXPECT_EQ(messageCatalogInstance(), messageCatalogInstance());
}

TEST(MessageCatalog, PrintAllWritesEveryEntryInCodeOrder) {
  std::ostringstream out;
  // The real buffer is restored before any assertion, so failure messages go to the terminal.
  std::streambuf* saved = std::cout.rdbuf(out.rdbuf());
  messageCatalogInstance()->printAll();
  std::cout.rdbuf(saved);
  const std::string text = out.str();
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  // 142 entries give 144 lines, because the texts of entries 23 and 137 each hold one line end.
  EXPECT_EQ(lines, 144u);
  EXPECT_EQ(text.rfind("Error: (CLI:001) Only root/administrator can run this program.\nError: (CLI:002) ", 0), 0u);
  EXPECT_NE(text.find("Error: (CLI:137) A configuration of mixed SATA and SAS drives is not supported\n"
                      "by the current controller.\nError: (CLI:138) "),
            std::string::npos);
  const std::string last = "Error: (CLI:142) Unit cannot be created - maximum num of active drive limit reached.\n";
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  // Codes rise one by one from 1 to 142.
  int expected = 1;
  // The three digits after each "(CLI:" are read, and the search resumes one past the match.
  for (std::size_t at = text.find("(CLI:"); at != std::string::npos; at = text.find("(CLI:", at + 1))
    EXPECT_EQ(std::stoi(text.substr(at + 5, 3)), expected++);
  // After 142 matches, expected has reached 143.
  EXPECT_EQ(expected, 143);
}

}  // namespace
