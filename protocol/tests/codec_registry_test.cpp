// Every table the program declares is sound: names unique and non-empty, defaulted fields
// after the fields the array form needs, presences that fit their members.
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "protocol/codec/codec.hpp"
#include "protocol/payloads/unit_enums.hpp"

namespace vornakel::protocol::codec_registry_test {
namespace {

// Record, unit enum and tagged enum names go into sets of their own, so a record and an enum may
// share a name while two records may not. Both reports are non-fatal, so one run lists the
// problems of all tables instead of stopping at the first.
TEST(CodecRegistry, EveryDeclaredTableIsSound) {
  std::set<std::string> record_names, enum_names, tagged_names;
  for (const auto* info : codec::registered_records()) {
    for (const auto& problem : codec::check_record(*info)) ADD_FAILURE() << problem;
    EXPECT_TRUE(record_names.insert(info->name).second) << "record " << info->name << " twice";
  }
  for (const auto* info : codec::registered_unit_enums()) {
    for (const auto& problem : codec::check_unit_enum(*info)) ADD_FAILURE() << problem;
    EXPECT_TRUE(enum_names.insert(info->name).second) << "unit enum " << info->name << " twice";
  }
  for (const auto* info : codec::registered_tagged_enums()) {
    for (const auto& problem : codec::check_tagged_enum(*info)) ADD_FAILURE() << problem;
    EXPECT_TRUE(tagged_names.insert(info->name).second) << "tagged enum " << info->name << " twice";
  }
  // The unit enums of the session payloads are among them.
  for (const char* name : {"VoiceMode", "Role", "LeaseMode", "AudioChannel", "StatusMode",
                           "CharacterPrivateField", "StateScope", "Collection", "ObjectKind"}) {
    // The loops above would pass over an empty registry without a word; finding known names proves
    // that these enums were registered in this binary.
    EXPECT_TRUE(enum_names.contains(name)) << name;
  }
}

// `early` can hold no value, so a defaulted presence fits it. The plain strings cannot, which
// makes the optional presence given to `maybe` a fault.
struct Faulty {
  std::optional<bool> early;
  std::string late;
  std::string maybe;
  std::string again;
};

TEST(CodecRegistry, CheckFindsFaultyTables) {
  // Built by hand so that it stays out of the registry.
  codec::RecordInfo info;
  info.name = "Faulty";
  // The defaulted field stands first, so each later one breaks the order rule, and `again` is
  // bound to the name "late" a second time.
  info.fields = {codec::field<&Faulty::early>("early", codec::Presence::defaulted),
                 codec::field<&Faulty::late>("late"),
                 codec::field<&Faulty::maybe>("maybe", codec::Presence::optional),
                 codec::field<&Faulty::again>("late")};
  // `names` mirrors `fields` in the same order; a table built by hand has to fill it itself.
  for (const auto& field : info.fields) info.names.push_back(field.name);
  auto problems = codec::check_record(info);
  std::string all;
  for (const auto& problem : problems) all += problem + "\n";
  // Comparing the joined text pins the order too: repeated names first, then the fields as
  // declared, with two problems for `maybe`.
  EXPECT_EQ(all,
            "record Faulty: field `late` declared twice\n"
            "record Faulty field `late`: comes after a defaulted field, so the array form cannot "
            "leave the defaulted one out\n"
            "record Faulty field `maybe`: comes after a defaulted field, so the array form cannot "
            "leave the defaulted one out\n"
            "record Faulty field `maybe`: may be absent but its member cannot hold no value\n"
            "record Faulty field `late`: comes after a defaulted field, so the array form cannot "
            "leave the defaulted one out\n");
}

}  // namespace
}  // namespace vornakel::protocol::codec_registry_test
