/*
 * Turns value trees into typed envelopes through the codec, and computes a session command's
 * digest by streaming its canonical text instead of building a tree of the whole command.
 * session_command_digest writes the envelope's keys and passes the payload to write_payload_text,
 * which picks a RecordText table by record type; the table writes its members through the
 * write_member_text overloads. The tables are function statics, built on first use and only read
 * afterwards. The streamed text has to match the compact text of session_command_digest_form byte
 * for byte, otherwise one command would have two digests.
 */
#include "protocol/commands/session_command.hpp"

#include <algorithm>
#include <initializer_list>
#include <numeric>
#include <type_traits>
#include <variant>

#include "support/canonical_json.hpp"

namespace vornakel::protocol {

namespace {

// The payloads of the chat's commands, whose digest every chat command takes, written as text
// straight from their members: the record's table gives the keys, their order and whether each
// is written, and the members listed below the values. A record whose table has a field not
// listed, or a part flattened into it, is written as its tree.
void write_member_text(const std::string& value, support::CanonicalTextOut& out) { out.string(value); }
void write_member_text(bool value, support::CanonicalTextOut& out) { out.raw(value ? "true" : "false"); }
void write_member_text(const std::vector<std::string>& value, support::CanonicalTextOut& out) {
  out.raw("[");
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (i > 0) out.raw(",");
    out.string(value[i]);
  }
  out.raw("]");
}
void write_member_text(const Audience& value, support::CanonicalTextOut& out) { out.value(codec::write_value(value)); }
// The overloads for the held types have to be declared above this template: std::string and bool
// bring no argument-dependent lookup into this namespace, so a later overload would not be found.
template <class T>
void write_member_text(const std::optional<T>& value, support::CanonicalTextOut& out) {
  // Tests presence, not the value: an optional bool holding false writes false, and only an empty
  // one writes null.
  if (value)
    write_member_text(*value, out);
  else
    out.raw("null");
}

template <class R>
struct MemberText {
  const void* member;
  void (*write)(const R& record, support::CanonicalTextOut& out);
};

// Member is a template argument, so the lambda captures nothing and converts to the plain function
// pointer that MemberText holds.
template <auto Member>
auto member_text() {
  using R = typename codec::detail::MemberOf<Member>::Class;
  return MemberText<R>{codec::member_id<Member>(),
                       [](const R& record, support::CanonicalTextOut& out) { write_member_text(record.*Member, out); }};
}

template <class R>
class RecordText {
 public:
  RecordText(std::initializer_list<MemberText<R>> members) {
    const codec::RecordInfo& info = *codec::Codec<R>::record();
    // Returning here leaves complete_ false, which sends write down the tree path.
    if (info.flatten.kind != codec::FlattenInfo::Kind::none) return;
    std::vector<std::size_t> order(info.fields.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Canonical text has its keys in sorted order, so audience goes before message_id whatever
    // order the table or the member list uses.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return info.fields[a].name < info.fields[b].name; });
    for (const std::size_t index : order) {
      const codec::FieldInfo& field = info.fields[index];
      const auto found = std::find_if(members.begin(), members.end(),
                                      [&](const MemberText<R>& member) { return member.member == field.member; });
      // One unlisted field gives up the whole table, since leaving it out would let two records
      // that differ only there share a digest. A listed member that the table lacks is never
      // looked up.
      if (found == members.end()) {
        fields_.clear();
        return;
      }
      fields_.push_back({&field, found->write});
    }
    complete_ = true;
  }

  void write(const R& record, support::CanonicalTextOut& out) const {
    if (!complete_) {
      out.value(codec::write_value(record));
      return;
    }
    out.raw("{");
    bool first = true;
    for (const auto& [field, write] : fields_) {
      // The skip comes before the comma is decided: with the first field left out, the second
      // still follows the brace directly.
      if (!field->writes(*field, &record)) continue;
      if (!first) out.raw(",");
      first = false;
      out.string(field->name);
      out.raw(":");
      write(record, out);
    }
    out.raw("}");
  }

 private:
  struct Field {
    // Points into the record's own table, which therefore has to outlive this object.
    const codec::FieldInfo* field;
    void (*write)(const R& record, support::CanonicalTextOut& out);
  };
  std::vector<Field> fields_;
  bool complete_ = false;
};

void write_payload_text(const CommandPayload& payload, support::CanonicalTextOut& out) {
  std::visit(
      [&out](const auto& record) {
        using R = std::decay_t<decltype(record)>;
        // Chosen by record type, not by command type, so commands that share a record share its
        // writer.
        if constexpr (std::is_same_v<R, ChatSend>) {
          static const RecordText<ChatSend> text{
              member_text<&ChatSend::text>(),         member_text<&ChatSend::command>(),
              member_text<&ChatSend::system_id>(),    member_text<&ChatSend::channel_id>(),
              member_text<&ChatSend::character_id>(), member_text<&ChatSend::expression_id>(),
              member_text<&ChatSend::label>(),        member_text<&ChatSend::kind>(),
              member_text<&ChatSend::secret>()};
          text.write(record, out);
        } else if constexpr (std::is_same_v<R, ChatEdit>) {
          static const RecordText<ChatEdit> text{member_text<&ChatEdit::message_id>(), member_text<&ChatEdit::text>()};
          text.write(record, out);
        } else if constexpr (std::is_same_v<R, MessageRef>) {
          static const RecordText<MessageRef> text{member_text<&MessageRef::message_id>()};
          text.write(record, out);
        } else if constexpr (std::is_same_v<R, ChatReveal>) {
          static const RecordText<ChatReveal> text{member_text<&ChatReveal::channel_id>(),
                                                   member_text<&ChatReveal::message_ids>()};
          text.write(record, out);
        } else if constexpr (std::is_same_v<R, DiceReveal>) {
          static const RecordText<DiceReveal> text{member_text<&DiceReveal::message_id>(),
                                                   member_text<&DiceReveal::audience>()};
          text.write(record, out);
        } else {
          out.value(codec::write_value(record));
        }
      },
      payload);
}

}  // namespace
codec::ReadResult<SessionCommand> read_session_command_json(const Json& value) {
  return codec::read_value<SessionCommand>(value, codec::TreeMode::direct);
}

codec::ReadResult<DraftCommand> read_draft_command_json(const Json& value) {
  return codec::read_value<DraftCommand>(value, codec::TreeMode::direct);
}

Json session_command_digest_form(const SessionCommand& command) {
  return codec::write_value(command);
}

std::string session_command_digest(const SessionCommand& command) {
  // The members in byte order of their keys, as the form's compact text lays them out.
  return support::canonical_text_digest([&](support::CanonicalTextOut& out) {
    // A new envelope member needs its own lines at its sorted place; payload stands before
    // preconditions because "a" sorts before "r".
    out.raw(R"({"expected_epoch":)");
    out.value(Json(command.expected_epoch));
    out.raw(R"(,"operation_id":)");
    out.string(command.operation_id);
    out.raw(R"(,"payload":)");
    write_payload_text(command.command.payload, out);
    // No list leaves the key out, while an empty list still writes it, so the two cases give
    // different digests.
    if (command.preconditions) {
      out.raw(R"(,"preconditions":)");
      out.value(codec::write_value(*command.preconditions));
    }
    out.raw(R"(,"type":)");
    out.string(codec::name_of(command.command.type));
    out.raw("}");
  });
}

}  // namespace vornakel::protocol
