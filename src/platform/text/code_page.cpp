#include "platform/text/code_page.h"

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host/host.h"
#include "platform/text/text_output.h"
#include "platform/text/unicode_case.h"

namespace vyko::platform {
namespace {

// The code page, as tables: each byte's character (as UTF-8; empty for none) and each
// character's byte, and the DOS upper case of every byte.
struct CodePage {
  bool bytes_only = false;  // iconv has no code page here: names are taken byte for byte
  std::string name;         // as VYKO_CODEPAGE gave it, "437" by default
  std::array<std::string, 256> utf8;
  std::array<char32_t, 256> chars{};
  std::unordered_map<char32_t, std::uint8_t> byte_of;
  std::array<std::uint8_t, 256> upper{};
  bool utf8_console = false;
};

void encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The iconv names a VYKO_CODEPAGE value may stand for: a number is CPn or IBMn.
std::vector<std::string> iconv_names(const std::string& wanted) {
  const bool number =
      !wanted.empty() && wanted.find_first_not_of("0123456789") == std::string::npos;
  if (number) return {"CP" + wanted, "IBM" + wanted};
  return {wanted};
}

// Converts the bytes [from, to) in one call from a fresh state. Returns how many were
// converted before a byte the code page lacks (`to` - `from` when none), -1 when iconv fails
// otherwise.
int convert_span(iconv_t cd, int from, int to, std::string& utf8) {
  std::array<char, 128> in{};
  std::array<char, 128 * 8> out{};
  for (int b = from; b < to; ++b) in[static_cast<std::size_t>(b - from)] = static_cast<char>(b);
  char* ip = in.data();
  char* op = out.data();
  std::size_t in_left = static_cast<std::size_t>(to - from), out_left = out.size();
  (void)os().iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (os().iconv(cd, &ip, &in_left, &op, &out_left) == static_cast<std::size_t>(-1) &&
      errno != EILSEQ && errno != EINVAL)
    return -1;
  // A converter that waits for a combining mark still holds the last character.
  if (os().iconv(cd, nullptr, nullptr, &op, &out_left) == static_cast<std::size_t>(-1)) return -1;
  utf8.assign(out.data(), static_cast<std::size_t>(op - out.data()));
  return static_cast<int>(ip - in.data());
}

// Sets byte `b` to the character `utf8` when it is exactly one.
void set_char(CodePage& cp, int b, const std::string& utf8) {
  char32_t c = 0;
  if (utf8.empty() || decode_utf8(utf8, 0, c) != utf8.size()) return;
  cp.utf8[static_cast<std::size_t>(b)] = utf8;
  cp.chars[static_cast<std::size_t>(b)] = c;
}

// The character of every byte of the code page `cd` converts from. Runs of bytes go through
// in one call, broken only where the code page lacks a byte; a run whose output is not one
// character per byte is taken again byte by byte.
bool read_table(iconv_t cd, CodePage& cp) {
  std::string utf8;
  for (int from = 128; from < 256;) {
    const int done = convert_span(cd, from, 256, utf8);
    if (done < 0) return false;
    std::vector<std::string> chars;
    for (std::size_t i = 0; i < utf8.size();) {
      char32_t c = 0;
      const std::size_t n = decode_utf8(utf8, i, c);
      if (n == 0) break;
      chars.push_back(utf8.substr(i, n));
      i += n;
    }
    if (chars.size() == static_cast<std::size_t>(done)) {
      for (int k = 0; k < done; ++k) set_char(cp, from + k, chars[static_cast<std::size_t>(k)]);
    } else {
      for (int b = from; b < from + done; ++b) {
        std::string one;
        if (convert_span(cd, b, b + 1, one) < 0) return false;
        set_char(cp, b, one);
      }
    }
    from += done + 1;  // past the byte with no character
  }
  return true;
}

std::optional<CodePage> load(const std::string& wanted) {
  for (const std::string& name : iconv_names(wanted)) {
    const iconv_t cd = os().iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) continue;
    CodePage cp;
    const bool ok = read_table(cd, cp);
    (void)os().iconv_close(cd);
    if (ok) return cp;
  }
  return std::nullopt;
}

std::unique_ptr<CodePage> make_code_page() {
  const char* env = os().getenv("VYKO_CODEPAGE");
  const std::string wanted = env != nullptr && *env != '\0' ? env : "437";
  std::optional<CodePage> cp = load(wanted);
  std::string name = wanted;
  if (!cp && wanted != "437") {
    notice("VYKO_CODEPAGE=" + wanted +
           ": no such code page here; names are taken as code page 437");
    cp = load("437");
    name = "437";
  }
  auto page = std::make_unique<CodePage>();
  if (cp) {
    *page = std::move(*cp);
  } else {
    page->bytes_only = true;
  }
  page->name = name;
  for (int b = 0; b < 128; ++b) {
    page->utf8[static_cast<std::size_t>(b)] = std::string(1, static_cast<char>(b));
    page->chars[static_cast<std::size_t>(b)] = static_cast<char32_t>(b);
  }
  for (int b = 0; b < 256; ++b) {
    const auto i = static_cast<std::size_t>(b);
    if (!page->utf8[i].empty())
      page->byte_of.try_emplace(page->chars[i], static_cast<std::uint8_t>(b));
  }
  for (int b = 0; b < 256; ++b) {
    const auto i = static_cast<std::size_t>(b);
    page->upper[i] = static_cast<std::uint8_t>(b);
    if (page->utf8[i].empty()) continue;
    const char32_t up = unicode_upper(page->chars[i]);
    if (up == page->chars[i]) continue;
    if (const auto it = page->byte_of.find(up); it != page->byte_of.end()) {
      page->upper[i] = it->second;
    } else if (const char32_t base = unaccented(up); base != up) {
      if (const auto jt = page->byte_of.find(base); jt != page->byte_of.end())
        page->upper[i] = jt->second;
    }
  }
  const char* locale = os().locale_charset();
  const std::string charset = locale != nullptr ? locale : "";
  page->utf8_console = charset == "UTF-8" || charset == "utf8" || charset == "UTF8";
  return page;
}

std::unique_ptr<CodePage> g_page;

const CodePage& page() {
  if (!g_page) g_page = make_code_page();
  return *g_page;
}

}  // namespace

