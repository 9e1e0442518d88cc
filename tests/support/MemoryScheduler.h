#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ScheduleTrigger.h"
#include "platform/SchedulerService.h"

namespace quillon::test {

// A scheduler that keeps its entries in memory, for the suites of what schedules tasks: every
// save is recorded, and each answer can be set (a lookup that fails, a save that stops at a
// stage, no scheduler, lingering).
class MemoryScheduler : public SchedulerService {
 public:
  std::string Kind() const override { return "memory"; }
  ItemLookup Find(const std::string& name, std::optional<ScheduleTrigger>* trigger) override {
    if (lookup) return *lookup;
    auto it = items.find(name);
    if (it == items.end()) return ItemLookup::Missing;
    if (trigger) *trigger = it->second.trigger;
    return ItemLookup::Found;
  }
  SaveStage Save(const std::string& name, const WorkItem& item) override {
    saved.push_back(item);
    if (stage == SaveStage::Done) items[name] = item;
    return stage;
  }
  bool Delete(const std::string& name) override { return items.erase(name) == 1; }
  std::optional<TimePoint> NextRun(const std::string&, const ScheduleTrigger& trigger,
                                   TimePoint now) override {
    return NextTriggerRun(trigger, now);
  }
  // An item without arguments stands for one saved by an older Quillon, which recorded no run.
  std::optional<WorkItem> ReadItem(const std::string& name) override {
    auto it = items.find(name);
    if (it == items.end() || (olderItemsUnreadable && it->second.arguments.empty()))
      return std::nullopt;
    return it->second;
  }
  std::string Unavailable() const override { return unavailable; }
  Lingering UserLingering() override { return lingering; }
  bool EnableLingering(std::string*) override {
    lingering = Lingering::On;
    return true;
  }

  std::map<std::string, WorkItem> items;
  std::vector<WorkItem> saved;
  std::optional<ItemLookup> lookup;
  SaveStage stage = SaveStage::Done;
  std::string unavailable;
  Lingering lingering = Lingering::NotNeeded;
  bool olderItemsUnreadable = false;
};

}  // namespace quillon::test
