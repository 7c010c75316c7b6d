// The man page documents every option that --help lists.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "run_process.h"

namespace {

using msd::testing::readFile;
using msd::testing::runMsd;
using msd::testing::ScratchFolder;

// The option names of the lines of --help's "Options:" section
// ("  -h, --help   text", "  --max-lag N   text").
std::vector<std::string> helpOptions(const std::string& help) {
  std::vector<std::string> names;
  std::istringstream lines(help.substr(help.find("\nOptions:\n") + 10));
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    if (line.rfind("  -", 0) != 0) continue;  // a help text's second line
    std::istringstream words(line.substr(0, line.find("  ", 2)));
    for (std::string word; words >> word;) {
      if (word.back() == ',') word.pop_back();
      if (word.front() == '-') names.push_back(word);
    }
  }
  return names;
}

// Roff as it reads: "\-" is a hyphen, and font changes go.
std::string plainText(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\\-") == 0) {
      plain += '-';
      ++i;
    } else if (text.compare(i, 2, "\\f") == 0 && i + 2 < text.size()) {
      i += 2;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

// The man page's OPTIONS section as it reads.
std::string optionsSection(const std::string& roff) {
  const std::size_t begin = roff.find("\n.SH OPTIONS\n");
  if (begin == std::string::npos) return "";
  const std::size_t end = roff.find("\n.SH ", begin + 1);
  return plainText(roff.substr(begin, end - begin));
}

// The option as a word of its own: not part of a longer option.
bool mentions(const std::string& text, const std::string& option) {
  const auto wordChar = [](char c) { return c == '-' || c == '_' || std::isalnum(static_cast<unsigned char>(c)); };
  for (std::size_t at = text.find(option); at != std::string::npos; at = text.find(option, at + 1)) {
    const bool startsWord = at == 0 || !wordChar(text[at - 1]);
    const std::size_t after = at + option.size();
    if (startsWord && (after == text.size() || !wordChar(text[after]))) return true;
  }
  return false;
}

TEST(ManPage, DocumentsEveryOptionOfHelp) {
  ScratchFolder folder;
  const auto help = runMsd({"--help"}, folder.path());
  ASSERT_EQ(help.status, 0);
  const std::vector<std::string> options = helpOptions(help.out);
  // -h, --help, --version and -- at least: the parse found the section.
  ASSERT_GE(options.size(), 4u) << help.out;
  const std::string section = optionsSection(readFile(MSD_MAN_PAGE));
  ASSERT_FALSE(section.empty()) << "no OPTIONS section in " << MSD_MAN_PAGE;
  for (const std::string& option : options) {
    EXPECT_TRUE(mentions(section, option)) << option << " is not in the OPTIONS section of " << MSD_MAN_PAGE;
  }
}

// The formats --help names for --format ("--format a|b|c") are each in the
// option's entry, and the page's example of an unknown name is what msd says.
TEST(ManPage, NamesEveryFormat) {
  ScratchFolder folder;
  const auto help = runMsd({"--help"}, folder.path());
  ASSERT_EQ(help.status, 0);
  const std::size_t at = help.out.find("\n  --format ");
  ASSERT_NE(at, std::string::npos) << help.out;
  std::string names = help.out.substr(at + 12);
  names = names.substr(0, names.find_first_of(" \n"));
  ASSERT_NE(names.find('|'), std::string::npos) << "no list of formats: " << names;
  const std::string section = optionsSection(readFile(MSD_MAN_PAGE));
  const std::size_t entry = section.find("--format \" NAME\"");
  ASSERT_NE(entry, std::string::npos) << "no --format entry in " << MSD_MAN_PAGE;
  const std::string text = section.substr(entry, section.find("\n.TP", entry) - entry);
  std::istringstream list(names);
  for (std::string name; std::getline(list, name, '|');) {
    EXPECT_TRUE(mentions(text, name)) << name << " is not in the --format entry of " << MSD_MAN_PAGE;
  }
  const auto unknown = runMsd({"--format", "xtc", "t.", "out", "2", "1", "1"}, folder.path());
  EXPECT_EQ(unknown.status, 2);
  const std::string said = unknown.err.substr(0, unknown.err.find('\n'));
  ASSERT_EQ(said.rfind("msd: ", 0), 0u) << unknown.err;
  EXPECT_NE(plainText(readFile(MSD_MAN_PAGE)).find("\n.B " + said.substr(5) + "\n"), std::string::npos)
      << "the man page does not show: " << said;
}

}  // namespace