std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& c) {
  const auto lead = static_cast<unsigned char>(s[i]);
  const std::size_t n = utf8_length(lead);
  if (n == 0 || i + n > s.size()) return 0;
  c = n == 1 ? lead : lead & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) return 0;
    c = (c << 6) | (cb & 0x3F);
  }
  // No overlong forms, no surrogates, nothing past U+10FFFF.
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
  return n;
}

Spelling spell_dos_name(std::string_view host, std::string& dos, std::string* missing) {
  dos.clear();
  for (std::size_t i = 0; i < host.size();) {
    char32_t c = 0;
    const std::size_t n = decode_utf8(host, i, c);
    if (n == 0) return Spelling::not_utf8;
    const std::uint8_t b = dos_byte_of(c);
    if (b == 0 && c != 0) {
      if (missing != nullptr) missing->assign(host.substr(i, n));
      return Spelling::lacks_character;
    }
    dos += static_cast<char>(b);
    i += n;
  }
  return Spelling::spelled;
}

bool dos_name_of(std::string_view host, std::string& dos) {
  return spell_dos_name(host, dos) == Spelling::spelled;
}

std::string code_page_name() {
  return page().bytes_only ? std::string() : page().name;
}

bool host_name_of(std::string_view dos, std::string& host) {
  const CodePage& cp = page();
  host.clear();
  if (cp.bytes_only) {
    host = dos;
    return true;
  }
  for (const char ch : dos) {
    const std::string& u = cp.utf8[static_cast<unsigned char>(ch)];
    if (u.empty()) return false;
    host += u;
  }
  return true;
}

std::string host_name_or_bytes(std::string_view dos) {
  std::string host;
  return host_name_of(dos, host) ? host : std::string(dos);
}

std::string dos_path_of(std::string_view host) {
  const CodePage& cp = page();
  std::string dos;
  for (std::size_t i = 0; i < host.size();) {
    char32_t c = 0;
    const std::size_t n = decode_utf8(host, i, c);
    if (n == 0) {
      dos += cp.bytes_only ? host[i] : '?';
      ++i;
      continue;
    }
    if (c < 0x80) {
      dos += static_cast<char>(c);
    } else if (cp.bytes_only) {
      dos.append(host.substr(i, n));
    } else {
      const std::uint8_t b = dos_byte_of(c);
      dos += b != 0 ? static_cast<char>(b) : '?';
    }
    i += n;
  }
  return dos;
}

