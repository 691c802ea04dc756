#include "commands/tools/tool_options.h"

#include "platform/process/exit.h"
#include "platform/process/params.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {

std::string_view name_of(ToolKind kind) {
  switch (kind) {
    case ToolKind::test:
      return "--test";
    case ToolKind::json:
      return "--json";
    case ToolKind::extract:
      return "--extract";
    case ToolKind::salvage:
      return "--salvage";
  }
  return "";
}

[[noreturn]] void usage_error(ToolKind kind, const std::string& what) {
  platform::write_notice("vyko " + std::string(name_of(kind)) + ": " + what +
                         " (vyko --help shows the usage)");
  platform::end_program(kUsageError);
}

}  // namespace

std::optional<ToolKind> tool_of(std::string_view first) {
  for (ToolKind k : {ToolKind::test, ToolKind::json, ToolKind::extract, ToolKind::salvage}) {
    if (first == name_of(k)) return k;
  }
  return std::nullopt;
}

ToolCommand parse_tool_command(ToolKind kind) {
  ToolCommand c;
  c.kind = kind;
  const bool takes_to = kind == ToolKind::extract || kind == ToolKind::salvage;
  bool to_given = false;
  bool options_ended = false;
  const int n = platform::parameter_count();
  // --help wins over everything else on the line, as in other tools.
  for (int i = 2; i <= n && platform::parameter(i) != "--"; ++i) {
    if (platform::parameter(i) == "--help") {
      c.help = true;
      return c;
    }
  }
  for (int i = 2; i <= n; ++i) {
    const std::string word = platform::parameter(i);
    if (options_ended || word.size() < 2 || word.compare(0, 2, "--") != 0) {
      c.operands.push_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
    } else if (takes_to && (word == "--to" || word.compare(0, 5, "--to=") == 0)) {
      if (to_given) usage_error(kind, "--to given twice");
      if (word == "--to") {
        if (i == n) usage_error(kind, "--to needs a directory");
        c.to = platform::parameter(++i);
      } else {
        c.to = word.substr(5);
      }
      if (c.to.empty()) usage_error(kind, "--to needs a directory");
      to_given = true;
    } else if (kind == ToolKind::extract && word == "--overwrite") {
      c.overwrite = true;
    } else if (kind == ToolKind::extract && word == "--stdout") {
      c.to_stdout = true;
    } else {
      usage_error(kind, "unknown option " + word);
    }
  }
  if (c.operands.empty()) usage_error(kind, "no archive given");
  if (kind == ToolKind::salvage && c.operands.size() > 1) {
    usage_error(kind, "one archive only, and no names");
  }
  if (c.to_stdout && (to_given || c.overwrite)) {
    usage_error(kind, "--stdout writes no files: it takes no --to or --overwrite");
  }
  for (const std::string& o : c.operands) {
    if (o.empty()) usage_error(kind, "an empty name");
  }
  return c;
}

}  // namespace vyko
