#include "validation/markdown/handout_markdown.hpp"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include <cmark.h>

#include "support/percent_encoding.hpp"
#include "support/utf8.hpp"

namespace vornakel::validation {
namespace {

using Document = std::unique_ptr<cmark_node, decltype(&cmark_node_free)>;
using Iterator = std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)>;

Document parse(std::string_view text, int options) {
  return Document(cmark_parse_document(text.data(), text.size(), options), &cmark_node_free);
}

bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// Byte offsets of the starts of the lines, as the parser numbers them (LF, CR LF or CR).
std::vector<std::size_t> line_starts(std::string_view text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (text[i] == '\n' || text[i] == '\r') starts.push_back(i + 1);
  }
  return starts;
}

struct Span {
  std::size_t start;
  std::size_t end;  // exclusive
};

std::optional<std::size_t> source_offset(std::string_view text, const std::vector<std::size_t>& lines, int line,
                                         int column) {
  if (line < 1 || column < 1 || static_cast<std::size_t>(line) > lines.size()) return std::nullopt;
  const std::size_t at = lines[line - 1] + static_cast<std::size_t>(column) - 1;
  if (at >= text.size()) return std::nullopt;
  return at;
}

// The offset of the last byte of a node as the parser reports it.
std::optional<std::size_t> reported_end(cmark_node* node, std::string_view text, const std::vector<std::size_t>& lines) {
  return source_offset(text, lines, cmark_node_get_end_line(node), cmark_node_get_end_column(node));
}

// The source span that the parser reports for a node, when it can be the whole image.
// The parser misplaces images that span a line break and those on lazy block-quote lines, so
// a span is trusted only when it starts with "![" and ends with ")" or "]".
std::optional<Span> checked_image_span(cmark_node* node, std::string_view text, const std::vector<std::size_t>& lines) {
  auto start = source_offset(text, lines, cmark_node_get_start_line(node), cmark_node_get_start_column(node));
  auto last = reported_end(node, text, lines);
  if (!start || !last || *last < *start + 3) return std::nullopt;
  if (text.substr(*start, 2) != "![" || (text[*last] != ')' && text[*last] != ']')) return std::nullopt;
  return Span{*start, *last + 1};
}

// The bytes between "![" and the bracket that closes the image's text: brackets balance,
// backslash escapes and code spans hide brackets. None when that bracket is not followed by
// "(", "[" or the end of the image.
std::optional<std::string_view> alt_source(std::string_view image) {
  std::size_t depth = 0;
  for (std::size_t i = 2; i < image.size(); ++i) {
    const char c = image[i];
    if (c == '\\' && i + 1 < image.size() && is_ascii_punctuation(image[i + 1])) {
      ++i;
    } else if (c == '`') {
      // A code span runs to the next backtick run of the same length; an unmatched run is text.
      const std::size_t run_end = std::min(image.find_first_not_of('`', i), image.size());
      const std::size_t run = run_end - i;
      std::size_t next = run_end;
      for (std::size_t j = run_end; j < image.size();) {
        const std::size_t close = image.find('`', j);
        if (close == std::string_view::npos) break;
        const std::size_t close_end = std::min(image.find_first_not_of('`', close), image.size());
        if (close_end - close == run) {
          next = close_end;
          break;
        }
        j = close_end;
      }
      i = next - 1;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      if (depth == 0) {
        if (i + 1 == image.size() || image[i + 1] == '(' || image[i + 1] == '[') return image.substr(2, i - 2);
        return std::nullopt;
      }
      --depth;
    }
  }
  return std::nullopt;
}