std::uint8_t dos_upper_byte(std::uint8_t b) {
  if (b < 0x80) return static_cast<std::uint8_t>(ascii_upper(static_cast<char>(b)));
  return page().upper[b];
}

std::string dos_upper(std::string_view dos) {
  std::string r(dos);
  for (char& c : r) c = static_cast<char>(dos_upper_byte(static_cast<std::uint8_t>(c)));
  return r;
}

std::string upper_host_name(std::string_view host) {
  std::string dos;
  std::string upper;
  if (dos_name_of(host, dos) && host_name_of(dos_upper(dos), upper)) return upper;
  return upper_ascii(host);
}

std::string upper_ascii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = ascii_upper(c);
  return r;
}

std::uint8_t dos_byte_of(char32_t c) {
  if (c < 0x80) return static_cast<std::uint8_t>(c);
  const CodePage& cp = page();
  const auto it = cp.byte_of.find(c);
  return cp.bytes_only || it == cp.byte_of.end() ? 0 : it->second;
}

std::string fold_case(std::string_view utf8) {
  std::string r;
  r.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    const std::size_t n = decode_utf8(utf8, i, c);
    if (n == 0) {
      r += utf8[i++];
      continue;
    }
    encode(unicode_lower(c), r);
    i += n;
  }
  return r;
}

std::string console_text(std::string_view dos) {
  const CodePage& cp = page();
  std::string r;
  for (const char ch : dos) {
    const auto b = static_cast<unsigned char>(ch);
    if (is_control_byte(b)) {
      r += '?';  // an archive cannot send control sequences to the terminal
    } else if (!cp.utf8_console || cp.bytes_only || b < 0x80) {
      r += ch;
    } else {
      const std::string& u = cp.utf8[b];
      r += u.empty() ? "?" : u;
    }
  }
  return r;
}

std::size_t console_width(std::string_view text) {
  if (!page().utf8_console) return text.size();
  std::size_t n = 0;
  for (const char ch : text) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

namespace {

// One byte as a backslash and three octal digits.
void escape_byte(unsigned char b, std::string& out) {
  out += '\\';
  out += static_cast<char>('0' + (b >> 6));
  out += static_cast<char>('0' + ((b >> 3) & 7));
  out += static_cast<char>('0' + (b & 7));
}

// An ASCII byte of a name as the long options write it.
void escape_ascii(unsigned char b, std::string& out) {
  if (b == '\\') {
    out += "\\\\";
  } else if (b == '\n') {
    out += "\\n";
  } else if (b == '\t') {
    out += "\\t";
  } else if (is_control_byte(b)) {
    escape_byte(b, out);
  } else {
    out += static_cast<char>(b);
  }
}

}  // namespace

std::string escaped_name(std::string_view bytes, NameBytes kind) {
  const CodePage& cp = page();
  std::string r;
  r.reserve(bytes.size());
  // A code page taken byte for byte stores host bytes: they are shown as host bytes are.
  const bool host = kind == NameBytes::host || cp.bytes_only;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      escape_ascii(b, r);
      ++i;
      continue;
    }
    if (!cp.utf8_console) {
      escape_byte(b, r);
      ++i;
      continue;
    }
    char32_t c = 0;
    std::size_t n = 0;
    if (host) {
      n = decode_utf8(bytes, i, c);
    } else if (!cp.utf8[b].empty()) {
      c = cp.chars[b];
      n = 1;
    }
    // Below U+00A0 a byte of 128 or more stands for a C1 control, which a terminal acts on
    // (or, in an odd code page, for an ASCII character, which would read back as another byte).
    if (n == 0 || c < 0xA0) {
      escape_byte(b, r);
      ++i;
      continue;
    }
    r += host ? std::string(bytes.substr(i, n)) : cp.utf8[b];
    i += n;
  }
  return r;
}

void forget_code_page() {
  g_page.reset();
}

}  // namespace vyko::platform
