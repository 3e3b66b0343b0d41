#pragma once

#include <utility>

namespace vornakel::support {

// Makes a keeper known on this thread while it lives, so that code deep inside a step can ask
// whoever keeps something of the state it works on; the innermost is asked first. Each kind of
// keeper has its own chain.
template <class Keeper>
class KeeperInUse {
 public:
  explicit KeeperInUse(Keeper& keeper) : keeper_(keeper), enclosing_(innermost_) { innermost_ = this; }
  KeeperInUse(const KeeperInUse&) = delete;
  KeeperInUse& operator=(const KeeperInUse&) = delete;
  ~KeeperInUse() {
    if (innermost_ == this) innermost_ = enclosing_;
  }

  // The first answer that is not null of `ask(keeper)` over the keepers known on this thread.
  template <class Ask>
  static auto first_answer(Ask&& ask) -> decltype(ask(std::declval<Keeper&>())) {
    for (KeeperInUse* in_use = innermost_; in_use != nullptr; in_use = in_use->enclosing_)
      if (auto answer = ask(in_use->keeper_)) return answer;
    return nullptr;
  }

 private:
  Keeper& keeper_;
  KeeperInUse* enclosing_;
  inline static thread_local KeeperInUse* innermost_ = nullptr;
};

}  // namespace vornakel::support
