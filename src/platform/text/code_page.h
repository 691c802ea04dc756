#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// DOS names are bytes of a DOS code page; host names are UTF-8. The code page is 437 unless
// VYKO_CODEPAGE names another that iconv knows (850, 852, 866, ... or an iconv name); when
// iconv has none of them, names are taken byte for byte (and only ASCII names are DOS
// names). Bytes below 128 are ASCII in every code page. On the console, under a locale
// whose character set is UTF-8, DOS names are shown in UTF-8; under any other locale the
// stored bytes are written as they are.
namespace vyko::platform {

/// How a host name fares in the code page: spelled, not UTF-8, or holding a character the
/// code page lacks.
enum class Spelling : std::uint8_t { spelled, not_utf8, lacks_character };
/// The DOS form of the host name `host` (UTF-8) into `dos`, and whether there is one. On
/// lacks_character, `missing` is the first character the code page lacks (UTF-8).
Spelling spell_dos_name(std::string_view host, std::string& dos, std::string* missing = nullptr);
/// The DOS form of the host name `host` (UTF-8): false when spell_dos_name finds none (then
/// it is no DOS name).
bool dos_name_of(std::string_view host, std::string& dos);
/// The code page's number or iconv name as VYKO_CODEPAGE gave it ("437" by default, and
/// after an unknown one); empty when iconv has none and names are taken byte for byte.
std::string code_page_name();
/// The host form (UTF-8) of the DOS bytes `dos`: false when a byte has no character in the
/// code page.
bool host_name_of(std::string_view dos, std::string& host);
/// The host form of `dos`, or `dos` itself when it has none.
std::string host_name_or_bytes(std::string_view dos);
/// The DOS form of a host path for a header: every character the code page lacks, and
/// every byte that is no UTF-8, becomes '?'.
std::string dos_path_of(std::string_view host);

/// A DOS byte upper-cased as DOS does in the code page: a-z, and every letter whose capital
/// the code page has; a letter whose capital it lacks loses its accent (a with grave: A).
std::uint8_t dos_upper_byte(std::uint8_t b);
/// `dos` with every byte upper-cased by dos_upper_byte.
std::string dos_upper(std::string_view dos);
/// A host name upper-cased the DOS way when the code page can spell it, else its ASCII
/// letters only.
std::string upper_host_name(std::string_view host);
/// `s` with the letters a-z turned to upper case, every other byte kept.
std::string upper_ascii(std::string_view s);
/// `c` upper-cased when it is one of a-z, else `c` itself.
constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
/// True for the control bytes 0-31 and DEL: bytes a terminal would act on, in no name.
constexpr bool is_control_byte(unsigned char b) {
  return b < 32 || b == 127;
}
/// The byte of the character `c` in the code page, 0 when it has none.
std::uint8_t dos_byte_of(char32_t c);

/// The length of a UTF-8 character whose first byte is `lead`: 1 to 4, 0 when no character
/// begins with that byte.
std::size_t utf8_length(unsigned char lead);
/// Decodes the UTF-8 character at s[i] into `c`: its length, 0 when the bytes there are no
/// UTF-8 (cut off, overlong, a surrogate, past U+10FFFF).
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& c);

/// `utf8` with every letter in its lower case (ASCII, Latin, Greek and Cyrillic), for
/// comparing host names case-insensitively; bytes that are no UTF-8 are kept.
std::string fold_case(std::string_view utf8);

/// DOS bytes as the console shows them: control bytes as '?', then UTF-8 under a UTF-8
/// locale (a byte without a character as '?'), else the bytes as they are.
std::string console_text(std::string_view dos);
/// The columns a console text takes: characters under a UTF-8 locale, else bytes.
std::size_t console_width(std::string_view text);

/// Whose bytes a name holds: a stored name's (DOS bytes of the code page) or a host
/// name's (bytes as the shell and the file system give them, UTF-8 as a rule).
enum class NameBytes : std::uint8_t { dos, host };
/// The name `bytes` as the long options write it, so that it reads back exactly, as GNU
/// tar quotes names: "\\" for a backslash, "\n" for a line feed, "\t" for a tab, and a
/// backslash with three octal digits ("\033") for every other control byte and every byte
/// that is no character of the output. Under a UTF-8 locale the characters are written in
/// UTF-8: a stored byte as its character in the code page (it has none: escaped), a host
/// name as it is where it is UTF-8 (a byte that is not: escaped); a C1 control (U+0080 to
/// U+009F) is escaped too. Under any other locale every byte of 128 and more is escaped,
/// since what a terminal makes of it is not known. The DOS commands keep console_text.
std::string escaped_name(std::string_view bytes, NameBytes kind);

/// Forgets the code page and locale read so far (tests that change the environment).
void forget_code_page();

}  // namespace vyko::platform
