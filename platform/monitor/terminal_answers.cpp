#include "platform/monitor/terminal_answers.h"

#include <cstring>

namespace platform::monitor {

using terminal::DosKey;
using terminal::kEscape;

namespace {

enum class Front { kKey, kAnswer, kIncomplete };

// The end of a string sequence (APC, DCS, OSC) whose text starts at `from`: just past ST or
// BEL, `ended` set. An escape sequence that begins inside it cuts it short, as in a
// terminal's own parser: it ends just before that Esc, `ended` clear. npos while more may
// come.
std::size_t StringEnd(std::string_view bytes, std::size_t from, bool& ended) {
  ended = false;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    if (bytes[i] == '\a') {
      ended = true;
      return i + 1;
    }
    if (bytes[i] != kEscape) continue;
    if (i + 1 == bytes.size()) break;
    if (bytes[i + 1] != '\\') return i;
    ended = true;
    return i + 2;
  }
  return std::string_view::npos;
}

std::vector<int> Numbers(std::string_view params) {
  std::vector<int> out(1, 0);
  for (const char c : params) {
    if (c == ';') {
      out.push_back(0);
    } else if (c >= '0' && c <= '9' && out.back() < 100000) {
      out.back() = out.back() * 10 + (c - '0');
    }
  }
  return out;
}

// What the input begins with; for an answer, records it and gives its length.
Front Classify(std::string_view bytes, bool final, std::size_t& length, TerminalAnswers& answers) {
  if (bytes.empty() || bytes[0] != kEscape) return Front::kKey;
  if (bytes.size() < 2) return final ? Front::kKey : Front::kIncomplete;
  const char kind = bytes[1];
  if (kind == '_' || kind == 'P' || kind == ']') {
    bool ended = false;
    const std::size_t end = StringEnd(bytes, 2, ended);
    // One cut short, or still unfinished when nothing more is coming, never becomes keys:
    // it is dropped, and what follows it read on its own.
    if (end == std::string_view::npos && !final) return Front::kIncomplete;
    if (!ended) {
      length = end == std::string_view::npos ? bytes.size() : end;
      return Front::kAnswer;
    }
    std::string_view body = bytes.substr(2, end - 2);
    body.remove_suffix(body.back() == '\a' ? 1 : 2);
    if (kind == '_' && body.starts_with("G") && body.find(";OK") != std::string_view::npos)
      answers.kitty = true;
    if (kind == 'P' && body.starts_with(">|")) answers.version = std::string(body.substr(2));
    length = end;
    return Front::kAnswer;
  }
  if (kind != '[') return Front::kKey;
  std::size_t i = 2;
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x20 &&
         static_cast<unsigned char>(bytes[i]) <= 0x3F)
    ++i;
  if (i >= bytes.size()) return final ? Front::kKey : Front::kIncomplete;
  const std::string_view params = bytes.substr(2, i - 2);
  const char last = bytes[i];
  if (last == 'c' && params.starts_with("?")) {
    for (const int n : Numbers(params.substr(1)))
      if (n == 4) answers.sixel = true;
    answers.attributes = true;
    length = i + 1;
    return Front::kAnswer;
  }
  if (last == 't' && params.find(';') != std::string_view::npos) {
    const std::vector<int> n = Numbers(params);
    if (n.size() == 3 && n[0] == 6 && n[1] > 0 && n[2] > 0) {
      answers.cellHeight = n[1];
      answers.cellWidth = n[2];
    }
    length = i + 1;
    return Front::kAnswer;
  }
  return Front::kKey;
}

}  // namespace

std::optional<MonitorForm> ForcedForm(const char* value) {
  if (value == nullptr) return std::nullopt;
  struct Named {
    const char* name;
    MonitorForm form;
  };
  static constexpr Named kForms[] = {{"window", MonitorForm::kWindow},
                                     {"kitty", MonitorForm::kKitty},
                                     {"iterm", MonitorForm::kIterm},
                                     {"sixel", MonitorForm::kSixel},
                                     {"cells", MonitorForm::kCells}};
  for (const Named& n : kForms)
    if (std::strcmp(value, n.name) == 0) return n.form;
  return std::nullopt;
}

std::string_view AnswerQueries() {
  // kitty: a 1x1 image that is only checked, never kept; XTVERSION; the cell size in
  // pixels; the primary device attributes.
  return "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
         "\x1b[>0q"
         "\x1b[16t"
         "\x1b[c";
}

MonitorForm FormFor(const TerminalAnswers& answers) {
  if (answers.kitty) return MonitorForm::kKitty;
  // Inline images are not asked for by any query; the terminals that have them say who
  // they are.
  for (const std::string_view name : {"iTerm2", "WezTerm"})
    if (std::string_view(answers.version).starts_with(name)) return MonitorForm::kIterm;
  if (answers.sixel) return MonitorForm::kSixel;
  return MonitorForm::kCells;
}

std::vector<DosKey> TakeInput(std::string& pending, bool final, TerminalAnswers& answers) {
  std::vector<DosKey> keys;
  std::size_t at = 0;
  while (at < pending.size()) {
    const std::string_view rest = std::string_view(pending).substr(at);
    std::size_t length = 0;
    const Front front = Classify(rest, final, length, answers);
    if (front == Front::kIncomplete) break;
    if (front == Front::kAnswer) {
      at += length;
      continue;
    }
    DosKey key;
    const std::size_t used = DecodeKeyBytes(rest, final, key);
    if (used == 0) break;
    at += used;
    if (key.count > 0 || key.interrupt) keys.push_back(key);
  }
  pending.erase(0, at);
  return keys;
}

}  // namespace platform::monitor
