#pragma once
// One step of the host that may write the state, watched for what the kept views and the
// lighting keys are built from. When the step ends, a lighting key whose inputs were written is
// dropped, and each kept objects part learns which objects' own entries changed, or is dropped
// when a change reaches further.
#include <array>
#include <cstddef>
#include <string_view>

#include "domain/browser_host/host_records.hpp"
#include "domain/session/state_rollback.hpp"
#include "support/json.hpp"

namespace vornakel::domain {

// The maps the watch compares entry by entry when a step ends, by the entries the steps were
// heard writing (BrowserHost::view_writes and the step's own notes), rather than whole: large
// ones that a step writes a few entries of, if any. In key order.
inline constexpr std::array<std::string_view, 4> view_followed_members = {"animations", "characters", "effects",
                                                                          "presentations"};

// Whether the watch compares the state's member `key` when a step ends (the followed maps among
// them).
bool view_compares_member(std::string_view key);

class ViewInputWatch {
 public:
  explicit ViewInputWatch(BrowserHost& host);
  ViewInputWatch(const ViewInputWatch&) = delete;
  ViewInputWatch& operator=(const ViewInputWatch&) = delete;
  ~ViewInputWatch();

  // Whether each step's end also compares whole the members its notes did not name, and stops
  // the program when one of them changed (for tests).
  static void check_noted_members(bool on);

 private:
  void finish();

  BrowserHost& host_;
  const Json* found_state_;
  // The step found a state that was no object (then nothing is kept between steps).
  bool found_no_object_ = false;
  // The step began inside a write watch, whose writes so far the host has not heard yet: the
  // followed maps are compared whole.
  bool inside_write_watch_ = false;
  // No other step was under way when this one began: its notes hear every write since the last
  // step ended (a write outside the steps leaves nothing compared to trust).
  bool outermost_ = false;
  std::size_t audit_length_ = 0;
  StateWriteNotes notes_;
};

}  // namespace vornakel::domain
