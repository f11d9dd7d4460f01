// How the tray draws a name that comes from the network (this device's, a peer's): the same
// bound as the page's, so that a name reads alike in both and a huge one costs the menu little.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kova::tray {

// Grapheme clusters (what a reader takes for one character) drawn of a name; "…" follows a cut.
inline constexpr std::size_t kMaxNameClusters = 256;
// Combining marks drawn on one base character; real text never stacks more.
inline constexpr std::size_t kMaxMarksPerCluster = 8;
// Code points drawn of one cluster: the longest real ones (emoji with joiners and modifiers)
// are about a dozen.
inline constexpr std::size_t kMaxClusterCodePoints = 32;

// The name as a menu label shows it: every control, bidi control and ill-formed byte becomes
// U+FFFD (a name can neither cut its line short, start a line of its own nor turn the text
// after it around); then at most kMaxNameClusters extended grapheme clusters, each with at most
// kMaxMarksPerCluster marks (general category M) and kMaxClusterCodePoints code points, and "…"
// after a cut. Clusters are found by ICU's character break rules, the ones the page's segmenter
// follows, so combining sequences, emoji joined by U+200D, emoji with modifiers and flags (pairs
// of regional indicators) each count as one. As on the page, a flood of marks is first cut to
// the first kMaxMarksPerCluster of each run, and only the first 16,384 UTF-16 units of the rest
// are looked at (more than 256 clusters of 32 code points), the rest being cut in any case.
std::string display_name(std::string_view name);

}  // namespace kova::tray
