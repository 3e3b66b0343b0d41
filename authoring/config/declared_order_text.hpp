#pragma once
// Compact JSON text of a declared record with its keys in the declaration's order, the form
// the tool's own files are written in (a value tree would put its keys in byte order).
#include <string>
#include <string_view>

#include "protocol/codec/codec.hpp"
#include "support/json_text.hpp"

namespace vornakel::authoring {

// `member`(text, key) may append a member's value itself and answer true; answering true
// without appending anything leaves the member out; answering false writes the value as the
// record's table gives it.
template <protocol::codec::DeclaredRecord T, class Member>
void append_declared_order(std::string& out, const T& record, Member member) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : protocol::codec::write_in_declared_order(record)) {
    std::string entry;
    support::append_json_string(entry, key);
    entry += ':';
    const std::size_t before = entry.size();
    const bool written = member(entry, std::string_view(key));
    if (written && entry.size() == before) continue;  // left out
    if (!written) entry += support::to_compact_json(value);
    if (!first) out += ',';
    first = false;
    out += entry;
  }
  out += '}';
}

template <protocol::codec::DeclaredRecord T>
void append_declared_order(std::string& out, const T& record) {
  append_declared_order(out, record, [](std::string&, std::string_view) { return false; });
}

}  // namespace vornakel::authoring
