#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "commands/shared/chain_walk.h"
#include "commands/shared/entry/verdict.h"
#include "commands/tools/entry_check.h"
#include "commands/tools/tool_archive.h"
#include "commands/tools/tools.h"
#include "console/console.h"
#include "platform/files/attributes.h"
#include "platform/files/file_times.h"
#include "platform/files/files.h"
#include "platform/text/code_page.h"
#include "platform/text/text_output.h"

namespace vyko {
namespace {

using Json = nlohmann::ordered_json;

// DOS bytes as UTF-8 by the code page; a byte the code page has no character for becomes
// U+FFFD, so that the document stays UTF-8.
std::string utf8_of(const std::string& dos) {
  std::string host;
  if (platform::host_name_of(dos, host)) return host;
  host.clear();
  for (char b : dos) {
    std::string one;
    host += platform::host_name_of(std::string(1, b), one) ? one : "\xEF\xBF\xBD";
  }
  return host;
}

// "YYYY-MM-DDTHH:MM:SS" of a packed DOS stamp, in the local time it was stored in; null for
// a date or time no clock shows (month 0, 30 February, 25 o'clock...).
Json time_of(std::int32_t stamp) {
  const platform::DateTime t = platform::unpack_time(static_cast<std::uint32_t>(stamp));
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = t.year % 4 == 0 && (t.year % 100 != 0 || t.year % 400 == 0);
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > kDays[t.month - 1] ||
      (t.month == 2 && t.day == 29 && !leap) || t.hour > 23 || t.minute > 59 || t.second > 59) {
    return nullptr;
  }
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

Json attributes_of(std::uint16_t attr) {
  Json words = Json::array();
  static constexpr struct {
    std::uint8_t bit;
    const char* word;
  } kWords[] = {{platform::kAttrReadOnly, "read-only"},  {platform::kAttrHidden, "hidden"},
                {platform::kAttrSystem, "system"},       {platform::kAttrVolume, "volume"},
                {platform::kAttrDirectory, "directory"}, {platform::kAttrArchive, "archive"}};
  for (const auto& w : kWords) {
    if (attr & w.bit) words.push_back(w.word);
  }
  return words;
}

// The bytes of `dos` as upper-case hexadecimal digits, two per byte: a name exactly as it
// is stored, whatever the code page makes of it.
std::string hex_of(const std::string& dos) {
  std::string hex;
  for (const char c : dos) {
    const auto b = static_cast<unsigned char>(c);
    hex += HEXXLATE[b >> 4];
    hex += HEXXLATE[b & 0xF];
  }
  return hex;
}

std::string method_of(std::uint8_t type) {
  if (type == COMPRESSED) return "lzw13";
  if (type == UNCOMPRESSED) return "stored";
  return "type " + std::to_string(type);
}

Json entry_of(const FILEHEADER& FILEHDR, std::int64_t CURLOC) {
  Json e;
  const std::string name = field_string(FILEHDR.FILENAME);
  const std::string path = field_string(FILEHDR.PATHNAME);
  e["name"] = utf8_of(name);
  e["name_bytes"] = hex_of(name);
  e["path"] = utf8_of(path);
  e["path_bytes"] = hex_of(path);
  e["size"] = FILEHDR.ORIGFILESIZE;
  e["stored_size"] = FILEHDR.COMPFILESIZE;
  e["method"] = method_of(FILEHDR.COMPRESSTYPE);
  e["crc"] = crc_digits(FILEHDR.FILECRC);
  e["time"] = time_of(FILEHDR.FILEDATE);
  e["attributes"] = attributes_of(FILEHDR.FILEATTR);
  e["offset"] = CURLOC;
  e["header_size"] = FILEHDR.HEADERSIZE;
  return e;
}

// The object of one archive; `sound` is cleared when it is missing, foreign or damaged
// (with `test`: as --test judges it, every entry decoded and judged, each with its verdict).
Json archive_of(const std::string& given, bool test, bool& sound) {
  Json a;
  a["archive"] = given;
  if (test) a["sound"] = false;
  a["entries"] = Json::array();
  a["damage"] = nullptr;
  std::string problem;
  std::optional<OpenedArchive> opened = open_tool_archive(given, true, problem);
  if (!opened) {
    a["damage"] = {{"offset", nullptr}, {"what", problem}};
    sound = false;
    return a;
  }
  bool entries_sound = true;
  // The first header that no reader takes is the damage, wherever the chain goes on: an
  // unknown header type, or a header size the list cannot step by.
  if (opened->start != 0) {  // an archive behind a prefix: not sound as a whole
    a["damage"] = {{"offset", 0}, {"what", prefix_words(*opened)}};
    sound = false;
  }
  const ChainStop stop = walk_archive(*opened, [&](const FILEHEADER& FILEHDR, std::int64_t CURLOC) {
    Json e = entry_of(FILEHDR, CURLOC);
    if (test) {
      const EntryCheck check = check_entry(opened->file, FILEHDR, CURLOC, opened->size);
      e["test"] = verdict_name(check.verdict);
      e["detail"] = check.words;
      entries_sound = entries_sound && check.sound;
    }
    a["entries"].push_back(std::move(e));
    const HeaderVerdict header = check_header(FILEHDR, CURLOC, opened->size);
    std::string wrong;
    if (header.verdict == Verdict::unknown_header_type) {
      wrong = verdict_words(header.verdict, FILEHDR, CURLOC, opened->size);
    } else if (header.odd_header_size) {
      wrong = odd_header_size_words(FILEHDR);
    }
    if (!wrong.empty() && a["damage"].is_null()) {
      a["damage"] = {{"offset", CURLOC}, {"what", wrong}};
      sound = false;
    }
  });
  platform::close_quietly(opened->file);
  if (const std::string broken = chain_words(stop, opened->size);
      !broken.empty() && a["damage"].is_null()) {
    a["damage"] = {{"offset", chain_damage_offset(stop, opened->size)}, {"what", broken}};
    sound = false;
  }
  if (test) {
    // Behind a prefix, the archive is not sound as a whole, whatever its entries are.
    const bool whole =
        entries_sound && chain_words(stop, opened->size).empty() && opened->start == 0;
    a["sound"] = whole;
    sound = sound && whole;
  }
  return a;
}

}  // namespace

int list_archives_as_json(const ToolCommand& c) {
  Json all = Json::array();
  bool sound = true;
  for (const std::string& given : c.operands) all.push_back(archive_of(given, c.test, sound));
  // The names given are host bytes: one that is no UTF-8 is written with U+FFFD.
  platform::write_plain(all.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
  return sound ? 0 : 1;
}

}  // namespace vyko
