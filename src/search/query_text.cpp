// The value of the query key of a search request.
#include "search/query_text.h"

#include <vector>

#include "text/percent_encoding.h"
#include "text/text_trim.h"

namespace pixharbor {
namespace {

// Every byte of a word that could change the meaning of the address ("&"
// adding a parameter, "#" cutting the query off, "%" and "+" being read as
// escapes) goes in as %XX.
void AppendEncoded(std::string& out, std::string_view word) {
  AppendPercentEncoded(out, word, PercentKeep::Unreserved);
}

// The include words: trimmed, each blank a "+" between them.
std::string IncludePart(std::string_view include) {
  std::string out;
  std::string_view rest = TrimText(include);
  while (true) {
    const std::size_t blank = rest.find(' ');
    AppendEncoded(out, rest.substr(0, blank));
    if (blank == std::string_view::npos) break;
    out += '+';
    rest.remove_prefix(blank + 1);
  }
  return out;
}

// The exclude words: each stretch before a blank is a word, even an empty
// one; the stretch after the last blank only when it is not empty.
std::vector<std::string> ExcludeWords(std::string_view exclude) {
  std::string text;
  for (const char c : TrimText(exclude)) {
    if (c != '"') text += c;
  }
  std::vector<std::string> words;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    std::string word;
    for (const char c : rest.substr(0, blank)) {
      if (c != '-' && c != '+') word += c;
    }
    words.push_back(std::move(word));
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  return words;
}

std::string ExcludePart(std::string_view exclude) {
  if (exclude.empty()) return {};
  std::vector<std::string> words = ExcludeWords(exclude);
  if (words.empty()) return "-";
  // The joined words are trimmed as a whole; only the end can lose bytes
  // (the text begins with "+"), and only low bytes left at the end of the
  // last word once the double quotes behind them were removed.  Trimming
  // before encoding keeps that, as the encoded form has no low bytes left.
  std::string& last = words.back();
  while (!last.empty() && IsTrimmedByte(last.back())) last.pop_back();
  std::string out;
  for (const std::string& word : words) {
    out += "+-";
    AppendEncoded(out, word);
  }
  return out;
}

}  // namespace

std::string BuildQueryText(std::string_view include, std::string_view exclude) {
  return IncludePart(include) + ExcludePart(exclude);
}

}  // namespace pixharbor
