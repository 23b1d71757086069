// The command table against the other places that name its rows: the page's command client
// (web/src/lib/commands.ts), the command fake of the page's tests (web/tests/unit/fake-commands.ts)
// and the description of the wire (desktop/bridge.md). Every row is called by the page, stood in
// for by the fake and documented, and nothing else is; the progress channels the client passes, the
// jobs the page stops and the document's runs, flags and channels are the rows' own.
#include "commands/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace norvel {
namespace {

namespace fs = std::filesystem;

// A file of the source tree, by its path from the top folder.
std::string read_source(const fs::path& relative) {
  std::ifstream in(fs::path(NORVEL_SOURCE_DIR) / relative, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << relative;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::smatch> matches(const std::string& text, const std::regex& pattern) {
  return {std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()};
}

// A row as the page or the document names it.
struct Named {
  std::string name;
  Door door = Door::invoke;
  friend auto operator<=>(const Named&, const Named&) = default;
};

std::string shown(const Named& named) {
  return (named.door == Door::plugin ? "plugin " : "command ") + named.name;
}

std::set<Named> rows_of_the_table() {
  std::set<Named> rows;
  for (const CommandRow& row : command_table()) rows.insert({std::string(row.name), row.door});
  return rows;
}

// The rows the page's client calls, each with whether it passes a progress channel: the commands
// (invokeCommand, invokeWithProgress) and the service operations (invokePlugin) of commands.ts.
std::map<Named, bool> called_by_the_client() {
  std::map<Named, bool> called;
  const std::string client = read_source("web/src/lib/commands.ts");
  const std::regex any_call(R"(\binvoke(Command|WithProgress)\s*(<[^>()]*>)?\()");
  const std::regex named_call(R"(\binvoke(Command|WithProgress)\s*(<[^>()]*>)?\(\s*'([a-z_]+)')");
  const auto calls = matches(client, named_call);
  // A call whose name is not written out would escape this test.
  EXPECT_EQ(calls.size(), matches(client, any_call).size()) << "a command called by a name that is not a literal";
  for (const std::smatch& call : calls) {
    const bool channel = call[1] == "WithProgress";
    auto [it, first] = called.emplace(Named{call[3], Door::invoke}, channel);
    EXPECT_TRUE(first || it->second == channel) << call[3] << " is called both with and without a channel";
  }

  const std::regex any_operation(R"(\binvokePlugin\s*(<[^>()]*>)?\()");
  const std::regex operation(R"(\binvokePlugin\s*(<[^>()]*>)?\(\s*'([a-z_]+)'\s*,\s*'([a-z_]+)'\s*\))");
  const auto operations = matches(client, operation);
  EXPECT_FALSE(operations.empty()) << "the service operations moved";
  EXPECT_EQ(operations.size(), matches(client, any_operation).size()) << "an operation not written out";
  for (const std::smatch& call : operations) {
    called.emplace(Named{call[2].str() + ":" + call[3].str(), Door::plugin}, false);
  }
  return called;
}

// The names the command fake of the page's tests stands in for: its list `COMMAND_NAMES`. The
// snake_case ones are commands; the others are the client's functions of the shell's services.
std::set<std::string> stood_in_for_by_the_fake() {
  const std::string fake = read_source("web/tests/unit/fake-commands.ts");
  const std::regex list(R"(COMMAND_NAMES\s*=\s*\[([^\]]*)\])");
  std::smatch found;
  EXPECT_TRUE(std::regex_search(fake, found, list)) << "the fake's list of names moved";
  std::set<std::string> names;
  const std::string entries = found[1];
  for (const std::smatch& name : matches(entries, std::regex(R"('([A-Za-z_]+)')"))) {
    EXPECT_TRUE(names.insert(name[1]).second) << "twice in the fake: " << name[1];
  }
  return names;
}

// The jobs the page's stores stop: `runs.stop('<job>')`, and `runs.stop()`, which sends `cancel`
// without a task, for the "cleanup" job.
std::set<std::string> stopped_by_the_page() {
  std::set<std::string> stopped;
  const std::regex stop(R"(\bruns\.stop\(\s*(?:'([a-z_]+)')?\s*\))");
  for (const auto& entry : fs::directory_iterator(fs::path(NORVEL_SOURCE_DIR) / "web/src/stores")) {
    const std::string text = read_source(fs::path("web/src/stores") / entry.path().filename());
    for (const std::smatch& call : matches(text, stop)) stopped.insert(call[1].matched ? call[1].str() : "cleanup");
  }
  return stopped;
}

// A row of the document's tables, as written.
struct Documented {
  Named named;
  std::string runs;     // "main" or "job"
  std::string flag;     // the cancel flag's name, "" for none
  bool channel = false;
  friend bool operator==(const Documented&, const Documented&) = default;
};

std::ostream& operator<<(std::ostream& out, const Documented& row) {
  return out << shown(row.named) << " " << row.runs << " flag \"" << row.flag << "\""
             << (row.channel ? " onEvent" : "");
}

// The rows of the two tables of the document's section "Commands": "| `name` | runs | cancel flag |
// channel |" for the commands, "| `plugin:op` | runs | answer |" for the service operations.
std::vector<Documented> documented_in_the_bridge_description() {
  std::vector<Documented> rows;
  std::istringstream lines(read_source("desktop/bridge.md"));
  const std::regex command(R"re(^\| `([^`]+)` \| (main|job) \| (?:"([a-z_]+)" )?\| (`onEvent` )?\|$)re");
  const std::regex operation(R"(^\| `([^`]+)` \| (main|job) \| [^|]+ \|$)");
  bool in_section = false;
  std::optional<Door> table;
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("## ", 0) == 0) in_section = line == "## Commands";
    if (!in_section) continue;
    if (line.rfind("| command |", 0) == 0) table = Door::invoke;
    if (line.rfind("| service operation |", 0) == 0) table = Door::plugin;
    if (line.rfind("| `", 0) != 0) continue;
    EXPECT_TRUE(table) << "a row outside the two tables: " << line;
    std::smatch cells;
    if (table == Door::invoke && std::regex_match(line, cells, command)) {
      rows.push_back({{cells[1], Door::invoke}, cells[2], cells[3], cells[4].matched});
    } else if (table == Door::plugin && std::regex_match(line, cells, operation)) {
      rows.push_back({{cells[1], Door::plugin}, cells[2], "", false});
    } else {
      ADD_FAILURE() << "a row the test cannot read: " << line;
    }
  }
  return rows;
}

TEST(CommandTable, NamesAreDistinctAndEveryRowRunsOneWay) {
  std::set<std::string_view> names;
  for (const CommandRow& row : command_table()) {
    EXPECT_TRUE(names.insert(row.name).second) << "twice: " << row.name;
    EXPECT_NE(row.light == nullptr, row.job == nullptr) << row.name << " must be light or a job";
    EXPECT_EQ(find_command(row.name, row.door), &row) << row.name;
    // A light row answers at once: it has no job to cancel and no progress to report.
    if (row.light) {
      EXPECT_TRUE(row.flag.empty() && !row.channel) << row.name;
    }
    // A service operation is no command of the page.
    if (row.door == Door::plugin) {
      EXPECT_NE(row.name.find(':'), std::string_view::npos) << row.name;
      EXPECT_EQ(find_command(row.name), nullptr) << row.name;
    }
  }
}

TEST(CommandTable, EveryRowIsCalledByThePageClientAndNothingElseIs) {
  const std::map<Named, bool> called = called_by_the_client();
  std::set<Named> client;
  for (const auto& [named, channel] : called) client.insert(named);
  const std::set<Named> rows = rows_of_the_table();
  for (const Named& named : rows) EXPECT_TRUE(client.count(named)) << shown(named) << " is not called by the page";
  for (const Named& named : client) EXPECT_TRUE(rows.count(named)) << shown(named) << " is called but no row";
  for (const auto& [named, channel] : called) {
    const CommandRow* row = find_command(named.name, named.door);
    if (row) {
      EXPECT_EQ(row->channel, channel) << shown(named) << ": the client's progress channel";
    }
  }
}

TEST(CommandTable, TheTestsCommandFakeStandsInForEveryCommandAndNothingElse) {
  std::set<std::string> commands;
  for (const CommandRow& row : command_table()) {
    if (row.door == Door::invoke) commands.insert(std::string(row.name));
  }
  const std::string client = read_source("web/src/lib/commands.ts");
  std::set<std::string> faked;
  for (const std::string& name : stood_in_for_by_the_fake()) {
    if (std::regex_match(name, std::regex("[a-z_]+"))) {
      faked.insert(name);
    } else {
      // A service function of the client, which the fake may stand in for too.
      EXPECT_TRUE(std::regex_search(client, std::regex("export (async )?function " + name + "\\b")))
          << name << " is in the fake but no function of the client";
    }
  }
  EXPECT_EQ(faked, commands);
}

TEST(CommandTable, TheJobsThePageStopsAreTheFlagsOfTheRows) {
  std::set<std::string> flags;
  for (const CommandRow& row : command_table()) {
    if (!row.flag.empty()) flags.insert(std::string(row.flag));
  }
  EXPECT_EQ(stopped_by_the_page(), flags);
}

TEST(CommandTable, TheBridgeDescriptionDocumentsEveryRowInOrderAndNothingElse) {
  std::vector<Documented> rows;
  for (const CommandRow& row : command_table()) {
    rows.push_back({{std::string(row.name), row.door}, row.light ? "main" : "job", std::string(row.flag), row.channel});
  }
  const std::vector<Documented> documented = documented_in_the_bridge_description();
  for (std::size_t i = 0; i < std::max(rows.size(), documented.size()); ++i) {
    if (i >= documented.size()) {
      ADD_FAILURE() << "not documented: " << rows[i];
    } else if (i >= rows.size()) {
      ADD_FAILURE() << "documented but no row: " << documented[i];
    } else {
      EXPECT_EQ(documented[i], rows[i]) << "row " << i << " of the table";
    }
  }
}

}  // namespace
}  // namespace norvel