// Inside double quotes: the backslash and the quote are escaped, and "&" is written as a
// character reference, so that no text of the title reads as a reference when parsed again.
std::string quoted_title(std::string_view title) {
  std::string out = " \"";
  for (char c : title) {
    if (c == '&') {
      out += "&amp;";
      continue;
    }
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

struct Replacement {
  std::size_t start;
  std::size_t end;
  std::string text;
};

// Where a rewrite puts an image: the span it replaces and the new destination.
struct Planned {
  cmark_node* node;
  std::size_t start;
  std::size_t end;
  std::string destination;
};

// Whether the span, parsed alone, is exactly one image with the destination and title of `image`.
bool parses_as_same_image(std::string_view span, cmark_node* image) {
  Document alone = parse(span, CMARK_OPT_DEFAULT);
  if (!alone) return false;
  cmark_node* paragraph = cmark_node_first_child(alone.get());
  if (!paragraph || cmark_node_next(paragraph) || cmark_node_get_type(paragraph) != CMARK_NODE_PARAGRAPH) return false;
  cmark_node* found = cmark_node_first_child(paragraph);
  if (!found || cmark_node_next(found) || cmark_node_get_type(found) != CMARK_NODE_IMAGE) return false;
  auto same = [](const char* a, const char* b) { return std::string_view(a ? a : "") == std::string_view(b ? b : ""); };
  return same(cmark_node_get_url(found), cmark_node_get_url(image)) &&
         same(cmark_node_get_title(found), cmark_node_get_title(image));
}

// Bounds on the search for misplaced images: parses per image and per text, and the length of
// an image that the search still considers.
constexpr int kMaxTrialParses = 64;
constexpr int kMaxTextTrialParses = 50'000;
constexpr std::size_t kMaxImageSpanBytes = 8192;
// Closing brackets tried after one "![" (a title or destination holds a few at most).
constexpr int kMaxClosings = 8;
constexpr std::size_t kMaxCandidates = 6;
constexpr int kMaxDocumentChecks = 64;

// For an image whose reported span failed the check: the spans inside its block, from `from`
// on, that parse alone as the same image, or, when none does (container marks inside the
// span), the first spans from "![" to ")" or "]". They are only candidates (one may lie in a
// code span); the caller verifies the whole rewritten text for each.
std::vector<Span> search_image_spans(cmark_node* image, std::string_view text, const std::vector<std::size_t>& lines,
                                     std::size_t from, int& budget) {
  std::vector<Span> alone;
  std::vector<Span> raw;
  cmark_node* block = cmark_node_parent(image);
  while (block && cmark_node_get_type(block) >= CMARK_NODE_FIRST_INLINE) block = cmark_node_parent(block);
  if (!block) return alone;
  const int first_line = cmark_node_get_start_line(block);
  const int last_line = cmark_node_get_end_line(block);
  if (first_line < 1 || last_line < first_line || static_cast<std::size_t>(last_line) > lines.size()) return alone;
  const std::size_t low = std::max(from, lines[first_line - 1]);
  const std::size_t high = static_cast<std::size_t>(last_line) < lines.size() ? lines[last_line] : text.size();
  int trials = 0;
  for (std::size_t p = text.find("![", low);
       p != std::string_view::npos && p < high && alone.size() < kMaxCandidates && trials < kMaxTrialParses;
       p = text.find("![", p + 1)) {
    const std::size_t limit = std::min(high, p + kMaxImageSpanBytes);
    int closings = 0;
    for (std::size_t q = p + 3; q < limit && trials < kMaxTrialParses && budget > 0 && closings < kMaxClosings; ++q) {
      if (text[q] != ')' && text[q] != ']') continue;
      ++closings;
      ++trials;
      --budget;
      if (raw.size() < kMaxCandidates) raw.push_back({p, q + 1});
      if (parses_as_same_image(text.substr(p, q + 1 - p), image)) {
        alone.push_back({p, q + 1});
        // Ending where the parser says: no better candidate is to be had.
        if (q == reported_end(image, text, lines)) return {alone.back()};
        break;
      }
    }
  }
  std::vector<Span>& found = alone.empty() ? raw : alone;
  // The parser's own end is off by the width of container marks at most, or right: the
  // candidate that ends nearest to it comes first.
  if (auto hint = reported_end(image, text, lines)) {
    auto distance = [&](const Span& span) { return span.end - 1 > *hint ? span.end - 1 - *hint : *hint - (span.end - 1); };
    std::stable_sort(found.begin(), found.end(),
                     [&](const Span& a, const Span& b) { return distance(a) < distance(b); });
  }
  return found;
}

std::string splice(std::string_view text, std::vector<Replacement> replacements) {
  std::sort(replacements.begin(), replacements.end(), [](const Replacement& a, const Replacement& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  std::string out;
  out.reserve(text.size());
  std::size_t cursor = 0;
  for (const Replacement& r : replacements) {
    if (r.start < cursor) continue;
    out.append(text.substr(cursor, r.start - cursor));
    out += r.text;
    cursor = r.end;
  }
  out.append(text.substr(cursor));
  return out;
}

// Whether `output` parses into the tree of `original` with only the planned destinations changed.
bool same_document(cmark_node* original, std::string_view output, const std::vector<Planned>& plan) {
  Document rewritten = parse(output, CMARK_OPT_DEFAULT);
  if (!rewritten) return false;
  std::unordered_map<cmark_node*, std::string_view> destinations;
  for (const Planned& planned : plan) destinations.emplace(planned.node, planned.destination);
  Iterator a(cmark_iter_new(original), &cmark_iter_free);
  Iterator b(cmark_iter_new(rewritten.get()), &cmark_iter_free);
  auto text_of = [](const char* s) { return std::string_view(s ? s : ""); };
  while (true) {
    const cmark_event_type ea = cmark_iter_next(a.get());
    const cmark_event_type eb = cmark_iter_next(b.get());
    if (ea != eb) return false;
    if (ea == CMARK_EVENT_DONE) return true;
    cmark_node* na = cmark_iter_get_node(a.get());
    cmark_node* nb = cmark_iter_get_node(b.get());
    if (cmark_node_get_type(na) != cmark_node_get_type(nb)) return false;
    if (text_of(cmark_node_get_literal(na)) != text_of(cmark_node_get_literal(nb))) return false;
    const cmark_node_type type = cmark_node_get_type(na);
    if (type == CMARK_NODE_IMAGE || type == CMARK_NODE_LINK) {
      auto renamed = destinations.find(na);
      std::string_view expected = renamed != destinations.end() ? renamed->second : text_of(cmark_node_get_url(na));
      if (text_of(cmark_node_get_url(nb)) != expected) return false;
      if (text_of(cmark_node_get_title(na)) != text_of(cmark_node_get_title(nb))) return false;
    }
  }
}

std::optional<std::string> replacement_text(std::string_view text, const Planned& planned) {
  auto alt = alt_source(text.substr(planned.start, planned.end - planned.start));
  if (!alt) return std::nullopt;
  const char* title = cmark_node_get_title(planned.node);
  std::string out = "![";
  out += *alt;
  out += "](" + planned.destination;
  if (title && *title) out += quoted_title(title);
  out += ')';
  return out;
}

// Drops the images whose text cannot be found in their span.
std::string apply_plan(std::string_view text, std::vector<Planned>& plan) {
  std::vector<Replacement> replacements;
  std::erase_if(plan, [&](const Planned& planned) {
    auto replacement = replacement_text(text, planned);
    if (replacement) replacements.push_back({planned.start, planned.end, std::move(*replacement)});
    return !replacement;
  });
  return splice(text, std::move(replacements));
}

}  // namespace

std::string percent_encode_asset_id(std::string_view id) { return support::percent_encode_url_component(id); }

std::optional<std::string> parse_asset_url(std::string_view destination) {
  constexpr std::string_view prefix = "asset://";
  if (!destination.starts_with(prefix)) return std::nullopt;
  auto decoded = support::percent_decode_strict(destination.substr(prefix.size()));
  if (!decoded) return std::nullopt;
  const std::string& id = *decoded;
  if (!support::is_valid_utf8(id) || id.empty() || id.size() > max_asset_url_id_bytes || id == "." || id == "..") {
    return std::nullopt;
  }
  if (support::contains_control_character(id)) return std::nullopt;
  return id;
}

std::set<std::string> collect_markdown_image_asset_ids(std::string_view text) {
  std::set<std::string> ids;
  if (text.find('!') == std::string_view::npos) return ids;
  Document root = parse(text, CMARK_OPT_DEFAULT);
  if (!root) return ids;
  Iterator iter(cmark_iter_new(root.get()), &cmark_iter_free);
  int depth = 0;
  for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    if (cmark_node_get_type(node) != CMARK_NODE_IMAGE) continue;
    if (event == CMARK_EVENT_ENTER) {
      const char* url = cmark_node_get_url(node);
      if (depth == 0 && url != nullptr)
        if (auto id = parse_asset_url(url)) ids.insert(std::move(*id));
      ++depth;
    } else if (event == CMARK_EVENT_EXIT) {
      --depth;
    }
  }
  return ids;
}

std::string rewrite_handout_markdown_assets(std::string_view text, const std::map<std::string, std::string>& mapping) {
  if (mapping.empty() || text.find('!') == std::string_view::npos) return std::string(text);
  Document root = parse(text, CMARK_OPT_SOURCEPOS);
  if (!root) return std::string(text);
  const std::vector<std::size_t> lines = line_starts(text);
  std::vector<Planned> plan;
  struct Misplaced {
    cmark_node* node;
    std::string destination;
    std::vector<Span> candidates;
  };
  std::vector<Misplaced> misplaced;
  Iterator iter(cmark_iter_new(root.get()), &cmark_iter_free);
  int depth = 0;
  std::size_t searched_to = 0;
  int search_budget = kMaxTextTrialParses;
  for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(iter.get());
    if (cmark_node_get_type(node) != CMARK_NODE_IMAGE) continue;
    if (event == CMARK_EVENT_EXIT) {
      --depth;
      continue;
    }
    if (event != CMARK_EVENT_ENTER || depth++ != 0) continue;
    const char* url = cmark_node_get_url(node);
    auto id = url ? parse_asset_url(url) : std::nullopt;
    auto mapped = id ? mapping.find(*id) : mapping.end();
    if (mapped == mapping.end()) continue;
    const std::string destination = "asset://" + percent_encode_asset_id(mapped->second);
    if (auto span = checked_image_span(node, text, lines)) {
      plan.push_back({node, span->start, span->end, destination});
      searched_to = std::max(searched_to, span->end);
    } else {
      std::vector<Span> found = search_image_spans(node, text, lines, searched_to, search_budget);
      if (!found.empty()) searched_to = found.front().end;
      misplaced.push_back({node, destination, std::move(found)});
    }
  }
  if (plan.empty() && misplaced.empty()) return std::string(text);
  std::string out = apply_plan(text, plan);
  // The rewritten text must read as the same document with only the new destinations: each
  // image the parser misplaced gets the first candidate span that keeps it so, or stays as
  // written; if even the checked spans do not, the text is returned unchanged.
  if (!same_document(root.get(), out, plan)) return std::string(text);
  std::vector<Planned> first_choice = plan;
  for (const Misplaced& image : misplaced) {
    if (image.candidates.empty()) continue;
    const Span& span = image.candidates.front();
    first_choice.push_back({image.node, span.start, span.end, image.destination});
  }
  // Most often the first candidate of each is right: one parse decides them all.
  if (first_choice.size() > plan.size()) {
    const std::size_t wanted = first_choice.size();
    std::string candidate = apply_plan(text, first_choice);
    if (first_choice.size() == wanted && same_document(root.get(), candidate, first_choice)) return candidate;
  }
  // Else one image at a time, within a fixed number of whole-text checks.
  int checks = 0;
  for (const Misplaced& image : misplaced) {
    for (const Span& span : image.candidates) {
      if (++checks > kMaxDocumentChecks) return out;
      std::vector<Planned> trial = plan;
      trial.push_back({image.node, span.start, span.end, image.destination});
      std::string candidate = apply_plan(text, trial);
      if (trial.size() == plan.size() + 1 && same_document(root.get(), candidate, trial)) {
        plan = std::move(trial);
        out = std::move(candidate);
        break;
      }
    }
  }
  return out;
}

}  // namespace vornakel::validation
