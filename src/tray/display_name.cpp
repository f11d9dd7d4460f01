#include "tray/display_name.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

#include "records/text.hpp"

namespace kova::tray {
namespace {

constexpr std::string_view kEllipsis = "…";
// UTF-16 units handed to the break rules: enough for kMaxNameClusters clusters of
// kMaxClusterCodePoints code points each. The page counts in UTF-16 units; so does this, so
// that both cut a long text at the same place.
constexpr std::size_t kSegmentedUnits = kMaxNameClusters * kMaxClusterCodePoints * 2;

bool is_mark(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

// Printable ASCII and the rest of Latin-1 and the Latin Extended and IPA blocks (up to the
// combining marks at U+0300): each such character is a cluster of its own, none carries a mark
// and none is a control. Most names are made of them alone.
bool one_cluster_each(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) {
    const char32_t first = static_cast<unsigned char>(text[at]);
    if (first >= 0x20 && first <= 0x7e) {
      ++at;
    } else {
      const text::CodePoint cp = text::decode_utf8(text.substr(at));
      if (!cp.well_formed || cp.value < 0xA0 || cp.value >= 0x300) return false;
      at += cp.length;
    }
    if (count == limit) return false;
  }
  return true;
}

// Calls fn(code point, its bytes) for each code point of well-formed UTF-8.
template <class F>
void for_each_code_point(std::string_view utf8, F&& fn) {
  for (std::size_t at = 0; at < utf8.size();) {
    const text::CodePoint cp = text::decode_utf8(utf8.substr(at));
    if (!fn(cp.value, utf8.substr(at, cp.length))) return;
    at += cp.length;
  }
}

// What the break rules read of well-formed UTF-8: each run of marks cut to its first
// kMaxMarksPerCluster (a flood of accents stays one short cluster), and only as far as
// kSegmentedUnits UTF-16 units reach, without splitting a code point. `cut` tells whether
// anything was left out at the end.
std::string head_of(std::string_view text, bool& cut) {
  std::string head;
  head.reserve(std::min(text.size(), kSegmentedUnits * 2));
  std::size_t units = 0;
  std::size_t marks_in_run = 0;
  cut = false;
  for_each_code_point(text, [&](char32_t c, std::string_view bytes) {
    if (!is_mark(c)) {
      marks_in_run = 0;
    } else if (++marks_in_run > kMaxMarksPerCluster) {
      return true;
    }
    const std::size_t size = c > 0xFFFF ? 2 : 1;
    if (units + size > kSegmentedUnits) {
      cut = true;
      return false;
    }
    units += size;
    head += bytes;
    return true;
  });
  return head;
}

// One cluster as it is drawn: its first kMaxClusterCodePoints code points, of which at most
// kMaxMarksPerCluster marks.
void append_cluster(std::string& out, std::string_view cluster) {
  std::size_t marks = 0;
  std::size_t kept = 0;
  for_each_code_point(cluster, [&](char32_t c, std::string_view bytes) {
    if (kept == kMaxClusterCodePoints) return false;
    if (is_mark(c) && ++marks > kMaxMarksPerCluster) return true;
    out += bytes;
    ++kept;
    return true;
  });
}

struct CloseBreakIterator {
  void operator()(UBreakIterator* it) const { ubrk_close(it); }
};
struct CloseText {
  void operator()(UText* text) const { utext_close(text); }
};

}  // namespace

std::string display_name(std::string_view name) {
  // Most names are short and of characters that are a cluster each: drawn as they are, without
  // the break rules (whose data costs the program a megabyte once read).
  if (one_cluster_each(name, kMaxNameClusters)) return std::string(name);
  bool cut = false;
  const std::string head = head_of(text::replace_line_controls(name), cut);

  UErrorCode status = U_ZERO_ERROR;
  // Over UTF-8 the iterator's positions are byte offsets into `head`.
  const std::unique_ptr<UText, CloseText> utext(
      utext_openUTF8(nullptr, head.data(), static_cast<int64_t>(head.size()), &status));
  const std::unique_ptr<UBreakIterator, CloseBreakIterator> breaks(
      ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
  if (U_SUCCESS(status)) ubrk_setUText(breaks.get(), utext.get(), &status);

  std::string out;
  out.reserve(head.size() + kEllipsis.size());
  std::size_t clusters = 0;
  std::size_t from = 0;
  while (from < head.size()) {
    if (clusters == kMaxNameClusters) {
      cut = true;
      break;
    }
    std::size_t to = 0;
    if (U_SUCCESS(status)) {
      to = static_cast<std::size_t>(ubrk_following(breaks.get(), static_cast<int32_t>(from)));
    } else {
      // Without the break rules (ICU's data missing) each code point counts as one.
      to = from + text::decode_utf8(std::string_view(head).substr(from)).length;
    }
    append_cluster(out, std::string_view(head).substr(from, to - from));
    from = to;
    ++clusters;
  }
  if (cut) out += kEllipsis;
  return out;
}

}  // namespace kova::tray
