// File names in messages, quoted as the shell would need them and as the
// GNU tools print them: a name of plain characters as it is; any other in
// single quotes, with each run of characters a terminal would act on (a
// newline, an escape sequence, bytes that are no character) written as
// $'\n' or $'\033', so that a name can never move the cursor, change
// colours or forge a line of its own.
#include <cstdio>
#include <string>

#include "host/host.h"

namespace host {
namespace {

bool Plain(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '%':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case '=':
    case '@':
    case '_': return true;
    default: return false;
  }
}

// The length of the printable UTF-8 character of two or more bytes at `at`,
// or 0 (a byte of no character, or a control character of the C1 range).
size_t PrintableMultibyte(const std::string& name, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(name[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > name.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3Fu);
  }
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;  // overlong, surrogate
  if (code < 0xA0) return 0;                                                                    // C1 controls
  if (code == 0x2028 || code == 0x2029 || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069))
    return 0;  // line separators and bidirectional overrides
  return length;
}

std::string Escaped(unsigned char c) {
  switch (c) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\v': return "\\v";
    default: {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      return octal;
    }
  }
}

}  // namespace

std::string QuoteFileName(const std::string& name) {
  bool plain = !name.empty();
  for (size_t i = 0; i < name.size() && plain;) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      plain = Plain(c);
      ++i;
    } else if (size_t length = PrintableMultibyte(name, i)) {
      i += length;
    } else {
      plain = false;
    }
  }
  if (plain) return name;
  std::string quoted;
  bool inQuotes = false;
  bool inEscapes = false;
  auto literal = [&](const std::string& text) {
    if (inEscapes) {
      quoted += '\'';
      inEscapes = false;
    }
    if (!inQuotes) {
      quoted += '\'';
      inQuotes = true;
    }
    quoted += text;
  };
  auto escaped = [&](unsigned char c) {
    if (inQuotes) {
      quoted += '\'';
      inQuotes = false;
    }
    if (!inEscapes) {
      quoted += "$'";
      inEscapes = true;
    }
    quoted += Escaped(c);
  };
  for (size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == '\'') {
      if (inQuotes) {
        quoted += '\'';
        inQuotes = false;
      }
      if (inEscapes) {
        quoted += '\'';
        inEscapes = false;
      }
      quoted += "\\'";
      ++i;
    } else if (c >= 0x20 && c < 0x7F) {
      literal(std::string(1, static_cast<char>(c)));
      ++i;
    } else if (size_t length = c >= 0x80 ? PrintableMultibyte(name, i) : 0) {
      literal(name.substr(i, length));
      i += length;
    } else {
      escaped(c);
      ++i;
    }
  }
  if (inQuotes || inEscapes) quoted += '\'';
  if (quoted.empty()) quoted = "''";
  return quoted;
}

}  // namespace host
