/*
 * Turns a project state into the content of world.json and builds a new state from such a file.
 * Going out, one document is chosen from the state and gathered with the other members as
 * pointers, and that list is then copied into a value, compared with a given file or written to a
 * sink. Coming in, format, name, document, settings and asset records are checked in turn, and a
 * state is built only once all have passed. The gathered pointers lead into the state, so it has
 * to stay alive and unchanged while they are used.
 */
#include "local_authoring/documents/world_file.hpp"

#include <cstdint>
#include <vector>

#include "domain/world/starter_world.hpp"
#include "domain/session/edited_document_check.hpp"
#include "domain/session/session_state.hpp"
#include "local_authoring/core/api_error.hpp"
#include "local_authoring/core/api_values.hpp"
#include "local_authoring/documents/draft_record.hpp"
#include "local_authoring/documents/manifest_file.hpp"
#include "protocol/resources/world_settings.hpp"
#include "support/json_kept_text.hpp"

namespace vornakel::local_authoring {

namespace {

using support::member_or_null;

}  // namespace

// Picks the version that stands in for a draft: the one with the greatest created_at, then the
// greatest id. Versions created at 5 with id "a", at 7 with "b" and at 7 with "c" give "c". Null
// unless mirroring is on, there are no drafts and at least one version exists.
const Json* mirrored_source_version(const ProjectState& state) {
  if (!state.mirror_versions || !state.drafts.empty() || state.versions.empty()) return nullptr;
  const Json* best = nullptr;
  std::int64_t best_created = 0;
  std::string_view best_id;
  static const std::string empty;
  for (const auto& [key, version] : state.versions.items()) {
    // A version without a readable created_at counts as 0, and one without an id as the empty
    // text, so both still take part and lose to larger values.
    const std::int64_t created = support::json_i64_member(version, "created_at").value_or(0);
    const std::string* id = support::json_string_member(version, "id");
    const std::string_view id_text = id != nullptr ? std::string_view(*id) : std::string_view(empty);
    // ">=": on a complete tie the later key wins.
    if (best == nullptr || created > best_created || (created == best_created && id_text >= best_id)) {
      best = &version;
      best_created = created;
      best_id = id_text;
    }
  }
  return best;
}

// The active draft comes first, then the mirrored version. Null means neither was found, which
// also happens when drafts exist but none has the active id. A draft or version lacking "document"
// still gives a non-null pointer, so callers do not fall back to the starter world for it.
const Json* world_file_document(const ProjectState& state) {
  if (const Json* draft = support::json_member(state.drafts, state.active_draft_id))
    return &member_or_null(*draft, "document");
  if (const Json* version = mirrored_source_version(state)) return &member_or_null(*version, "document");
  return nullptr;
}

namespace {

// The members of world.json in key order, pointing into the state where they come from it; the
// constant texts and a starter document live in `owned`.
struct WorldFileMembers {
  // The member list can hold the addresses of these three values, so a filled struct must stay
  // where it is: a copy's pointers would still lead to the first one. This is why it is filled
  // through a reference.
  Json owned_document;
  Json kind = "world";
  Json schema_version = "1.0.0";
  std::vector<support::JsonMemberRef> members;
};

void collect_world_file_members(const ProjectState& state, WorldFileMembers& out) {
  const Json* document = world_file_document(state);
  const Json* source_version_name = nullptr;
  if (document != nullptr) {
    // A document found without an active draft can only come from the mirrored version, so the
    // dereference below has one to read.
    if (support::json_member(state.drafts, state.active_draft_id) == nullptr)
      source_version_name = &member_or_null(*mirrored_source_version(state), "name");
  } else {
    out.owned_document = domain::build_starter_world_document();
    document = &out.owned_document;
  }
  // The document has to stay first, because write_world_file reaches it as front(). The list is
  // written in the order given, and "source_version_name" sorts after "settings", so appending it
  // keeps key order.
  out.members = {{"document", document},
                 {"kind", &out.kind},
                 {"name", &member_or_null(state.world, "name")},
                 {"schema_version", &out.schema_version},
                 {"settings", &member_or_null(state.world, "settings")}};
  if (source_version_name != nullptr) out.members.push_back({"source_version_name", source_version_name});
}

}  // namespace

Json world_file_value(const ProjectState& state) {
  WorldFileMembers members;
  collect_world_file_members(state, members);
  Json value = Json::object();
  for (const support::JsonMemberRef& member : members.members) value[std::string(member.key)] = *member.value;
  // The value is looked into (an archive's checks): a document held as its text is read back,
  // which always succeeds for a text this program wrote.
  if (Json* document = support::json_member(value, "document")) support::json_expand_kept_text(*document);
  return value;
}

bool world_file_value_equal(const Json& file, const ProjectState& state) {
  WorldFileMembers members;
  collect_world_file_members(state, members);
  // Equal sizes plus a match for each expected key rule out extra members. A file holding
  // "source_version_name" has six members and differs from a state with an active draft, which
  // gives five.
  if (!file.is_object() || file.size() != members.members.size()) return false;
  for (const support::JsonMemberRef& member : members.members) {
    const Json* given = support::json_member(file, member.key);
    if (given == nullptr || !support::json_equal(*given, *member.value)) return false;
  }
  return true;
}

// When `document_texts` is given it takes precedence and `document_text` is not looked at.
Result<void, support::OsError> write_world_file(const ProjectState& state, support::ByteSink& sink,
                                                const support::JsonTextCapture* document_text,
                                                support::JsonEntryTexts* document_texts) {
  // Written from the state itself: the document is the largest part of every commit.
  WorldFileMembers members;
  collect_world_file_members(state, members);
  if (document_texts != nullptr) {
    const support::JsonEntryTextsUse uses[] = {{members.members.front().value, document_texts, nullptr, true}};
    return support::write_pretty_json_object_in_order(members.members, sink, nullptr, uses);
  }
  // Declared outside the condition because the member list keeps its address until the write below
  // has ended.
  support::JsonPrettyText written;
  // The captured text is used only if it was taken from the very object about to be written,
  // compared by address. Otherwise the document is written from its value.
  if (document_text != nullptr && document_text->found && document_text->value == members.members.front().value) {
    written = {document_text->text, document_text->depth};
    members.members.front().written = &written;
  }
  return support::write_pretty_json_object_in_order(members.members, sink);
}

namespace {

// A document held as its text (a kept value of either layout) is checked from its text, entry by
// entry, without building its tree; any other value as the tree it is.
Result<domain::DomainResult<void>, std::string> check_world_document(const Json& document) {
  if (const std::optional<support::JsonPrettyText> kept = support::json_kept_text(document))
    return domain::validate_document_text_with_lua_types_first(kept->text);
  if (const std::optional<std::string_view> compact = support::json_compact_kept_text(document))
    return domain::validate_document_text_with_lua_types_first(*compact);
  return domain::validate_document_with_lua_types_first(document);
}

}  // namespace

Result<void, CodeMessageError> parse_world_document_text(std::string_view text) {
  // The result has two layers: an outer error is plain text and becomes an invalid request, while
  // an inner one is a rule failure that keeps its own code and message.
  const auto checked = domain::validate_document_text_with_lua_types_first(text);
  if (!checked) return std::unexpected(invalid_request_error(checked.error()));
  if (!*checked) return std::unexpected(CodeMessageError{checked->error().code, checked->error().message});
  return {};
}

Result<void, CodeMessageError> parse_world_document(const Json& document) {
  const auto checked = check_world_document(document);
  if (!checked) return std::unexpected(invalid_request_error(checked.error()));
  if (!*checked) return std::unexpected(CodeMessageError{checked->error().code, checked->error().message});
  return {};
}

// Keeps the failure's code and wraps its message. Draft "A" with id "d1" gives
// "world.jsonの文書を下書き「A」（d1）に取り込めません（…）"; a null draft leaves out everything between を and 取り込めません.
// A missing name leaves the brackets empty, and a missing id drops its parentheses.
Result<void, CodeMessageError> parse_world_file_document(const Json& document, const Json* draft) {
  auto checked = parse_world_document(document);
  if (checked) return {};
  std::string message = "world.jsonの文書を";
  if (draft != nullptr) {
    const std::string* name = support::json_string_member(*draft, "name");
    const std::string* id = support::json_string_member(*draft, "id");
    message += "下書き「" + (name != nullptr ? *name : std::string()) + "」";
    if (id != nullptr) message += "（" + *id + "）";
    message += "に";
  }
  message += "取り込めません（" + checked.error().message + "）。world.jsonを直してからやり直してください。";
  return std::unexpected(CodeMessageError{std::move(checked.error().code), std::move(message)});
}

Result<void, CodeMessageError> parse_world_document(const Json& document, const validation::DocumentEdit& edit) {
  // A false answer here is not yet a failure: the full check decides, and supplies the error to
  // report.
  if (domain::document_passes_after_edit(document, edit)) return {};
  return parse_world_document(document);
}

// Only checks: the settings read are discarded, and any object that cannot be read as world
// settings gets the dice system message.
Result<void, CodeMessageError> read_world_dice_system(const Json& settings) {
  if (!settings.is_object()) return std::unexpected(invalid_request_error("ワールド設定の形式が不正です。"));
  if (!protocol::read_world_settings(settings)) return std::unexpected(invalid_request_error("判定システムの指定が不正です。"));
  return {};
}

Result<ProjectState, CodeMessageError> project_state_from_world_files(const Json& world_value,
                                                                     const Json& manifest_assets,
                                                                     const support::Clock& clock,
                                                                     support::RandomSource& random) {
  const std::string* kind = support::json_string_member(world_value, "kind");
  const std::string* schema = support::json_string_member(world_value, "schema_version");
  // An "assets" member is refused even in an otherwise valid file, since the asset records are
  // taken from `manifest_assets`.
  if (kind == nullptr || *kind != "world" || schema == nullptr || *schema != "1.0.0" ||
      support::json_member(world_value, "assets") != nullptr)
    return std::unexpected(invalid_request_error("world.jsonの形式が不正です。"));
  const std::string name = TRY(require_text_field(world_value, "name", 120));
  const Json document = member_or_null(world_value, "document");
  TRY(parse_world_file_document(document, nullptr));
  const std::string world_id = new_local_record_id("world", random);
  const std::string draft_id = new_local_record_id("draft", random);
  const Json* given_settings = support::json_member(world_value, "settings");
  // The default stands in only for absent settings; given ones are checked as they are, so a value
  // that is not an object fails below.
  const Json settings = given_settings != nullptr ? *given_settings : Json{{"dice_system", "DiceBot"}};
  TRY(read_world_dice_system(settings));
  Json assets = TRY(parse_manifest_asset_records(manifest_assets));

  ProjectState state;
  state.world = {
      {"id", world_id},
      {"owner", kLocalAuthor},
      {"name", name},
      {"description", ""},
      {"settings", settings},
      {"settings_revision", std::uint64_t{0}},
      {"created_at", support::now_unix_millis(clock)},
      {"updated_at", support::now_unix_millis(clock)},
      {"shared", false},
      {"general_access", "restricted"},
      {"general_role", "viewer"},
      {"members", Json::object()},
      {"pending_invites", Json::object()},
  };
  state.active_draft_id = draft_id;
  // The draft is stored under the same id as active_draft_id, which is how world_file_document
  // finds it again. A "source_version_name" in the file is not carried over, so writing this state
  // leaves that member out.
  state.drafts[draft_id] = new_draft_record(world_id, draft_id, name, document, clock);
  state.assets = std::move(assets);
  return state;
}

}  // namespace vornakel::local_authoring
