// Fuzz target: the number test, the exact-size fields, the query text and
// the request address of a search.
//
// Input: byte 0 picks the size option (its low two bits: exact size, larger
// than, icon, any); the rest holds up to five fields separated by LF (the
// window's boxes are one line each): width, height, include words, exclude
// words, threshold.  Missing fields are empty.
//
// IsNumber is held to a regular expression of its rule, CheckSizeFields and
// NormalizeSize to plain readings of theirs, BuildQueryText to the word
// rules with each word percent-encoded, and the address to its pieces.
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz_check.h"
#include "search/is_number.h"
#include "search/query_text.h"
#include "search/search_url.h"
#include "search/size_fields.h"

namespace pixharbor::fuzz {
namespace {

bool IsLow(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view Trimmed(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsLow(text[begin])) ++begin;
  while (end > begin && IsLow(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool Holds(std::string_view text, char c) {
  for (const char byte : text) {
    if (byte == c) return true;
  }
  return false;
}

bool ReferenceIsNumber(std::string_view text) {
  // After an optional sign: inf or nan in any case, or digits with at most
  // one point (the digits may be missing) and then optionally E or e with
  // at least one more byte, an optional sign and digits only.
  static const std::regex kRest(R"([iI][nN][fF]|[nN][aA][nN]|[0-9]*\.?[0-9]*(?:[eE](?:[+-][0-9]*|[0-9]+))?)");
  if (Holds(text, ',')) return false;
  std::string_view number = Trimmed(text);
  if (number.size() > 255) return false;
  if (!number.empty() && (number[0] == '+' || number[0] == '-')) number.remove_prefix(1);
  if (number.empty()) return false;
  const std::string rest(number);
  return std::regex_match(rest, kRest);
}

bool ReferenceCheckSizeFields(std::string_view width, std::string_view height) {
  if (Trimmed(width).empty() && Trimmed(height).empty()) return false;
  if (!ReferenceIsNumber(width) && !ReferenceIsNumber(height)) return false;
  if (Holds(width, '.') || Holds(height, '.')) return false;
  if (Holds(width, ',') || Holds(height, ',')) return false;
  return true;
}

// An optional sign and decimal digits, with a value in the signed 32-bit
// range; anything else has no integer value.
bool ReferenceToInt(std::string_view text, std::int64_t& value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  while (text.size() > 1 && text[0] == '0') text.remove_prefix(1);
  if (text.size() > 10) return false;
  std::int64_t magnitude = 0;
  for (const char c : text) magnitude = magnitude * 10 + (c - '0');
  value = negative ? -magnitude : magnitude;
  return value >= -2147483648LL && value <= 2147483647LL;
}

// What NormalizeSize must give: the two texts, BothZero, or the message of
// the conversion error.
using Outcome = std::variant<SizePair, BothZero, std::string>;

Outcome ReferenceNormalizeSize(std::string_view width, std::string_view height) {
  const bool widthIsNumber = ReferenceIsNumber(width);
  const bool heightIsNumber = ReferenceIsNumber(height);
  if (!widthIsNumber && heightIsNumber) {
    width = height;
  } else if (widthIsNumber && !heightIsNumber) {
    height = width;
  }
  std::int64_t w = 0;
  std::int64_t h = 0;
  if (!ReferenceToInt(width, w)) return "\"" + std::string(width) + "\" is an invalid integer";
  if (!ReferenceToInt(height, h)) return "\"" + std::string(height) + "\" is an invalid integer";
  if (w == 0 && h == 0) return BothZero{};
  if (w == 0) {
    w = h;
  } else if (h == 0) {
    h = w;
  }
  return SizePair{std::to_string(w), std::to_string(h)};
}

// "-" only in front, digits, no leading zero, not 0 itself (a 0 takes the
// other value, and two 0s are BothZero), within the 32-bit range.
bool IsRequestInteger(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits[0] == '-') digits.remove_prefix(1);
  if (digits.empty() || digits[0] == '0') return false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  std::int64_t value = 0;
  return ReferenceToInt(text, value) && std::to_string(value) == text;
}

bool IsUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}
bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

std::string Encoded(std::string_view word) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : word) {
    if (IsUnreserved(c)) {
      out += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

// The query text by the word rules, each include and exclude word then
// percent-encoded.  The exclude part is built whole and trimmed as the rules
// say before its words are encoded; the words hold no "+" by then, so the
// "+-" in front of each word marks it unambiguously.
std::string ReferenceQueryText(std::string_view include, std::string_view exclude) {
  std::string query;
  const std::string_view includeWords = Trimmed(include);
  std::size_t wordStart = 0;
  for (std::size_t i = 0; i <= includeWords.size(); ++i) {
    if (i == includeWords.size() || includeWords[i] == ' ') {
      query += Encoded(includeWords.substr(wordStart, i - wordStart));
      if (i < includeWords.size()) query += '+';
      wordStart = i + 1;
    }
  }
  if (exclude.empty()) return query;

  std::string unquoted;
  for (const char c : Trimmed(exclude)) {
    if (c != '"') unquoted += c;
  }
  std::vector<std::string> words;
  std::string word;
  for (const char c : unquoted) {
    if (c == ' ') {
      words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  if (words.empty()) return query + "-";

  std::string part;
  for (const std::string& w : words) {
    part += "+-";
    for (const char c : w) {
      if (c != '-' && c != '+') part += c;
    }
  }
  const std::string_view trimmedPart = Trimmed(part);
  std::size_t at = 0;
  while (at < trimmedPart.size()) {
    // At a "+-": the word runs to the next "+" or the end.
    std::size_t next = trimmedPart.find('+', at + 2);
    if (next == std::string_view::npos) next = trimmedPart.size();
    query += "+-";
    query += Encoded(trimmedPart.substr(at + 2, next - at - 2));
    at = next;
  }
  return query;
}

// Only bytes that mean nothing to an address: unreserved ones, "+" between
// words, and %XX escapes with upper-case hex digits.
void CheckQueryForm(std::string_view query) {
  for (std::size_t i = 0; i < query.size(); ++i) {
    const char c = query[i];
    if (IsUnreserved(c) || c == '+') continue;
    FUZZ_CHECK_WITH(c == '%' && i + 2 < query.size() && IsUpperHex(query[i + 1]) && IsUpperHex(query[i + 2]),
                    Escaped(query));
    i += 2;
  }
}

std::string Tail(SizeOption option, std::string_view width, std::string_view height, std::string_view threshold) {
  switch (option) {
    case SizeOption::ExactSize:
      return "&biw=1920&bih=911&tbs=isz:ex,iszw:" + std::string(width) + ",iszh:" + std::string(height) +
             "&tbm=isch&source=lnt";
    case SizeOption::LargerThan:
      return "&tbm=isch&source=lnt&tbs=isz:lt,islt:" + std::string(threshold) +
             "&sa=X&ved=0ahUKEwjJu8P5_oXiAhWK5OAKHabcAicQpwUIIA&biw=1920&bih=911&dpr=1";
    case SizeOption::Icon:
      return "&tbm=isch&source=lnt&tbs=isz:i&sa=X&ved=0ahUKEwiI9eyxiobiAhUwAGMBHYpdBqMQpwUIIA&biw=1920&bih=911&dpr=1";
    case SizeOption::Any:
      return "&source=lnms&tbm=isch&sa=X&ved=0ahUKEwi8lIqhtYfiAhVuo4sKHeSjA9UQ_AUIDigB&biw=1920&bih=911";
  }
  __builtin_trap();
}

std::string Describe(const Outcome& outcome) {
  if (const auto* pair = std::get_if<SizePair>(&outcome)) return Escaped(pair->width) + " x " + Escaped(pair->height);
  if (std::holds_alternative<BothZero>(outcome)) return "BothZero";
  return "error " + std::get<std::string>(outcome);
}

}  // namespace
}  // namespace pixharbor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pixharbor;
  using namespace pixharbor::fuzz;
  if (size == 0) return 0;
  const auto option = static_cast<SizeOption>(data[0] & 3);
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string_view fields[5];
  for (std::string_view& field : fields) {
    const std::size_t lineEnd = rest.find('\n');
    field = rest.substr(0, lineEnd);
    rest = lineEnd == std::string_view::npos ? std::string_view() : rest.substr(lineEnd + 1);
  }
  const std::string_view width = fields[0], height = fields[1], include = fields[2], exclude = fields[3],
                         threshold = fields[4];

  for (const std::string_view field : fields) {
    FUZZ_CHECK_WITH(IsNumber(field) == ReferenceIsNumber(field), Escaped(field));
  }
  const bool accepted = CheckSizeFields(width, height);
  FUZZ_CHECK_WITH(accepted == ReferenceCheckSizeFields(width, height), Escaped(width) + ", " + Escaped(height));

  // The request gets the trimmed fields, and as typed when the option does
  // not use them.
  std::string requestWidth(Trimmed(width));
  std::string requestHeight(Trimmed(height));
  if (accepted) {
    // NormalizeSize takes the trimmed texts of fields CheckSizeFields took.
    Outcome outcome;
    try {
      const std::variant<SizePair, BothZero> normal = NormalizeSize(requestWidth, requestHeight);
      if (const auto* pair = std::get_if<SizePair>(&normal)) {
        FUZZ_CHECK_WITH(IsRequestInteger(pair->width) && IsRequestInteger(pair->height),
                        Escaped(pair->width) + " x " + Escaped(pair->height));
        outcome = *pair;
      } else {
        outcome = BothZero{};
      }
    } catch (const IntegerConversionError& error) {
      outcome = std::string(error.what());
    }
    const Outcome expected = ReferenceNormalizeSize(requestWidth, requestHeight);
    FUZZ_CHECK_WITH(outcome == expected, Escaped(requestWidth) + ", " + Escaped(requestHeight) + ": " +
                                             Describe(outcome) + ", by the rules " + Describe(expected));
    if (const auto* pair = std::get_if<SizePair>(&outcome)) {
      requestWidth = pair->width;
      requestHeight = pair->height;
    }
  }

  const std::string query = BuildQueryText(include, exclude);
  CheckQueryForm(query);
  const std::string expectedQuery = ReferenceQueryText(include, exclude);
  FUZZ_CHECK_WITH(query == expectedQuery, Escaped(include) + " / " + Escaped(exclude) + ": " + Escaped(query) +
                                              ", by the rules " + Escaped(expectedQuery));

  const std::string url = BuildSearchUrl(option, query, requestWidth, requestHeight, threshold);
  const std::string head = "https://" + std::string(SearchHost()) + "/search?q=";
  const std::string tail = Tail(option, requestWidth, requestHeight, threshold);
  FUZZ_CHECK_WITH(url.size() == head.size() + query.size() + tail.size() && url.starts_with(head) &&
                      url.ends_with(tail) && url.substr(head.size(), query.size()) == query,
                  Escaped(url));
  return 0;
}
