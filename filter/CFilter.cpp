/*
 * Collects a filter's results in two parallel lists and copies them into global memory for the
 * host. A derived filter clears the lists, adds a code and a text per result, then exports; the
 * export leaves the lists unchanged.
 */
#include "filter/CFilter.h"

#include <algorithm>

#include "filter/handover.h"
#include "platform/global_memory.h"

namespace torvane {

namespace {

// Fixed memory makes the returned handle the pointer itself, so no lock is needed. Zero-filling
// terminates each text: "0012" takes five units, of which four are copied.
constexpr unsigned kBlockFlags = GMEM_FIXED | GMEM_ZEROINIT;

} // namespace

void CFilter::ClearResults() noexcept {
  m_codes.clear();
  m_texts.clear();
}

void CFilter::AddResult(std::uint16_t code, WideText text) {
  // Copied first, so that a failure here leaves both lists untouched.
  OwnedText copy(text);
  m_codes.push_back(code);
  try {
    m_texts.push_back(std::move(copy));
  } catch (...) {
    // The code is already in its list; taking it out keeps entry j of both lists the same result.
    m_codes.pop_back();
    throw;
  }
}

std::uint16_t CFilter::ExportResults(std::uint16_t **codesOut,
                                     WideChar ***textsOut) const noexcept {
  const auto count = static_cast<std::uint16_t>(m_codes.size());
  // A hand-over of no results would be blocks that the host never releases.
  if (count == 0)
    return 0;

  auto *codes = static_cast<std::uint16_t *>(
      platform::GlobalAlloc(kBlockFlags, count * sizeof(std::uint16_t)));
  auto *texts =
      static_cast<WideChar **>(platform::GlobalAlloc(kBlockFlags, count * sizeof(WideChar *)));
  bool complete = codes != nullptr && texts != nullptr;
  for (std::uint16_t j = 0; complete && j < count; ++j) {
    codes[j] = m_codes[j];
    const OwnedText &text = m_texts[j];
    texts[j] = static_cast<WideChar *>(
        platform::GlobalAlloc(kBlockFlags, (text.size() + 1) * sizeof(WideChar)));
    complete = texts[j] != nullptr;
    if (complete)
      std::copy(text.begin(), text.end(), texts[j]);
  }
  if (!complete) {
    // The pointer array was zero-filled, so it names exactly the text
    // blocks taken so far.
    ReleaseHandover(codes, texts, count);
    return 0;
  }
  *codesOut = codes;
  *textsOut = texts;
  return count;
}

bool CFilter::IsSameText(WideText a, WideText b) noexcept {
  using Traits = std::char_traits<WideChar>;
  // Lengths are compared first, so the comparison stays within both texts.
  const std::size_t length = Traits::length(a);
  return length == Traits::length(b) && Traits::compare(a, b, length) == 0;
}

} // namespace torvane
