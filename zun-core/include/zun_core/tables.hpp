#pragma once

// Tables gathered from the whole program (element-ID declarations, launcher shortcuts). Each
// library exposes a plain function returning its records; the program concatenates them in its
// fixed library order and installs the lists once at launch, before anything reads the table.
// Nothing registers itself: the order is the program's, and no record can be dropped by the
// linker.

#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace zun_core {

template <class Record>
class ProgramTable {
 public:
  using List = std::span<const Record>;

  constexpr ProgramTable() = default;
  ProgramTable(const ProgramTable&) = delete;
  ProgramTable& operator=(const ProgramTable&) = delete;

  // Installs the program's lists, in library order. Only the first install counts; answers
  // whether this one did.
  bool install(std::vector<List> lists) {
    std::lock_guard lock(mutex_);
    if (installed_) return false;
    installed_ = true;
    lists_ = std::move(lists);
    return true;
  }

  // The installed lists (none before the install).
  std::vector<List> lists() const {
    std::lock_guard lock(mutex_);
    return lists_;
  }

  // The records of every list, in order.
  std::vector<Record> records() const {
    std::vector<Record> all;
    for (List list : lists())
      all.insert(all.end(), list.begin(), list.end());
    return all;
  }

 private:
  mutable std::mutex mutex_;
  bool installed_ = false;
  std::vector<List> lists_;
};

}  // namespace zun_core
