/*
 * Checks the printable form that escaped_name gives a file name, from a table of raw bytes and
 * expected text. Each row runs under its own code page and locale, held in the process environment
 * for one loop pass and undone before the next row starts.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/text/code_page.h"

namespace vyko::platform {
namespace {

// Sets VYKO_CODEPAGE and LC_ALL for one case and puts them back afterwards; the code page
// and the locale are read afresh on both sides.
class Environment {
 public:
  Environment(const char* code_page, const char* locale) {
    set("VYKO_CODEPAGE", code_page, old_page_);
    set("LC_ALL", locale, old_locale_);
    // Comes after both variables are set, so that the next lookup sees the new pair and not half
    // of it.
    forget_code_page();
  }
  ~Environment() {
    restore("VYKO_CODEPAGE", old_page_);
    restore("LC_ALL", old_locale_);
    forget_code_page();
  }
  // A copy would restore the variables a second time when it was destroyed.
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  static void set(const char* name, const char* value, std::optional<std::string>& old) {
    // The text is copied before setenv runs, since that call may invalidate the pointer from
    // getenv. A variable that was unset leaves old empty, which restore turns into unsetenv rather
    // than an empty value.
    if (const char* was = ::getenv(name)) old = was;
    ::setenv(name, value, 1);
  }
  static void restore(const char* name, const std::optional<std::string>& old) {
    if (old) {
      ::setenv(name, old->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::optional<std::string> old_page_, old_locale_;
};

struct Case {
  const char* code_page;
  const char* locale;
  NameBytes kind;
  std::string bytes;
  std::string shown;
};

TEST(EscapedName, ReadsBackExactly) {
  // Unprintable bytes become three octal digits: 0x9a is 2*64 + 3*8 + 2, hence \232 in the C
  // locale, while code pages 437 and 866 map it to different letters. The row with an embedded NUL
  // passes its length, as the literal would otherwise end at "A".
  const Case cases[] = {
      {"437", "C.UTF-8", NameBytes::dos, "PLAIN.TXT", "PLAIN.TXT"},
      {"437", "C.UTF-8", NameBytes::dos, "NEW\nLINE.TXT", "NEW\\nLINE.TXT"},
      {"437", "C.UTF-8", NameBytes::dos, "A\tB", "A\\tB"},
      {"437", "C.UTF-8", NameBytes::dos, "\x1b[31mX.TXT", "\\033[31mX.TXT"},
      {"437", "C.UTF-8", NameBytes::dos, "OLD\\DISK", "OLD\\\\DISK"},
      {"437", "C.UTF-8", NameBytes::dos, std::string("A\0B", 3), "A\\000B"},
      {"437", "C.UTF-8", NameBytes::dos, "DEL\x7f", "DEL\\177"},
      {"437", "C.UTF-8", NameBytes::dos, "\\033", "\\\\033"},  // an escape's look-alike
      {"437", "C.UTF-8", NameBytes::dos, "M\x9aLLER", "M\u00dcLLER"},
      {"866", "C.UTF-8", NameBytes::dos, "M\x9aLLER", "M\u042aLLER"},
      {"857", "C.UTF-8", NameBytes::dos, "A\xd5.TXT", "A\\325.TXT"},  // no character in 857
      {"437", "C", NameBytes::dos, "M\x9aLLER", "M\\232LLER"},
      {"437", "C", NameBytes::dos, "A\nB", "A\\nB"},
      {"437", "C.UTF-8", NameBytes::host, "s\u00f8ren/A.TXT", "s\u00f8ren/A.TXT"},
      {"437", "C.UTF-8", NameBytes::host, "bad\xff/x\xc3", "bad\\377/x\\303"},  // not UTF-8
      {"437", "C.UTF-8", NameBytes::host, "c1\u0085", "c1\\302\\205"},          // a C1 control
      {"437", "C.UTF-8", NameBytes::host, "old\\disk.VY", "old\\\\disk.VY"},
      {"437", "C", NameBytes::host, "s\u00f8ren", "s\\303\\270ren"},
  };
  for (const Case& c : cases) {
    const Environment env(c.code_page, c.locale);
    EXPECT_EQ(escaped_name(c.bytes, c.kind), c.shown) << c.code_page << " " << c.locale;
  }
}

}  // namespace
}  // namespace vyko::platform
