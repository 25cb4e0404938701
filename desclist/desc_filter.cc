#include "desclist/desc_filter.h"

#include <array>
#include <cstddef>

#include "platform/text.h"

namespace {

// The bytes at which a filtered description ends: the control bytes, the
// pseudographic range of the DOS code pages, and the characters that list
// readers and door programs treat as markup.
std::array<bool, 256> MakeStopSet() {
  std::array<bool, 256> stop{};
  for (int b = 0x01; b <= 0x1F; ++b) stop[b] = true;
  for (int b = 0xB0; b <= 0xDF; ++b) stop[b] = true;
  for (const char* c = "$#%^*@~`'|/\\_"; *c != '\0'; ++c) {
    stop[static_cast<unsigned char>(*c)] = true;
  }
  return stop;
}

bool IsStopByte(char c) {
  static const std::array<bool, 256> kStop = MakeStopSet();
  return kStop[static_cast<unsigned char>(c)];
}

}  // namespace

std::string FilterDescription(const std::string& text) {
  const char* s = text.data();
  const size_t size = text.size();
  size_t cut = 0;
  while (cut < size) {
    // A whole UTF-8 character is one character of the description: its lead
    // and continuation bytes fall in the pseudographic range of the DOS code
    // pages but mean letters here. A byte outside such a sequence is judged
    // on its own, so DOS pseudographics still end the description.
    const size_t sequence = text::Utf8SequenceLength(s, size, cut);
    if (sequence > 0) {
      cut += sequence;
      continue;
    }
    if (IsStopByte(s[cut])) break;
    ++cut;
  }
  size_t begin = 0;
  while (begin < cut && s[begin] == ' ') ++begin;
  size_t end = cut;
  while (end > begin && s[end - 1] == ' ') --end;
  return text.substr(begin, end - begin);
}

std::string PassDescription(const std::string& text) { return text; }
