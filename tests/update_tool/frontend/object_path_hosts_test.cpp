// Object paths of enclosure elements below a controller, under host names of
// every length: this test program answers gethostname itself, so each Shell
// it builds takes the host name the test chooses. The family-8 controller of
// the lab sits on SCSI host 10 here (c10), its SES enclosure is /c10/e0.
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>

#include "controllers/controller.h"
#include "devices/enclosure.h"
#include "devices/enclosure_element.h"
#include "model_lab.h"

namespace {
std::string theHostName = "labhost";
}  // namespace

extern "C" int gethostname(char* name, size_t length) {
  if (theHostName.size() + 1 > length) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(name, theHostName.c_str(), theHostName.size() + 1);
  return 0;
}

namespace modeltest {
namespace {

class ElementPaths : public CommandLab {
protected:
  ElementPaths()
      : CommandLab([](kvsim::Json& s) {
          keeping({"yelva"})(s);
          s["controllers"][0]["host"] = 10;
        }) {}
  ~ElementPaths() override { theHostName = "labhost"; }

  // A new Shell that reads the given host name.
  void onHost(const std::string& name) {
    theHostName = name;
    theShell = nullptr;
    shell_ = std::make_unique<Shell>();
    theShell = shell_.get();
  }
  Object* slot1() { return mgr.findController("c10")->findEnclosure("e0")->findSlot("slot1"); }
  int refusal(const std::string& path) {
    return thrownCode([&] { shell_->resolveObject(&mgr, path); });
  }
};

TEST_F(ElementPaths, TheSlashBeforeTheElementIsTheSeventhOrEighthCharacterOfTheShortPath) {
  ASSERT_NE(slot1(), nullptr);
  EXPECT_EQ(shell_->resolveObject(&mgr, "/c10/e0/slot1"), slot1());
  EXPECT_EQ(shell_->resolveObject(&mgr, "/c10/e0/slt1"), slot1());
  EXPECT_EQ(shell_->resolveObject(&mgr, "/c10/e0"), static_cast<Object*>(mgr.findController("c10")->findEnclosure("e0")));
  // Neither the 7th nor the 8th character is '/': a syntax error, before the
  // enclosure is looked up.
  EXPECT_EQ(refusal("/c10/e10/slot1"), 2);
  EXPECT_EQ(refusal("/c10/e100/slot1"), 2);
  // A missing enclosure of a well-formed path is still reported as missing.
  EXPECT_EQ(refusal("/c10/e1/slot1"), 112);
}

TEST_F(ElementPaths, AHostPartOfAnyLengthLeavesTheRuleToTheObjectPath) {
  for (const std::string name : {"h", "ho", "hos", "host", "hostx", "myhost", "labhost1", "a-longer-host-name",
                                 "box.example.org"}) {
    SCOPED_TRACE(name);
    onHost(name);
    for (const std::string& host : {shell_->getHostName(true), shell_->getHostName(false)}) {
      EXPECT_EQ(shell_->resolveObject(&mgr, "//" + host + "/c10/e0/slot1"), slot1()) << host;
      EXPECT_EQ(refusal("//" + host + "/c10/e10/slot1"), 2) << host;
    }
  }
}

TEST_F(ElementPaths, FocusMovesToAnElementWhateverTheHostName) {
  for (const std::string name : {"h", "myhost", "a-longer-host-name"}) {
    SCOPED_TRACE(name);
    onHost(name);
    std::istringstream target("/c10/e0/slot1");
    EXPECT_EQ(thrownCode([&] { shell_->executeUriCommand(target); }), 0);
    EXPECT_EQ(shell_->getFocus(), "//" + name + "/c10/e0/slot1");
    std::istringstream refused("/c10/e10/slot1");
    EXPECT_EQ(thrownCode([&] { shell_->executeUriCommand(refused); }), 2);
    EXPECT_EQ(shell_->getFocus(), "//" + name + "/c10/e0/slot1");
  }
}

}  // namespace
}  // namespace modeltest
